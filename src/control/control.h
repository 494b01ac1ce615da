// Entropy-source control: the bring-up sequence and the single-step commands
// that change card registers.
#pragma once

#include <cstdint>

int kav_warmup(uint32_t mask, uint32_t standby);

void kav_enable();
void kav_start();
void kav_stop();
void cmd_modreset();
void cmd_mask(const char *arg);
void cmd_ctrl(const char *arg);
void cmd_standby(const char *arg);
void cmd_ctrl_bit(const char *label, uint32_t bit, const char *arg);
void cmd_ratio(int argc, char **argv);
void cmd_spi(int argc, char **argv);
