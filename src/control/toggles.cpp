// The feature toggles (DRBG, filter, debug-zero, debug): one CTRL bit forced
// by an argument, or flipped without one.
#include "control.h"

#include "../audit/audit.h"
#include "../card/card.h"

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

ToggleReport toggle_bit(const Card &card, uint32_t bit, bool given, bool on)
{
    ToggleReport r;
    r.command = toggle_word(bit);
    r.bit = bit;
    r.ctrl_before = card.rd(CTRL);
    audit_read(CTRL, r.ctrl_before);
    r.refused = !ctrl_usable(card, r.command, r.ctrl_before);
    if (r.refused)
        return r;
    r.on = given ? on : (r.ctrl_before & bit) == 0;
    r.ctrl = r.on ? r.ctrl_before | bit : r.ctrl_before & ~bit;
    wr_logged(card, r.writes, CTRL, r.ctrl);
    return r;
}
