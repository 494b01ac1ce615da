// Metrics: the text format's escaping, the families rendered from a fake
// card's reports, cards that are missing or silent, every card present, and
// the service loop's counting across ring wraps.
#include "../src/card/card.h"
#include "../src/args/args.h"
#include "../src/metrics/metrics.h"
#include "../src/render/prom/prom.h"
#include "../src/text/text.h"
#include "fake_card.h"
#include "fd_text.h"
#include "harness.h"
#include "sysfs_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

using fake::GUARD;
using fake::MON;
using fake::Q;
using fake::SYS;

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether out holds line as a whole line.
bool has_line(const std::string &out, const std::string &line)
{
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// Every sample's family has exactly one HELP and one TYPE line, before its
// samples, and the samples of one family are adjacent.
::testing::AssertionResult well_formed(const std::string &out)
{
    std::set<std::string> typed, done;
    std::string current;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# HELP ", 0) == 0)
            continue;
        if (line.rfind("# TYPE ", 0) == 0) {
            std::string name = line.substr(7, line.find(' ', 7) - 7);
            if (!typed.insert(name).second)
                return ::testing::AssertionFailure() << "second TYPE for " << name;
            if (!current.empty())
                done.insert(current);
            current = name;
            continue;
        }
        std::string name = line.substr(0, line.find_first_of("{ "));
        if (name != current || done.count(name) != 0)
            return ::testing::AssertionFailure() << "sample outside its family: " << line;
    }
    return ::testing::AssertionSuccess();
}

