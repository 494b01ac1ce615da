// Whole-register settings: source mask, control word, SPI standby count.
// Each is written without reading the register first.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"

#include <cstdio>

int cmd_mask(const char *arg)
{
    uint32_t m = 0;
    if (!arg_field("mask", arg, 32, m))
        return 1;
    wr(QRNG_MASK, m);
    printf("QRNG mask set to 0x%04x\n", m);
    return 0;
}

int cmd_ctrl(const char *arg)
{
    uint32_t c = 0;
    if (!arg_field("control word", arg, 32, c))
        return 1;
    wr(CTRL, c);
    printf("Control register set to 0x%08x\n", c);
    return 0;
}

int cmd_standby(const char *arg)
{
    uint32_t s = 0;
    if (!arg_field("standby cycles", arg, 32, s))
        return 1;
    wr(SPI_STANDBY, s);
    printf("Standby cycles set to %u\n", s);
    return 0;
}
