// Command-line front end: device option, usage text, dispatch, and the
// number conversions shared by every command that takes arguments.
#pragma once

#include <cstdint>

int zt_main(int argc, char **argv);

bool zt_dev_take_opt(int &argc, char **argv);
bool zt_dev_set(const char *value);
// Whether a device option chose the node (list then shows that one only).
bool zt_dev_chosen();
// Takes every -j / --json out of the vector and sets g_json.
void json_take_opt(int &argc, char **argv);
const char *zt_dev_help();
[[noreturn]] void usage(const char *prog);

// Base-0 unsigned conversion to 64 bits (sign accepted, -1 is all ones,
// overflow gives all ones, text without a number gives 0).
uint64_t arg_u64(const char *s);
// The same, cut to the low 32 bits.
uint32_t arg_u32(const char *s);
// Decimal seconds; a missing, zero, negative, non-numeric or NaN value gives
// dflt.
double arg_secs(const char *s, double dflt);
// Seconds to a millisecond count for msleep: truncated toward zero; a count
// that does not fit in 32 bits (including +inf) becomes 0xFFFFFFFF.
uint32_t secs_to_ms(double secs);
