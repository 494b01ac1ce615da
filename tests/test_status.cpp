// The "status" report: whole reports on realistic cards, the register read
// order, and the lines that change with the card's state.
#include "fake_card.h"
#include "harness.h"
#include "sysfs_folder.h"

#include <gtest/gtest.h>

namespace {

using fake::GUARD;
using fake::MON;
using fake::Q;
using fake::SYS;

// GoogleTest builds a new fixture for each test, so `sys` is not shared between tests. The report
// looks in it after a test passes its root to set_sysfs_root; without that call the expected text
// names a root that does not exist.
class Status : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    SysfsFolder sys;
};

// Filter counters of source i: filtered at 0x28 + 8i, queried at 0x2C + 8i.
void counters(uint32_t i, uint32_t filtered, uint32_t queried)
{
    // Sources lie 8 bytes apart, so source 5 ends at 0x54 and source 6 would begin at 0x58, the
    // register that also holds the DRBG information. Calling this with i = 6 overwrites that
    // register.
    fake::set(Q, 0x28 + 8 * i, filtered);
    fake::set(Q, 0x2C + 8 * i, queried);
}

// A healthy UltraScale+ card with six sources at rate and a clean guard.
void healthy_ultrascale_card()
{
    // Sets registers without a reset, so it relies on the fixture having cleared the card. The
    // guard's count word stays 0, which keeps the guard lines out of the report.
    fake::set(Q, 0x00, 0x0000001B);  // enable, start, DRBG, filter
    fake::set(Q, 0x04, 0x00020005);
    fake::set(Q, 0x08, 6);
    fake::set(Q, 0x0C, 0x00400000);
    fake::set(Q, 0x10, 0x8000003F);
    fake::set(Q, 0x14, 0xEBECEDEE);  // Q3..Q0 = 235, 236, 237, 238
    // The upper two bytes belong to Q7 and Q6. They stay 0 and must not show up as rates, because
    // the source count is 6.
    fake::set(Q, 0x18, 0x0000F0E8);  // Q5, Q4 = 240, 232
    fake::set(Q, 0x1C, 0xC0FFEE11);
    fake::set(Q, 0x24, 0x00000001);
    // Read by hex digit from the right: ratio 4, 1 core, and seeds of 2 * 128 = 256 bits.
    fake::set(Q, 0x58, 0x00000214);
    // The six pairs cover the forms of the percentage: rounding (1/3 gives 33.33, 2/3 gives
    // 66.67), zero filtered, no percentage at all when nothing was queried, exactly 100, and a
    // value above 100 that is shown without a cap.
    counters(0, 1, 3);
    counters(1, 0, 1000);
    counters(2, 5, 0);
    counters(3, 7, 7);
    counters(4, 12, 10);
    counters(5, 2, 3);
    // The top byte names the device family and so where the monitor registers are: 0xDA puts them
    // at MON 0x400, 0xD7 at 0x200. The lower three bytes play no part in that choice.
    fake::set(SYS, 0x30, 0xDA010203);
    fake::set(MON, 0x400, 0x00009C40);  // TEMP code 0x9c4: 30.63 C
    fake::set(MON, 0x480, 0x0000A000);  // TEMP_MAX 38.09 C
    fake::set(MON, 0x490, 0x00009800);  // TEMP_MIN 22.17 C
    // The report goes on to the guard's count at 0x4 after finding this value in word 0. With
    // another value there, as on the all-ones card, it stops after the one read.
    fake::set(GUARD, 0x0, 0x5A544744);
}

