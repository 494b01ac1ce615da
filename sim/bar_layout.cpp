// Filling the simulated BAR from the card profile.
#include "bar_layout.h"

#include "bar_words.h"

#include <array>
#include <cmath>

namespace {

// Transfer functions of the two temperature sensors: c = code × slope /
// 4096 − offset.
struct TempCoding {
    double slope;
    double offset;
};

TempCoding coding(Family f)
{
    if (f == FAMILY_7SERIES)
        return {503.975, 273.15};
    return {509.3140064, 280.2308787};
}

// Supply result word: 12-bit code of V / 3 V full scale, in bits 15:4.
uint32_t supply_word(double volts)
{
    long code = std::lround(volts * 4096.0 / 3.0);
    if (code > 0xFFF)
        code = 0xFFF;
    return uint32_t(code) << 4;
}

uint32_t be_chars(const std::string &s, size_t from)
{
    uint32_t w = 0;
    for (size_t i = 0; i < 4; i++) {
        uint32_t c = from + i < s.size() ? uint8_t(s[from + i]) : 0;
        w = (w << 8) | c;
    }
    return w;
}

void fill_sysmon(uint32_t *bar, const Profile &p)
{
    if (p.family == FAMILY_NONE) {
        // Nothing decodes the window: every read is all ones.
        for (uint32_t o = 0; o < SYSMON_WINDOW_SIZE; o += 4)
            bar_store(bar, WIN_SYSMON + o, 0xFFFFFFFF);
        return;
    }
    bool us = p.family == FAMILY_ULTRASCALE;
    double vccint = us ? 0.85 : 1.0;
    struct Reg {
        uint32_t drp;
        uint32_t word;
    };
    const std::array<Reg, 15> regs{{
        {DRP_TEMP, temp_word(p.family, p.temp_c)},
        {DRP_VCCINT, supply_word(vccint)},
        {DRP_VCCAUX, supply_word(1.8)},
        {DRP_VCCBRAM, supply_word(vccint)},
        {DRP_TEMP_MAX, temp_word(p.family, p.temp_max_c)},
        {DRP_VCCINT_MAX, supply_word(vccint + 0.012)},
        {DRP_VCCAUX_MAX, supply_word(1.812)},
        {DRP_TEMP_MIN, temp_word(p.family, p.temp_min_c)},
        {DRP_VCCINT_MIN, supply_word(vccint - 0.009)},
        {DRP_VCCAUX_MIN, supply_word(1.791)},
        {DRP_CFG0, 0x2000},  // averaging over 64 samples
        {DRP_CFG1, 0x2EF0},  // continuous sequence, alarms off
        {DRP_CFG2, 0x0400},  // DRP clock divided by 4
        {DRP_SEQ0, 0x4701},  // calibration, temperature, VCCINT, VCCAUX, VCCBRAM
        {DRP_SEQ1, 0x0000},
    }};
    for (const Reg &r : regs)
        bar_store(bar, drp_bar_offset(p.family, r.drp), r.word);
}

void fill_sysinfo(uint32_t *bar, const Profile &p)
{
    constexpr std::array<uint32_t, 2> fw_version{0x0104, 0x0201};  // 1.4 and 2.1
    constexpr std::array<uint32_t, 2> fw_git{0x03a7c91e, 0x051d0b2f};
    constexpr std::array<uint32_t, 2> id_off{CORE0_ID, CORE1_ID};
    constexpr std::array<uint32_t, 2> git_off{CORE0_GIT, CORE1_GIT};
    constexpr std::array<uint32_t, 2> hb_off{CORE0_HEARTBEAT, CORE1_HEARTBEAT};

    auto sys = [bar](uint32_t off, uint32_t v) { bar_store(bar, WIN_SYSINFO + off, v); };
    sys(BUILD_COMMIT, p.build_commit);
    sys(BUILD_DATE, p.build_date);
    sys(BUILD_TIME, p.build_time);
    sys(BUILD_FLAGS, p.build_flags);

    uint32_t flags = 0;
    for (int c = 0; c < 2; c++) {
        CoreState s = p.cores[size_t(c)];
        uint32_t id = 0, git = 0, hb = 0;
        if (s != CORE_ABSENT)
            flags |= 1u << c;
        if (s == CORE_TRAPPED)
            flags |= 0x100u << c;
        if (s == CORE_TRAPPED || s == CORE_ALIVE || s == CORE_STALLED) {
            id = (CORE_ID_TAG << 24) | fw_version[size_t(c)];
            git = fw_git[size_t(c)];
            hb = core_heartbeat_base(c);
        }
        sys(id_off[size_t(c)], id);
        sys(git_off[size_t(c)], git);
        sys(hb_off[size_t(c)], hb);
    }
    sys(CORE_FLAGS, flags);

    uint32_t tag = p.family == FAMILY_ULTRASCALE ? FAMILY_TAG_ULTRASCALE
                   : p.family == FAMILY_7SERIES  ? FAMILY_TAG_7SERIES
                                                 : 0x00;
    sys(DESIGN_VERSION, (tag << 24) | 0x020100);
    sys(VARIANT_HI, be_chars(p.variant, 0));
    sys(VARIANT_LO, be_chars(p.variant, 4));

    // The DNA keeps only the bits its width covers.
    std::array<uint32_t, 3> dna = p.dna;
    for (uint32_t w = 0; w < 3; w++) {
        uint32_t lo = 32 * w;
        if (p.dna_width <= lo)
            dna[w] = 0;
        else if (p.dna_width < lo + 32)
            dna[w] &= (1u << (p.dna_width - lo)) - 1;
    }
    sys(DNA_W0, dna[0]);
    sys(DNA_W1, dna[1]);
    sys(DNA_W2, dna[2]);
    sys(DNA_STATUS, p.dna_width == 0 ? 0 : 0x80000000u | p.dna_width);
}

void fill_guard(uint32_t *bar, const Profile &p)
{
    if (!p.guard_present) {
        for (uint32_t o = 0; o < 0x100; o += 4)
            bar_store(bar, WIN_GUARD + o, 0xFFFFFFFF);
        return;
    }
    bar_store(bar, WIN_GUARD + GUARD_MAGIC, GUARD_MAGIC_VALUE);
    bar_store(bar, WIN_GUARD + GUARD_COUNTS, p.guard_counts);
    bar_store(bar, WIN_GUARD + GUARD_LAST_ADDR, p.guard_last);
}

void fill_qrng(uint32_t *bar, const Profile &p)
{
    auto q = [bar](uint32_t off, uint32_t v) { bar_store(bar, WIN_QRNG + off, v); };
    q(CTRL, p.ctrl_given ? p.ctrl : p.running ? KAV_ENABLE | KAV_START | DRBG_EN | FILTER_EN : 0);
    q(HW_VERSION, p.hw_version);
    q(NUM_SOURCES, p.sources);
    q(CHECKSUM, 0xC3A5E10F ^ p.build_commit);
    q(HOST_LOCK, 0);
    q(DRBG_INFO, DRBG_INFO_DEFAULT);
}

}  // namespace

uint32_t drp_bar_offset(Family f, uint32_t n)
{
    return WIN_SYSMON + (f == FAMILY_7SERIES ? (n + 0x80) * 4 : (n + 0x100) * 4);
}

uint32_t temp_word(Family f, double c)
{
    TempCoding k = coding(f);
    double code = std::round((c + k.offset) * 4096.0 / k.slope);
    if (!(code >= 0))
        code = 0;
    if (code > 0xFFF)
        code = 0xFFF;
    return uint32_t(code) << 4;
}

double temp_of_word(Family f, uint32_t word)
{
    TempCoding k = coding(f);
    return double((word >> 4) & 0xFFF) * k.slope / 4096.0 - k.offset;
}

uint32_t core_heartbeat_base(int core) { return core == 0 ? 184467 : 90210; }

void fill_bar(uint32_t *bar, const Profile &p)
{
    for (uint32_t o = 0; o < BAR_MAP_SIZE; o += 4)
        bar_store(bar, o, 0);
    fill_guard(bar, p);
    fill_sysmon(bar, p);
    fill_qrng(bar, p);
    fill_sysinfo(bar, p);
}
