// The control commands as text: one line saying what was written (the
// toggles, enable, start, stop, modreset, mask, ctrl, standby, spi), the
// DRBG configuration read back (ratio), and the end of a bring-up (init).
#include "text.h"

#include "../../card/card.h"

#include <cstdio>
#include <cstring>

namespace {

// The bit's name in the text line.
const char *toggle_label(uint32_t bit)
{
    switch (bit) {
    case DRBG_EN: return "DRBG";
    case FILTER_EN: return "Filter (PBF)";
    case DEBUG_ZERO: return "Debug-zero";
    default: return "Debug";
    }
}

}  // namespace

void print_init(const InitReport &r)
{
    if (r.outcome == InitOutcome::ready)
        printf("KAV warm-up complete (~%d ms)\n", r.settle_ms);
}

void print_ctrl_rmw(const CtrlRmwReport &r)
{
    const char *what = "module reset pulsed";
    if (strcmp(r.command, "enable") == 0)
        what = "KAV enabled";
    else if (strcmp(r.command, "start") == 0)
        what = "KAV started";
    else if (strcmp(r.command, "stop") == 0)
        what = "KAV stopped";
    printf("%s (ctrl=0x%08x)\n", what, r.ctrl);
}

void print_setting(const SettingReport &r)
{
    if (strcmp(r.command, "mask") == 0)
        printf("QRNG mask set to 0x%04x\n", r.value);
    else if (strcmp(r.command, "ctrl") == 0)
        printf("Control register set to 0x%08x\n", r.value);
    else
        printf("Standby cycles set to %u\n", r.value);
}

void print_toggle(const ToggleReport &r)
{
    printf("%s %s (ctrl=0x%08x)\n", toggle_label(r.bit), r.on ? "ON" : "OFF", r.ctrl);
}

void print_ratio(const RatioReport &r)
{
    DrbgInfo d = drbg_info_fields(r.drbg_info);
    printf("DRBG ratio       : %u (entropy density 1/%u)\n", d.ratio, d.ratio != 0 ? d.ratio : 1);
    printf("Shared DRBG cores: %u\n", d.cores);
    printf("Seed width       : %u bits\n", d.seed_bits);
}

void print_spi(const SpiReport &r)
{
    printf("SPI cmd: mask=0x%04x addr=0x%04x val=0x%04x\n", r.mask, r.addr, r.value);
}
