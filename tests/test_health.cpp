// Health: the checks as a table of card states, the plugin text with its
// performance data read back by a strict reader of the format, the JSON
// document, the gather over several nodes with one shared heartbeat wait,
// and the metrics families.
#include "../src/health/health.h"
#include "../src/metrics/metrics.h"
#include "../src/render/prom/prom.h"
#include "../src/render/text/text.h"
#include "fake_card.h"
#include "fd_text.h"
#include "harness.h"
#include "json_check.h"
#include "sysfs_folder.h"

#include <fstream>
#include <functional>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

using fake::GUARD;
using fake::MON;
using fake::Q;
using fake::SYS;

// A card fit to serve: running with DRBG and filter, six sources at rate,
// 45 C, a clean guard, both cores reporting with advancing heartbeats.
HealthReading healthy()
{
    HealthReading h;
    h.node = "/dev/zt-olk0";
    h.name = "zt-olk0";
    h.maps = true;
    StatusReport &st = h.snap.status;
    st.status = STATUS_READY;
    st.hw_version = 0x30001;
    st.ctrl = KAV_ENABLE | KAV_START | DRBG_EN | FILTER_EN;
    st.num_sources = 6;
    st.rates = 0x0000F5F4F3F2F1F0ull;
    st.drbg_info = 0x214;
    st.temp.valid = true;
    st.temp.current_c = 45.0;
    st.guard.present = true;
    h.snap.version.design = 0xDA000000;
    for (CoreReport &c : h.snap.version.cores) {
        c.present = true;
        c.id = (FW_TAG_REPORTING << 24) | 0x102;
        c.hb1 = 35;
    }
    h.live.known = true;
    h.live.beating = {true, true};
    h.live.writing = true;
    return h;
}

uint64_t with_rate(uint64_t rates, uint32_t i, uint32_t level)
{
    return (rates & ~(0xFFull << (8 * i))) | (uint64_t(level) << (8 * i));
}

// "check:SEVERITY" of every finding, in order, space separated.
std::string summary(const CardVerdict &v)
{
    std::string s;
    for (const Finding &f : v.findings) {
        if (!s.empty())
            s += ' ';
        s.append(f.check).append(":").append(severity_name(f.severity));
    }
    return s;
}

struct Row {
    const char *name;
    std::function<void(HealthReading &)> change;
    Desired desired;
    bool has_desired;
    HealthLimits limits;
    Severity verdict;
    const char *findings;
};

