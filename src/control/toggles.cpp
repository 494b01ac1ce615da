// The feature toggles (DRBG, filter, debug-zero, debug): one CTRL bit forced
// by an argument, or flipped without one.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"

#include <cstdio>

void cmd_ctrl_bit(const char *label, uint32_t bit, const char *arg)
{
    uint32_t c = rd(CTRL);
    // The argument counts at its full 64 bits: 2^32 switches on.
    bool on = arg != nullptr ? arg_u64(arg) != 0 : (c & bit) == 0;
    c = on ? c | bit : c & ~bit;
    wr(CTRL, c);
    printf("%s %s (ctrl=0x%08x)\n", label, on ? "ON" : "OFF", c);
}
