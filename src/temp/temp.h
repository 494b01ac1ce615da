// FPGA temperature: family detection, system-monitor reads and conversion,
// and the temperature report with its register dump (gathered here, rendered
// in render/text/temp.cpp and render/json/temp.cpp).
#pragma once

#include "../card/card.h"

#include <array>
#include <cstdint>

// System-monitor DRP registers read for the temperature.
constexpr uint32_t TEMP = 0x00;      // present die temperature
constexpr uint32_t TEMP_MAX = 0x20;  // highest since power-up
constexpr uint32_t TEMP_MIN = 0x24;  // lowest since power-up

struct TempReading {
    bool valid = false;
    // The family is known and TEMP answers, but its code converts to a
    // temperature outside what a working die and sensor show (sysmon_sane):
    // a sensor reading beyond its range, not a missing system monitor.
    bool implausible = false;
    uint32_t raw = 0;  // TEMP's word as read, when implausible
    double current_c = 0.0;
    bool minmax_valid = false;
    double max_c = 0.0;
    double min_c = 0.0;
    uint32_t design = 0;  // DESIGN_VERSION as read for the family
};

bool sysmon_family(const Card &card, bool &ultrascale);
// The family from a DESIGN_VERSION word already read.
bool sysmon_family_of(uint32_t design, bool &ultrascale);
uint32_t sysmon_off(uint32_t n, bool ultrascale);
double sysmon_degc(uint32_t raw, bool ultrascale);
// What a working die and sensor show, degrees C; readings outside are
// implausible.
constexpr double TEMP_PLAUSIBLE_MIN_C = -40.0;
constexpr double TEMP_PLAUSIBLE_MAX_C = 150.0;
bool sysmon_sane(double c);
// The 12-bit code in bits 15:4 of a system-monitor word.
inline uint32_t sysmon_code(uint32_t raw) { return (raw >> 4) & 0xFFFu; }
TempReading read_fpga_temp(const Card &card);

// The registers of the verbose dump, in the order shown. The names are held
// in the table (no pointers): it stays read-only data the loader never
// relocates.
struct SysmonReg {
    uint32_t drp;
    char name[9];
};
inline constexpr std::array<SysmonReg, 10> SYSMON_DUMP_REGS{{
    {0x00, "TEMP"},
    {0x01, "VCCINT"},
    {0x02, "VCCAUX"},
    {0x20, "TEMP_MAX"},
    {0x24, "TEMP_MIN"},
    {0x40, "CFG0"},
    {0x41, "CFG1"},
    {0x42, "CFG2"},
    {0x48, "SEQ0"},
    {0x49, "SEQ1"},
}};
constexpr uint32_t SYSMON_CFG1 = 0x41;

// The verbose dump: the design version, and when the family is known, the
// dump registers and TEMP's place in the other family's window.
struct SysmonDump {
    uint32_t tag_word = 0;  // DESIGN_VERSION as first read (its top byte is the family tag)
    uint32_t design = 0;    // DESIGN_VERSION as read for display
    bool family_known = false;
    bool ultrascale = false;
    uint32_t cfg1 = 0;  // bits 15:0 of CFG1
    std::array<uint32_t, SYSMON_DUMP_REGS.size()> raw{};
    uint32_t other_off = 0;  // TEMP's offset in the other family's window
    uint32_t other_word = 0;
};
SysmonDump gather_sysmon_dump(const Card &card);

struct TempReport {
    // The node read, for the warning about a card that is not answering
    // (the card value outlives the report).
    const char *node = "";
    TempReading reading;
    bool verbose = false;
    SysmonDump dump;  // when verbose
    // When no temperature is available: TEMP's word in the 7 series layout,
    // all ones when nothing answers in the window at all.
    bool window_checked = false;
    uint32_t window_word = 0;
    // Whether the card answers: a plausible temperature says so; without one,
    // DESIGN_VERSION (as read for the family) must not be all ones.
    bool answering = true;
};
TempReport gather_temp(const Card &card, bool verbose);
// The failure lines on standard error when no temperature is available, and
// the warning when the card is not answering; the exit status.
int temp_exit(const TempReport &r);
