// Placeholders until throughput and the monitor land.
#include "rate.h"

volatile sig_atomic_t g_stop = 0;
void cmd_throughput(int, char **) {}
void cmd_monitor(int, char **) {}
