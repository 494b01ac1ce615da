// One-register queries: rate, ready, ddr.
#include "report.h"

#include "../card/card.h"
#include "../text/text.h"

#include <cstdio>

[[gnu::hot]] RateReport gather_rate(const Card &card)
{
    RateReport r;
    r.node = card.node().c_str();
    r.num_sources = card.rd(NUM_SOURCES);
    r.rates = read_rate_word(card);
    r.answering = !all_ones(r.num_sources);
    return r;
}

[[gnu::hot]] int rate_exit(const RateReport &r)
{
    if (r.answering)
        return 0;
    return warn_not_answering(r.node, "source count", r.num_sources);
}

[[gnu::hot]] ReadyReport gather_ready(const Card &card) { return ReadyReport{card.rd(STATUS)}; }

[[gnu::hot]] int ready_exit(const ReadyReport &r)
{
    // All ones is what a read returns when nothing answers (the card fell off
    // the bus): its READY bit means nothing.
    if (!ready_answering(r)) {
        errf("hint: STATUS reads 0xffffffff, so the card is not answering\n");
        return 1;
    }
    return status_ready(r.status) ? 0 : 1;
}

DdrReport gather_ddr(const Card &card)
{
    DdrReport r;
    r.node = card.node().c_str();
    r.write_ptr = card.rd(DDR_WRITE_PTR);
    r.answering = !all_ones(r.write_ptr);
    return r;
}

int ddr_exit(const DdrReport &r)
{
    if (r.answering)
        return 0;
    return warn_not_answering(r.node, "DDR write pointer", r.write_ptr);
}
