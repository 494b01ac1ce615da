// FPGA system monitor: family detection from the design version, DRP register
// offsets, temperature conversion and the one-call temperature reading.
#include "temp.h"

#include "../card/card.h"

bool sysmon_family(const Card &card, bool &ultrascale)
{
    return sysmon_family_of(card.rd_sys(DESIGN_VERSION), ultrascale);
}

bool sysmon_family_of(uint32_t design, bool &ultrascale)
{
    uint32_t tag = design >> 24;
    if (tag == FAMILY_TAG_ULTRASCALE) {
        ultrascale = true;
        return true;
    }
    if (tag == FAMILY_TAG_7SERIES) {
        ultrascale = false;
        return true;
    }
    return false;
}

// UltraScale+ maps DRP register n at word 0x100 + n of the window, 7 series
// at word 0x80 + n.
uint32_t sysmon_off(uint32_t n, bool ultrascale)
{
    return (n + (ultrascale ? 0x100u : 0x80u)) * 4u;
}

// The sensors' transfer functions applied to the 12-bit code in bits 15:4.
// Kept in double, in the order multiply, divide, subtract: single precision
// moves the second decimal for a few codes.
double sysmon_degc(uint32_t raw, bool ultrascale)
{
    double code = double((raw >> 4) & 0xFFFu);
    if (ultrascale)
        return code * 509.3140064 / 4096.0 - 280.2308787;
    return code * 503.975 / 4096.0 - 273.15;
}

bool sysmon_sane(double c) { return c >= TEMP_PLAUSIBLE_MIN_C && c <= TEMP_PLAUSIBLE_MAX_C; }

// At most four reads (design version, TEMP, TEMP_MAX, TEMP_MIN), no waiting,
// no allocation: the live monitor calls this on every sample.
[[gnu::hot]] TempReading read_fpga_temp(const Card &card)
{
    TempReading t;
    bool ultrascale = false;
    t.design = card.rd_sys(DESIGN_VERSION);
    if (!sysmon_family_of(t.design, ultrascale))
        return t;
    uint32_t word = card.rd_sysmon(sysmon_off(TEMP, ultrascale));
    if (word == 0xFFFFFFFFu)  // nothing decodes the window
        return t;
    t.current_c = sysmon_degc(word, ultrascale);
    if (!sysmon_sane(t.current_c)) {
        t.implausible = true;
        t.raw = word;
        return t;
    }
    t.valid = true;
    // An all-ones extreme converts as code 0xFFF, which is implausible on both
    // families, so the extremes need no separate all-ones test.
    t.max_c = sysmon_degc(card.rd_sysmon(sysmon_off(TEMP_MAX, ultrascale)), ultrascale);
    t.min_c = sysmon_degc(card.rd_sysmon(sysmon_off(TEMP_MIN, ultrascale)), ultrascale);
    t.minmax_valid = sysmon_sane(t.max_c) && sysmon_sane(t.min_c) && t.max_c >= t.min_c;
    return t;
}
