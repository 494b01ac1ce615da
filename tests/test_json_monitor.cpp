// monitor with -j on the fake card: the register traffic of line mode, one
// object per sample whose values follow the registers, a silent sample with
// nulls, the summary last, JSON lines on a terminal too, and the schema.
#include "../src/commands/commands.h"
#include "../src/render/json/json.h"
#include "../src/rate/rate.h"
#include "../src/temp/temp.h"
#include "fake_card.h"
#include "fd_text.h"
#include "harness.h"
#include "json_check.h"

#include <cmath>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

using fake::Q;
using namespace jsoncheck;

class JsonMonitor : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

CliRun run_monitor(bool json, bool dashboard)
{
    struct Ctx {
        bool json, dashboard;
    } ctx{json, dashboard};
    return run_captured(
        [](void *p) {
            auto *c = static_cast<Ctx *>(p);
            Card card = fake::card();
            Context run;
            run.format = c->json ? Format::json : Format::text;
            run.card = &card;
            monitor_run(run, 1.0, c->dashboard);
            return 0;
        },
        &ctx);
}

// Two sources over three samples one second apart, Ctrl-C in the fourth
// sleep:
//   sample 1: 1 MB/s out; source 0 queried 62,500 more (1.00 MB/s raw),
//             10 more filtered
//   sample 2: the card reads all ones (not answering)
//   sample 3: 1,000,000 bytes more over the 2 s since sample 1; source 0
//             62,500 queries and 10 filtered more
void script()
{
    fake::set(Q, 0x08, 2);
    fake::seq(Q, 0x0C, {0, 250000, 0xFFFFFFFF, 500000});
    fake::seq(Q, 0x10, {0x80000000, 0xFFFFFFFF, 0x80000000});
    fake::set(Q, 0x58, 0x214);
    fake::set(Q, 0x14, 0xE5E6);
    fake::set(Q, 0x18, 0);
    fake::seq(Q, 0x00, {0x18, 0xC0000018});
    fake::seq(Q, 0x2C, {1000, 63500, 126000});
    fake::seq(Q, 0x28, {10, 20, 30});
    fake::set(fake::SYS, 0x30, 0xD7000000);
    fake::set(fake::MON, 0x200, 0x9C40);
    fake::set(fake::MON, 0x280, 0xA000);
    fake::set(fake::MON, 0x290, 0x9800);
    fake::sigint_at_sleep(4);
}

TEST_F(JsonMonitor, SameTrafficAsLineModeOnATerminalToo)
{
    script();
    CliRun line = run_monitor(false, false);
    for (bool dashboard : {false, true}) {
        fake::reset();
        script();
        CliRun json = run_monitor(true, dashboard);
        SCOPED_TRACE(dashboard ? "terminal" : "pipe");
        EXPECT_EQ(json.trace({"rd", "wr", "sleep", "clock"}),
                  line.trace({"rd", "wr", "sleep", "clock"}));
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(json.out.find('\33'), std::string::npos) << "no dashboard: " << json.out;
        EXPECT_EQ(lines_of(json.out).size(), 4u) << json.out;
    }
}

