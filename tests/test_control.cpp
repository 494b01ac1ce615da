// The single-step control commands: each row is a command line, the CTRL
// value the card shows, and the exact accesses, sleeps and output expected.
#include "fake_card.h"
#include "harness.h"
#include "sysfs_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

struct Row {
    std::vector<std::string> args;
    uint32_t ctrl;
    std::string log;  // reads, writes and sleeps, in order
    std::string out;
    std::string err = "";
    int status = 0;
};

constexpr uint32_t info = 0x00000214;  // DRBG_INFO: ratio 4, 1 core, 2 x 128 seed bits

const std::string info_lines = "DRBG ratio       : 4 (entropy density 1/4)\n"
                               "Shared DRBG cores: 1\n"
                               "Seed width       : 256 bits\n";

void run_rows(const std::vector<Row> &rows, uint32_t drbg_info = info)
{
    for (const Row &row : rows) {
        fake::reset();
        fake::set(fake::Q, 0x00, row.ctrl);
        fake::set(fake::Q, 0x58, drbg_info);
        CliRun r = run_cli(row.args);
        std::string what;
        for (const std::string &a : row.args)
            what += a + " ";
        EXPECT_EQ(r.status, row.status) << what;
        EXPECT_EQ(r.trace({"rd", "wr", "sleep"}), row.log) << what;
        EXPECT_EQ(r.out, row.out) << what;
        EXPECT_EQ(r.err, row.err) << what;
    }
}

TEST(Control, RunStateAndResetPulse)
{
    run_rows({
        {{"enable"},
         0x18,
         "rd Q:0x00 -> 0x00000018\nwr Q:0x00 <- 0x00000019\n",
         "KAV enabled (ctrl=0x00000019)\n"},
        {{"start"},
         0x0,
         "rd Q:0x00 -> 0x00000000\nwr Q:0x00 <- 0x00000002\n",
         "KAV started (ctrl=0x00000002)\n"},
        {{"stop"},
         0x1B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x00000018\n",
         "KAV stopped (ctrl=0x00000018)\n"},
        // More arguments than it takes: refused, the card untouched.
        {{"stop", "extra"}, 0xFFFFFFFF, "", "", "stop: takes no arguments\n", 1},
        {{"modreset"},
         0x1B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x0000001f\nsleep 100\nwr Q:0x00 <- 0x0000001b\n",
         "module reset pulsed (ctrl=0x0000001b)\n"},
        {{"modreset"},
         0x1F,
         "rd Q:0x00 -> 0x0000001f\nwr Q:0x00 <- 0x0000001f\nsleep 100\nwr Q:0x00 <- 0x0000001b\n",
         "module reset pulsed (ctrl=0x0000001b)\n"},
    });
}

// The warnings of the toggles that leave the output predictable or
// unchecked.
const std::string ZERO_ON =
    "warning: zero-output mode on: host programs now receive all-zero bytes, not entropy\n";
const std::string DEBUG_ON =
    "warning: debug mode on: host programs now receive the output of a card in debug mode\n";
const std::string DRBG_OFF =
    "warning: DRBG off: host programs now receive output without DRBG post-processing\n";
const std::string FILTER_OFF =
    "warning: filter off: host programs now receive output not checked for repeated phrases\n";

TEST(Control, FeatureToggles)
{
    run_rows({
        // No argument flips the bit.
        {{"drbg"},
         0x1B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x00000013\n",
         "DRBG OFF (ctrl=0x00000013)\n",
         DRBG_OFF},
        {{"drbg"},
         0x13,
         "rd Q:0x00 -> 0x00000013\nwr Q:0x00 <- 0x0000001b\n",
         "DRBG ON (ctrl=0x0000001b)\n"},
        {{"debug"},
         0x1B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x8000001b\n",
         "Debug ON (ctrl=0x8000001b)\n",
         DEBUG_ON},
        {{"zero"},
         0x40000000,
         "rd Q:0x00 -> 0x40000000\nwr Q:0x00 <- 0x00000000\n",
         "Debug-zero OFF (ctrl=0x00000000)\n"},
        // An argument forces it; the write happens even when nothing changes.
        {{"filter", "1"},
         0x1B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x0000001b\n",
         "Filter (PBF) ON (ctrl=0x0000001b)\n"},
        {{"filter", "0"},
         0x1B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x0000000b\n",
         "Filter (PBF) OFF (ctrl=0x0000000b)\n",
         FILTER_OFF},
        // The words on and off; a number counts at its full 64 bits.
        {{"zero", "on"},
         0x0000001B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x4000001b\n",
         "Debug-zero ON (ctrl=0x4000001b)\n",
         ZERO_ON},
        {{"drbg", "off"},
         0x0000001B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x00000013\n",
         "DRBG OFF (ctrl=0x00000013)\n",
         DRBG_OFF},
        {{"zero", "2"},
         0x0,
         "rd Q:0x00 -> 0x00000000\nwr Q:0x00 <- 0x40000000\n",
         "Debug-zero ON (ctrl=0x40000000)\n",
         ZERO_ON},
        {{"zero", "4294967296"},
         0x0,
         "rd Q:0x00 -> 0x00000000\nwr Q:0x00 <- 0x40000000\n",
         "Debug-zero ON (ctrl=0x40000000)\n",
         ZERO_ON},
        {{"zero", "0"},
         0x40000000,
         "rd Q:0x00 -> 0x40000000\nwr Q:0x00 <- 0x00000000\n",
         "Debug-zero OFF (ctrl=0x00000000)\n"},
        {{"debug", "-1", "0"},
         0x0,
         "",
         "",
         "debug: takes at most one argument (on, off or a number)\n",
         1},
    });
}

