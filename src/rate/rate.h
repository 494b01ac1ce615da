// Rate measurement: one-shot throughput and the live monitor (monitor.h).
#pragma once

#include "../card/card.h"

#include <csignal>
#include <cstdint>
#include <ctime>

extern volatile sig_atomic_t g_stop;

// Words written between two write-pointer samples, allowing one pass over
// the end of the ring; a pointer that fell back by more than a whole ring
// (only possible outside the ring) counts 0.
uint64_t wp_delta(uint32_t a, uint32_t b);
// The fastest the card writes its ring: 400 MB/s (3.2 Gbit/s). One pass over
// the ring then takes 503 ms.
constexpr uint64_t MAX_RATE_BYTES_S = 400000000;
// Whether the pointer going from a to b (both inside the ring) in dt seconds
// is a module reset rather than a pass over the end of the ring: it went
// back, and the words a pass would have written are more than the card
// writes at its fastest in dt. Then only b words were written since the
// reset. A reset that such a pass could explain is taken for one.
bool wp_reset(uint32_t a, uint32_t b, double dt);
// t1 - t0 in seconds.
double elapsed_s(timespec t0, timespec t1);

// One throughput window: two write-pointer samples around one sleep.
struct ThroughputReport {
    double secs = 0.0;  // window asked for
    uint32_t ptr0 = 0;
    uint32_t ptr1 = 0;
    double elapsed_s = 0.0;  // measured between the two samples
    uint64_t words = 0;      // wp_delta(ptr0, ptr1)
};
inline double throughput_bytes(const ThroughputReport &r) { return double(r.words) * 4; }
// MB/s, 1 MB = 10^6 bytes.
inline double throughput_mb_s(const ThroughputReport &r)
{
    return throughput_bytes(r) / r.elapsed_s / 1e6;
}
ThroughputReport gather_throughput(const Card &card, double secs);
// False, after one line on standard error, when the window gives no rate: a
// pointer lies outside the ring (the card stopped answering), or the pointer
// went back further than a pass over the ring explains (a module reset during
// the window, wp_reset). A rate from either would be absurd.
bool throughput_answering(const ThroughputReport &r);
// The monitor's SIGINT handler: sets g_stop.
void monitor_sigint(int sig);
