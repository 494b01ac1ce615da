// Whole-register settings: source mask, control word, SPI standby count.
// Each is written without reading the register first.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"
#include "../json/json.h"

#include <cstdio>

namespace {

// Takes the argument and writes it; false, with nothing written, when the
// argument is refused. With -j the document is printed here.
bool set_register(SettingReport &r, const char *what, const char *arg, uint32_t off)
{
    if (!arg_field(what, arg, 32, r.value))
        return false;
    wr_logged(r.writes, off, r.value);
    if (g_json)
        json_setting(r);
    return true;
}

}  // namespace

int cmd_mask(const char *arg)
{
    SettingReport r;
    r.command = "mask";
    if (!set_register(r, "mask", arg, QRNG_MASK))
        return 1;
    if (!g_json)
        printf("QRNG mask set to 0x%04x\n", r.value);
    return 0;
}

int cmd_ctrl(const char *arg)
{
    SettingReport r;
    r.command = "ctrl";
    if (!set_register(r, "control word", arg, CTRL))
        return 1;
    if (!g_json)
        printf("Control register set to 0x%08x\n", r.value);
    return 0;
}

int cmd_standby(const char *arg)
{
    SettingReport r;
    r.command = "standby";
    if (!set_register(r, "standby cycles", arg, SPI_STANDBY))
        return 1;
    if (!g_json)
        printf("Standby cycles set to %u\n", r.value);
    return 0;
}
