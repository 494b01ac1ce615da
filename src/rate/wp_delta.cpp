// The write-pointer delta rule and the elapsed time between two clock
// readings, shared by the throughput command and the monitor.
#include "rate.h"

#include "../card/card.h"

uint64_t wp_delta(uint32_t a, uint32_t b)
{
    if (b >= a)
        return b - a;
    // The pointer went back: it passed the end of the ring once. Only
    // pointers inside the ring can do that; a pointer that fell back by more
    // than a whole ring (one read as all ones while the card was not
    // answering, for example) would give a negative count that wraps to
    // nearly 2^64 words and poisons every running total, so it counts 0.
    uint64_t back = uint64_t(a) - b;
    if (back > DDR_RING_WORDS)
        return 0;
    return DDR_RING_WORDS - back;
}

bool wp_reset(uint32_t a, uint32_t b, double dt)
{
    if (b >= a || a >= DDR_RING_WORDS)
        return false;
    return double(wp_delta(a, b)) * 4 > double(MAX_RATE_BYTES_S) * dt;
}

double elapsed_s(timespec t0, timespec t1)
{
    // Both differences in signed 64 bits (taken modulo 2^64, so even absurd
    // readings cannot overflow), then the nanoseconds first: a negative
    // nanosecond difference is made up by the seconds.
    auto diff = [](int64_t x, int64_t y) { return int64_t(uint64_t(x) - uint64_t(y)); };
    int64_t ds = diff(t1.tv_sec, t0.tv_sec);
    int64_t dns = diff(t1.tv_nsec, t0.tv_nsec);
    return double(dns) / 1e9 + double(ds);
}
