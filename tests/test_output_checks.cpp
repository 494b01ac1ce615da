// The test of a card's output as health findings and as metrics: which
// checks a run's failures become, the UNKNOWN of a run that could not judge,
// and the output families, with the health families carrying the output
// checks only where the bytes were tested.
#include "../src/health/output.h"
#include "../src/render/prom/prom.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// A run that read the bytes gen(i) gives, n of them.
template <typename Gen>
SampleRun run_of(size_t n, Gen gen)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = gen(i);
    entropy::Tester t(8);
    t.feed(v.data(), v.size());
    SampleRun r;
    r.opened = true;
    r.src.name = "/dev/hwrng";
    r.src.card = true;
    r.requested = n;
    r.read.bytes = n;
    r.verdict = entropy::judge(t.counts());
    return r;
}

SampleRun random_run(size_t n)
{
    std::mt19937_64 g(42);
    return run_of(n, [&](size_t) { return uint8_t(g() >> 56); });
}

std::vector<std::string> checks_of(const std::vector<Finding> &f)
{
    std::vector<std::string> out;
    for (const Finding &x : f)
        out.emplace_back(std::string(x.check) + ":" + severity_name(x.severity));
    return out;
}

TEST(OutputChecks, EachFailureBecomesItsCheck)
{
    const struct {
        const char *name;
        SampleRun run;
        std::vector<std::string> want;
    } cases[] = {
        {"random", random_run(1 << 20), {}},
        {"zeros",
         run_of(1 << 20, [](size_t) { return uint8_t(0); }),
         {"output_rct:CRITICAL", "output_apt:CRITICAL", "output_fips:CRITICAL",
          "output_distribution:CRITICAL"}},
        // A byte counter: no repeats, every value as often as the others.
        {"counter",
         run_of(1 << 20, [](size_t i) { return uint8_t(i); }),
         {"output_fips:CRITICAL", "output_distribution:CRITICAL"}},
        {"too few", random_run(20003), {"output_sample:UNKNOWN"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checks_of(output_findings(c.run)), c.want) << c.name;

    SampleRun refused;
    refused.why = "cannot read /dev/hwrng: Permission denied";
    std::vector<Finding> f = output_findings(refused);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].message, "output not tested: cannot read /dev/hwrng: Permission denied");
    EXPECT_EQ(f[0].severity, Severity::unknown);

    SampleRun short_run = random_run(1000);
    short_run.read.end = ReadEnd::timeout;
    EXPECT_EQ(output_findings(short_run)[0].message,
              "output not judged: only 1000 bytes from /dev/hwrng (the timeout passed); at least "
              "20004 are needed");
    for (const char *name : {"output_rct", "output_sample", "output_distribution"})
        EXPECT_TRUE(is_output_check(name)) << name;
    EXPECT_FALSE(is_output_check("zero_output"));
}

// A card whose registers are healthy: the output families and, through the
// health families, the output checks; the counters add up over runs.
TEST(OutputChecks, MetricsAddUpRunsAndCarryTheLastVerdict)
{
    CardMetrics m;
    card_metrics_name(m, "/dev/zt-olk0");
    m.up = true;
    m.snap.status.ctrl = KAV_ENABLE | KAV_START | DRBG_EN | FILTER_EN;
    m.snap.status.status = 0x80000000u;
    m.snap.status.num_sources = 1;
    m.snap.status.rates = 0xFF;
    std::string before;
    render_metrics(before, &m, 1);
    EXPECT_EQ(before.find("zt_kav_output"), std::string::npos) << before;
    EXPECT_EQ(before.find("check=\"output_"), std::string::npos) << before;
    EXPECT_NE(before.find("zt_kav_health_verdict{card=\"zt-olk0\"} 0\n"), std::string::npos)
        << before;

    output_tally_add(m.output, random_run(1 << 16));
    output_tally_add(m.output, run_of(1 << 16, [](size_t) { return uint8_t(7); }));
    std::string out;
    render_metrics(out, &m, 1);
    for (const char *line : {
             "zt_kav_output_tested_bytes_total{card=\"zt-olk0\"} 131072\n",
             "zt_kav_output_test_failures_total{card=\"zt-olk0\",test=\"rct\"} 21845\n",
             "zt_kav_output_test_failures_total{card=\"zt-olk0\",test=\"mcv\"} 1\n",
             "zt_kav_output_min_entropy_bits{card=\"zt-olk0\"} 0\n",
             "zt_kav_output_verdict{card=\"zt-olk0\",state=\"ok\"} 0\n",
             "zt_kav_output_verdict{card=\"zt-olk0\",state=\"critical\"} 1\n",
             "zt_kav_output_verdict{card=\"zt-olk0\",state=\"unknown\"} 0\n",
             "zt_kav_health_check{card=\"zt-olk0\",check=\"output_rct\"} 2\n",
             "zt_kav_health_check{card=\"zt-olk0\",check=\"output_sample\"} 0\n",
             "zt_kav_health_verdict{card=\"zt-olk0\"} 2\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;

    // Sampled, no run finished yet: the counters alone.
    CardMetrics fresh = m;
    fresh.output = OutputTally{};
    fresh.output.sampled = true;
    std::string early;
    render_metrics(early, &fresh, 1);
    EXPECT_NE(early.find("zt_kav_output_tested_bytes_total{card=\"zt-olk0\"} 0\n"),
              std::string::npos);
    EXPECT_EQ(early.find("zt_kav_output_verdict"), std::string::npos);
    EXPECT_EQ(early.find("check=\"output_"), std::string::npos);
}

}  // namespace
