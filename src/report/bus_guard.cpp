// The host bus guard at the start of the BAR: counts of bad host accesses and
// the offset of the last one. Verbose mode always reports; quiet mode speaks
// only when bad accesses were counted. The guard is never written here.
#include "report.h"

#include "../card/card.h"

#include <cstdio>

void print_bus_guard(bool verbose)
{
    if (rd_guard(GUARD_MAGIC) != GUARD_MAGIC_VALUE) {
        if (verbose)
            puts("Host bus guard   : not present on this bitstream");
        return;
    }
    uint32_t counts = rd_guard(GUARD_COUNTS);
    uint32_t unmapped = counts & 0xFFFF;
    uint32_t no_response = counts >> 16;
    if (unmapped == 0 && no_response == 0) {
        if (verbose)
            puts("Host bus guard   : active, no bad accesses");
        return;
    }
    uint32_t last = rd_guard(GUARD_LAST_ADDR) & 0xFFFFF;
    uint32_t total = unmapped + no_response;
    printf("Host bus guard   : %u bad access%s (%u unmapped/error, %u no-response), "
           "last at BAR+0x%05x\n",
           total, total == 1 ? "" : "es", unmapped, no_response, last);
    // The data words the guard answers bad reads with are fixed in the design.
    printf("                   reads of those returned 0x%08x / 0x%08x; clear with a write to "
           "BAR+0x4\n",
           0xDEADBEEFu, 0xBADC0FFEu);
}
