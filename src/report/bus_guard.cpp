// The host bus guard at the start of the BAR: counts of bad host accesses and
// the offset of the last one. The guard is never written here.
#include "report.h"

#include "../card/card.h"

#include <cstdio>

[[gnu::hot]] GuardReport gather_bus_guard(const Card &card)
{
    GuardReport g;
    if (card.rd_guard(GUARD_MAGIC) != GUARD_MAGIC_VALUE)
        return g;
    g.present = true;
    uint32_t counts = card.rd_guard(GUARD_COUNTS);
    g.unmapped = counts & 0xFFFF;
    g.no_response = counts >> 16;
    if (g.unmapped == 0 && g.no_response == 0)
        return g;
    g.last_read = true;
    g.last_addr = card.rd_guard(GUARD_LAST_ADDR) & 0xFFFFF;
    return g;
}
