// Where the simulated card keeps what: filling a fresh BAR from the profile,
// and the codings the system monitor and the soft cores use.
#pragma once

#include "card/card.h"
#include "profile.h"

#include <cstdint>

// System-monitor DRP registers the simulator presents.
constexpr uint32_t DRP_TEMP = 0x00;
constexpr uint32_t DRP_VCCINT = 0x01;
constexpr uint32_t DRP_VCCAUX = 0x02;
constexpr uint32_t DRP_VCCBRAM = 0x06;
constexpr uint32_t DRP_TEMP_MAX = 0x20;
constexpr uint32_t DRP_VCCINT_MAX = 0x21;
constexpr uint32_t DRP_VCCAUX_MAX = 0x22;
constexpr uint32_t DRP_TEMP_MIN = 0x24;
constexpr uint32_t DRP_VCCINT_MIN = 0x25;
constexpr uint32_t DRP_VCCAUX_MIN = 0x26;
constexpr uint32_t DRP_CFG0 = 0x40;
constexpr uint32_t DRP_CFG1 = 0x41;
constexpr uint32_t DRP_CFG2 = 0x42;
constexpr uint32_t DRP_SEQ0 = 0x48;
constexpr uint32_t DRP_SEQ1 = 0x49;

constexpr uint32_t SYSMON_WINDOW_SIZE = WIN_QRNG - WIN_SYSMON;
constexpr uint32_t DRBG_INFO_DEFAULT = 0x214;  // ratio 4, one shared core, 256-bit seeds
constexpr uint32_t CORE_ID_TAG = 0xE9;

// Byte offset in the BAR of DRP register n for the family (none: the
// UltraScale+ place, unused since nothing decodes there).
uint32_t drp_bar_offset(Family f, uint32_t n);

// System-monitor result word for a temperature: the 12-bit code in bits
// 15:4, nearest to c, clamped to 0..0xFFF.
uint32_t temp_word(Family f, double c);
// And back, for the code a word holds.
double temp_of_word(Family f, uint32_t word);

// Heartbeat a soft core shows at start.
uint32_t core_heartbeat_base(int core);

// Writes the whole BAR from the profile: identity, system monitor, guard,
// and the QRNG block as a card shows it after power-up.
void fill_bar(uint32_t *bar, const Profile &p);
