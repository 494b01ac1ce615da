// The feature toggles (DRBG, filter, debug-zero, debug): one CTRL bit forced
// by an argument, or flipped without one.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"
#include "../json/json.h"

#include <cstdio>

namespace {

// The command word of each toggle's bit, the document's "command".
const char *toggle_word(uint32_t bit)
{
    switch (bit) {
    case DRBG_EN: return "drbg";
    case FILTER_EN: return "filter";
    case DEBUG_ZERO: return "zero";
    default: return "debug";
    }
}

}  // namespace

int cmd_ctrl_bit(const char *label, uint32_t bit, const char *arg)
{
    // on, off, or a number tested at its full 64 bits (2^32 switches on);
    // anything else is refused before the card is read.
    ToggleReport r;
    r.command = toggle_word(bit);
    r.bit = bit;
    if (arg != nullptr && !arg_switch(arg, r.on))
        return 1;
    r.ctrl_before = rd(CTRL);
    if (arg == nullptr)
        r.on = (r.ctrl_before & bit) == 0;
    r.ctrl = r.on ? r.ctrl_before | bit : r.ctrl_before & ~bit;
    wr_logged(r.writes, CTRL, r.ctrl);
    if (g_json)
        json_toggle(r);
    else
        printf("%s %s (ctrl=0x%08x)\n", label, r.on ? "ON" : "OFF", r.ctrl);
    return 0;
}
