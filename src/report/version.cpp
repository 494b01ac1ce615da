// The "version" report: bitstream build identity, board variant, bus guard,
// FPGA device DNA and the two soft cores' firmware identity and liveness.
// It reads only the system-information block and the guard.
#include "report.h"

#include "../card/card.h"
#include "../text/text.h"

#include <array>
#include <cstdio>

namespace {

char hex_digit(uint32_t v) { return "0123456789abcdef"[v & 0xF]; }

}  // namespace

// Eight characters, most significant byte first; trailing spaces and NULs
// are trimmed, nothing else is touched.
[[gnu::hot]] void variant_str(uint32_t hi, uint32_t lo, char *out)
{
    for (int i = 0; i < 4; i++) {
        out[i] = static_cast<char>(hi >> (24 - 8 * i));
        out[4 + i] = static_cast<char>(lo >> (24 - 8 * i));
    }
    out[8] = '\0';
    for (int i = 7; i >= 0 && (out[i] == ' ' || out[i] == '\0'); i--)
        out[i] = '\0';
}

[[gnu::hot]] char *build_stamp(uint32_t date, uint32_t time, bool rfc3339, char *out, size_t size)
{
    // Each decimal digit is stored as one hexadecimal digit, so hexadecimal
    // conversions show the date and time as written.
    snprintf(out, size,
             rfc3339 ? "%04x-%02x-%02xT%02x:%02x:%02xZ" : "%04x-%02x-%02x %02x:%02x:%02x UTC",
             date >> 16, (date >> 8) & 0xFF, date & 0xFF, (time >> 16) & 0xFF, (time >> 8) & 0xFF,
             time & 0xFF);
    return out;
}

[[gnu::hot]] bool build_stamp_valid(uint32_t date, uint32_t time)
{
    // Every nibble a decimal digit.
    for (uint32_t w : {date, time & 0x00FFFFFFu})
        for (int i = 0; i < 8; i++)
            if (((w >> (4 * i)) & 0xF) > 9)
                return false;
    auto dec = [](uint32_t b) { return (b >> 4) * 10 + (b & 0xF); };
    uint32_t mo = dec((date >> 8) & 0xFF), d = dec(date & 0xFF);
    uint32_t h = dec((time >> 16) & 0xFF), mi = dec((time >> 8) & 0xFF), s = dec(time & 0xFF);
    return mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 59;
}

[[gnu::hot]] DnaReport gather_dna(const Card &card)
{
    DnaReport d;
    d.status = card.rd_sys(DNA_STATUS);
    uint32_t width = d.status & 0xFF;
    if ((d.status & 0x80000000u) == 0 || width == 0 || width > 96)
        return d;
    d.width = width;
    d.words = {card.rd_sys(DNA_W0), card.rd_sys(DNA_W1), card.rd_sys(DNA_W2)};
    d.state =
        d.words[0] == 0 && d.words[1] == 0 && d.words[2] == 0 ? DnaState::all_zero : DnaState::ok;
    return d;
}

[[gnu::hot]] void dna_hex(const DnaReport &d, char *out)
{
    uint32_t digits = (d.width + 3) >> 2;
    for (uint32_t i = 0; i < digits; i++) {
        uint32_t p = (digits - 1 - i) * 4;
        uint32_t v = d.words[p >> 5] >> (p & 31);
        // Bits at or above the width are not part of the DNA.
        if (d.width - p < 4)
            v &= (1u << (d.width - p)) - 1;
        out[i] = hex_digit(v);
    }
    out[digits] = '\0';
}

[[gnu::hot]] CoreReport gather_core(const Card &card, const SoftCoreSlot &s, uint32_t core_flags,
                                    bool sample)
{
    CoreReport c;
    c.name = s.name;
    c.present = (core_flags & s.present_bit) != 0;
    c.trapped = (core_flags & s.trapped_bit) != 0;
    if (!c.present)
        return c;
    c.id = card.rd_sys(s.id_off);
    if ((c.id >> 24) != FW_TAG_REPORTING) {
        c.state = CoreState::not_reporting;
        return c;
    }
    c.git = card.rd_sys(s.git_off);
    c.hb0 = card.rd_sys(s.hb_off);
    if (!sample) {
        c.hb1 = c.hb0;
        c.state = c.trapped ? CoreState::trapped : CoreState::unsampled;
        return c;
    }
    msleep(HEARTBEAT_MS);
    c.hb1 = card.rd_sys(s.hb_off);
    c.state = c.trapped        ? CoreState::trapped
              : c.hb0 == c.hb1 ? CoreState::no_heartbeat
                               : CoreState::alive;
    return c;
}

[[gnu::hot]] VersionReport gather_version(const Card &card, bool heartbeat_sample)
{
    VersionReport r;
    r.node = card.node().c_str();
    r.design = card.rd_sys(DESIGN_VERSION);
    r.variant_hi = card.rd_sys(VARIANT_HI);
    r.variant_lo = card.rd_sys(VARIANT_LO);
    r.commit = card.rd_sys(BUILD_COMMIT);
    r.date = card.rd_sys(BUILD_DATE);
    r.time = card.rd_sys(BUILD_TIME);
    r.flags = card.rd_sys(BUILD_FLAGS);
    r.core_flags = card.rd_sys(CORE_FLAGS);
    variant_str(r.variant_hi, r.variant_lo, r.variant);
    r.guard = gather_bus_guard(card);
    r.dna = gather_dna(card);
    for (size_t i = 0; i < SOFT_CORES.size(); i++)
        r.cores[i] = gather_core(card, SOFT_CORES[i], r.core_flags, heartbeat_sample);
    r.answering = !all_ones(r.design);
    return r;
}

[[gnu::hot]] int version_exit(const VersionReport &r)
{
    if (r.answering)
        return 0;
    return warn_not_answering(r.node, "DESIGN_VERSION", r.design);
}
