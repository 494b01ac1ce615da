// Enable, start, stop and the module reset pulse: read-modify-writes of CTRL
// that confirm with the value written.
#include "control.h"

#include "../card/card.h"
#include "../json/json.h"

#include <cstdio>

namespace {

CtrlRmwReport set_bits(const char *command, uint32_t clear, uint32_t set)
{
    CtrlRmwReport r;
    r.command = command;
    r.ctrl_before = rd(CTRL);
    r.ctrl = (r.ctrl_before & ~clear) | set;
    wr_logged(r.writes, CTRL, r.ctrl);
    return r;
}

void show(const CtrlRmwReport &r, const char *what)
{
    if (g_json)
        json_ctrl_rmw(r);
    else
        printf("%s (ctrl=0x%08x)\n", what, r.ctrl);
}

}  // namespace

void kav_enable() { show(set_bits("enable", 0, KAV_ENABLE), "KAV enabled"); }

// Starting does not enable.
void kav_start() { show(set_bits("start", 0, KAV_START), "KAV started"); }

// Both bits go in one write.
void kav_stop() { show(set_bits("stop", KAV_START | KAV_ENABLE, 0), "KAV stopped"); }

// Both writes come from the one read, so a reset bit that was already set is
// clear afterwards.
void cmd_modreset()
{
    CtrlRmwReport r;
    r.command = "modreset";
    r.ctrl_before = rd(CTRL);
    wr_logged(r.writes, CTRL, r.ctrl_before | MODULE_RESET);
    msleep(100);
    r.ctrl = r.ctrl_before & ~MODULE_RESET;
    wr_logged(r.writes, CTRL, r.ctrl);
    show(r, "module reset pulsed");
}
