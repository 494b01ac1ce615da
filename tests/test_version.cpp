// The "version" report: whole reports, the variant name, the device DNA
// forms and the soft-core lines with their heartbeat sample.
#include "../src/render/text/text.h"
#include "../src/report/report.h"
#include "fake_card.h"
#include "harness.h"

#include <gtest/gtest.h>

namespace {

using fake::GUARD;
using fake::SYS;

class Version : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(Version, HealthyCardWithBothCoresReporting)
{
    fake::set(SYS, 0x30, 0xDA020001);
    fake::set(SYS, 0x34, 0x5A4B3235);  // "ZK25"
    fake::set(SYS, 0x38, 0x41312020);  // "A1  "
    fake::set(SYS, 0x04, 0x1A2B3C4D);
    fake::set(SYS, 0x08, 0x20250314);
    fake::set(SYS, 0x0C, 0x00093015);
    fake::set(SYS, 0x10, 3);  // release, modified tree
    fake::set(SYS, 0x14, 0x3);
    fake::set(SYS, 0x18, 0xE9000102);
    fake::set(SYS, 0x1C, 0x0ABCDEF1);
    fake::seq(SYS, 0x20, {100, 160});
    fake::set(SYS, 0x24, 0xE9770300);
    fake::set(SYS, 0x28, 0x80ABCDEF);
    fake::set(SYS, 0x2C, 77);
    fake::set(SYS, 0x3C, 0x89ABCDEF);
    fake::set(SYS, 0x40, 0x01234567);
    fake::set(SYS, 0x44, 0x00C0FFEE);
    fake::set(SYS, 0x48, 0x80000060);  // captured, 96 bits
    fake::set(GUARD, 0x0, 0x5A544744);