TEST(Health, EveryCheckFromACardState)
{
    Desired no_drbg_filter;
    no_drbg_filter.drbg = false;
    no_drbg_filter.filter = false;
    Desired mask3f;
    mask3f.mask = 0x3F;
    Desired mask0;
    mask0.mask = 0;
    Desired hot;
    hot.temp_warn = 70;
    hot.temp_crit = 80;
    Desired ratio4_drbg_on;
    ratio4_drbg_on.ratio = 4;
    ratio4_drbg_on.drbg = true;
    ratio4_drbg_on.zero = false;
    auto ctrl = [](uint32_t v) { return [v](HealthReading &r) { r.snap.status.ctrl = v; }; };
    auto nothing = [](HealthReading &) {};
    const uint32_t RUN = KAV_ENABLE | KAV_START | DRBG_EN | FILTER_EN;

    const std::vector<Row> rows = {
        {"healthy", nothing, {}, false, {}, Severity::ok, ""},
        {"node missing",
         [](HealthReading &r) {
             r = HealthReading{};
             r.node = "/dev/zt-olk3";
             r.error = "open /dev/zt-olk3: No such file or directory";
         },
         {},
         false,
         {},
         Severity::unknown,
         "node:UNKNOWN"},
        {"not answering",
         [](HealthReading &r) {
             r.snap.status.status = r.snap.status.hw_version = 0xFFFFFFFF;
             r.snap.status.ctrl = 0xFFFFFFFF;
         },
         {},
         false,
         {},
         Severity::critical,
         "answering:CRITICAL"},
        {"not enabled",
         ctrl(RUN & ~KAV_ENABLE),
         {},
         false,
         {},
         Severity::critical,
         "block:CRITICAL"},
        {"not started",
         ctrl(RUN & ~KAV_START),
         {},
         false,
         {},
         Severity::critical,
         "block:CRITICAL"},
        {"held in reset",
         ctrl(RUN | MODULE_RESET),
         {},
         false,
         {},
         Severity::critical,
         "block:CRITICAL"},
        {"stopped card with everything off",
         ctrl(0),
         {},
         false,
         {},
         Severity::critical,
         "block:CRITICAL drbg:WARNING filter:WARNING"},
        {"zero output",
         ctrl(RUN | DEBUG_ZERO),
         {},
         false,
         {},
         Severity::critical,
         "zero_output:CRITICAL"},
        {"debug", ctrl(RUN | DEBUG), {}, false, {}, Severity::warning, "debug:WARNING"},
        {"zero, debug and DRBG off together",
         ctrl((RUN & ~DRBG_EN) | DEBUG | DEBUG_ZERO),
         {},
         false,
         {},
         Severity::critical,
         "zero_output:CRITICAL debug:WARNING drbg:WARNING"},
        {"DRBG off", ctrl(RUN & ~DRBG_EN), {}, false, {}, Severity::warning, "drbg:WARNING"},
        {"filter off", ctrl(RUN & ~FILTER_EN), {}, false, {}, Severity::warning, "filter:WARNING"},
        {"DRBG and filter off as desired",
         ctrl(RUN & ~(DRBG_EN | FILTER_EN)),
         no_drbg_filter,
         true,
         {},
         Severity::ok,
         ""},
        {"one source below rate",
         [](HealthReading &r) {
             r.snap.status.status = 0;
             r.snap.status.rates = with_rate(r.snap.status.rates, 2, 120);
         },
         {},
         false,
         {},
         Severity::warning,
         "sources:WARNING"},
        {"every source below rate",
         [](HealthReading &r) {
             r.snap.status.status = 0;
             r.snap.status.rates = 0x0000101010101010ull;
         },
         {},
         false,
         {},
         Severity::critical,
         "sources:CRITICAL"},
        {"every source reads 0",
         [](HealthReading &r) {
             r.snap.status.status = 0;
             r.snap.status.rates = 0;
         },
         {},
         false,
         {},
         Severity::critical,
         "sources:CRITICAL"},
        {"masked sources read 0, ready",
         [](HealthReading &r) {
             r.snap.status.rates = with_rate(with_rate(r.snap.status.rates, 4, 0), 5, 0);
         },
         {},
         false,
         {},
         Severity::ok,
         ""},
        {"not ready though every reporting source is at rate",
         [](HealthReading &r) {
             r.snap.status.status = 0;
             r.snap.status.rates = with_rate(r.snap.status.rates, 5, 0);
         },
         {},
         false,
         {},
         Severity::critical,
         "block:CRITICAL"},
        {"all ones in STATUS is not ready",
         [](HealthReading &r) { r.snap.status.status = 0xFFFFFFFF; },
         {},
         false,
         {},
         Severity::critical,
         "block:CRITICAL"},
        {"the desired mask names a silent source",
         [](HealthReading &r) { r.snap.status.rates = with_rate(r.snap.status.rates, 5, 0); },
         mask3f,
         true,
         {},
         Severity::warning,
         "sources:WARNING"},
        {"the desired mask enables nothing",
         nothing,
         mask0,
         true,
         {},
         Severity::critical,
         "sources:CRITICAL"},
        {"READY set while every source reads below rate",
         [](HealthReading &r) { r.snap.status.rates = 0x0000787878787878ull; },
         {},
         false,
         {},
         Severity::critical,
         "sources:CRITICAL"},
        {"an implausible source count",
         [](HealthReading &r) { r.snap.status.num_sources = 255; },
         {},
         false,
         {},
         Severity::critical,
         "sources:CRITICAL"},
        {"started, and the write pointer stood still over the wait",
         [](HealthReading &r) { r.live.writing = false; },
         {},
         false,
         {},
         Severity::critical,
         "block:CRITICAL"},
        {"a still write pointer is no finding of a card that is not started",
         [](HealthReading &r) {
             r.live.writing = false;
             r.snap.status.ctrl &= ~KAV_START;
         },
         {},
         false,
         {},
         Severity::critical,
         "block:CRITICAL"},
        {"no source detected",
         [](HealthReading &r) { r.snap.status.num_sources = 0; },
         {},
         false,
         {},
         Severity::critical,
         "sources:CRITICAL"},
        {"temperature just under the warning limit",
         [](HealthReading &r) { r.snap.status.temp.current_c = 84.9; },
         {},
         false,
         {},
         Severity::ok,
         ""},
        {"temperature at the warning limit",
         [](HealthReading &r) { r.snap.status.temp.current_c = 85.0; },
         {},
         false,
         {},
         Severity::warning,
         "temperature:WARNING"},
        {"temperature at the critical limit",
         [](HealthReading &r) { r.snap.status.temp.current_c = 95.0; },
         {},
         false,
         {},
         Severity::critical,
         "temperature:CRITICAL"},
        {"critical limit from the command line",
         [](HealthReading &r) { r.snap.status.temp.current_c = 60.0; },
         {},
         false,
         {50.0, 55.0},
         Severity::critical,
         "temperature:CRITICAL"},
        {"limits from the desired state",
         [](HealthReading &r) { r.snap.status.temp.current_c = 75.0; },
         hot,
         true,
         {},
         Severity::warning,
         "temperature:WARNING"},
        {"the command line overrides the desired limits",
         [](HealthReading &r) { r.snap.status.temp.current_c = 75.0; },
         hot,
         true,
         {76.0, std::nullopt},
         Severity::ok,
         ""},
        {"no temperature on a family that has one",
         [](HealthReading &r) { r.snap.status.temp.valid = false; },
         {},
         false,
         {},
         Severity::warning,
         "temperature:WARNING"},
        {"a reading above the plausible range is no milder than one just inside it",
         [](HealthReading &r) {
             r.snap.status.temp.valid = false;
             r.snap.status.temp.implausible = true;
             r.snap.status.temp.current_c = 151.5;
         },
         {},
         false,
         {},
         Severity::critical,
         "temperature:CRITICAL"},
        {"a reading below the plausible range",
         [](HealthReading &r) {
             r.snap.status.temp.valid = false;
             r.snap.status.temp.implausible = true;
             r.snap.status.temp.current_c = -45.0;
         },
         {},
         false,
         {},
         Severity::warning,
         "temperature:WARNING"},
        {"a warning limit above the critical one once both sources are merged",
         [](HealthReading &r) { r.snap.status.temp.current_c = 60.0; },
         hot,
         true,
         {90.0, std::nullopt},
         Severity::unknown,
         "temperature:UNKNOWN"},
        {"no system monitor at all",
         [](HealthReading &r) {
             r.snap.status.temp.valid = false;
             r.snap.version.design = 0;
         },
         {},
         false,
         {},
         Severity::ok,
         ""},
        {"core trapped",
         [](HealthReading &r) {
             r.snap.version.cores[0].trapped = true;
             r.live.beating[0] = false;
         },
         {},
         false,
         {},
         Severity::critical,
         "core_trapped:CRITICAL"},
        {"trapped core whose firmware does not report",
         [](HealthReading &r) {
             r.snap.version.cores[1] = CoreReport{};
             r.snap.version.cores[1].present = r.snap.version.cores[1].trapped = true;
         },
         {},
         false,
         {},
         Severity::critical,
         "core_trapped:CRITICAL"},
        {"heartbeat stalled",
         [](HealthReading &r) { r.live.beating[1] = false; },
         {},
         false,
         {},
         Severity::warning,
         "heartbeat:WARNING"},
        {"heartbeat read once only",
         [](HealthReading &r) {
             r.live.beating[1] = false;
             r.live.known = false;
         },
         {},
         false,
         {},
         Severity::ok,
         ""},
        {"bus guard counted",
         [](HealthReading &r) { r.snap.status.guard.no_response = 1; },
         {},
         false,
         {},
         Severity::warning,
         "bus_guard:WARNING"},
        {"drift from the desired state",
         [](HealthReading &r) {
             r.snap.status.ctrl &= ~DRBG_EN;
             r.snap.status.drbg_info = 0x212;
         },
         ratio4_drbg_on,
         true,
         {},
         Severity::warning,
         "drbg:WARNING drift:WARNING"},
        {"desired state kept", nothing, ratio4_drbg_on, true, {}, Severity::ok, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HealthReading r = healthy();
        row.change(r);
        CardVerdict v = evaluate(r, row.limits, row.has_desired ? &row.desired : nullptr);
        EXPECT_EQ(summary(v), row.findings);
        EXPECT_EQ(v.verdict, row.verdict);
        HealthReport rep;
        rep.cards.push_back(v);
        EXPECT_EQ(health_exit(rep), int(row.verdict));
        for (const Finding &f : v.findings)
            EXPECT_FALSE(f.message.empty());
    }
}

TEST(Health, MessagesSayWhatIsWrong)
{
    HealthReading r = healthy();
    r.snap.status.status = 0;
    r.snap.status.rates = with_rate(with_rate(r.snap.status.rates, 1, 120), 3, 7);
    r.snap.status.drbg_info = 0x212;
    r.snap.status.guard.unmapped = 2;
    r.snap.status.guard.no_response = 1;
    r.snap.status.temp.current_c = 96.04;
    Desired d;
    d.ratio = 4;
    d.debug = true;
    CardVerdict v = evaluate(r, {}, &d);
    std::vector<std::string> msgs;
    for (const Finding &f : v.findings)
        msgs.push_back(f.message);
    EXPECT_EQ(msgs, (std::vector<std::string>{
                        "sources below rate: Q1=120 Q3=7",
                        "temperature 96.0 C at or above 95.0 C",
                        "bus guard counted 3 bad accesses",
                        "differs from desired state: ratio 2 (want 4), debug off (want on)",
                    }));
}

// The worse of two states: OK < UNKNOWN < WARNING < CRITICAL, whatever the
// order of the arguments.
TEST(Health, WorstCardDecides)
{
    const Severity order[] = {Severity::ok, Severity::unknown, Severity::warning,
                              Severity::critical};
    for (size_t i = 0; i < 4; i++)
        for (size_t j = 0; j < 4; j++) {
            EXPECT_EQ(severity_worse(order[i], order[j]), order[std::max(i, j)]);
            EXPECT_EQ(severity_worse(order[j], order[i]), order[std::max(i, j)]);
        }
    HealthReport none;
    none.none_reason = "no card found";
    EXPECT_EQ(health_exit(none), 3);
    EXPECT_EQ(health_title(none), "ZT-KAV UNKNOWN - no card found");
}

// ---- The plugin text ------------------------------------------------------------

// A strict reader of the plugin performance data: space-separated items
// 'label'=value[UOM];[warn];[crit];[min];[max], trailing empty fields
// dropped; a quoted label holds no quote or equals sign; values are plain
// decimal numbers; UOM one of the format's units.
::testing::AssertionResult strict_perfdata(const std::string &perf,
                                           std::vector<std::string> &labels)
{
    static const std::regex item(R"('([^'=]+)'=(-?[0-9]+(\.[0-9]+)?)(s|ms|us|%|B|KB|MB|TB|c)?)"
                                 R"((;(-?[0-9]+(\.[0-9]+)?)?){0,4})");
    static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    if (perf.empty() || perf.front() == ' ' || perf.back() == ' ' ||
        perf.find("  ") != std::string::npos)
        return ::testing::AssertionFailure() << "spacing: '" << perf << "'";
    std::istringstream in(perf);
    for (std::string tok; std::getline(in, tok, ' ');) {
        // A quoted label may hold spaces: join until the closing quote.
        while (std::count(tok.begin(), tok.end(), '\'') < 2) {
            std::string more;
            if (!std::getline(in, more, ' '))
                return ::testing::AssertionFailure() << "unclosed label: " << tok;
            tok += " " + more;
        }
        std::smatch m;
        if (!std::regex_match(tok, m, item))
            return ::testing::AssertionFailure() << "not a perfdata item: '" << tok << "'";
        labels.push_back(m[1]);
        std::string fields = tok.substr(tok.find('=') + 1);
        if (std::count(fields.begin(), fields.end(), ';') > 4 || fields.back() == ';')
            return ::testing::AssertionFailure() << "fields: '" << tok << "'";
    }
    std::vector<std::string> sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return ::testing::AssertionFailure() << "a label twice: " << perf;
    return ::testing::AssertionSuccess();
}

TEST(Health, TextFirstLineIsTheHostVerdictWithPerfdata)
{
    HealthReport rep;
    HealthReading a = healthy();
    a.snap.status.ctrl |= DEBUG_ZERO;
    a.snap.version.cores[0].trapped = true;
    rep.cards.push_back(evaluate(a, {}, nullptr));
    HealthReading b = healthy();
    b.node = "/tmp/odd 'name'|x=1";
    b.name = "odd 'name'|x=1";
    b.snap.status.ctrl &= ~FILTER_EN;
    b.snap.status.temp.current_c = 97.25;
    b.snap.status.guard.unmapped = 1;
    rep.cards.push_back(evaluate(b, {80.0, std::nullopt}, nullptr));
    HealthReading c = healthy();
    c.node = "/dev/zt-olk5";
    c.name = "zt-olk5";
    c.maps = false;
    c.error = "open /dev/zt-olk5: No such file or directory";
    rep.cards.push_back(evaluate(c, {}, nullptr));

    std::string title = health_title(rep);
    size_t bar = title.find(" | ");
    ASSERT_NE(bar, std::string::npos) << title;
    EXPECT_EQ(title.substr(0, bar),
              "ZT-KAV CRITICAL - zt-olk0: soft core0 trapped; "
              "odd 'name'/x=1: temperature 97.2 C at or above 95.0 C; "
              "zt-olk0: zero-output mode on: host programs read all-zero bytes")
        << "the critical findings only, shortest first, and no bar before the perfdata";
    std::vector<std::string> labels;
    ASSERT_TRUE(strict_perfdata(title.substr(bar + 3), labels));
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "zt-olk0_temperature_c",
                          "zt-olk0_sources_at_rate",
                          "zt-olk0_bad_accesses",
                          "odd _name_/x_1_temperature_c",
                          "odd _name_/x_1_sources_at_rate",
                          "odd _name_/x_1_bad_accesses",
                      }));
    EXPECT_NE(title.find("'zt-olk0_temperature_c'=45.00;85;95 'zt-olk0_sources_at_rate'=6;;;0;6 "
                         "'zt-olk0_bad_accesses'=0c;;;0"),
              std::string::npos)
        << title;
    EXPECT_NE(title.find("_temperature_c'=97.25;80;95 "), std::string::npos) << title;

    EXPECT_EQ(health_card_line(rep.cards[0]),
              "/dev/zt-olk0 CRITICAL - zero-output mode on: host programs read all-zero bytes; "
              "soft core0 trapped");
    EXPECT_EQ(health_card_line(rep.cards[1]),
              "/tmp/odd 'name'/x=1 CRITICAL - temperature 97.2 C at or above 95.0 C; "
              "repeated-phrase filter off; bus guard counted 1 bad access");
    EXPECT_EQ(health_card_line(rep.cards[2]),
              "/dev/zt-olk5 UNKNOWN - open /dev/zt-olk5: No such file or directory");
    EXPECT_EQ(health_exit(rep), 2);
}