// mask and standby are written without a read; ctrl reads the word it
// replaces first, for the audit entry's old value, and writes no bit of it.
TEST(Control, WholeRegisterSettingsWriteWithoutReading)
{
    run_rows({
        {{"mask", "0x3f"}, 0, "wr Q:0x04 <- 0x0000003f\n", "QRNG mask set to 0x003f\n"},
        {{"mask", "077"}, 0, "wr Q:0x04 <- 0x0000003f\n", "QRNG mask set to 0x003f\n"},
        {{"mask", "0x12345"}, 0, "wr Q:0x04 <- 0x00012345\n", "QRNG mask set to 0x12345\n"},
        {{"mask", "0xffffffff"}, 0, "wr Q:0x04 <- 0xffffffff\n", "QRNG mask set to 0xffffffff\n"},
        // Zero-output and debug mode warn; DRBG and filter off only where
        // the word enables and starts the block.
        {{"ctrl", "-1"},
         0x1B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0xffffffff\n",
         "Control register set to 0xffffffff\n",
         "warning: zero-output mode on: host programs now receive all-zero bytes, not entropy; "
         "debug mode on: host programs now receive the output of a card in debug mode\n"},
        {{"ctrl", "10"},
         0x1B,
         "rd Q:0x00 -> 0x0000001b\nwr Q:0x00 <- 0x0000000a\n",
         "Control register set to 0x0000000a\n"},
        {{"ctrl", "0x13"},
         0,
         "rd Q:0x00 -> 0x00000000\nwr Q:0x00 <- 0x00000013\n",
         "Control register set to 0x00000013\n",
         DRBG_OFF},
        {{"ctrl", " +0x1b"},
         0,
         "rd Q:0x00 -> 0x00000000\nwr Q:0x00 <- 0x0000001b\n",
         "Control register set to 0x0000001b\n"},
        {{"standby", "0x2710"}, 0, "wr Q:0x08 <- 0x00002710\n", "Standby cycles set to 10000\n"},
        {{"standby", "-1"}, 0, "wr Q:0x08 <- 0xffffffff\n", "Standby cycles set to 4294967295\n"},
    });
}

TEST(Control, RatioWritesSettlesAndReadsBack)
{
    // Given a ratio, the one the card holds is read first (the audit
    // entry's old value).
    const std::string back = "rd Q:0x58 -> 0x00000214\n";
    run_rows({
        {{"ratio"}, 0, back, info_lines},
        {{"ratio", "8"}, 0, back + "wr Q:0x3c <- 0x00000008\nsleep 50\n" + back, info_lines},
        {{"ratio", "0"}, 0, back + "wr Q:0x3c <- 0x00000000\nsleep 50\n" + back, info_lines},
        {{"ratio", "1", "9"}, 0, "", "", "ratio: takes at most one argument (ratio)\n", 1},
        // Above 8: warned; 9 to 15 fit the field and are written as given.
        {{"ratio", "9"},
         0,
         back + "wr Q:0x3c <- 0x00000009\nsleep 50\n" + back,
         info_lines,
         "warning: ratio 9 clamps to 8\n"},
        {{"ratio", "15"},
         0,
         back + "wr Q:0x3c <- 0x0000000f\nsleep 50\n" + back,
         info_lines,
         "warning: ratio 15 clamps to 8\n"},
        // 16 and up do not fit four bits: written as 8, as the warning says.
        {{"ratio", "16"},
         0,
         back + "wr Q:0x3c <- 0x00000008\nsleep 50\n" + back,
         info_lines,
         "warning: ratio 16 clamps to 8\n"},
        {{"ratio", "0x19"},
         0,
         back + "wr Q:0x3c <- 0x00000008\nsleep 50\n" + back,
         info_lines,
         "warning: ratio 25 clamps to 8\n"},
        {{"ratio", "-1"},
         0,
         back + "wr Q:0x3c <- 0x00000008\nsleep 50\n" + back,
         info_lines,
         "warning: ratio 4294967295 clamps to 8\n"},
    });
}

