// metrics --sample: the output families, and the service's sampling thread.
#include "metrics.h"

#include "../health/output.h"
#include "../render/prom/prom.h"
#include "../text/text.h"

#include <csignal>
#include <pthread.h>

void output_tally_add(OutputTally &t, const SampleRun &run)
{
    const entropy::Verdict &v = run.verdict;
    const entropy::Counts &c = v.counts;
    t.sampled = true;
    t.runs++;
    t.tested_bytes += c.bytes;
    const std::array<uint64_t, OUTPUT_TESTS.size()> add{
        c.rct_events,    c.apt_events,      c.fips.monobit,         c.fips.poker,   c.fips.runs,
        c.fips.long_run, c.fips.continuous, uint64_t(v.chi_square), uint64_t(v.mcv)};
    for (size_t i = 0; i < add.size(); i++)
        t.failures[i] += add[i];
    t.have_verdict = true;
    t.verdict = run.opened ? v.state : entropy::State::unknown;
    t.have_min_entropy = c.bytes > 0;
    t.min_entropy_bits = v.dist.mcv_min_entropy;
    t.findings = output_findings(run);
}

void render_output_metrics(std::string &out, const CardMetrics *cards, size_t n)
{
    auto each = [&](auto fn) {
        for (size_t i = 0; i < n; i++)
            if (cards[i].up && cards[i].output.sampled)
                fn(cards[i], std::string_view(cards[i].name.data()));
    };
    bool any = false;
    each([&](const CardMetrics &, std::string_view) { any = true; });
    if (!any)
        return;
    prom_family(out, "zt_kav_output_tested_bytes_total", "counter",
                "Bytes of the card's output tested (metrics --sample), every run added up.");
    each([&](const CardMetrics &c, std::string_view card) {
        prom_sample_u(out, "zt_kav_output_tested_bytes_total", card, {}, c.output.tested_bytes);
    });
    prom_family(out, "zt_kav_output_test_failures_total", "counter",
                "Failures the output tests counted: rct and apt events, failed FIPS 140-2 "
                "blocks by test, runs whose chi_square or mcv figure failed. An ideal source "
                "adds a few now and then; the verdict says when they are too many.");
    each([&](const CardMetrics &c, std::string_view card) {
        for (size_t i = 0; i < OUTPUT_TESTS.size(); i++)
            prom_sample_u(out, "zt_kav_output_test_failures_total", card,
                          {{"test", OUTPUT_TESTS[i]}}, c.output.failures[i]);
    });
    bool any_entropy = false;
    each([&](const CardMetrics &c, std::string_view) {
        any_entropy = any_entropy || (c.output.have_verdict && c.output.have_min_entropy);
    });
    if (any_entropy) {
        prom_family(out, "zt_kav_output_min_entropy_bits", "gauge",
                    "Most Common Value min-entropy estimate of the last run, bits per byte.");
        each([&](const CardMetrics &c, std::string_view card) {
            if (c.output.have_verdict && c.output.have_min_entropy)
                prom_sample(out, "zt_kav_output_min_entropy_bits", card, {},
                            c.output.min_entropy_bits);
        });
    }
    bool any_verdict = false;
    each([&](const CardMetrics &c, std::string_view) {
        any_verdict = any_verdict || c.output.have_verdict;
    });
    if (!any_verdict)
        return;
    prom_family(out, "zt_kav_output_verdict", "gauge",
                "Verdict of the last run of the output tests, as a state set: 1 for the "
                "state it is, 0 for the others.");
    constexpr std::array<std::pair<const char *, entropy::State>, 4> states{{
        {"ok", entropy::State::ok},
        {"warning", entropy::State::warning},
        {"critical", entropy::State::critical},
        {"unknown", entropy::State::unknown},
    }};
    each([&](const CardMetrics &c, std::string_view card) {
        if (!c.output.have_verdict)
            return;
        for (const auto &[label, state] : states)
            prom_sample_u(out, "zt_kav_output_verdict", card, {{"state", label}},
                          c.output.verdict == state);
    });
}

OutputSampler::OutputSampler(const std::string &node, const SampleArgs &args, double interval_s)
    : node_(node), args_(args)
{
    args_.from = nullptr;
    args_.node = node_.c_str();
    args_.timeout_s = interval_s;
    // The loop's signals stay with the loop: its sleep is what they cut short.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    thread_ = std::thread([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

OutputSampler::~OutputSampler()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void OutputSampler::work()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return go_ || stop_.load(); });
            if (stop_)
                return;
        }
        SampleRun run = sample_test(args_, stop_);
        std::lock_guard<std::mutex> lock(mutex_);
        go_ = false;
        if (stop_)
            return;
        done_.push_back(std::move(run));
    }
}

void OutputSampler::collect(OutputTally &t)
{
    std::vector<SampleRun> runs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runs.swap(done_);
        if (!go_) {
            go_ = true;
            wake_.notify_one();
        }
    }
    t.sampled = true;
    for (const SampleRun &run : runs) {
        output_tally_add(t, run);
        std::string line;
        if (!run.opened)
            line = "output not tested: " + run.why;
        else if (!run.verdict.enough)
            line = "output not judged: " + std::to_string(run.verdict.counts.bytes) +
                   " bytes from " + run.src.name + " within the interval";
        if (line != said_ && !line.empty())
            errf("metrics: %s: %s\n", printable(node_).c_str(), line.c_str());
        said_ = line;
    }
}