TEST(Health, TitleOfHealthyCards)
{
    HealthReport one;
    one.cards.push_back(evaluate(healthy(), {}, nullptr));
    EXPECT_TRUE(health_title(one).starts_with("ZT-KAV OK - zt-olk0 healthy | "));
    HealthReport two = one;
    two.cards.push_back(two.cards[0]);
    two.cards[1].name = "zt-olk1";
    EXPECT_TRUE(health_title(two).starts_with("ZT-KAV OK - all 2 cards healthy | "));
    EXPECT_EQ(health_card_line(two.cards[1]), "/dev/zt-olk0 OK");
    // A card that does not answer has no measurements to show.
    HealthReading silent = healthy();
    silent.snap.status.status = silent.snap.status.hw_version = 0xFFFFFFFF;
    HealthReport s;
    s.cards.push_back(evaluate(silent, {}, nullptr));
    EXPECT_EQ(health_title(s),
              "ZT-KAV CRITICAL - zt-olk0: card not answering: registers read all ones");
}

// ---- The command on the fake card -------------------------------------------------

struct HealthCmd : ::testing::Test {
    SysfsFolder dev;
    void SetUp() override
    {
        fake::reset();
        fake::set_dev_dir(dev.root);
    }
    void node(const std::string &name) const
    {
        std::ofstream(dev.root + "/" + name, std::ios::binary) << "";
    }
    // Every card healthy; heartbeats advance by one on each read.
    static void healthy_card()
    {
        fake::set(Q, CTRL, 0x1B);
        fake::set(Q, STATUS, 0x80000000);
        fake::set(Q, HW_VERSION, 0x30001);
        fake::set(Q, NUM_SOURCES, 2);
        // Moving between the snapshot and the second look after the wait.
        fake::fn(Q, DDR_WRITE_PTR, [n = 0u]() mutable { return 0x1000u * ++n; });
        fake::set(Q, RATES_LO, 0xF0F0);
        fake::set(SYS, DESIGN_VERSION, 0xDA000000);
        fake::set(MON, 0x400, 0x9C40);
        fake::set(GUARD, GUARD_MAGIC, GUARD_MAGIC_VALUE);
        fake::set(SYS, CORE_FLAGS, 0x3);
        fake::set(SYS, CORE0_ID, 0xE9000102);
        fake::set(SYS, CORE1_ID, 0xE9000102);
        static uint32_t beat = 0;
        fake::fn(SYS, CORE0_HEARTBEAT, [] { return ++beat; });
        fake::fn(SYS, CORE1_HEARTBEAT, [] { return ++beat; });
    }
};