TEST(PromText, LabelValuesAndHelpAreEscaped)
{
    struct {
        std::string raw, label;
    } const cases[] = {
        {"KAV-X8", "KAV-X8"},
        // A backslash is escaped by the escaper (\\) and each of those by the
        // format: the label's value reads \\, never the same as the text \x5c.
        {"a\\b", "a\\\\\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        // Control bytes and invalid UTF-8 become \xHH text first; its
        // backslash is then escaped like any other.
        {"n\nl", "n\\\\x0al"},
        {"\x1b[2J\xff", "\\\\x1b[2J\\\\xff"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {std::string(200, 'x'), std::string(PROM_LABEL_MAX, 'x')},
    };
    for (const auto &c : cases) {
        std::string out;
        prom_label_value(out, c.raw);
        EXPECT_EQ(out, c.label) << c.raw;
    }
    std::string out;
    prom_family(out, "zt_kav_x", "gauge", "back\\slash\nnext \"quoted\"");
    EXPECT_EQ(out, "# HELP zt_kav_x back\\\\slash\\nnext \"quoted\"\n# TYPE zt_kav_x gauge\n");
    out.clear();
    prom_sample(out, "zt_kav_t", "zt-olk0", {{"k", "v"}}, 45.25);
    prom_sample(out, "zt_kav_t", "zt-olk0", {}, 3.0);
    prom_sample_u(out, "zt_kav_c", "zt-olk0", {}, 18446744073709551615ull);
    EXPECT_EQ(out, "zt_kav_t{card=\"zt-olk0\",k=\"v\"} 45.25\nzt_kav_t{card=\"zt-olk0\"} 3\n"
                   "zt_kav_c{card=\"zt-olk0\"} 18446744073709551615\n");
}

class Metrics : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    SysfsFolder sys;
};

// A running UltraScale+ card, six sources at rate, guard with counts, both
// soft cores reporting.
void running_card()
{
    fake::set(Q, CTRL, 0x0000001B);
    fake::set(Q, HW_VERSION, 0x00020005);
    fake::set(Q, NUM_SOURCES, 6);
    fake::set(Q, DDR_WRITE_PTR, 0x00400000);
    fake::set(Q, STATUS, 0x8000003F);
    fake::set(Q, RATES_LO, 0xEBECEDEE);  // Q3..Q0 = 235, 236, 237, 238
    fake::set(Q, RATES_HI, 0x0000E5E8);  // Q5, Q4 = 229, 232
    fake::set(Q, DRBG_INFO, 0x00000214);
    fake::set(Q, QUERY_COUNT(1), 1000);
    fake::set(Q, FILT_COUNT(1), 3);
    fake::set(SYS, DESIGN_VERSION, 0xDA010203);
    fake::set(SYS, VARIANT_HI, 0x4B41562D);  // "KAV-"
    fake::set(SYS, VARIANT_LO, 0x58380000);  // "X8"
    fake::set(SYS, BUILD_COMMIT, 0x5C1E7A2B);
    fake::set(SYS, BUILD_DATE, 0x20240611);
    fake::set(SYS, BUILD_TIME, 0x00093112);
    fake::set(SYS, BUILD_FLAGS, 3);
    fake::set(SYS, CORE_FLAGS, 0x203);  // both present, core 1 trapped
    fake::set(SYS, CORE0_ID, 0xE9000104);
    fake::set(SYS, CORE0_GIT, 0x03A7C91E);
    fake::set(SYS, CORE0_HEARTBEAT, 77);
    fake::set(SYS, CORE1_ID, 0x00000000);
    fake::set(MON, 0x400, 0x00009C40);  // TEMP code 0x9c4
    fake::set(MON, 0x480, 0x0000A000);
    fake::set(MON, 0x490, 0x00009800);
    fake::set(GUARD, GUARD_MAGIC, GUARD_MAGIC_VALUE);
    fake::set(GUARD, GUARD_COUNTS, 0x00010002);
}

TEST_F(Metrics, OneCardFromItsReportsReadOnlyWithoutSleeping)
{
    running_card();
    sys.put("zt-olk3", "entropy_bytes", "123456789\n");
    sys.put("zt-olk3", "entropy_backend", "kav-ddr\n");
    fake::set_sysfs_root(sys.root);

    CliRun r = run_cli({"-D", "3", "metrics"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.trace({"map", "mode", "wr", "sleep"}), "map /dev/zt-olk3\nmode ro\n");
    EXPECT_TRUE(well_formed(r.out));
    // Each report gathered once: the snapshot registers are read once.
    auto reads_of = [&](const std::string &reg) {
        return std::count(r.log.begin(), r.log.end(), "rd " + reg);
    };
    EXPECT_EQ(reads_of("Q:0x0c -> 0x00400000"), 1);
    EXPECT_EQ(reads_of("Q:0x10 -> 0x8000003f"), 1);
    EXPECT_EQ(reads_of("SYS:0x20 -> 0x0000004d"), 1);

    for (const char *line : {
             "zt_kav_up{card=\"zt-olk3\"} 1",
             "zt_kav_ready{card=\"zt-olk3\"} 1",
             "zt_kav_build_info{card=\"zt-olk3\",variant=\"KAV-X8\",commit=\"5c1e7a2b\","
             "dirty=\"1\",build_type=\"release\",date=\"2024-06-11T09:31:12Z\",dna=\"\","
             "design_version=\"0xda010203\",hw_version=\"0x00020005\"} 1",
             "zt_kav_temperature_celsius{card=\"zt-olk3\"} 30.62972091",
             "zt_kav_generated_bytes_total{card=\"zt-olk3\"} 16777216",
             "zt_kav_num_sources{card=\"zt-olk3\"} 6",
             "zt_kav_started{card=\"zt-olk3\"} 1",
             "zt_kav_feature_enabled{card=\"zt-olk3\",feature=\"filter\"} 1",
             "zt_kav_feature_enabled{card=\"zt-olk3\",feature=\"debug\"} 0",
             "zt_kav_source_rate_level{card=\"zt-olk3\",source=\"5\"} 229",
             "zt_kav_source_at_rate{card=\"zt-olk3\",source=\"5\"} 0",
             "zt_kav_source_at_rate{card=\"zt-olk3\",source=\"4\"} 1",
             "zt_kav_source_queried_blocks_total{card=\"zt-olk3\",source=\"1\"} 1000",
             "zt_kav_source_filtered_blocks_total{card=\"zt-olk3\",source=\"1\"} 3",
             "zt_kav_drbg_ratio{card=\"zt-olk3\"} 4",
             "zt_kav_drbg_seed_bytes{card=\"zt-olk3\"} 32",
             "zt_kav_host_read_bytes_total{card=\"zt-olk3\"} 123456789",
             "zt_kav_host_backend_info{card=\"zt-olk3\",backend=\"kav-ddr\"} 1",
             "zt_kav_bus_guard_bad_accesses_total{card=\"zt-olk3\",kind=\"unmapped\"} 2",
             "zt_kav_bus_guard_bad_accesses_total{card=\"zt-olk3\",kind=\"no_response\"} 1",
             "zt_kav_softcore_reporting{card=\"zt-olk3\",core=\"BRU\"} 1",
             "zt_kav_softcore_reporting{card=\"zt-olk3\",core=\"SELK\"} 0",
             "zt_kav_softcore_trapped{card=\"zt-olk3\",core=\"SELK\"} 1",
             "zt_kav_softcore_heartbeat{card=\"zt-olk3\",core=\"BRU\"} 77",
             "zt_kav_softcore_firmware_info{card=\"zt-olk3\",core=\"BRU\",version=\"1.4\","
             "commit=\"3a7c91e\",dirty=\"0\"} 1",
         })
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    // Liveness needs two samples apart in time: only the service mode has it.
    EXPECT_EQ(r.out.find("zt_kav_softcore_alive"), std::string::npos);
}

TEST_F(Metrics, HostileVariantBytesStayInsideTheLabel)
{
    running_card();
    fake::set(SYS, VARIANT_HI, 0x225C0A1B);  // '"', '\\', LF, ESC
    fake::set(SYS, VARIANT_LO, 0x41FF7B00);  // 'A', 0xff, '{'
    CliRun r = run_cli({"-D", "/dev/zt-olk0", "metrics"});
    EXPECT_NE(r.out.find("variant=\"\\\"\\\\\\\\\\\\x0a\\\\x1bA\\\\xff{\","), std::string::npos)
        << r.out;
    EXPECT_TRUE(well_formed(r.out));
}

TEST_F(Metrics, MissingOrSilentCardIsDownWithOnlyUpAndReady)
{
    const std::string down = "# HELP zt_kav_up 1 when the card's node maps and its registers "
                             "answer, 0 otherwise.\n"
                             "# TYPE zt_kav_up gauge\n"
                             "zt_kav_up{card=\"zt-olk0\"} 0\n"
                             "# HELP zt_kav_ready Aggregate READY bit (STATUS bit 31): every "
                             "unmasked source at rate; 0 when down.\n"
                             "# TYPE zt_kav_ready gauge\n"
                             "zt_kav_ready{card=\"zt-olk0\"} 0\n";
    fake::fail_map("/dev/zt-olk0", "open /dev/zt-olk0: No such file or directory");
    CliRun missing = run_cli({"-D", "0", "metrics"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, down);
    EXPECT_EQ(missing.err, "metrics: open /dev/zt-olk0: No such file or directory\n");

    fake::reset();
    for (auto w : {Q, SYS, MON, GUARD})
        fake::fill(w, 0xFFFFFFFF);
    CliRun silent = run_cli({"-D", "0", "metrics"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.out, down);
    EXPECT_EQ(silent.err,
              "metrics: /dev/zt-olk0: registers read all ones: the card is not answering\n");
}

TEST_F(Metrics, EveryCardPresentWithoutADeviceOption)
{
    std::string dev = sys.root + "/dev";
    std::filesystem::create_directories(dev);
    for (const char *name : {"zt-olk10", "zt-olk2", "zt-olk0", "zt-olkX", "zt-olk", "tty0"})
        std::ofstream(dev + "/" + name) << "";
    fake::set_dev_dir(dev);
    running_card();

    CliRun r = run_cli({"metrics"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace({"map"}),
              "map " + dev + "/zt-olk0\nmap " + dev + "/zt-olk2\nmap " + dev + "/zt-olk10\n");
    EXPECT_TRUE(well_formed(r.out));
    EXPECT_NE(r.out.find("zt_kav_up{card=\"zt-olk0\"} 1\nzt_kav_up{card=\"zt-olk2\"} 1\n"
                         "zt_kav_up{card=\"zt-olk10\"} 1\n"),
              std::string::npos)
        << r.out;

    std::filesystem::remove_all(dev);
    std::filesystem::create_directories(dev);
    CliRun none = run_cli({"metrics"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "metrics: no card nodes (zt-olkN) in " + dev +
                            "\nhint: is the zt_olk driver loaded? -D selects a node by path\n");
}

TEST_F(Metrics, BadArguments)
{
    struct {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {{"metrics", "--textfile"}, "metrics: --textfile needs a file name\n"},
        {{"metrics", "--text"},
         "metrics: unknown argument '--text' (metrics [--textfile FILE [secs]])\n"},
        {{"metrics", "--textfile", "f", "5", "6"}, "metrics: unexpected argument '6'\n"},
        {{"metrics", "--t\x1b[2J"},
         "metrics: unknown argument '--t\\x1b[2J' (metrics [--textfile FILE [secs]])\n"},
        {{"-j", "metrics"}, "metrics: prints the Prometheus text format; -j does not apply\n"},
    };
    for (const auto &c : cases) {
        CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.trace({"map"}), "") << "nothing is opened for a bad command line";
    }
}

// The service's interval is a new argument with no older rule to keep: only
// a positive decimal number of seconds is taken, never a silent default.
TEST_F(Metrics, IntervalsThatAreNotPositiveDecimalNumbers)
{
    for (const char *secs : {"abc", "-5", "0x10", "nan", "", "5s", "0", "0.0", ".", "inf", "1e3",
                             "+5", " 5", "5 ", "1.2.3", "\x1b[2J"}) {
        CliRun r = run_cli({"metrics", "--textfile", "f", secs});
        EXPECT_EQ(r.status, 1) << secs;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "metrics: interval '" + printable(secs) +
                             "' is not a positive decimal number of seconds\n")
            << secs;
        EXPECT_EQ(r.trace({"map"}), "") << "nothing is opened for a bad interval";
    }
    double v = 0;
    const std::pair<const char *, double> taken[] = {
        {"15", 15.0}, {"0.5", 0.5}, {".25", 0.25}, {"2.", 2.0}};
    for (auto [text, secs] : taken) {
        EXPECT_TRUE(arg_interval(text, v)) << text;
        EXPECT_EQ(v, secs) << text;
    }
}

// The service loop in a child, on the fake card's virtual clock, stopped by
// SIGINT inside a chosen sleep. Its last file says the card is no longer
// watched, so the file as it was before is kept from a register read (the
// write pointer's) and printed after the loop.
struct Serve {
    std::string file;
    double secs;
    std::string seen;  // in the child: the file at the latest read
    // In the child: bytes truly written at each read, when a test keeps them.
    std::vector<uint64_t> written;
    std::string node = "/dev/zt-olk0";
};

int serve_child(void *p)
{
    auto *s = static_cast<Serve *>(p);
    int status = metrics_serve(s->node, s->file.c_str(), s->secs, Config{});
    fputs(s->seen.c_str(), stdout);
    for (uint64_t w : s->written)
        printf("written %llu\n", static_cast<unsigned long long>(w));
    return status;
}

TEST_F(Metrics, ServiceCountsEveryPassOverTheRing)
{
    running_card();
    // 400 MB/s, the fastest rate the loop is made for: 100 words per virtual
    // microsecond, a ring pass in 503 ms.
    const uint64_t t0 = fake::now_ns();
    Serve s{sys.root + "/zt-kav.prom", 1.0, "", {}};
    fake::fn(Q, DDR_WRITE_PTR, [&] {
        s.seen = slurp(s.file);
        return uint32_t((fake::now_ns() - t0) / 1000 * 100 % DDR_RING_WORDS);
    });
    fake::fn(SYS, CORE0_HEARTBEAT, [] { return uint32_t(fake::now_ns() / 10000000); });
    fake::sigint_at_sleep(60);  // about 7 s of samples and writes

    CliRun r = run_captured(serve_child, &s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.trace({"wr"}), "");
    for (const std::string &l : r.log) {
        if (l.rfind("sleep ", 0) == 0) {
            EXPECT_LE(std::stoul(l.substr(6)), 125u) << l;
        }
    }
    EXPECT_TRUE(well_formed(r.out));

    std::string key = "zt_kav_generated_bytes_total{card=\"zt-olk0\"} ";
    size_t at = r.out.find(key);
    ASSERT_NE(at, std::string::npos) << r.out;
    uint64_t bytes = std::stoull(r.out.substr(at + key.size()));
    // Reads fall on whole virtual milliseconds: 400,000 bytes each. Five
    // seconds and more hold some ten passes over the ring.
    EXPECT_EQ(bytes % 400000, 0u) << bytes;
    EXPECT_GE(bytes, 5000u * 400000) << bytes;
    EXPECT_TRUE(has_line(r.out, "zt_kav_softcore_alive{card=\"zt-olk0\",core=\"BRU\"} 1")) << r.out;

    // The file after the loop: the card is no longer watched.
    std::string last = slurp(s.file);
    EXPECT_TRUE(has_line(last, "zt_kav_up{card=\"zt-olk0\"} 0")) << last;
    EXPECT_FALSE(std::filesystem::exists(sys.root + "/.zt-kav.prom.tmp"));
}

// A module reset under the service: the pointer falls back to the start of
// the ring, which no pass at the fastest rate explains in one sample period;
// only what was written after it is counted.
TEST_F(Metrics, ServiceTellsAResetFromAPassOverTheRing)
{
    running_card();
    // 100 MB/s, 25 words a virtual microsecond; at 3 s the module is reset
    // and writing starts again from 0.
    const uint64_t t0 = fake::now_ns();
    Serve s{sys.root + "/zt-kav.prom", 1.0, "", {}};
    fake::fn(Q, DDR_WRITE_PTR, [&] {
        s.seen = slurp(s.file);
        uint64_t us = (fake::now_ns() - t0) / 1000;
        uint64_t since = us < 3000000 ? us : us - 3000000;
        s.written.push_back(us * 100);
        return uint32_t(since * 25 % DDR_RING_WORDS);
    });
    fake::sigint_at_sleep(60);
    CliRun r = run_captured(serve_child, &s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("metrics: /dev/zt-olk0: module reset (write pointer 0x", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    std::string key = "zt_kav_generated_bytes_total{card=\"zt-olk0\"} ";
    size_t at = r.out.find(key);
    ASSERT_NE(at, std::string::npos) << r.out;
    uint64_t bytes = std::stoull(r.out.substr(at + key.size()));
    // The counter is what was written up to one of the reads, less what
    // fell between the last read before the reset and the reset itself (one
    // sample period, 12.5 MB, at most). Counted as a pass over the ring, the
    // reset would add some 100 MB.
    bool matches = false;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("written ", 0) != 0)
            continue;
        uint64_t w = std::stoull(l.substr(8));
        matches = matches || (bytes <= w && bytes + 12500000 >= w);
    }
    EXPECT_TRUE(matches) << bytes << "\n" << r.out;
}

// The service's own messages name the node through the one escaper.
TEST_F(Metrics, ServiceMessagesEscapeTheNodePath)
{
    fake::fill(Q, 0xFFFFFFFF);
    fake::sigint_at_sleep(10);
    Serve s{sys.root + "/zt-kav.prom", 1.0, "", {}};
    s.node = "/dev/zt\x1b[2J\\olk0";
    CliRun r = run_captured(serve_child, &s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "metrics: /dev/zt\\x1b[2J\\\\olk0: registers read all ones: the card is "
                     "not answering\n");
}

TEST_F(Metrics, ServiceKeepsTryingAMissingNode)
{
    fake::fail_map("/dev/zt-olk0", "open /dev/zt-olk0: No such file or directory");
    fake::sigint_at_sleep(40);  // about 5 s: a write every second
    Serve s{sys.root + "/zt-kav.prom", 1.0, "", {}};
    CliRun r = run_captured(serve_child, &s);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(std::count(r.log.begin(), r.log.end(), "map failed /dev/zt-olk0"), 4);
    // Said once, not at every write.
    EXPECT_EQ(r.err, "metrics: open /dev/zt-olk0: No such file or directory\n");
    std::string last = slurp(s.file);
    EXPECT_TRUE(has_line(last, "zt_kav_up{card=\"zt-olk0\"} 0")) << last;
    EXPECT_TRUE(has_line(last, "zt_kav_ready{card=\"zt-olk0\"} 0")) << last;
}

}  // namespace
