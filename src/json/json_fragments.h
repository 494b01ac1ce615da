// Pieces several JSON documents share: temperature, bus guard, DRBG.
#pragma once

#include "json.h"

#include "../report/report.h"
#include "../temp/temp.h"

#include <cstdint>

// "temperature_c", "temperature_min_c", "temperature_max_c".
void json_temp_keys(JsonWriter &w, const TempReading &t);
// "bus_guard": {...}.
void json_guard_key(JsonWriter &w, const GuardReport &g);
// "drbg_info": word, "drbg": {...} or null when the ratio field is 0.
void json_drbg_keys(JsonWriter &w, uint32_t info);