TEST(Control, RatioReportFields)
{
    run_rows({{{"ratio"},
               0,
               "rd Q:0x58 -> 0x00000000\n",
               "DRBG ratio       : 0 (entropy density 1/1)\n"
               "Shared DRBG cores: 0\n"
               "Seed width       : 0 bits\n"}},
             0);
    run_rows({{{"ratio"},
               0,
               "rd Q:0x58 -> 0xfffff0ff\n",
               "DRBG ratio       : 15 (entropy density 1/15)\n"
               "Shared DRBG cores: 15\n"
               "Seed width       : 0 bits\n"}},
             0xFFFFF0FF);
    run_rows({{{"ratio"},
               0,
               "rd Q:0x58 -> 0x00000f01\n",
               "DRBG ratio       : 1 (entropy density 1/1)\n"
               "Shared DRBG cores: 0\n"
               "Seed width       : 1920 bits\n"}},
             0x00000F01);
}

TEST(Control, RawSpiCommand)
{
    const std::string usage = "Usage: spi <mask> <address> <value>\n";
    run_rows({
        {{"spi", "0xff", "0x2010", "1"},
         0,
         "wr Q:0x0c <- 0x20100001\nwr Q:0x10 <- 0x000000ff\n",
         "SPI cmd: mask=0x00ff addr=0x2010 val=0x0001\n"},
        // Only the low 16 bits reach the card; the echo shows what was given.
        {{"spi", "65537", "0x2010", "1"},
         0,
         "wr Q:0x0c <- 0x20100001\nwr Q:0x10 <- 0x00000001\n",
         "SPI cmd: mask=0x10001 addr=0x2010 val=0x0001\n"},
        {{"spi", "3", "0xffff", "-1"},
         0,
         "wr Q:0x0c <- 0xffffffff\nwr Q:0x10 <- 0x00000003\n",
         "SPI cmd: mask=0x0003 addr=0xffff val=0xffff\n"},
        {{"spi", "3", "0xffff", "-1", "extra"},
         0,
         "",
         "",
         "spi: takes three arguments (mask, address, value)\n",
         1},
        // Too few arguments: the usage line and a failure, nothing sent.
        {{"spi", "0xff", "0x2010"}, 0, "", "", usage, 1},
        {{"spi"}, 0, "", "", usage, 1},
    });
}

// An argument that is not wholly a number fitting its field is refused
// before the card is touched: one line naming the command and the text as
// typed, nothing on standard output, status 1.
TEST(Control, RefusedArgumentsNeverReachTheCard)
{
    const std::string nan = "' is not a number (decimal, 0x hexadecimal or 0 octal)\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"mask", "ff"}, "mask: mask 'ff" + nan},
        {{"mask", "3f"}, "mask: mask '3f" + nan},
        {{"mask", ""}, "mask: mask '" + nan},
        {{"mask", "0x1000000ff"}, "mask: mask '0x1000000ff' does not fit in 32 bits\n"},
        {{"ctrl", "junk"}, "ctrl: control word 'junk" + nan},
        {{"ctrl", "0x12z"}, "ctrl: control word '0x12z" + nan},
        {{"standby", "10k"}, "standby: standby cycles '10k" + nan},
        {{"standby", "-4294967296"},
         "standby: standby cycles '-4294967296' does not fit in 32 bits\n"},
        {{"ratio", "abc"}, "ratio: ratio 'abc" + nan},
        {{"ratio", "0x100000003"}, "ratio: ratio '0x100000003' does not fit in 32 bits\n"},
        {{"drbg", "yes"}, "drbg: 'yes' is neither on, off nor a number\n"},
        {{"filter", "ON"}, "filter: 'ON' is neither on, off nor a number\n"},
        {{"zero", "1x"}, "zero: '1x' is neither on, off nor a number\n"},
        {{"debug", ""}, "debug: '' is neither on, off nor a number\n"},
        {{"spi", "ff", "0x2010", "1"}, "spi: mask 'ff" + nan},
        {{"spi", "1", "0x12010", "1"}, "spi: address '0x12010' does not fit in 16 bits\n"},
        {{"spi", "1", "0x2010", "0x1ffff"}, "spi: value '0x1ffff' does not fit in 16 bits\n"},
        {{"spi", "1", "0x2010", "-0x10000"}, "spi: value '-0x10000' does not fit in 16 bits\n"},
        {{"init", "0x3g"}, "init: mask '0x3g" + nan},
        {{"warmup", "0x3f", "lots"}, "warmup: standby cycles 'lots" + nan},
        {{"init", "0x3f", "0x100000000"},
         "init: standby cycles '0x100000000' does not fit in 32 bits\n"},
        // What was typed is echoed safely.
        {{"mask", "\x1b[2J"}, "mask: mask '\\x1b[2J" + nan},
    };
    for (const auto &c : cases) {
        fake::reset();
        CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.trace({"rd", "wr", "sleep"}), "") << c.args[0] << " " << c.args[1];
    }
}

