// Enable, start, stop and the module reset pulse: read-modify-writes of CTRL
// that confirm with the value written.
#include "control.h"

#include "../card/card.h"

#include <cstdio>

void kav_enable()
{
    uint32_t c = rd(CTRL) | KAV_ENABLE;
    wr(CTRL, c);
    printf("KAV enabled (ctrl=0x%08x)\n", c);
}

// Starting does not enable.
void kav_start()
{
    uint32_t c = rd(CTRL) | KAV_START;
    wr(CTRL, c);
    printf("KAV started (ctrl=0x%08x)\n", c);
}

// Both bits go in one write.
void kav_stop()
{
    uint32_t c = rd(CTRL) & ~(KAV_START | KAV_ENABLE);
    wr(CTRL, c);
    printf("KAV stopped (ctrl=0x%08x)\n", c);
}

// Both writes come from the one read, so a reset bit that was already set is
// clear afterwards.
void cmd_modreset()
{
    uint32_t r = rd(CTRL);
    wr(CTRL, r | MODULE_RESET);
    msleep(100);
    uint32_t c = r & ~MODULE_RESET;
    wr(CTRL, c);
    printf("module reset pulsed (ctrl=0x%08x)\n", c);
}
