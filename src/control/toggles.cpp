// The feature toggles (DRBG, filter, debug-zero, debug): one CTRL bit forced
// by an argument, or flipped without one.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"

#include <cstdio>

int cmd_ctrl_bit(const char *label, uint32_t bit, const char *arg)
{
    // on, off, or a number tested at its full 64 bits (2^32 switches on);
    // anything else is refused before the card is read.
    bool on = false;
    if (arg != nullptr && !arg_switch(arg, on))
        return 1;
    uint32_t c = rd(CTRL);
    if (arg == nullptr)
        on = (c & bit) == 0;
    c = on ? c | bit : c & ~bit;
    wr(CTRL, c);
    printf("%s %s (ctrl=0x%08x)\n", label, on ? "ON" : "OFF", c);
    return 0;
}