// A card cut from the bus during the shared wait (its second look faults):
// that card cannot be judged, and every other card still is.
TEST_F(HealthCmd, CardCutDuringTheWaitLeavesTheOthersJudged)
{
    for (const char *n : {"zt-olk0", "zt-olk1"})
        node(n);
    healthy_card();
    // Reads of the write pointer: zt-olk0's snapshot, zt-olk1's, then
    // zt-olk0's second look, which faults as a cut card's mapping does.
    fake::fn(Q, DDR_WRITE_PTR, [n = 0u]() mutable {
        if (++n == 3)
            raise(SIGBUS);
        return 0x1000u * n;
    });
    CliRun r = run_cli({"health"});
    EXPECT_EQ(r.status, 3) << r.out;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_TRUE(out[0].starts_with("ZT-KAV UNKNOWN - zt-olk0: " + dev.root +
                                   "/zt-olk0: the node went away while it was read"))
        << out[0];
    EXPECT_EQ(out[1], dev.root + "/zt-olk0 UNKNOWN - " + dev.root +
                          "/zt-olk0: the node went away while it was read");
    EXPECT_EQ(out[2], dev.root + "/zt-olk1 OK");
}

TEST_F(HealthCmd, EveryCardOneSharedWaitReadOnly)
{
    for (const char *n : {"zt-olk1", "zt-olk0", "zt-olk2"})
        node(n);
    fake::fail_map(dev.root + "/zt-olk2", "open " + dev.root + "/zt-olk2: Permission denied");
    healthy_card();
    // zt-olk1's core 1 stands still.
    fake::fn(SYS, CORE1_HEARTBEAT, [] {
        static uint32_t beat = 0;
        return fake::mapped_node().ends_with("1") ? 7u : ++beat;
    });

    CliRun r = run_cli({"health"});
    EXPECT_EQ(r.status, 1) << "WARNING is worse than UNKNOWN\n" << r.out;
    std::istringstream lines(r.out);
    std::vector<std::string> out;
    for (std::string l; std::getline(lines, l);)
        out.push_back(l);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_TRUE(
        out[0].starts_with("ZT-KAV WARNING - zt-olk1: soft core1 heartbeat not advancing | "))
        << out[0];
    EXPECT_EQ(out[1], dev.root + "/zt-olk0 OK");
    EXPECT_EQ(out[2], dev.root + "/zt-olk1 WARNING - soft core1 heartbeat not advancing");
    EXPECT_EQ(out[3],
              dev.root + "/zt-olk2 UNKNOWN - open " + dev.root + "/zt-olk2: Permission denied");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.trace({"sleep"}), "sleep 250\n") << "one wait for every card";
    EXPECT_EQ(r.trace({"wr", "lock"}), "") << "read-only, no lock";
    std::string maps = r.trace({"mode"});
    EXPECT_EQ(maps, "mode ro\nmode ro\n");

    jsoncheck::JsonRun j = jsoncheck::run_json({"health"});
    EXPECT_EQ(j.run.status, 1);
    EXPECT_TRUE(j.run.out.starts_with(R"({"json_format_version":1,"command":"health",)"))
        << j.run.out;
    jsoncheck::expect_fields(j.doc, {
                                        {"/verdict", std::string("WARNING")},
                                        {"/exit_status", uint64_t(1)},
                                        {"/reason", nullptr},
                                        {"/cards/0/card", std::string("zt-olk0")},
                                        {"/cards/0/verdict", std::string("OK")},
                                        {"/cards/0/temp_warn_c", 85.0},
                                        {"/cards/1/findings/0/check", std::string("heartbeat")},
                                        {"/cards/1/findings/0/severity", std::string("WARNING")},
                                        {"/cards/1/findings/0/message",
                                         std::string("soft core1 heartbeat not advancing")},
                                        {"/cards/2/verdict", std::string("UNKNOWN")},
                                        {"/cards/2/temperature_c", nullptr},
                                        {"/cards/2/findings/0/check", std::string("node")},
                                    });
    if (jsoncheck::have_jsonschema()) {
        EXPECT_EQ(jsoncheck::schema_errors(j.run.out), "");
    }
}

