// The BAR the simulator writes from a profile, as the tool's reports read it.
#include "sim_bar.h"

#include <gtest/gtest.h>

namespace {

TestBar filled(const Profile &p)
{
    TestBar b;
    fill_bar(b.bar(), p);
    return b;
}

TEST(SimLayout, DefaultCardIsAStoppedSixSourceUltraScaleCard)
{
    TestBar b = filled(Profile{});
    EXPECT_EQ(b.q(CTRL), 0u);
    EXPECT_EQ(b.q(NUM_SOURCES), 6u);
    EXPECT_EQ(b.q(HW_VERSION), 0x00030001u);
    EXPECT_EQ(b.q(DRBG_INFO), 0x214u);
    EXPECT_EQ(b.q(STATUS), 0u);
    EXPECT_EQ(b.sys(DESIGN_VERSION) >> 24, FAMILY_TAG_ULTRASCALE);
    EXPECT_EQ(b.sys(CORE_FLAGS), 0x3u);
    EXPECT_EQ(b.sys(CORE0_ID), 0xE9000104u);
    EXPECT_EQ(b.sys(CORE1_ID), 0xE9000201u);
    EXPECT_EQ(b.sys(VARIANT_HI), 0x4B41562Du);  // "KAV-"
    EXPECT_EQ(b.sys(VARIANT_LO), 0x58380000u);  // "X8"
    EXPECT_EQ(b.sys(BUILD_DATE), 0x20240611u);
    EXPECT_EQ(b.sys(DNA_STATUS), 0x80000060u);
    EXPECT_EQ(b.at(WIN_GUARD + GUARD_MAGIC), GUARD_MAGIC_VALUE);
    EXPECT_EQ(b.at(WIN_GUARD + GUARD_COUNTS), 0u);
    // Everything else in the BAR was cleared.
    EXPECT_EQ(b.q(0x20), 0u);
    EXPECT_EQ(b.at(0x7FFFC), 0u);

    Profile p;
    p.running = true;
    EXPECT_EQ(filled(p).q(CTRL), 0x1Bu);
}

TEST(SimLayout, SystemMonitorSitsAtTheFamilysDrpWindow)
{
    struct {
        Family family;
        uint32_t tag;
        uint32_t temp_off;  // BAR offset of TEMP
        uint32_t other_off;
    } const cases[] = {
        {FAMILY_ULTRASCALE, 0xDA, 0x18400, 0x18200},
        {FAMILY_7SERIES, 0xD7, 0x18200, 0x18400},
    };
    for (const auto &c : cases) {
        Profile p;
        p.family = c.family;
        p.temp_c = 47.25;
        p.temp_min_c = 30;
        p.temp_max_c = 60;
        TestBar b = filled(p);
        EXPECT_EQ(b.sys(DESIGN_VERSION) >> 24, c.tag);
        EXPECT_EQ(drp_bar_offset(c.family, DRP_TEMP), c.temp_off);
        uint32_t temp = b.at(c.temp_off);
        EXPECT_EQ(temp & 0xFFFF000F, 0u) << "code only in bits 15:4";
        EXPECT_NEAR(temp_of_word(c.family, temp), 47.25, 0.07);
        EXPECT_NEAR(temp_of_word(c.family, b.at(c.temp_off + 0x20 * 4)), 60, 0.07);  // TEMP_MAX
        EXPECT_NEAR(temp_of_word(c.family, b.at(c.temp_off + 0x24 * 4)), 30, 0.07);  // TEMP_MIN
        EXPECT_EQ(b.at(c.temp_off + 0x41 * 4) >> 12 & 0xF, 2u) << "CFG1: continuous sequence";
        EXPECT_EQ(b.at(c.other_off), 0u);
    }

    Profile none;
    none.family = FAMILY_NONE;
    TestBar b = filled(none);
    uint32_t tag = b.sys(DESIGN_VERSION) >> 24;
    EXPECT_TRUE(tag != 0xDA && tag != 0xD7);
    for (uint32_t off = WIN_SYSMON; off < WIN_QRNG; off += 4)
        ASSERT_EQ(b.at(off), 0xFFFFFFFFu) << std::hex << off;
}

TEST(SimLayout, TemperatureCodingMatchesTheSensors)
{
    // Known codes: 0x9C4 is 34.45 C on 7 series and 30.63 C on UltraScale+.
    EXPECT_EQ(temp_word(FAMILY_7SERIES, 34.45), 0x9C40u);
    EXPECT_EQ(temp_word(FAMILY_ULTRASCALE, 30.63), 0x9C40u);
    for (Family f : {FAMILY_ULTRASCALE, FAMILY_7SERIES}) {
        for (double c = -40; c <= 150; c += 0.37)
            ASSERT_NEAR(temp_of_word(f, temp_word(f, c)), c, 0.0625) << f << " " << c;
        EXPECT_EQ(temp_word(f, -400), 0u);
        EXPECT_EQ(temp_word(f, 400), 0xFFF0u);
    }
}

TEST(SimLayout, CoresGuardDnaAndVariantFollowTheProfile)
{
    Profile p;
    p.cores = {CORE_TRAPPED, CORE_SILENT};
    p.guard_counts = 0x00020005;
    p.guard_last = 0x1234C;
    p.dna_width = 57;
    p.dna = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    p.variant = "ABCDEFGH";
    TestBar b = filled(p);
    EXPECT_EQ(b.sys(CORE_FLAGS), 0x103u);
    EXPECT_EQ(b.sys(CORE0_ID) >> 24, 0xE9u);
    EXPECT_NE(b.sys(CORE1_ID) >> 24, 0xE9u);
    EXPECT_EQ(b.at(WIN_GUARD + GUARD_COUNTS), 0x00020005u);
    EXPECT_EQ(b.at(WIN_GUARD + GUARD_LAST_ADDR), 0x1234Cu);
    EXPECT_EQ(b.sys(DNA_STATUS), 0x80000039u);
    EXPECT_EQ(b.sys(DNA_W0), 0xFFFFFFFFu);
    EXPECT_EQ(b.sys(DNA_W1), 0x01FFFFFFu);
    EXPECT_EQ(b.sys(DNA_W2), 0u);
    EXPECT_EQ(b.sys(VARIANT_HI), 0x41424344u);
    EXPECT_EQ(b.sys(VARIANT_LO), 0x45464748u);

    p.cores = {CORE_ABSENT, CORE_ALIVE};
    p.guard_present = false;
    p.dna_width = 0;
    p.variant = "";
    b = filled(p);
    EXPECT_EQ(b.sys(CORE_FLAGS), 0x2u);
    EXPECT_EQ(b.sys(CORE0_ID), 0u);
    EXPECT_EQ(b.at(WIN_GUARD + GUARD_MAGIC), 0xFFFFFFFFu);
    EXPECT_EQ(b.sys(DNA_STATUS), 0u);
    EXPECT_EQ(b.sys(VARIANT_HI), 0u);
    EXPECT_EQ(b.sys(VARIANT_LO), 0u);
}

}  // namespace
