// metrics --sample BYTES: the test of a card's output bytes as metrics.
//
// Each interval tests BYTES of what the card delivers; the counters add up
// every run's tested bytes and failure events, the gauges give the last
// run's Most Common Value min-entropy and verdict. In service mode the runs
// go on in a thread of their own, so that a slow or stalled source never
// delays the loop's write-pointer samples or the file.
#pragma once

#include "../health/health.h"
#include "../sample/sample.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The failure counts a run adds, by the test label: events of the health
// tests, failed blocks of the FIPS tests, and failed runs of the byte
// distribution's two figures.
constexpr std::array<const char *, 9> OUTPUT_TESTS{
    "rct", "apt", "monobit", "poker", "runs", "long_run", "continuous_run", "chi_square", "mcv"};

struct OutputTally {
    bool sampled = false;  // the card's bytes are tested: the families are written
    uint64_t runs = 0;     // runs finished
    uint64_t tested_bytes = 0;
    std::array<uint64_t, OUTPUT_TESTS.size()> failures{};
    bool have_verdict = false;  // a run finished: the fields below hold its results
    entropy::State verdict = entropy::State::unknown;
    bool have_min_entropy = false;
    double min_entropy_bits = 0;
    std::vector<Finding> findings;  // the last run's, for the health families
};
// Adds a finished run.
void output_tally_add(OutputTally &t, const SampleRun &run);

// The output families of the cards that are up and sampled:
// zt_kav_output_tested_bytes_total, zt_kav_output_test_failures_total,
// zt_kav_output_min_entropy_bits and zt_kav_output_verdict.
struct CardMetrics;
void render_output_metrics(std::string &out, const CardMetrics *cards, size_t n);

// The service's runs, one at a time in a thread of their own: the first at
// once, each further one when the loop collects the one before it. Each run
// waits at most one interval for its bytes; stopping ends a run within a
// quarter of a second.
class OutputSampler {
  public:
    OutputSampler(const std::string &node, const SampleArgs &args, double interval_s);
    ~OutputSampler();
    OutputSampler(const OutputSampler &) = delete;
    OutputSampler &operator=(const OutputSampler &) = delete;
    // Adds the runs finished since the last call into t (one line on
    // standard error when a run's source could not be read, once per
    // reason) and starts the next run when none is going.
    void collect(OutputTally &t);

  private:
    void work();
    std::string node_;
    SampleArgs args_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool go_ = true;  // a run is asked for
    std::vector<SampleRun> done_;
    std::atomic<bool> stop_{false};
    std::string said_;
    std::thread thread_;
};