TEST_F(HealthCmd, NoCardIsUnknown)
{
    CliRun r = run_cli({"health"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "ZT-KAV UNKNOWN - no card found: no " + dev.root + "/zt-olk<N> node is present\n");
    EXPECT_EQ(r.trace({"sleep"}), "");
}

TEST_F(HealthCmd, LimitsFromTheCommandLine)
{
    node("zt-olk0");
    healthy_card();  // 30.6 C
    CliRun r = run_cli({"health", "--temp-warn", "30", "--temp-crit=31.5"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("ZT-KAV WARNING - zt-olk0: temperature 30.6 C at or above "
                                  "30.0 C | 'zt-olk0_temperature_c'=30.63;30;31.5 "))
        << r.out;

    struct Bad {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Bad> bad = {
        {{"health", "--temp-warn"}, "health: --temp-warn needs a temperature in degrees C\n"},
        {{"health", "--temp-crit", "hot"},
         "health: --temp-crit takes a temperature in degrees C, not 'hot'\n"},
        {{"health", "--temp-warn=nan"},
         "health: --temp-warn takes a temperature in degrees C, not 'nan'\n"},
        {{"health", "--temp-warn="},
         "health: --temp-warn takes a temperature in degrees C, not ''\n"},
        {{"health", "--temp-warn", "90", "--temp-crit", "80"},
         "health: --temp-warn 90 is above --temp-crit 80\n"},
        {{"health", "--temp-warning", "1"},
         "health: unknown argument '--temp-warning'\n"
         "hint: health [--temp-warn C] [--temp-crit C] [--sample BYTES [--min-entropy H]] "
         "[-t SECONDS]\n"},
        {{"health", "-t", "0"},
         "health: --timeout takes a whole number of seconds from 1 to 86400, not '0'\n"},
        {{"health", "--timeout=1.5"},
         "health: --timeout takes a whole number of seconds from 1 to 86400, not '1.5'\n"},
        {{"health", "-t"}, "health: --timeout needs a number of seconds\n"},
    };
    // Refused as a monitoring plugin answers: UNKNOWN with the reason, status
    // 3; the reason (and its hint) on standard error.
    for (const Bad &b : bad) {
        CliRun e = run_cli(b.args);
        EXPECT_EQ(e.status, 3) << b.args.back();
        EXPECT_EQ(e.out, "ZT-KAV UNKNOWN - " + b.err.substr(0, b.err.find('\n') + 1))
            << b.args.back();
        EXPECT_EQ(e.err, b.err);
        EXPECT_EQ(e.trace({"map", "rd"}), "") << "refused before any node is read";
    }
    // A bar in the reason would start performance data in the plugin line.
    CliRun bar = run_cli({"health", "--temp-warn", "1|2"});
    EXPECT_EQ(bar.status, 3);
    EXPECT_EQ(bar.out,
              "ZT-KAV UNKNOWN - health: --temp-warn takes a temperature in degrees C, not '1/2'\n");
    EXPECT_EQ(bar.err, "health: --temp-warn takes a temperature in degrees C, not '1|2'\n");
}

}  // namespace

// ---- Metrics ----------------------------------------------------------------------

namespace {

CardMetrics card_up(const char *name, uint32_t ctrl)
{
    CardMetrics m;
    card_metrics_name(m, name);
    m.up = true;
    m.snap.status.ctrl = ctrl;
    m.snap.status.status = STATUS_READY;
    m.snap.status.num_sources = 1;
    m.snap.status.rates = 0xF0;
    m.snap.status.temp.valid = true;
    m.snap.status.temp.current_c = 40.0;
    m.snap.version.design = 0xDA000000;
    for (CoreReport &c : m.snap.version.cores) {
        c.present = true;
        c.id = 0xE9000101;
        c.hb1 = 100;
    }
    return m;
}

TEST(HealthMetrics, VerdictAndEveryCheckOfTheCardsUp)
{
    std::vector<CardMetrics> cards;
    cards.push_back(card_up("/dev/zt-olk0", 0x1B));
    cards.push_back(card_up("/dev/zt-olk1", 0x4000001B));
    cards.emplace_back();
    card_metrics_name(cards.back(), "/dev/zt-olk2");  // down: only zt_kav_up speaks
    // Service mode knows liveness: core 1 of zt-olk0 stood still.
    cards[0].live.known = true;
    cards[0].live.beating = {true, false};
    cards[0].live.writing = true;
    std::string out;
    render_health_metrics(out, cards.data(), cards.size());
    auto has = [&](const std::string &line) {
        return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
    };
    EXPECT_TRUE(has("zt_kav_health_verdict{card=\"zt-olk0\"} 1")) << out;
    EXPECT_TRUE(has("zt_kav_health_verdict{card=\"zt-olk1\"} 2")) << out;
    EXPECT_TRUE(has("zt_kav_health_check{card=\"zt-olk0\",check=\"heartbeat\"} 1")) << out;
    EXPECT_TRUE(has("zt_kav_health_check{card=\"zt-olk0\",check=\"zero_output\"} 0")) << out;
    EXPECT_TRUE(has("zt_kav_health_check{card=\"zt-olk1\",check=\"zero_output\"} 2")) << out;
    EXPECT_TRUE(has("zt_kav_health_check{card=\"zt-olk1\",check=\"heartbeat\"} 0"))
        << "one-shot: liveness unknown\n"
        << out;
    EXPECT_EQ(out.find("zt-olk2"), std::string::npos) << out;
    EXPECT_EQ(out.find("check=\"node\""), std::string::npos) << out;
    // Eleven checks for each card up.
    size_t n = 0;
    for (size_t at = out.find("zt_kav_health_check{"); at != std::string::npos;
         at = out.find("zt_kav_health_check{", at + 1))
        n++;
    EXPECT_EQ(n, 22u);

    std::string none;
    render_health_metrics(none, cards.data() + 2, 1);
    EXPECT_EQ(none, "") << "no family without a sample";
}

}  // namespace
