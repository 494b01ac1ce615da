// The host bus guard report in its verbose and quiet modes.
#include "../src/render/text/text.h"
#include "../src/report/report.h"
#include "fake_card.h"
#include "harness.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Prints the bus guard report from fake registers and checks both its text and the register reads
// behind it. guard_report hands the verbose flag through run_captured's untyped pointer, gathers
// the state from the card and prints it. The test loads three guard registers per row and runs
// each row in both modes, since the mode may alter the output but not the reads.
CliRun guard_report(bool verbose)
{
    return run_captured(
        [](void *v) {
            print_bus_guard(gather_bus_guard(fake::card()), *static_cast<bool *>(v));
            return 0;
        },
        &verbose);
}

TEST(BusGuard, ModesMagicCountsAndLastOffset)
{
    // Follows the first line in the rows that count at least one bad access.
    const std::string second =
        "                   reads of those returned 0xdeadbeef / 0xbadc0ffe; clear with a write "
        "to BAR+0x4\n";
    // The number of reads shows where gathering stops: one when the magic does not match, two when
    // the counts are zero, three when there is an offset to report. The low half of counts is
    // unmapped/error and the high half no-response, so 0xFFFFFFFF gives 65535 + 65535 = 131070, a
    // sum wider than 16 bits. Only the low 20 bits of the offset are printed: 0xFFF12345 becomes
    // 0x12345. One magic row is the right value with its bytes reversed, another is off by one.
    struct {
        uint32_t magic, counts, last;
        std::string verbose;  // the quiet form is empty or the same text
        bool quiet_speaks;
        unsigned reads;
    } const cases[] = {
        {0, 0, 0, "Host bus guard   : not present on this bitstream\n", false, 1},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "Host bus guard   : not present on this bitstream\n",
         false, 1},
        {0x4447545A, 1, 0, "Host bus guard   : not present on this bitstream\n", false, 1},
        {0x5A544745, 1, 0, "Host bus guard   : not present on this bitstream\n", false, 1},
        {0x5A544744, 0, 0x12345, "Host bus guard   : active, no bad accesses\n", false, 2},
        {0x5A544744, 0x00000001, 0x4,
         "Host bus guard   : 1 bad access (1 unmapped/error, 0 no-response), last at "
         "BAR+0x00004\n" +
             second,
         true, 3},
        {0x5A544744, 0x00010000, 0xFFF12345,
         "Host bus guard   : 1 bad access (0 unmapped/error, 1 no-response), last at "
         "BAR+0x12345\n" +
             second,
         true, 3},
        {0x5A544744, 0x00010001, 0x30010,
         "Host bus guard   : 2 bad accesses (1 unmapped/error, 1 no-response), last at "
         "BAR+0x30010\n" +
             second,
         true, 3},
        {0x5A544744, 7, 0,
         "Host bus guard   : 7 bad accesses (7 unmapped/error, 0 no-response), last at "
         "BAR+0x00000\n" +
             second,
         true, 3},
        {0x5A544744, 0xFFFFFFFF, 0xFFFFFFFF,
         "Host bus guard   : 131070 bad accesses (65535 unmapped/error, 65535 no-response), last "
         "at BAR+0xfffff\n" +
             second,
         true, 3},
    };
    for (const auto &c : cases) {
        char reads[3][40];
        // A formatted line takes 28 characters and its terminator, which fits the 40 bytes.
        snprintf(reads[0], sizeof reads[0], "rd GUARD:0x00 -> 0x%08x\n", c.magic);
        snprintf(reads[1], sizeof reads[1], "rd GUARD:0x04 -> 0x%08x\n", c.counts);
        snprintf(reads[2], sizeof reads[2], "rd GUARD:0x08 -> 0x%08x\n", c.last);
        std::string want_reads;
        // The reads come in a fixed order, so a shorter run is a prefix of the longer one.
        for (unsigned i = 0; i < c.reads; i++)
            want_reads += reads[i];
        for (bool verbose : {true, false}) {
            fake::reset();
            fake::set(fake::GUARD, 0x0, c.magic);
            fake::set(fake::GUARD, 0x4, c.counts);
            fake::set(fake::GUARD, 0x8, c.last);
            CliRun r = guard_report(verbose);
            // The condition groups as (verbose || quiet_speaks), so quiet mode expects an empty
            // string only in rows with nothing bad to tell.
            std::string want = verbose || c.quiet_speaks ? c.verbose : "";
            EXPECT_EQ(r.out, want) << std::hex << c.magic << " " << c.counts << " v=" << verbose;
            EXPECT_EQ(r.err, "");
            // The mode changes what is printed, never what is read.
            EXPECT_EQ(r.trace({"rd", "wr", "sleep"}), want_reads) << std::hex << c.counts;
        }
    }
}

}  // namespace
