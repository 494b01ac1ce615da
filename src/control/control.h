// Entropy-source control: the bring-up sequence and the single-step commands
// that change card registers.
#pragma once

#include <cstdint>

int kav_warmup(uint32_t mask, uint32_t standby);

void kav_enable();
void kav_start();
void kav_stop();
void cmd_modreset();
// The commands that take arguments check them before touching the card and
// return 1, having written nothing, when one is refused.
int cmd_mask(const char *arg);
int cmd_ctrl(const char *arg);
int cmd_standby(const char *arg);
int cmd_ctrl_bit(const char *label, uint32_t bit, const char *arg);
int cmd_ratio(int argc, char **argv);
int cmd_spi(int argc, char **argv);
