// The write-pointer delta rule, elapsed time and the throughput command.
#include "../src/rate/rate.h"
#include "fake_card.h"
#include "harness.h"

#include <gtest/gtest.h>

namespace {

TEST(WpDelta, EqualForwardAndOnePassOverTheEnd)
{
    struct {
        uint32_t a, b;
        uint64_t words;
    } const cases[] = {
        {0, 0, 0},
        {0x1234, 0x1234, 0},  // equal samples: nothing, never a whole ring
        {0x2FFFFFF, 0x2FFFFFF, 0},
        {0, 0x1000000, 0x1000000},
        {0x10, 0x2FFFFFF, 0x2FFFFEF},
        {0x3000000 - 0x10, 0x10, 0x20},
        {0x2FFFFFF, 0, 1},
        {1, 0, 0x2FFFFFF},
        {0x3000000, 0, 0},  // back by exactly one ring
        // Pointers outside the ring are not tested going forward...
        {0x10, 0xFFFFFFFF, 0xFFFFFFEF},
        // ...but one that falls back by more than a ring cannot have passed
        // the end once: 0, not a count near 2^64.
        {0x3000001, 0, 0},
        {0xFFFFFFFF, 0x10, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wp_delta(c.a, c.b), c.words) << std::hex << c.a << " -> " << c.b;
}

// A pointer that went back is a pass over the end of the ring when the card
// could have written that much in the time, and a module reset otherwise.
TEST(WpReset, BackFurtherThanAPassAtTheFastestRateExplains)
{
    struct {
        uint32_t a, b;
        double dt;
        bool reset;
    } const cases[] = {
        {0x1000000, 0, 0.125, true},              // a pass would be 134 MB in 125 ms
        {0x1000000, 0x100, 1.0, false},           // 134 MB in 1 s: a pass at 134 MB/s
        {0x2F00000, 0x10, 0.125, false},          // 4.2 MB over the end
        {0x3000000 - 12500000, 0, 0.125, false},  // exactly the fastest rate
        {0x3000000 - 12500001, 0, 0.125, true},
        {0x10, 0x20, 0.001, false},  // forward
        {0x20, 0x20, 0.0, false},
        {0xFFFFFFFF, 0, 0.1, false},  // outside the ring: not answering, not a reset
        {0x1000000, 0, 0.0, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wp_reset(c.a, c.b, c.dt), c.reset)
            << std::hex << c.a << " -> " << c.b << " in " << c.dt;
}

TEST(ElapsedS, NanosecondBorrowIsMadeUpBySeconds)
{
    struct {
        timespec t0, t1;
        double s;
    } const cases[] = {
        {{10, 0}, {12, 0}, 2.0},
        {{10, 900000000}, {11, 100000000}, 0.2},
        {{10, 250000000}, {10, 750000000}, 0.5},
        {{10, 0}, {10, 0}, 0.0},
        {{12, 0}, {10, 500000000}, -1.5},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(elapsed_s(c.t0, c.t1), c.s);
}

class Throughput : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(Throughput, LinesFromPointerAndClock)
{
    struct {
        uint32_t p0, p1;
        const char *arg;  // nullptr: no argument
        std::string out;
    } const cases[] = {
        {0, 0x1000000, nullptr,
         "wrote 67.11 MB in 2.00 s\nFPGA generation throughput: 33.55 MB/s (268.4 Mbit/s)\n"},
        {0, 6250000, "1",
         "wrote 25.00 MB in 1.00 s\nFPGA generation throughput: 25.00 MB/s (200.0 Mbit/s)\n"},
        {0x777, 0x777, nullptr,
         "wrote 0.00 MB in 2.00 s\nFPGA generation throughput: 0.00 MB/s (0.0 Mbit/s)\n"},
        // Across the end of the ring: 0x20 words, 128 bytes.
        {0x3000000 - 0x10, 0x10, "0.5",
         "wrote 0.00 MB in 0.50 s\nFPGA generation throughput: 0.00 MB/s (0.0 Mbit/s)\n"},
        {0x2000000, 0x1000000, "2",
         "wrote 134.22 MB in 2.00 s\nFPGA generation throughput: 67.11 MB/s (536.9 Mbit/s)\n"},
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::seq(fake::Q, 0x0C, {c.p0, c.p1});
        std::vector<std::string> args{"throughput"};
        if (c.arg != nullptr)
            args.emplace_back(c.arg);
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out) << std::hex << c.p0 << " -> " << c.p1;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Throughput, ReadsPointerAndClockAroundOneSleep)
{
    const std::pair<const char *, uint32_t> cases[] = {
        {nullptr, 2000}, {"0", 2000},      {"-3", 2000},  {"abc", 2000}, {"nan", 2000},
        {"0.5", 500},    {"1.0009", 1000}, {"0.0004", 0}, {"  3", 3000},
    };
    for (const auto &[arg, ms] : cases) {
        fake::reset();
        std::vector<std::string> args{"throughput"};
        if (arg != nullptr)
            args.emplace_back(arg);
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        std::string want = "rd Q:0x0c -> 0x00000000\nclock\nsleep " + std::to_string(ms) +
                           "\nrd Q:0x0c -> 0x00000000\nclock\n";
        EXPECT_EQ(r.trace({"rd", "wr", "sleep", "clock"}), want) << (arg ? arg : "(none)");
    }
}

TEST_F(Throughput, RateUsesTheMeasuredTimeNotTheRequest)
{
    // The sleep is asked for 2 s, but the clock says 0.5 s passed between
    // the two readings (a wake-up cut short, or the virtual clock here).
    fake::sleep_advances(false);
    fake::clock_step_ns(500000000);
    fake::seq(fake::Q, 0x0C, {0, 0x1000000});
    CliRun r = run_cli({"throughput"});
    EXPECT_EQ(
        r.out,
        "wrote 67.11 MB in 0.50 s\nFPGA generation throughput: 134.22 MB/s (1073.7 Mbit/s)\n");

    // And a late wake-up: 2 s asked, 2.25 s measured.
    fake::reset();
    fake::clock_step_ns(250000000);
    fake::seq(fake::Q, 0x0C, {0, 0x1000000});
    r = run_cli({"throughput"});
    EXPECT_EQ(r.out,
              "wrote 67.11 MB in 2.25 s\nFPGA generation throughput: 29.83 MB/s (238.6 Mbit/s)\n");
}

}  // namespace

namespace {

// A write pointer outside the ring (an all-ones read: the card stopped
// answering) gives no rate at all, not an absurd one.
TEST(ThroughputSilent, PointerOutsideTheRingFails)
{
    const std::vector<uint32_t> cases[] = {{0x10, 0xFFFFFFFF}, {0xFFFFFFFF, 0x10}, {0x3000000, 0}};
    for (const auto &ptrs : cases) {
        for (bool json : {false, true}) {
            fake::reset();
            fake::seq(fake::Q, 0x0C, ptrs);
            std::vector<std::string> args{"throughput", "1"};
            if (json)
                args.push_back("-j");
            CliRun r = run_cli(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            char want[160];
            snprintf(want, sizeof want,
                     "throughput: card not answering (write pointer 0x%08x, then 0x%08x; the ring "
                     "holds 0x03000000 words)\n",
                     ptrs[0], ptrs[1]);
            EXPECT_EQ(r.err, want);
        }
    }
}

}  // namespace

namespace {

// A module reset inside the window: no rate, one line, status 1.
TEST(ThroughputReset, PointerBackFurtherThanAPassFails)
{
    for (bool json : {false, true}) {
        fake::reset();
        fake::seq(fake::Q, 0x0C, {0x1000000, 0x10});
        std::vector<std::string> args{"throughput", "0.1"};
        if (json)
            args.push_back("-j");
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "throughput: module reset during the window (write pointer 0x01000000, "
                         "then 0x00000010 after 0.10 s: further back than a pass over the ring "
                         "at 400 MB/s); no rate\n");
    }
}

}  // namespace