// Only commands that change the card map it read-write, and they hold the
// writers' lock for the whole command; reports never take it.
TEST(Control, WritersLockAndReadersDoNot)
{
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"enable"}, true},     {{"stop"}, true},
        {{"drbg", "1"}, true},  {{"mask", "1"}, true},
        {{"ratio", "4"}, true}, {{"ratio"}, false},  // without its argument it only reads
        {{"modreset"}, true},   {{"spi", "1", "2", "3"}, true},
        {{"status"}, false},    {{"rate"}, false},
        {{"ready"}, false},     {{"ddr"}, false},
        {{"version"}, false},   {{"temp"}, false},
    };
    for (const auto &[args, writes] : cases) {
        fake::reset();
        CliRun r = run_cli(args);
        std::string head = r.log.size() >= 2 ? r.log[0] + "\n" + r.log[1] + "\n" : "";
        EXPECT_EQ(head, std::string("map /dev/zt-olk0\nmode ") + (writes ? "rw" : "ro") + "\n")
            << args[0];
        // The lock comes right after the mapping, before any register access.
        bool locked = r.log.size() >= 3 && r.log[2] == "lock";
        EXPECT_EQ(locked, writes) << args[0];
    }
}

// A card that reads all ones (off the bus): every command that reads CTRL to
// change it refuses, with one line and a hint, and writes nothing, leaving
// no audit entry; the whole-register ctrl, which reads nothing, still writes.
TEST(Control, ReadModifyWritesRefuseAnAllOnesControlWord)
{
    SysfsFolder dir;
    std::string conf = dir.root + "/zt-kav.conf";
    std::ofstream(conf) << "[all]\ndrbg = off\nfilter = on\n";
    const std::string hint = "hint: a card that has dropped off the bus reads all ones; see "
                             "`zt-kav status` and the kernel log\n";
    auto refusal = [&](const std::string &command, const char *nothing = "written") {
        return command + ": /dev/zt-olk0 is not answering (CTRL reads 0xffffffff); nothing " +
               nothing + "\n" + hint;
    };
    const std::string ctrl_read = "rd Q:0x00 -> 0xffffffff\n";
    const std::string apply_reads = ctrl_read + "rd Q:0x58 -> 0xffffffff\n";
    const std::vector<Row> rows = {
        {{"enable"}, 0xFFFFFFFF, ctrl_read, "", refusal("enable"), 1},
        {{"start"}, 0xFFFFFFFF, ctrl_read, "", refusal("start"), 1},
        {{"stop"}, 0xFFFFFFFF, ctrl_read, "", refusal("stop"), 1},
        {{"modreset"}, 0xFFFFFFFF, ctrl_read, "", refusal("modreset"), 1},
        {{"drbg"}, 0xFFFFFFFF, ctrl_read, "", refusal("drbg"), 1},
        {{"drbg", "0"}, 0xFFFFFFFF, ctrl_read, "", refusal("drbg"), 1},
        {{"-j", "filter", "on"}, 0xFFFFFFFF, ctrl_read, "", refusal("filter"), 1},
        {{"zero", "off"}, 0xFFFFFFFF, ctrl_read, "", refusal("zero"), 1},
        {{"debug", "1"}, 0xFFFFFFFF, ctrl_read, "", refusal("debug"), 1},
        {{"init"}, 0xFFFFFFFF, ctrl_read, "", refusal("init"), 1},
        {{"-j", "warmup", "3", "100"}, 0xFFFFFFFF, ctrl_read, "", refusal("warmup"), 1},
        {{"-D", "0", "apply", "--config", conf}, 0xFFFFFFFF, apply_reads, "", refusal("apply"), 1},
        {{"-D", "0", "-j", "apply", "--check", "--config", conf},
         0xFFFFFFFF,
         apply_reads,
         "",
         refusal("apply", "compared"),
         1},
        {{"-D", "0", "apply", "--init", "--config", conf},
         0xFFFFFFFF,
         ctrl_read,
         "",
         refusal("init"),
         1},
        {{"ctrl", "0x1b"},
         0xFFFFFFFF,
         ctrl_read + "wr Q:0x00 <- 0x0000001b\n",
         "Control register set to 0x0000001b\n"},
    };
    run_rows(rows, 0xFFFFFFFF);
    for (const Row &row : rows) {
        fake::reset();
        fake::fill(fake::Q, 0xFFFFFFFF);
        CliRun r = run_cli(row.args);
        EXPECT_EQ(r.trace({"journal"}).empty(), row.status != 0) << row.args[0];
    }
}

}  // namespace
