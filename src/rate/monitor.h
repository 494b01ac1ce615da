// The live monitor: its run state and one sample's values, and the sampling
// loop (monitor.cpp). The loop writes through the MonWriter its caller hands
// it: the text line or the dashboard (render/text/monitor.cpp), or the JSON
// lines (render/json/monitor.cpp).
#pragma once

#include "../card/card.h"
#include "../report/report.h"
#include "../temp/temp.h"

#include <array>
#include <cstdint>
#include <ctime>

// Everything the monitor keeps from its start to its end: fixed-size, so a
// run allocates nothing.
struct MonRun {
    const char *node = "";   // the node sampled (the card outlives the run)
    double interval = 1.0;   // seconds, > 0
    bool dashboard = false;  // the writer redraws a screen (silent samples say so there)
    uint32_t n = 0;          // sources covered, at most MAX_SOURCES
    uint32_t prev_ptr = 0;
    timespec prev_time{};
    std::array<uint32_t, MAX_SOURCES> prev_q{};  // QUERY_COUNT baselines
    std::array<uint32_t, MAX_SOURCES> prev_f{};  // FILT_COUNT baselines
    bool host_ok = false;                        // entropy_bytes readable at the start
    uint64_t host_bytes = 0;
    uint64_t total_bytes = 0;
    double raw_bytes = 0.0;  // queried from the sources over total_s
    double total_s = 0.0;
    uint32_t samples = 0;
    bool mapping_gone = false;  // ended by a bus fault, not by a signal
};

// The values of one sample that the output needs besides the run state.
struct MonSample {
    uint32_t ptr = 0;
    double dt = 0.0;
    double out_rate = 0.0;  // MB/s at the write pointer; NaN after a module reset
    // The write pointer went back further than a pass over the ring at the
    // fastest rate explains (wp_reset): the interval has no output rate.
    bool module_reset = false;
    uint32_t status = 0;
    uint32_t drbg_info = 0;
    uint64_t rates = 0;  // rate word, byte i for source i
    uint32_t ctrl = 0;
    TempReading temp;
    double raw_total = 0.0;  // MB/s summed over the sources
    timespec wall{};         // CLOCK_REALTIME when the sample was taken
    GuardReport guard;       // read when the writer asks for it
    // Per source: the counters as read, the filtered rise and the raw rate.
    std::array<uint32_t, MAX_SOURCES> queried{};
    std::array<uint32_t, MAX_SOURCES> filtered{};
    std::array<uint32_t, MAX_SOURCES> filtered_rise{};
    std::array<double, MAX_SOURCES> raw{};
};

// Where the loop's output goes. Each function gets the run and the sample
// as gathered; none may allocate. summary may be null (nothing at the end).
struct MonWriter {
    bool guard = false;  // the bus guard is read each answering sample, before the sources
    void (*sample)(const MonRun &r, const MonSample &s) = nullptr;
    void (*silent)(const MonRun &r, const MonSample &s) = nullptr;
    void (*summary)(const MonRun &r) = nullptr;
};

// Samples every interval seconds (> 0) until g_stop is set (by SIGINT or
// SIGTERM, whose handler this installs and afterwards resets to the default
// action), writing each sample through w, then the summary. False when the
// card's mapping went away (a bus fault) and ended the run: the summary has
// been written, the caller gives the error line.
bool monitor_loop(const Card &card, double interval, bool dashboard, const MonWriter &w);

// Average output since the start, MB/s; 0 before any time has been counted.
inline double mon_avg(const MonRun &r)
{
    return r.total_s > 0 ? double(r.total_bytes) / r.total_s / 1e6 : 0.0;
}

// A sample of a card that is not answering: STATUS reads all ones, or the
// write pointer lies outside the ring. Such a sample counts nothing.
inline bool mon_silent(uint32_t status, uint32_t ptr)
{
    return status == 0xFFFFFFFFu || ptr >= DDR_RING_WORDS;
}
// The rise of a 32-bit per-source counter over dt seconds: taken modulo
// 2^32, so an interval across a wrap counts; a rise no source can make
// (the counter was reset, or read as garbage) counts 0.
uint32_t counter_rise(uint32_t prev, uint32_t now, double dt);