TEST_F(JsonMonitor, SamplesFollowTheRegistersSilentOneIsNullSummaryLast)
{
    script();
    CliRun r = run_monitor(true, false);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    std::vector<rapidjson::Document> docs(4);
    for (size_t i = 0; i < 4; i++) {
        docs[i].Parse(lines[i].c_str());
        ASSERT_FALSE(docs[i].HasParseError()) << lines[i];
        expect_fields(docs[i], {{"/command", std::string("monitor")},
                                {"/device", std::string("/dev/zt-olk0")}});
    }
    // Temperatures as the documents give them, to 0.01 degrees.
    const double t = std::round(sysmon_degc(0x9C40, false) * 100) / 100;
    const double t_max = std::round(sysmon_degc(0xA000, false) * 100) / 100;
    expect_fields(docs[0], {{"/type", std::string("sample")},
                            {"/sample", uint64_t{1}},
                            {"/interval_s", 1.0},
                            {"/elapsed_s", 1.0},
                            {"/answering", true},
                            {"/ddr_write_ptr_words", uint64_t{250000}},
                            {"/output_rate_mb_s", 1.0},
                            {"/output_rate_avg_mb_s", 1.0},
                            {"/status_bits", uint64_t{0x80000000}},
                            {"/ready", true},
                            {"/ctrl", uint64_t{0x18}},
                            {"/toggles/drbg", true},
                            {"/toggles/filter", true},
                            {"/toggles/debug_zero", false},
                            {"/toggles/debug", false},
                            {"/drbg_info", uint64_t{0x214}},
                            {"/drbg/ratio", uint64_t{4}},
                            {"/temperature_c", t},
                            {"/temperature_max_c", t_max},
                            {"/host_read_bytes", nullptr},
                            {"/raw_total_mb_s", 1.0},
                            {"/sources/0/rate_level", uint64_t{230}},
                            {"/sources/0/at_rate", true},
                            {"/sources/0/raw_mb_s", 1.0},
                            {"/sources/0/filtered_blocks_per_s", 10.0},
                            {"/sources/0/filtered_blocks", uint64_t{20}},
                            {"/sources/0/queried_blocks", uint64_t{63500}},
                            {"/sources/0/filtered_pct", 100.0 * 20 / 63500},
                            {"/sources/1/rate_level", uint64_t{229}},
                            {"/sources/1/at_rate", false},
                            {"/sources/1/raw_mb_s", 0.0},
                            {"/sources/1/queried_blocks", uint64_t{0}},
                            {"/sources/1/filtered_pct", nullptr}});
    EXPECT_EQ(docs[0]["sources"].Size(), 2u);
    // Not answering: what the card gave (STATUS, the pointer), null past it;
    // the average is still that of the answering samples.
    expect_fields(docs[1], {{"/sample", uint64_t{2}},
                            {"/elapsed_s", 1.0},
                            {"/answering", false},
                            {"/ddr_write_ptr_words", uint64_t{0xFFFFFFFF}},
                            {"/status_bits", uint64_t{0xFFFFFFFF}},
                            {"/ready", false},
                            {"/output_rate_mb_s", nullptr},
                            {"/output_rate_avg_mb_s", 1.0},
                            {"/status_flags", nullptr},
                            {"/ctrl", nullptr},
                            {"/ctrl_flags", nullptr},
                            {"/toggles", nullptr},
                            {"/drbg_info", nullptr},
                            {"/drbg", nullptr},
                            {"/temperature_c", nullptr},
                            {"/raw_total_mb_s", nullptr},
                            {"/sources", nullptr}});
    // Measured from the last answering sample.
    expect_fields(docs[2], {{"/sample", uint64_t{3}},
                            {"/elapsed_s", 2.0},
                            {"/output_rate_mb_s", 0.5},
                            {"/output_rate_avg_mb_s", 2.0 / 3},
                            {"/ctrl", uint64_t{0xC0000018}},
                            {"/toggles/debug_zero", true},
                            {"/toggles/debug", true},
                            {"/sources/0/raw_mb_s", 0.5},
                            {"/sources/0/filtered_blocks_per_s", 5.0},
                            {"/sources/0/queried_blocks", uint64_t{126000}}});
    expect_fields(docs[3], {{"/type", std::string("summary")},
                            {"/samples", uint64_t{3}},
                            {"/generated_bytes", uint64_t{2000000}},
                            {"/elapsed_s", 3.0},
                            {"/output_rate_mb_s", 2.0 / 3},
                            // The raw rates of the answering samples,
                            // weighted by their intervals.
                            {"/raw_total_mb_s", (docs[0]["raw_total_mb_s"].GetDouble() * 1 +
                                                 docs[2]["raw_total_mb_s"].GetDouble() * 2) /
                                                    3}});
    EXPECT_FALSE(docs[3].HasMember("output_rate_avg_mb_s"));
    // RFC 3339 UTC, in order.
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    std::string prev;
    for (const auto &d : docs) {
        std::string time = d["time"].GetString();
        EXPECT_TRUE(std::regex_match(time, rfc3339)) << time;
        EXPECT_GE(time, prev);
        prev = time;
    }

    if (!have_jsonschema())
        GTEST_SKIP() << "schema check needs python3-jsonschema";
    EXPECT_EQ(schema_errors(r.out), "") << r.out;
}

// Ctrl-C before the first sample: only the summary, with nothing counted.
TEST_F(JsonMonitor, StoppedBeforeTheFirstSample)
{
    fake::sigint_at_sleep(1);
    CliRun r = run_monitor(true, true);
    rapidjson::Document d;
    d.Parse(r.out.c_str());
    ASSERT_FALSE(d.HasParseError()) << r.out;
    expect_fields(d, {{"/type", std::string("summary")},
                      {"/samples", uint64_t{0}},
                      {"/generated_bytes", uint64_t{0}},
                      {"/elapsed_s", 0.0},
                      {"/output_rate_mb_s", nullptr},
                      {"/raw_total_mb_s", nullptr}});
}

TEST(Rfc3339, UtcWithMilliseconds)
{
    char buf[48];
    EXPECT_STREQ(rfc3339_utc({0, 0}, buf, sizeof buf), "1970-01-01T00:00:00.000Z");
    EXPECT_STREQ(rfc3339_utc({1797362401, 123999999}, buf, sizeof buf), "2026-12-15T19:20:01.123Z");
    EXPECT_STREQ(rfc3339_utc({951868799, 999000000}, buf, sizeof buf), "2000-02-29T23:59:59.999Z");
}

}  // namespace
