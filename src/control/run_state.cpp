// Enable, start, stop and the module reset pulse: read-modify-writes of CTRL
// that confirm with the value written.
#include "control.h"

#include "../audit/audit.h"
#include "../card/card.h"

#include <cstdio>
#include <cstring>

namespace {

CtrlRmwReport set_bits(const Card &card, const char *command, uint32_t clear, uint32_t set)
{
    CtrlRmwReport r;
    r.command = command;
    r.ctrl_before = card.rd(CTRL);
    audit_read(CTRL, r.ctrl_before);
    r.refused = !ctrl_usable(card, command, r.ctrl_before);
    if (r.refused)
        return r;
    r.ctrl = (r.ctrl_before & ~clear) | set;
    wr_logged(card, r.writes, CTRL, r.ctrl);
    return r;
}

}  // namespace

CtrlRmwReport kav_enable(const Card &card) { return set_bits(card, "enable", 0, KAV_ENABLE); }

// Starting does not enable.
CtrlRmwReport kav_start(const Card &card) { return set_bits(card, "start", 0, KAV_START); }

// Both bits go in one write.
CtrlRmwReport kav_stop(const Card &card)
{
    return set_bits(card, "stop", KAV_START | KAV_ENABLE, 0);
}

// Both writes come from the one read, so a reset bit that was already set is
// clear afterwards.
CtrlRmwReport kav_modreset(const Card &card)
{
    CtrlRmwReport r;
    r.command = "modreset";
    r.ctrl_before = card.rd(CTRL);
    audit_read(CTRL, r.ctrl_before);
    r.refused = !ctrl_usable(card, r.command, r.ctrl_before);
    if (r.refused)
        return r;
    wr_logged(card, r.writes, CTRL, r.ctrl_before | MODULE_RESET);
    msleep(100);
    r.ctrl = r.ctrl_before & ~MODULE_RESET;
    wr_logged(card, r.writes, CTRL, r.ctrl);
    return r;
}