    CliRun r = run_cli({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Design version   : 0xda020001\n"
                     "Board / variant  : ZK25A1\n"
                     "Bitstream commit : 1a2b3c4d +dirty\n"
                     "Bitstream built  : 2025-03-14 09:30:15 UTC\n"
                     "Build type       : release\n"
                     "Host bus guard   : active, no bad accesses\n"
                     "Device DNA       : 0x00c0ffee0123456789abcdef (96-bit)\n"
                     "Softcores:\n"
                     "  BRU        : alive        fw 1.2  git abcdef1  (hb 160)\n"
                     "  SELK       : no heartbeat fw 3.0  git 0abcdef+dirty  (hb 77)\n");
    EXPECT_EQ(r.trace({"rd", "wr", "sleep"}), "rd SYS:0x30 -> 0xda020001\n"
                                              "rd SYS:0x34 -> 0x5a4b3235\n"
                                              "rd SYS:0x38 -> 0x41312020\n"
                                              "rd SYS:0x04 -> 0x1a2b3c4d\n"
                                              "rd SYS:0x08 -> 0x20250314\n"
                                              "rd SYS:0x0c -> 0x00093015\n"
                                              "rd SYS:0x10 -> 0x00000003\n"
                                              "rd SYS:0x14 -> 0x00000003\n"
                                              "rd GUARD:0x00 -> 0x5a544744\n"
                                              "rd GUARD:0x04 -> 0x00000000\n"
                                              "rd SYS:0x48 -> 0x80000060\n"
                                              "rd SYS:0x3c -> 0x89abcdef\n"
                                              "rd SYS:0x40 -> 0x01234567\n"
                                              "rd SYS:0x44 -> 0x00c0ffee\n"
                                              "rd SYS:0x18 -> 0xe9000102\n"
                                              "rd SYS:0x1c -> 0x0abcdef1\n"
                                              "rd SYS:0x20 -> 0x00000064\n"
                                              "sleep 250\n"
                                              "rd SYS:0x20 -> 0x000000a0\n"
                                              "rd SYS:0x24 -> 0xe9770300\n"
                                              "rd SYS:0x28 -> 0x80abcdef\n"
                                              "rd SYS:0x2c -> 0x0000004d\n"
                                              "sleep 250\n"
                                              "rd SYS:0x2c -> 0x0000004d\n");
}

TEST_F(Version, OldSevenSeriesBitstream)
{
    fake::set(SYS, 0x30, 0xD7000003);
    fake::set(SYS, 0x04, 0x00000001);
    fake::set(SYS, 0x08, 0x00020101);
    fake::set(SYS, 0x0C, 0xFF235959);  // bits 31:24 never show
    fake::set(SYS, 0x14, 0x300);       // trapped bits, but no core fitted
    fake::set(GUARD, 0x4, 0xFFFFFFFF);

    CliRun r = run_cli({"version"});
    EXPECT_EQ(r.out, "Design version   : 0xd7000003\n"
                     "Board / variant  : (unset)\n"
                     "Bitstream commit : 00000001\n"
                     "Bitstream built  : 0002-01-01 23:59:59 UTC\n"
                     "Build type       : debug\n"
                     "Host bus guard   : not present on this bitstream\n"
                     "Device DNA       : not reported (bitstream predates DNA readback, or capture "
                     "failed)\n"
                     "Softcores:\n"
                     "  BRU        : absent\n"
                     "  SELK       : absent\n");
    std::string t = r.trace({"rd", "sleep"});
    EXPECT_TRUE(t.ends_with("rd SYS:0x14 -> 0x00000300\n"
                            "rd GUARD:0x00 -> 0x00000000\n"
                            "rd SYS:0x48 -> 0x00000000\n"))
        << t;
}

TEST_F(Version, AllOnesCard)
{
    fake::fill(SYS, 0xFFFFFFFF);
    fake::fill(GUARD, 0xFFFFFFFF);
    fake::fill(fake::Q, 0xFFFFFFFF);
    fake::fill(fake::MON, 0xFFFFFFFF);

    // Shown as read, then one warning: the card is not answering.
    CliRun r = run_cli({"version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "warning: /dev/zt-olk0 is not answering (DESIGN_VERSION reads 0xffffffff)\n");
    EXPECT_EQ(r.out, "Design version   : 0xffffffff\n"
                     "Board / variant  : \\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\n"
                     "Bitstream commit : ffffffff +dirty\n"
                     "Bitstream built  : ffff-ff-ff ff:ff:ff UTC\n"
                     "Build type       : release\n"
                     "Host bus guard   : not present on this bitstream\n"
                     "Device DNA       : not reported (bitstream predates DNA readback, or capture "
                     "failed)\n"
                     "Softcores:\n"
                     "  BRU        : present, firmware not reporting [TRAPPED] (0xffffffff)\n"
                     "  SELK       : present, firmware not reporting [TRAPPED] (0xffffffff)\n");
    EXPECT_EQ(r.trace({"sleep", "wr"}), "");
    EXPECT_EQ(r.trace({"rd"}).find("Q:"), std::string::npos) << "only SYS and GUARD are read";
}

// The variant's bytes come from the card: escape sequences, C1 controls and
// bytes that are no UTF-8 reach the terminal as \xHH text.
TEST_F(Version, HostileVariantBytesAreEscaped)
{
    struct {
        uint32_t hi, lo;
        std::string line;
    } const cases[] = {
        {0x1B5B324A, 0x1B5D3007,
         "Board / variant  : \\x1b[2J\\x1b]0\\x07\n"},              // ESC [2J, ESC ] 0 BEL
        {0x9B324A41, 0x20202020, "Board / variant  : \\x9b2JA\n"},  // 8-bit CSI
        {0x41FF42C2, 0x9B434445, "Board / variant  : A\\xffB\\xc2\\x9bCDE\n"},  // U+009B encoded
        {0x5A4BC3A9, 0x41312020,
         "Board / variant  : ZK\xc3\xa9"
         "A1\n"},  // valid UTF-8 kept
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::set(SYS, 0x34, c.hi);
        fake::set(SYS, 0x38, c.lo);
        CliRun r = run_cli({"version"});
        EXPECT_EQ(r.status, 0);
        size_t at = r.out.find("Board / variant");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) + 1 - at), c.line) << std::hex << c.hi;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    }
}

TEST(VariantStr, TrimsTrailingSpacesAndNulsOnly)
{
    struct {
        uint32_t hi, lo;
        std::string name;  // as printed
    } const cases[] = {
        {0x41422020, 0x20202020, "AB"},   {0x20414243, 0x00000000, " ABC"},
        {0x41004243, 0x44000000, "A"},     // an inner NUL ends the text
        {0x41202042, 0x20002000, "A  B"},  // NULs and spaces mixed at the end
        {0x00000000, 0x41424344, ""},      // shown as (unset)
        {0x00000000, 0x00000000, ""},     {0x5A4B3235, 0x41314232, "ZK25A1B2"},  // all eight kept
    };
    for (const auto &c : cases) {
        char out[10];
        out[9] = 'Z';
        variant_str(c.hi, c.lo, out);
        EXPECT_EQ(std::string(out), c.name) << std::hex << c.hi << " " << c.lo;
        EXPECT_EQ(out[9], 'Z') << "wrote past nine bytes";
    }
}

CliRun dna_line()
{
    return run_captured(
        [](void *) {
            print_dna(gather_dna(fake::card()));
            return 0;
        },
        nullptr);
}

TEST_F(Version, DeviceDnaForms)
{
    const std::string none =
        "Device DNA       : not reported (bitstream predates DNA readback, or capture failed)\n";
    const std::string zero = "Device DNA       : unavailable (read back all-zero)\n";
    struct {
        uint32_t status, w0, w1, w2;
        std::string line;
    } const cases[] = {
        {0x00000060, 1, 2, 3, none},  // not captured
        {0x80000000, 1, 2, 3, none},  // width 0
        {0x80000061, 1, 2, 3, none},  // width 97
        {0x80000100, 1, 2, 3, none},  // bit 8 is no part of the width
        {0x800000FF, 1, 2, 3, none},
        {0x80000039, 0, 0, 0, zero},
        {0x80000060, 0, 0, 0, zero},
        // 57 bits, shown shifted left by 7: 14 digits carry DNA bits 56:1.
        {0x80000039, 0x89ABCDEF, 0x01234567, 0,
         "Device DNA       : 0x91a2b3c4d5e6f7-- (57-bit, DNA << 7)\n"},
        {0x80000039, 0x1, 0, 0, "Device DNA       : 0x00000000000000-- (57-bit, DNA << 7)\n"},
        {0x80000039, 0x2, 0, 0, "Device DNA       : 0x00000000000001-- (57-bit, DNA << 7)\n"},
        {0x80000039, 0xFFFFFFFF, 0x01FFFFFF, 0,
         "Device DNA       : 0xffffffffffffff-- (57-bit, DNA << 7)\n"},
        // Bits above the 57 drop out; DNA_W2 counts only for the zero test.
        {0x80000039, 0, 0xFE000000, 0,
         "Device DNA       : 0x00000000000000-- (57-bit, DNA << 7)\n"},
        {0x80000039, 0, 0, 5, "Device DNA       : 0x00000000000000-- (57-bit, DNA << 7)\n"},
        {0x80000060, 0x89ABCDEF, 0x01234567, 0xFEDCBA98,
         "Device DNA       : 0xfedcba980123456789abcdef (96-bit)\n"},
        {0x80000040, 0x89ABCDEF, 0x01234567, 0xFEDCBA98,
         "Device DNA       : 0x0123456789abcdef (64-bit)\n"},
        {0x80000021, 0x89ABCDEF, 0x01234567, 0, "Device DNA       : 0x789abcdef (33-bit)\n"},
        {0x80000005, 0x000000EF, 0, 0, "Device DNA       : 0xef (5-bit)\n"},
        {0x80000001, 0x000000AB, 0, 0, "Device DNA       : 0xb (1-bit)\n"},
        {0x80000058, 0, 0, 0x00ABCDEF, "Device DNA       : 0xabcdef0000000000000000 (88-bit)\n"},
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::set(SYS, 0x48, c.status);
        fake::set(SYS, 0x3C, c.w0);
        fake::set(SYS, 0x40, c.w1);
        fake::set(SYS, 0x44, c.w2);
        CliRun r = dna_line();
        EXPECT_EQ(r.out, c.line) << std::hex << c.status << " " << c.w0 << " " << c.w1;
        // The words are read, in order, only for a valid status.
        std::string t = r.trace({"rd"});
        EXPECT_TRUE(t.starts_with("rd SYS:0x48")) << t;
        if (c.line == none) {
            EXPECT_EQ(t.find("0x3c"), std::string::npos);
        } else {
            EXPECT_NE(t.find("\nrd SYS:0x3c -> "), std::string::npos) << t;
            EXPECT_LT(t.find("SYS:0x3c"), t.find("SYS:0x40"));
            EXPECT_LT(t.find("SYS:0x40"), t.find("SYS:0x44"));
        }
    }
}

struct CoreCall {
    bool present, trapped;
};

CliRun core_line(CoreCall c)
{
    return run_captured(
        [](void *v) {
            auto *cc = static_cast<CoreCall *>(v);
            uint32_t flags = (cc->present ? 0x2u : 0u) | (cc->trapped ? 0x200u : 0u);
            print_core(gather_core(fake::card(), SOFT_CORES[1], flags));
            return 0;
        },
        &c);
}

TEST_F(Version, SoftCoreLines)
{
    struct {
        bool present, trapped;
        uint32_t id, git;
        bool beating;
        std::string line;
        bool sampled;
    } const cases[] = {
        {false, true, 0xE9000102, 0, true, "  SELK       : absent\n", false},
        {true, false, 0xE8000102, 0, true,
         "  SELK       : present, firmware not reporting (0xe8000102)\n", false},
        {true, true, 0x00000000, 0, true,
         "  SELK       : present, firmware not reporting [TRAPPED] (0x00000000)\n", false},
        {true, false, 0xE9FF0102, 0x8ABCDEF1, true,
         "  SELK       : alive        fw 1.2  git abcdef1+dirty  (hb 1025)\n", true},
        {true, false, 0xE900FFFF, 0x00000001, false,
         "  SELK       : no heartbeat fw 255.255  git 0000001  (hb 7)\n", true},
        // A trapped core is still sampled, and says so whatever its heartbeat.
        {true, true, 0xE9000A00, 0x7FFFFFFF, true,
         "  SELK       : TRAPPED      fw 10.0  git fffffff  (hb 1025)\n", true},
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::set(SYS, 0x24, c.id);
        fake::set(SYS, 0x28, c.git);
        // The heartbeat follows the virtual clock (one count per 10 ms from
        // 1000 s) when the firmware runs, so only a sleep between the two
        // samples makes them differ.
        if (c.beating)
            fake::fn(SYS, 0x2C, [] { return uint32_t(fake::now_ms() / 10 % 1000 + 1000); });
        else
            fake::set(SYS, 0x2C, 7);
        CliRun r = core_line({c.present, c.trapped});
        EXPECT_EQ(r.out, c.line);
        std::string t = r.trace({"rd", "sleep"});
        if (!c.present) {
            EXPECT_EQ(t, "");
        } else if (!c.sampled) {
            char want[40];
            snprintf(want, sizeof want, "rd SYS:0x24 -> 0x%08x\n", c.id);
            EXPECT_EQ(t, want);
        } else {
            char want[200];
            uint32_t hb1 = c.beating ? 1000 : 7, hb2 = c.beating ? 1025 : 7;
            snprintf(want, sizeof want,
                     "rd SYS:0x24 -> 0x%08x\nrd SYS:0x28 -> 0x%08x\nrd SYS:0x2c -> 0x%08x\n"
                     "sleep 250\nrd SYS:0x2c -> 0x%08x\n",
                     c.id, c.git, hb1, hb2);
            EXPECT_EQ(t, want);
        }
    }
}

}  // namespace
