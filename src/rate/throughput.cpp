// "throughput [secs]": the rate at which the card writes into its DDR ring,
// from two write-pointer samples around one sleep.
#include "rate.h"

#include "../card/card.h"
#include "../args/args.h"
#include "../text/text.h"

#include <cstdio>

ThroughputReport gather_throughput(const Card &card, double secs)
{
    ThroughputReport r;
    r.secs = secs;
    r.ptr0 = card.rd(DDR_WRITE_PTR);
    timespec t0 = mono_now();
    msleep(secs_to_ms(secs));
    r.ptr1 = card.rd(DDR_WRITE_PTR);
    timespec t1 = mono_now();
    // The measured time, not the requested one: a late wake-up and the reads
    // themselves are part of the window.
    r.elapsed_s = elapsed_s(t0, t1);
    r.words = wp_delta(r.ptr0, r.ptr1);
    return r;
}

bool throughput_answering(const ThroughputReport &r)
{
    if (wp_reset(r.ptr0, r.ptr1, r.elapsed_s)) {
        char a[40], b[40];
        errf("throughput: module reset during the window (write pointer 0x%08x, then 0x%08x "
             "after %s s: further back than a pass over the ring at %s MB/s); no rate\n",
             r.ptr0, r.ptr1, fixed_text(r.elapsed_s, 2, a, sizeof a),
             fixed_text(double(MAX_RATE_BYTES_S) / 1e6, 0, b, sizeof b));
        return false;
    }
    if (r.ptr0 < DDR_RING_WORDS && r.ptr1 < DDR_RING_WORDS)
        return true;
    errf("throughput: card not answering (write pointer 0x%08x, then 0x%08x; the ring holds "
         "0x%08x words)\n",
         r.ptr0, r.ptr1, DDR_RING_WORDS);
    return false;
}
