// One-register queries: rate, ready, ddr.
#include "report.h"

#include "../card/card.h"
#include "../text/text.h"

#include <cstdio>

void cmd_rate()
{
    uint32_t n = rd(NUM_SOURCES);
    uint64_t rates = read_rate_word();
    for (uint32_t i = 0; i < n && i < MAX_SOURCES; i++) {
        unsigned b = rate_byte(rates, i);
        printf("Q%u: %3u/255%s\n", i, b, b < RATE_AT ? "  [LOW]" : "");
    }
}

int cmd_ready()
{
    uint32_t st = rd(STATUS);
    // All ones is what a read returns when nothing answers (the card fell off
    // the bus): its READY bit means nothing.
    if (st == 0xFFFFFFFFu) {
        puts("not ready");
        errf("hint: STATUS reads 0xffffffff, so the card is not answering\n");
        return 1;
    }
    if (status_ready(st)) {
        puts("ready");
        return 0;
    }
    puts("not ready");
    return 1;
}

void cmd_ddr()
{
    uint32_t p = rd(DDR_WRITE_PTR);
    printf("0x%08x (%u MB)\n", p, ptr_mb(p));
}
