// The one-register queries as text: rate, ready, ddr.
#include "text.h"

#include "../../card/card.h"
#include "../../text/text.h"

#include <cstdio>

[[gnu::hot]] void print_rate(const RateReport &r)
{
    // The loop is bounded by shown_sources(), not by the raw register value.
    for (uint32_t i = 0; i < shown_sources(r.num_sources); i++) {
        unsigned b = rate_byte(r.rates, i);
        printf("Q%u: %3u/255%s\n", i, b, b < RATE_AT ? "  [LOW]" : "");
    }
}

// The printed word and the exit status are both derived from the same report, without reading the
// card again.
[[gnu::hot]] int print_ready(const ReadyReport &r)
{
    puts(status_ready(r.status) ? "ready" : "not ready");
    return ready_exit(r);
}

void print_ddr(const DdrReport &r) { printf("0x%08x (%u MB)\n", r.write_ptr, ptr_mb(r.write_ptr)); }
