// The one-register queries: rate, ready, ddr.
#include "fake_card.h"
#include "harness.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Each test starts on a reset fake card, so a register no case sets holds nothing from an earlier
// test. A loop whose cases need that clean state calls reset again itself.
class Quick : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

// Rates are printed for min(count, 8) sources, so a count of 12 stops at Q7 and 0 prints nothing.
// The values 230 and 229 sit on either side of the [LOW] mark.
TEST_F(Quick, RateCoversTheSmallerOfCountAndEight)
{
    struct {
        uint32_t n;
        std::string out;
    } const cases[] = {
        {0, ""},
        {2, "Q0: 230/255\nQ1: 229/255  [LOW]\n"},
        {12, "Q0: 230/255\nQ1: 229/255  [LOW]\nQ2:   0/255  [LOW]\nQ3: 255/255\n"
             "Q4:   7/255  [LOW]\nQ5: 100/255  [LOW]\nQ6: 231/255\nQ7: 240/255\n"},
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::set(fake::Q, 0x08, c.n);
        fake::set(fake::Q, 0x14, 0xFF00E5E6);  // Q3..Q0 = 255, 0, 229, 230
        fake::set(fake::Q, 0x18, 0xF0E76407);  // Q7..Q4 = 240, 231, 100, 7
        CliRun r = run_cli({"rate"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out) << c.n;
        char want[96];
        // Both rate words are read whatever the count is, even for 0, and 0x18 comes before 0x14.
        // A change in that order fails here though the printed text stays the same.
        snprintf(want, sizeof want,
                 "rd Q:0x08 -> 0x%08x\nrd Q:0x18 -> 0xf0e76407\nrd Q:0x14 -> 0xff00e5e6\n", c.n);
        EXPECT_EQ(r.trace({"rd", "wr", "sleep"}), want);
    }
}

// Bit 31 alone decides, shown by 0x80000000 against 0x7FFFFFFF. The one exception is all ones:
// 0xFFFFFFFE, a single bit away, still counts as ready.
TEST_F(Quick, ReadyFollowsBit31)
{
    struct {
        uint32_t status;
        int exit;
        std::string out;
        std::string err;
    } const cases[] = {
        {0x80000000, 0, "ready\n", ""},
        {0xFFFFFFFE, 0, "ready\n", ""},
        {0x7FFFFFFF, 1, "not ready\n", ""},
        {0, 1, "not ready\n", ""},
        // All ones: nothing answered the read, so the READY bit means nothing.
        {0xFFFFFFFF, 1, "not ready\n",
         "hint: STATUS reads 0xffffffff, so the card is not answering\n"},
    };
    for (const auto &c : cases) {
        fake::set(fake::Q, 0x10, c.status);
        CliRun r = run_cli({"ready"});
        EXPECT_EQ(r.status, c.exit) << std::hex << c.status;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        char want[32];
        snprintf(want, sizeof want, "rd Q:0x10 -> 0x%08x\n", c.status);
        EXPECT_EQ(r.trace({"rd", "wr", "sleep"}), want) << "one read, no wait";
    }
}

// An all-ones pointer is still shown, then a warning: the card is not
// answering.
TEST_F(Quick, DdrShowsPointerAndWrappingMegabytes)
{
    // The pointer counts 4-byte words and megabytes are 2^20 bytes, rounded down: 0x2FFFFFF * 4 =
    // 0xBFFFFFC, just under 192 MB, shows 191. For 0x40040000 the product wraps to 0x100000, which
    // is 1 MB.
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "0x00000000 (0 MB)\n"},          {1u << 18, "0x00040000 (1 MB)\n"},
        {1u << 22, "0x00400000 (16 MB)\n"},  {0x2FFFFFF, "0x02ffffff (191 MB)\n"},
        {1u << 30, "0x40000000 (0 MB)\n"},  // (p * 4) wraps in 32 bits
        {0x40040000, "0x40040000 (1 MB)\n"}, {0xFFFFFFFF, "0xffffffff (4095 MB)\n"},
    };
    for (const auto &[p, out] : cases) {
        fake::set(fake::Q, 0x0C, p);
        CliRun r = run_cli({"ddr"});
        bool ones = p == 0xFFFFFFFF;
        EXPECT_EQ(r.status, ones ? 1 : 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, ones ? "warning: /dev/zt-olk0 is not answering (DDR write pointer reads "
                                "0xffffffff)\n"
                              : "");
    }
}

}  // namespace