// Compares the whole output and the whole register trace, so a new line, a changed width or an
// extra read in the report has to be matched here.
TEST_F(Status, HealthyUltrascaleCardWithHostCounters)
{
    healthy_ultrascale_card();
    sys.put("zt-olk0", "entropy_bytes", "123456789\n");
    sys.put("zt-olk0", "entropy_backend", "kav-ddr\n");
    // Points the report at the folder filled above; the card's attributes are looked up under the
    // device's base name, zt-olk0.
    fake::set_sysfs_root(sys.root);

    CliRun r = run_cli({"status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Two kinds of megabyte appear here. The DDR pointer uses 2^20 bytes (0x400000 * 4 = 16 MB),
    // while the host total uses 10^6 (123456789 gives 123.46 MB).
    EXPECT_EQ(r.out,
              "Hardware version : 0x00020005\n"
              "FPGA temperature : 30.6 C  (min 22.2, max 38.1 since power-up)\n"
              "Control register : 0x0000001b\n"
              "QRNG sources     : 6\n"
              "Status bits      : 0x8000003f\n"
              "KAV ready        : yes\n"
              "DDR write ptr    : 0x00400000 (16 MB)\n"
              "Host read total  : 123.46 MB (123456789 bytes) via kav-ddr\n"
              "Host lock        : 0x00000001\n"
              "Checksum         : 0xc0ffee11\n"
              "DRBG             : ratio 4 (entropy density 1/4), 1 shared core, 256-bit seeds\n"
              "Entropy rates    : Q0=238 Q1=237 Q2=236 Q3=235 Q4=232 Q5=240\n"
              "Filter stats     :\n"
              "  Q0: 1 filtered / 3 queried (33.33%)\n"
              "  Q1: 0 filtered / 1000 queried (0.00%)\n"
              "  Q2: 5 filtered / 0 queried\n"
              "  Q3: 7 filtered / 7 queried (100.00%)\n"
              "  Q4: 12 filtered / 10 queried (120.00%)\n"
              "  Q5: 2 filtered / 3 queried (66.67%)\n");
    // Snapshot first, then each register as its line is printed; nothing
    // written, nothing slept.
    EXPECT_EQ(r.trace({"rd", "wr", "sleep"}), "rd Q:0x08 -> 0x00000006\n"
                                              "rd Q:0x18 -> 0x0000f0e8\n"
                                              "rd Q:0x14 -> 0xebecedee\n"
                                              "rd Q:0x0c -> 0x00400000\n"
                                              "rd Q:0x10 -> 0x8000003f\n"
                                              "rd Q:0x04 -> 0x00020005\n"
                                              "rd SYS:0x30 -> 0xda010203\n"
                                              "rd MON:0x400 -> 0x00009c40\n"
                                              "rd MON:0x480 -> 0x0000a000\n"
                                              "rd MON:0x490 -> 0x00009800\n"
                                              "rd Q:0x00 -> 0x0000001b\n"
                                              "rd Q:0x24 -> 0x00000001\n"
                                              "rd Q:0x1c -> 0xc0ffee11\n"
                                              "rd GUARD:0x00 -> 0x5a544744\n"
                                              "rd GUARD:0x04 -> 0x00000000\n"
                                              "rd Q:0x58 -> 0x00000214\n"
                                              "rd Q:0x28 -> 0x00000001\n"
                                              "rd Q:0x2c -> 0x00000003\n"
                                              "rd Q:0x30 -> 0x00000000\n"
                                              "rd Q:0x34 -> 0x000003e8\n"
                                              "rd Q:0x38 -> 0x00000005\n"
                                              "rd Q:0x3c -> 0x00000000\n"
                                              "rd Q:0x40 -> 0x00000007\n"
                                              "rd Q:0x44 -> 0x00000007\n"
                                              "rd Q:0x48 -> 0x0000000c\n"
                                              "rd Q:0x4c -> 0x0000000a\n"
                                              "rd Q:0x50 -> 0x00000002\n"
                                              "rd Q:0x54 -> 0x00000003\n");
}

// Takes the branches the healthy card leaves out: the other monitor base, more than eight sources,
// temperature extremes that contradict each other, a guard with recorded accesses, and no host
// counters.
TEST_F(Status, SevenSeriesCardWithTwelveSourcesAndNoDriverAttributes)
{
    fake::set(Q, 0x00, 0x80000013);
    fake::set(Q, 0x04, 0x00010000);
    // The count is printed as 12, but rates and filter counters stop at Q7, since the two rate
    // words hold eight bytes.
    fake::set(Q, 0x08, 12);
    fake::set(Q, 0x0C, 0x40040000);
    fake::set(Q, 0x10, 0x7FFFFFFF);
    fake::set(Q, 0x14, 0x00E5E6FF);  // Q3..Q0 = 0, 229, 230, 255
    fake::set(Q, 0x18, 0x01020304);  // Q7..Q4 = 1, 2, 3, 4
    fake::set(Q, 0x1C, 0xDEADC0DE);
    fake::set(Q, 0x24, 0x00000000);
    // DRBG_INFO, also read as FILT_COUNT[6]: ratio 2, 3 cores, 512-bit seeds.
    fake::set(Q, 0x58, 0x00000432);
    // Source 6 is skipped because its filtered counter is 0x58; writing it here would destroy the
    // DRBG value set just above.
    for (uint32_t i = 0; i < 8; i++)
        if (i != 6)
            counters(i, i, 100 * (i + 1));
    // The filtered half of this pair is the DRBG word itself: 0x432 is 1074, so Q6 reads 1074 /
    // 3000 = 35.80%.
    fake::set(Q, 0x5C, 3000);  // QUERY_COUNT[6]
    fake::set(SYS, 0x30, 0xD7000000);
    fake::set(MON, 0x200, 0xFFFF9C4F);  // TEMP code 0x9c4: 34.45 C; bits 31:16, 3:0 ignored
    fake::set(MON, 0x280, 0x00009800);  // TEMP_MAX 26.09 C, below...
    fake::set(MON, 0x290, 0x0000A000);  // ...TEMP_MIN 41.83 C: extremes not shown
    fake::set(GUARD, 0x0, 0x5A544744);
    // Two 16-bit counts in one word: the low half is 1 unmapped access, the high half 2 without a
    // response. The report prints their sum, 3, ahead of the parts.
    fake::set(GUARD, 0x4, 0x00020001);
    // The address is shown as BAR+0x30004, so the 0xABC in the top twelve bits must be dropped
    // before printing.
    fake::set(GUARD, 0x8, 0xABC30004);

    // The -D path also selects the host counter folder: its last part, zt-olk3, appears in the
    // "n/a" line below.
    CliRun r = run_cli({"-D", "/dev/zt-olk3", "status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Hardware version : 0x00010000\n"
              "FPGA temperature : 34.5 C\n"
              "Control register : 0x80000013\n"
              "QRNG sources     : 12\n"
              "Status bits      : 0x7fffffff\n"
              "KAV ready        : no\n"
              "DDR write ptr    : 0x40040000 (1 MB)\n"
              "Host read total  : n/a (no entropy counters at /nonexistent/sysfs-root/zt-olk3)\n"
              "Host lock        : 0x00000000\n"
              "Checksum         : 0xdeadc0de\n"
              "Host bus guard   : 3 bad accesses (1 unmapped/error, 2 no-response), last at "
              "BAR+0x30004\n"
              "                   reads of those returned 0xdeadbeef / 0xbadc0ffe; clear with a "
              "write to BAR+0x4\n"
              "DRBG             : ratio 2 (entropy density 1/2), 3 shared cores, 512-bit seeds\n"
              "Entropy rates    : Q0=255 Q1=230 Q2=229 Q3=0 Q4=4 Q5=3 Q6=2 Q7=1\n"
              "Filter stats     :\n"
              "  Q0: 0 filtered / 100 queried (0.00%)\n"
              "  Q1: 1 filtered / 200 queried (0.50%)\n"
              "  Q2: 2 filtered / 300 queried (0.67%)\n"
              "  Q3: 3 filtered / 400 queried (0.75%)\n"
              "  Q4: 4 filtered / 500 queried (0.80%)\n"
              "  Q5: 5 filtered / 600 queried (0.83%)\n"
              "  Q6: 1074 filtered / 3000 queried (35.80%)\n"
              "  Q7: 7 filtered / 800 queried (0.88%)\n");
    // The full sequence is checked on the healthy card, so here the reads are compared in pieces,
    // just around the overlapping register and at the end.
    std::string reads = r.trace({"rd"});
    // 0x58 serves as DRBG_INFO and again as FILT_COUNT[6]; every other QRNG
    // register is read once, and nothing beyond Q7's counters.
    EXPECT_NE(reads.find("rd GUARD:0x08 -> 0xabc30004\n"
                         "rd Q:0x58 -> 0x00000432\n"
                         "rd Q:0x28 -> 0x00000000\n"),
              std::string::npos)
        << reads;
    // Q6 reads 0x58 a second time for its counter instead of reusing the DRBG value, and the walk
    // carries on through it to Q7 with no special case.
    EXPECT_NE(reads.find("rd Q:0x50 -> 0x00000005\n"
                         "rd Q:0x54 -> 0x00000258\n"
                         "rd Q:0x58 -> 0x00000432\n"
                         "rd Q:0x5c -> 0x00000bb8\n"
                         "rd Q:0x60 -> 0x00000007\n"
                         "rd Q:0x64 -> 0x00000320\n"),
              std::string::npos)
        << reads;
    // Ending at 0x64 shows that the count of 12 is cut to eight before the counters are read. A
    // ninth source would have gone on to 0x68.
    EXPECT_TRUE(reads.ends_with("rd Q:0x64 -> 0x00000320\n")) << reads;
    size_t q_reads = 0;
    for (const std::string &l : r.log)
        q_reads += l.starts_with("rd Q:");
    // 5 for count, two rate words, pointer and status; 4 for version, control, lock and checksum;
    // 1 for DRBG; 16 for eight counter pairs. That makes 26, and a register read twice by mistake
    // breaks the sum.
    EXPECT_EQ(q_reads, 5u + 4 + 1 + 16) << reads;  // snapshot, single lines, DRBG, counters
    EXPECT_EQ(r.trace({"wr", "sleep"}), "");
}

// A read that nothing answers returns all ones, so this fills all four blocks that way. The report
// must still come out whole, with bounded loops, and end in failure.
TEST_F(Status, AllOnesCard)
{
    fake::fill(Q, 0xFFFFFFFF);
    fake::fill(SYS, 0xFFFFFFFF);
    fake::fill(MON, 0xFFFFFFFF);
    fake::fill(GUARD, 0xFFFFFFFF);
    // Host counters do not come from the card, so they are shown even when it is silent. A count
    // of 0 is a valid value and differs from a missing attribute; the backend, not written here,
    // becomes "unknown".
    sys.put("zt-olk0", "entropy_bytes", "0\n");
    fake::set_sysfs_root(sys.root);

    // Shown as read, then one warning: the card is not answering.
    CliRun r = run_cli({"status"});
    // The exit status and the warning on stderr carry the failure; stdout still holds the full
    // report, checked below.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "warning: /dev/zt-olk0 is not answering (STATUS reads 0xffffffff)\n");
    std::string filters;
    // Eight lines although the count register reads 4294967295: the limit of eight also keeps a
    // nonsense count from driving the loop.
    for (int i = 0; i < 8; i++)
        filters +=
            "  Q" + std::to_string(i) + ": 4294967295 filtered / 4294967295 queried (100.00%)\n";
    EXPECT_EQ(r.out,
              "Hardware version : 0xffffffff\n"
              "FPGA temperature : n/a (no system monitor on this bitstream)\n"
              "Control register : 0xffffffff\n"
              "QRNG sources     : 4294967295\n"
              "Status bits      : 0xffffffff\n"
              // All ones means nothing answered, so its READY bit is no
              // readiness (as with the "ready" command).
              "KAV ready        : no\n"
              "DDR write ptr    : 0xffffffff (4095 MB)\n"
              "Host read total  : 0 B (0 bytes) via unknown\n"
              "Host lock        : 0xffffffff\n"
              "Checksum         : 0xffffffff\n"
              "DRBG             : ratio 15 (entropy density 1/15), 15 shared cores, 1920-bit "
              "seeds\n"
              "Entropy rates    : Q0=255 Q1=255 Q2=255 Q3=255 Q4=255 Q5=255 Q6=255 Q7=255\n"
              "Filter stats     :\n" +
                  filters);
    // No family, so no system-monitor read; an absent guard is read once.
    EXPECT_EQ(r.trace({"rd"}).find("MON"), std::string::npos);
    // Word 0 of the guard does not hold the expected value, so its count at 0x04 is never fetched
    // and no guard lines are printed.
    EXPECT_EQ(fake::trace_of(r.log, {"rd"}).find("GUARD:0x04"), std::string::npos);
}

// The line of a report that starts with `label`, newline included ("" when
// there is none).
std::string line_of(const std::string &out, const std::string &label)
{
    // Moves from line start to line start, so a label that occurs in the middle of a line is not a
    // match.
    for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
        size_t end = out.find('\n', at);
        if (out.compare(at, label.size(), label) == 0)
            return out.substr(at, end + 1 - at);
        // Needed for text without a final newline: find would return npos, npos + 1 is 0, and the
        // loop would start over from the top without end.
        if (end == std::string::npos)
            break;
    }
    return "";
}

// A word of all ones means no monitor, while 0x0000FFFF holds the same code 0xfff but is a real,
// implausible reading, so the test must be on all 32 bits. Bad extremes are dropped without losing
// the current temperature, and equal ones are kept.
TEST_F(Status, TemperatureForms)
{
    struct {
        uint32_t design, temp, max, min;
        std::string line;
    } const cases[] = {
        {0xDA000000, 0x9C40, 0xA000, 0x9800,
         "FPGA temperature : 30.6 C  (min 22.2, max 38.1 since power-up)\n"},
        {0xD7ABCDEF, 0x9C40, 0x9C40, 0x9C40,
         "FPGA temperature : 34.5 C  (min 34.5, max 34.5 since power-up)\n"},
        {0xD7000000, 0x9C40, 0xFFFFFFFF, 0x9800, "FPGA temperature : 34.5 C\n"},
        // A sensor reading beyond its range is not a missing system monitor.
        {0xD7000000, 0x0000FFFF, 0xA000, 0x9800,
         "FPGA temperature : implausible (raw code 0xfff, 230.7 C)\n"},
        {0xDA000000, 0x00000000, 0xA000, 0x9800,
         "FPGA temperature : implausible (raw code 0x000, -280.2 C)\n"},
        {0xD7000000, 0xFFFFFFFF, 0xA000, 0x9800,
         "FPGA temperature : n/a (no system monitor on this bitstream)\n"},
        {0x12000000, 0x9C40, 0xA000, 0x9800,
         "FPGA temperature : n/a (no system monitor on this bitstream)\n"},
    };
    for (const auto &c : cases) {
        // The cases switch between two monitor bases; without the reset, values from an earlier
        // case would remain at the other base.
        fake::reset();
        fake::set(SYS, 0x30, c.design);
        // The unknown family 0x12 falls to 0x200 as well, where it gets a plausible temperature.
        // The expected "n/a" then shows that the report does not read a monitor for a family it
        // does not know.
        uint32_t base = (c.design >> 24) == 0xDA ? 0x400 : 0x200;
        fake::set(MON, base, c.temp);
        fake::set(MON, base + 0x80, c.max);
        fake::set(MON, base + 0x90, c.min);
        CliRun r = run_cli({"status"});
        EXPECT_EQ(line_of(r.out, "FPGA temperature"), c.line)
            << std::hex << c.design << " " << c.temp;
    }
}

// The lowest hex digit is the ratio, the next the cores, the third the seed size in units of 128
// bits; higher bits are ignored. So 0xFFFFF021 gives ratio 1, 2 cores, 0 bits, and 0x1F0 prints
// nothing despite its 15 cores.
TEST_F(Status, DrbgLineOnlyForANonZeroRatio)
{
    const std::pair<uint32_t, std::string> cases[] = {
        {0x214, "DRBG             : ratio 4 (entropy density 1/4), 1 shared core, 256-bit seeds\n"},
        {0x4, "DRBG             : ratio 4 (entropy density 1/4), 0 shared cores, 0-bit seeds\n"},
        {0xFFFFF021,
         "DRBG             : ratio 1 (entropy density 1/1), 2 shared cores, 0-bit seeds\n"},
        {0x1F0, ""},
        {0xFFFFFFF0, ""},
    };
    for (const auto &[info, line] : cases) {
        // Each pass overwrites the same two registers, so no reset is needed between cases.
        fake::set(Q, 0x58, info);
        fake::set(Q, 0x00, 0);  // the line does not depend on DRBG_EN
        CliRun r = run_cli({"status"});
        // line_of gives "" when no line matches, so an empty expectation checks that the DRBG line
        // is absent.
        EXPECT_EQ(line_of(r.out, "DRBG"), line) << std::hex << info;
        // Between the checksum and the rates, with no guard lines.
        std::string next = line.empty() ? std::string("Entropy rates") : line;
        // Looking for the checksum line joined to its successor proves that nothing stands between
        // them, which a search for the DRBG line alone would miss.
        EXPECT_NE(r.out.find("Checksum         : 0x00000000\n" + next), std::string::npos) << r.out;
    }
}

// The count register keeps its reset value of 0. Both list headings must still be printed, with
// nothing after them.
TEST_F(Status, NoSourcesAndReadiness)
{
    fake::set(Q, 0x10, 0x80000000);
    CliRun r = run_cli({"status"});
    EXPECT_EQ(line_of(r.out, "QRNG sources"), "QRNG sources     : 0\n");
    EXPECT_EQ(line_of(r.out, "KAV ready"), "KAV ready        : yes\n");
    EXPECT_TRUE(r.out.ends_with("Entropy rates    :\nFilter stats     :\n")) << r.out;
    // A plain text search is enough here: the design word is 0, so no family matches and no
    // MON:0x280 read can be mistaken for the first filter counter.
    EXPECT_EQ(r.trace({"rd"}).find("0x28"), std::string::npos);

    // One clear bit is enough to show that the card answered, so bit 31 counts again.
    fake::set(Q, 0x10, 0xFFFFFFFE);
    r = run_cli({"status"});
    EXPECT_EQ(line_of(r.out, "KAV ready"), "KAV ready        : yes\n");
    fake::set(Q, 0x10, 0x7FFFFFFF);
    r = run_cli({"status"});
    EXPECT_EQ(line_of(r.out, "KAV ready"), "KAV ready        : no\n");
}

// The byte count may have spaces before it and text after it, but without digits it is treated
// like a missing attribute. The backend is the first line cut to 31 characters; a missing or empty
// file gives "unknown", while a lone newline gives an empty name.
TEST_F(Status, HostReadLineForms)
{
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    struct {
        const char *bytes;    // nullptr: no such attribute
        const char *backend;  // nullptr: no such attribute
        std::string line;
    } const cases[] = {
        {"999\n", "xor-hmac\n", "Host read total  : 999 B (999 bytes) via xor-hmac\n"},
        {"  1000 bytes\n", nullptr, "Host read total  : 1.00 kB (1000 bytes) via unknown\n"},
        {"18446744073709551615\n", "",
         "Host read total  : 18446.74 PB (18446744073709551615 bytes) via unknown\n"},
        {"5\n", "\n", "Host read total  : 5 B (5 bytes) via \n"},
        {"5\n", "two\nlines\n", "Host read total  : 5 B (5 bytes) via two\n"},
        {"5\n", "0123456789abcdefghijklmnopqrstuvwxyzABCD\n",
         "Host read total  : 5 B (5 bytes) via " + forty.substr(0, 31) + "\n"},
        {"none\n", "kav\n", "Host read total  : n/a (no entropy counters at ROOT/zt-olk0)\n"},
        {nullptr, "kav\n", "Host read total  : n/a (no entropy counters at ROOT/zt-olk0)\n"},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so an attribute left out with nullptr cannot be found from
        // the case before.
        SysfsFolder dir;
        // The card's folder exists in all cases, so the "n/a" lines come from the attribute itself
        // and not from a missing directory.
        std::filesystem::create_directories(dir.root + "/zt-olk0");
        if (c.bytes != nullptr)
            dir.put("zt-olk0", "entropy_bytes", c.bytes);
        if (c.backend != nullptr)
            dir.put("zt-olk0", "entropy_backend", c.backend);
        fake::set_sysfs_root(dir.root);
        CliRun r = run_cli({"status"});
        std::string want = c.line;
        // The folder's path is known only at run time, so the table writes ROOT and the four
        // letters are replaced here.
        if (size_t at = want.find("ROOT"); at != std::string::npos)
            want.replace(at, 4, dir.root);
        EXPECT_EQ(line_of(r.out, "Host read total"), want) << (c.bytes ? c.bytes : "(none)");
        // Missing or unreadable counters are reported in the line itself and are no error, so
        // stderr stays empty.
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
