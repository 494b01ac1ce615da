// Whole-register settings: source mask, control word, SPI standby count.
// Each is written without reading the register first.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"

#include <cstdio>

void cmd_mask(const char *arg)
{
    uint32_t m = arg_u32(arg);
    wr(QRNG_MASK, m);
    printf("QRNG mask set to 0x%04x\n", m);
}

void cmd_ctrl(const char *arg)
{
    uint32_t c = arg_u32(arg);
    wr(CTRL, c);
    printf("Control register set to 0x%08x\n", c);
}

void cmd_standby(const char *arg)
{
    uint32_t s = arg_u32(arg);
    wr(SPI_STANDBY, s);
    printf("Standby cycles set to %u\n", s);
}
