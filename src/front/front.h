// Command-line front end: device option, usage text, dispatch, and the
// number conversions shared by every command that takes arguments.
#pragma once

#include <cstdint>
#include <string_view>

int zt_main(int argc, char **argv);

// Takes every "LONG VALUE", "LONG=VALUE", "SHORT VALUE" and "SHORTVALUE"
// (SHORT may be null) out of the vector, wherever they stand, and hands each
// value to take, in order. False when the last one lacks its value (the
// vector is then left as it was from there on) or take refused one.
bool take_valued_opt(int &argc, char **argv, const char *short_name, const char *long_name,
                     bool (*take)(const char *value));
// At least one character, and only 0 to 9.
bool all_digits(std::string_view s);

bool zt_dev_take_opt(int &argc, char **argv);
bool zt_dev_set(const char *value);
// Whether a device option chose the node (list then shows that one only).
bool zt_dev_chosen();
// Takes every -j / --json out of the vector and sets g_json.
void json_take_opt(int &argc, char **argv);
const char *zt_dev_help();
[[noreturn]] void usage(const char *prog);

// The card's mapping went away under the command (a bus fault): one line
// on standard error naming the node; returns the exit status, 1. A command
// that caught the fault itself calls it after printing what happened.
int mapping_gone();

// The command word being run ("init", "warmup", ...), for messages.
extern const char *g_cmd;

// Why an argument was refused.
enum class ArgFault { none, not_number, too_wide };

// An argument that becomes a register value: after optional leading white
// space and an optional sign, the whole text must be one number in base-0
// syntax (decimal, 0x hexadecimal, leading-zero octal) whose magnitude fits
// in `bits` bits (1 to 64). A negative number keeps its C meaning within the
// field (-1 is all ones). out is written only when the text is accepted.
ArgFault arg_parse(const char *s, unsigned bits, uint64_t &out);
// The same for a command: on refusal prints one line on standard error that
// names the command (g_cmd), what the argument is and the text as typed,
// and returns false; the caller then writes nothing and exits with status 1.
bool arg_field(const char *what, const char *s, unsigned bits, uint32_t &out);
// A toggle's argument: "on", "off", or a number (on when not zero at its
// full 64 bits). Refused like arg_field otherwise.
bool arg_switch(const char *s, bool &on);
// Decimal seconds; a missing, zero, negative, non-numeric, hexadecimal or
// NaN value gives dflt.
double arg_secs(const char *s, double dflt);
// An interval of the metrics service: a positive decimal number of seconds,
// digits with an optional fraction ("15", "0.5", ".25"), nothing else (no
// sign, exponent, unit, hexadecimal, NaN or infinity). out is written only
// when the text is accepted.
bool arg_interval(const char *s, double &out);
// Seconds to a millisecond count for msleep: truncated toward zero; a count
// that does not fit in 32 bits (including +inf) becomes 0xFFFFFFFF.
uint32_t secs_to_ms(double secs);
