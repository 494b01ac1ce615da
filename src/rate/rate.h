// Rate measurement: one-shot throughput and the live monitor (monitor.h).
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>

extern volatile sig_atomic_t g_stop;

// Words written between two write-pointer samples, allowing one pass over
// the end of the ring; a pointer that fell back by more than a whole ring
// (only possible outside the ring) counts 0.
uint64_t wp_delta(uint32_t a, uint32_t b);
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
ThroughputReport gather_throughput(double secs);
void print_throughput(const ThroughputReport &r);
// False, after one line on standard error, when a pointer lies outside the
// ring: the card stopped answering, and a rate from it would be absurd.
bool throughput_answering(const ThroughputReport &r);
// The monitor's SIGINT handler: sets g_stop.
void monitor_sigint(int sig);
