// Pieces several text reports share: the bus guard's lines, the text of a
// monitoring-plugin line.
#include "text.h"

#include "../../card/card.h"
#include "../../text/text.h"

#include <algorithm>
#include <cstdio>

[[gnu::hot]] void print_bus_guard(const GuardReport &g, bool verbose)
{
    if (!g.present) {
        if (verbose)
            puts("Host bus guard   : not present on this bitstream");
        return;
    }
    if (g.unmapped == 0 && g.no_response == 0) {
        if (verbose)
            puts("Host bus guard   : active, no bad accesses");
        return;
    }
    uint32_t total = g.unmapped + g.no_response;
    printf("Host bus guard   : %u bad access%s (%u unmapped/error, %u no-response), "
           "last at BAR+0x%05x\n",
           total, total == 1 ? "" : "es", g.unmapped, g.no_response, g.last_addr);
    // The data words the guard answers bad reads with are fixed in the design.
    printf("                   reads of those returned 0x%08x / 0x%08x; clear with a write to "
           "BAR+0x4\n",
           0xDEADBEEFu, 0xBADC0FFEu);
}

std::string plugin_text(std::string_view v)
{
    std::string s = printable(v);
    std::replace(s.begin(), s.end(), '|', '/');
    return s;
}
