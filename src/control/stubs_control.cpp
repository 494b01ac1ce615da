// Placeholders until the control commands land.
#include "control.h"

int kav_warmup(uint32_t, uint32_t) { return 1; }
void kav_enable() {}
void kav_start() {}
void kav_stop() {}
void cmd_modreset() {}
void cmd_mask(const char *) {}
void cmd_ctrl(const char *) {}
void cmd_standby(const char *) {}
void cmd_ctrl_bit(const char *, uint32_t, const char *) {}
void cmd_ratio(int, char **) {}
void cmd_spi(int, char **) {}
