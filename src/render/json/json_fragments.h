// Pieces several JSON documents share: temperature, bus guard, DRBG.
#pragma once

#include "json.h"

#include "../../report/report.h"
#include "../../temp/temp.h"

#include <cstdint>

// "temperature_c", "temperature_min_c", "temperature_max_c".
void json_temp_keys(JsonWriter &w, const TempReading &t);
// "bus_guard": {...}.
void json_guard_key(JsonWriter &w, const GuardReport &g);
// "drbg_info": word, "drbg": {...} or null when the ratio field is 0.
void json_drbg_keys(JsonWriter &w, uint32_t info);
// "ctrl_flags": the names of the bits set in a CTRL word, lowest bit first
// ("enable", "start", "module_reset", "drbg", "filter", "debug_zero",
// "debug"; a bit without a name as "bit5").
void json_ctrl_flags_key(JsonWriter &w, uint32_t ctrl);
// "status_flags": the same for a STATUS word ("ready" for bit 31); null for
// an all-ones word, which a card that is not answering returns.
void json_status_flags_key(JsonWriter &w, uint32_t status);
// The device DNA as the text shows it, "0x" and its hexadecimal digits;
// null unless it was read.
void json_dna(JsonWriter &w, const DnaReport &d);
// "sources": one object per source the card covers, its index, rate level
// and whether it is at rate; with counters (indexed by source), its filter
// counts as well.
void json_sources_key(JsonWriter &w, uint32_t num_sources, uint64_t rates,
                      const SourceCounters *counters);
