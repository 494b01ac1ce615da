// Placeholders until the reports land.
#include "report.h"

void cmd_status() {}
void cmd_version() {}
void print_bus_guard(bool) {}
const char *sysfs_dir() { return ""; }
bool sysfs_u64(const char *, uint64_t &) { return false; }
bool sysfs_str(const char *, char *, size_t) { return false; }
char *si_bytes(uint64_t, char *buf, size_t) { return buf; }
