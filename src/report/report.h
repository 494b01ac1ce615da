// Reports: quick queries, status, build identity, bus guard, host counters.
#pragma once

#include <cstddef>
#include <cstdint>

void cmd_rate();
int cmd_ready();
void cmd_ddr();
void cmd_status();
void cmd_version();

void variant_str(uint32_t hi, uint32_t lo, char *out);
void print_dna();
void print_core(const char *name, bool present, bool trapped, uint32_t id_off, uint32_t git_off,
                uint32_t hb_off);

void print_bus_guard(bool verbose);

// Root under which the driver's per-node attribute directories live:
// /sys/class/misc in the tool; tests point it elsewhere at link time.
const char *sysfs_root();
// The selected node's attribute directory: sysfs_root(), '/', and the last
// component of g_zt_dev. Valid until the next call of any sysfs_ routine.
const char *sysfs_dir();
// One unsigned decimal number at the start of the attribute; out is written
// only on success.
bool sysfs_u64(const char *name, uint64_t &out);
// The attribute's first line, cut to size - 1 characters, without newline.
bool sysfs_str(const char *name, char *buf, size_t size);
// n with decimal SI units ("999 B", "1.00 kB", ...); returns buf.
char *si_bytes(uint64_t n, char *buf, size_t size);
