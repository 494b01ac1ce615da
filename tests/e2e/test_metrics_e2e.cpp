// Metrics end to end: the built tool's output checked by promtool, the
// service mode on live and vanishing cards, and the real monitoring stack:
// Debian's node exporter serving the service's file over HTTP, and a
// Prometheus server evaluating the shipped alerting rules against it.
// Every process started here is stopped here (also when a check fails), and
// every wait has a deadline.
#include "host.h"
#include "proc.h"
#include "sim_child.h"

#include "../fd_text.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string src = ZT_SOURCE_DIR;

using e2e::Child;
using e2e::have;
using e2e::Sim;
using e2e::wait_until;

// A port on 127.0.0.1 that was free a moment ago.
int free_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// GET http://127.0.0.1:port/path with HTTP/1.0 (no chunking); the body, or
// "" when the server does not answer 200 within 5 s.
std::string http_get(int port, const std::string &path)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    std::string resp;
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(s, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
            char buf[8192];
            ssize_t n;
            while ((n = recv(s, buf, sizeof buf, 0)) > 0)
                resp.append(buf, size_t(n));
        }
    }
    close(s);
    size_t body = resp.find("\r\n\r\n");
    if (resp.rfind("HTTP/1.", 0) != 0 || resp.compare(9, 3, "200") != 0 ||
        body == std::string::npos)
        return "";
    return resp.substr(body + 4);
}

// Value of the sample `series` (name with its labels, as printed) in an
// exposition text; NaN when absent.
double sample(const std::string &text, const std::string &series)
{
    size_t at = ("\n" + text).find("\n" + series + " ");
    if (at == std::string::npos)
        return std::nan("");
    return strtod(text.c_str() + at + series.size() + 1, nullptr);
}

// promtool check metrics on text; its complaints, "" when clean.
std::string promtool_complaints(const std::string &dir, const std::string &text)
{
    std::string path = dir + "/check.prom";
    std::ofstream(path) << text;
    ProcRun r = run_bin("/bin/sh", {"-c", "promtool check metrics < " + path + " 2>&1"});
    return r.status == 0 ? "" : "status " + std::to_string(r.status) + ": " + r.out;
}

TEST(MetricsE2E, PromtoolAcceptsEveryOutput)
{
    if (!have("promtool"))
        GTEST_SKIP() << "promtool not installed";
    std::string dir = temp_dir();

    // A brought-up simulated card, a 7-series one without soft cores.
    std::string card = dir + "/card";
    for (std::vector<std::string> profile :
         {std::vector<std::string>{"--running"},
          {"--family", "7series", "--core0", "absent", "--core1", "silent", "--guard", "3,4,0x40",
           "--dna-width", "57"}}) {
        profile.insert(profile.begin(), "--static");
        profile.push_back(card);
        ASSERT_EQ(run_bin(zt_kav_sim_bin(), profile).status, 0);
        ProcRun r = run_bin(zt_kav_bin(), {"-D", card, "metrics"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("zt_kav_up{card=\"card\"} 1\n"), std::string::npos);
        EXPECT_EQ(promtool_complaints(dir, r.out), "") << profile[1];
    }

    // No card at the path.
    ProcRun missing = run_bin(zt_kav_bin(), {"-D", dir + "/nothing", "metrics"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "metrics: open " + dir + "/nothing: No such file or directory\n");
    EXPECT_NE(missing.out.find("zt_kav_up{card=\"nothing\"} 0\n"), std::string::npos);
    EXPECT_EQ(promtool_complaints(dir, missing.out), "");

    // A card that reads all ones, and one whose variant bytes are hostile,
    // under a node name that needs escaping too.
    {
        BarFile silent(dir + "/silent");
        silent.fill(0, 0x80000, 0xFFFFFFFF);
        ProcRun r = run_bin(zt_kav_bin(), {"-D", silent.path(), "metrics"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("zt_kav_up{card=\"silent\"} 0\n"), std::string::npos) << r.out;
        EXPECT_EQ(promtool_complaints(dir, r.out), "");
    }
    BarFile hostile(dir + "/we\"ird\\card");
    hostile.set(0x50000, 0x34, 0x225C0A1B);  // '"', '\\', LF, ESC
    hostile.set(0x50000, 0x38, 0x41FF7B9B);  // 'A', 0xff, '{', CSI
    hostile.set(0x30000, 0x08, 3);
    ProcRun r = run_bin(zt_kav_bin(), {"-D", hostile.path(), "metrics"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The escaper's \\ for the backslash, each of whose backslashes the
    // format escapes again.
    EXPECT_NE(r.out.find("zt_kav_up{card=\"we\\\"ird\\\\\\\\card\"} 1\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("variant=\"\\\"\\\\\\\\\\\\x0a\\\\x1bA\\\\xff{\\\\x9b\""),
              std::string::npos)
        << r.out;
    EXPECT_EQ(promtool_complaints(dir, r.out), "");
}

// A card the desired state names but whose node is absent is a down card in
// the one-shot metrics, as health judges it: zt_kav_up 0 (so the down alert
// fires), zt_kav_ready 0 and the health verdict CRITICAL, in numeric order
// among the cards present; also with no node present at all. -D narrows to
// the card it names.
TEST(MetricsE2E, CardNamedInTheDesiredStateButAbsentIsDown)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    std::string card = dir + "/card";
    ASSERT_EQ(run_bin(zt_kav_sim_bin(), {"--static", "--running", card}).status, 0);
    std::ofstream(dir + "/desired.conf") << "[all]\ndrbg = on\n[zt-olk10]\nfilter = on\n"
                                            "[zt-olk2]\ntemp_warn = 70\n";
    std::string tool = zt_kav_bin() + " --config " + dir + "/desired.conf";
    auto run = [&](const std::string &name, const std::string &args) {
        return tool + " " + args + " >" + dir + "/" + name + ".out 2>" + dir + "/" + name +
               ".err; echo $? >" + dir + "/" + name + ".status; ";
    };
    std::string script = "ln -s " + card + " /dev/zt-olk0 && " + run("all", "metrics") +
                         run("chosen", "-D 0 metrics") + "rm /dev/zt-olk0 && " +
                         run("none", "metrics");
    ProcRun r = e2e::in_private_dev(script);
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    auto file = [&](const std::string &name) {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string absent_err =
        "metrics: /dev/zt-olk2: no node: the card is named in the desired state but absent\n"
        "metrics: /dev/zt-olk10: no node: the card is named in the desired state but absent\n";
    // The absent cards' series: up, ready and the verdict, nothing else.
    auto absent_series = [](const std::string &out, const std::string &name) {
        std::string label = "card=\"" + name + "\"";
        std::string found;
        for (const std::string &line : lines_of(out))
            if (line.find(label) != std::string::npos)
                found += line + "\n";
        return found;
    };
    auto expected = [](const std::string &name) {
        std::string label = "{card=\"" + name + "\"";
        std::string e;
        for (const char *series : {"zt_kav_up", "zt_kav_ready"})
            e.append(series).append(label).append("} 0\n");
        e.append("zt_kav_health_verdict").append(label).append("} 2\n");
        for (const char *state : {"ok", "warning", "critical", "unknown"})
            e.append("zt_kav_health_state")
                .append(label)
                .append(",state=\"")
                .append(state)
                .append(std::string_view(state) == "critical" ? "\"} 1\n" : "\"} 0\n");
        return e;
    };

    std::string all = file("all.out");
    EXPECT_EQ(file("all.status"), "1\n");
    EXPECT_EQ(file("all.err"), absent_err);
    EXPECT_NE(all.find("zt_kav_up{card=\"zt-olk0\"} 1\nzt_kav_up{card=\"zt-olk2\"} 0\n"
                       "zt_kav_up{card=\"zt-olk10\"} 0\n"),
              std::string::npos)
        << all;
    // Within each family the cards in numeric order.
    size_t verdict0 = all.find("zt_kav_health_verdict{card=\"zt-olk0\"} ");
    EXPECT_LT(verdict0, all.find("zt_kav_health_verdict{card=\"zt-olk2\"} "));
    EXPECT_LT(all.find("zt_kav_health_verdict{card=\"zt-olk2\"} "),
              all.find("zt_kav_health_verdict{card=\"zt-olk10\"} "));
    EXPECT_LT(all.find("zt_kav_health_state{card=\"zt-olk10\",state=\"unknown\"}"),
              all.find("zt_kav_health_check{card=\"zt-olk0\""));
    EXPECT_EQ(absent_series(all, "zt-olk2"), expected("zt-olk2"));
    EXPECT_EQ(absent_series(all, "zt-olk10"), expected("zt-olk10"));

    std::string chosen = file("chosen.out");
    EXPECT_EQ(file("chosen.status"), "0\n");
    EXPECT_EQ(file("chosen.err"), "");
    EXPECT_EQ(chosen.find("zt-olk2"), std::string::npos) << chosen;
    EXPECT_EQ(chosen.find("zt-olk10"), std::string::npos) << chosen;
    // The present card's series are those of the run without -D.
    EXPECT_EQ(absent_series(all, "zt-olk0"), absent_series(chosen, "zt-olk0"));

    std::string none = file("none.out");
    EXPECT_EQ(file("none.status"), "1\n");
    EXPECT_EQ(file("none.err"), "metrics: no card nodes (zt-olkN) in /dev\n"
                                "hint: is the zt_olk driver loaded? -D selects a node by path\n" +
                                    absent_err);
    EXPECT_EQ(absent_series(none, "zt-olk2"), expected("zt-olk2"));
    EXPECT_EQ(absent_series(none, "zt-olk10"), expected("zt-olk10"));
    EXPECT_EQ(lines_of(none).size(), 4 * 2 + 7 * 2) << none;

    if (have("promtool")) {
        EXPECT_EQ(promtool_complaints(dir, all), "");
        EXPECT_EQ(promtool_complaints(dir, none), "");
    }
}

// Every family the tool prints is in the manual page and in docs/metrics.md
// with its type, and the two list the same names.
TEST(MetricsE2E, EveryNameIsDocumented)
{
    std::string dir = temp_dir();
    std::string card = dir + "/card";
    ASSERT_EQ(run_bin(zt_kav_sim_bin(), {"--static", "--running", card}).status, 0);
    std::string text = run_bin(zt_kav_bin(), {"-D", card, "metrics"}).out;
    // The service adds liveness.
    Child svc;
    std::string file = dir + "/m.prom";
    svc.run({zt_kav_bin(), "-D", card, "metrics", "--textfile", file, "0.1"}, dir, "svc");
    ASSERT_TRUE(wait_until([&] { return read_text(file).find("_alive") != std::string::npos; }));
    text += read_text(file);
    svc.stop(SIGTERM);

    std::string man = read_text(src + "/packaging/man/zt-kav.8");
    std::string doc = read_text(src + "/docs/metrics.md");
    std::istringstream in(text);
    std::string line;
    int families = 0;
    while (std::getline(in, line)) {
        if (line.rfind("# TYPE ", 0) != 0)
            continue;
        std::istringstream words(line.substr(7));
        std::string name, type;
        words >> name >> type;
        families++;
        EXPECT_NE(doc.find("| `" + name + "` | " + type + " |"), std::string::npos) << name;
        size_t at = man.find("\n" + name + " ");
        ASSERT_NE(at, std::string::npos) << name;
        std::istringstream man_words(man.substr(at + 1, man.find('\n', at + 1) - at - 1));
        std::string man_name, man_type;
        man_words >> man_name >> man_type;
        EXPECT_EQ(man_type, type) << name;
    }
    EXPECT_GT(families, 20);
    auto names = [](const std::string &t, const std::string &before) {
        std::set<std::string> out;
        for (size_t at = t.find(before + "zt_kav_"); at != std::string::npos;
             at = t.find(before + "zt_kav_", at + 1)) {
            size_t b = at + before.size();
            out.insert(t.substr(b, t.find_first_of(" `", b) - b));
        }
        return out;
    };
    EXPECT_EQ(names(man, "\n"), names(doc, "| `"));
}

TEST(MetricsE2E, ServiceSurvivesTheNodeBeingCutAndComesBack)
{
    std::string dir = temp_dir();
    std::string card = dir + "/card";
    std::string file = dir + "/zt-kav-card.prom";
    ASSERT_EQ(run_bin(zt_kav_sim_bin(), {"--static", "--running", card}).status, 0);

    Child svc;
    svc.run({zt_kav_bin(), "-D", card, "metrics", "--textfile", file, "0.2"}, dir, "svc");
    auto up_is = [&](int v) { return sample(read_text(file), "zt_kav_up{card=\"card\"}") == v; };
    ASSERT_TRUE(wait_until([&] { return up_is(1) || svc.exited(); })) << svc.err();

    // Cut under the mapping: a read past the end would raise SIGBUS.
    ASSERT_EQ(truncate(card.c_str(), 4096), 0);
    EXPECT_TRUE(wait_until([&] { return up_is(0) || svc.exited(); })) << read_text(file);
    EXPECT_FALSE(svc.exited()) << "status " << svc.status << ": " << svc.err();
    if (have("promtool")) {
        EXPECT_EQ(promtool_complaints(dir, read_text(file)), "");
    }

    // The card is back: so are its metrics.
    ASSERT_EQ(run_bin(zt_kav_sim_bin(), {"--static", "--running", card}).status, 0);
    EXPECT_TRUE(wait_until([&] { return up_is(1) || svc.exited(); })) << read_text(file);
    EXPECT_FALSE(svc.exited());

    EXPECT_EQ(svc.stop(SIGTERM), 0);
    EXPECT_TRUE(up_is(0)) << "the last file says nobody watches the card\n" << read_text(file);
    std::string err = svc.err();
    // Whether a sample met the SIGBUS or a write's check found the file cut
    // first, the card is released and the next open refuses the short file.
    EXPECT_NE(err.find("metrics: mmap " + card +
                       ": file is 4096 bytes, smaller than the 524288-byte register window\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("metrics: " + card + ": answering again\n"), std::string::npos) << err;
    struct stat st;
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The node exporter with only its textfile collector, on a free port.
struct NodeExporter {
    int port = free_port();
    Child proc;

    ::testing::AssertionResult start(const std::string &textdir, const std::string &logdir)
    {
        proc.run({"prometheus-node-exporter",
                  "--web.listen-address=127.0.0.1:" + std::to_string(port),
                  "--collector.disable-defaults", "--collector.textfile",
                  "--collector.textfile.directory=" + textdir},
                 logdir, "node-exporter");
        if (wait_until([&] { return !scrape().empty() || proc.exited(); }) && !proc.exited())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "node exporter did not start: " << proc.err();
    }
    std::string scrape() const { return http_get(port, "/metrics"); }
};

// One version of the service's file and the time it was written. The
// service renames each new file over the old one, so the file opened here is
// one whole write, and the modification time of the open descriptor is when
// that text was written: both belong to the same write.
struct FileVersion {
    std::string text;
    int64_t written_ns = 0;  // since the epoch
};

FileVersion read_version(const std::string &path)
{
    FileVersion v;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return v;
    struct stat st;
    if (fstat(fd, &st) == 0)
        v.written_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    v.text = read_fd_text(fd);
    return v;
}

TEST(MetricsE2E, NodeExporterServesTheLiveCard)
{
    if (!have("prometheus-node-exporter"))
        GTEST_SKIP() << "prometheus-node-exporter not installed";
    std::string dir = temp_dir();
    std::string textdir = dir + "/textfile";
    mkdir(textdir.c_str(), 0755);
    Sim sim(dir);
    ASSERT_TRUE(sim.start({"--running", "--rate", "40"}));
    const std::string file = textdir + "/zt-kav-card.prom";
    Child svc;
    svc.run({zt_kav_bin(), "-D", sim.path, "metrics", "--textfile", file, "0.5"}, dir, "svc");
    NodeExporter ne;
    ASSERT_TRUE(ne.start(textdir, dir));

    const std::string counter = "zt_kav_generated_bytes_total{card=\"card\"}";
    ASSERT_TRUE(wait_until([&] { return sample(ne.scrape(), counter) > 0; }))
        << ne.scrape() << svc.err();
    std::string text = ne.scrape();
    const double first_served = sample(text, counter);
    EXPECT_EQ(sample(text, "node_textfile_scrape_error"), 0) << text;
    // What the card reports, served as the file has it.
    FileVersion first;
    ASSERT_TRUE(wait_until([&] {
        first = read_version(file);
        return sample(first.text, counter) > 0;
    })) << first.text;
    for (const auto &[series, value] :
         {std::pair<std::string, double>{"zt_kav_up{card=\"card\"}", 1},
          {"zt_kav_ready{card=\"card\"}", 1},
          {"zt_kav_num_sources{card=\"card\"}", 6},
          {"zt_kav_softcore_alive{card=\"card\",core=\"BRU\"}", 1}}) {
        EXPECT_EQ(sample(text, series), value) << series << "\n" << text;
        EXPECT_EQ(sample(first.text, series), value) << series << "\n" << first.text;
    }
    for (const std::string *t : {&text, &first.text}) {
        double temp = sample(*t, "zt_kav_temperature_celsius{card=\"card\"}");
        EXPECT_GT(temp, 43.9) << *t;
        EXPECT_LT(temp, 46.1) << *t;
    }

    // The counter's increase against the simulator's rate, both ends taken
    // from file versions: the count and the time of one write, measured on
    // the service's clock however late this test gets to look. The window
    // ends at the first version at least one and a half passes over the
    // card's ring past the first, so it spans a wrap of the write pointer.
    //
    // What is left between the count and its time: the simulator publishes
    // the pointer every millisecond, crediting every millisecond of its
    // monotonic clock (a gap is capped only past a minute), and the service
    // writes within a render of reading the card; on a loaded machine each
    // end trails by a few scheduling delays, tens of ms, against the 5 % of
    // the window, about 375 ms. File times advance in clock ticks (a few
    // ms). So one window decides; no attempt is repeated.
    constexpr double ring_bytes = 0x3000000 * 4.0;
    FileVersion last;
    ASSERT_TRUE(wait_until(
        [&] {
            last = read_version(file);
            return sample(last.text, counter) >= sample(first.text, counter) + 1.5 * ring_bytes;
        },
        60))
        << last.text << svc.err();
    double secs = double(last.written_ns - first.written_ns) / 1e9;
    double mbs = (sample(last.text, counter) - sample(first.text, counter)) / secs / 1e6;
    RecordProperty("generated_mbs", std::to_string(mbs) + " over " + std::to_string(secs) + " s");
    EXPECT_GT(mbs, 40 * 0.95) << "over " << secs << " s";
    EXPECT_LT(mbs, 40 * 1.05) << "over " << secs << " s";

    // The exporter serves the file as it is at the scrape: the counter it
    // serves lies between the versions read just before and just after, and
    // has grown since the first scrape.
    FileVersion before = read_version(file);
    text = ne.scrape();
    FileVersion after = read_version(file);
    double served = sample(text, counter);
    EXPECT_EQ(sample(text, "node_textfile_scrape_error"), 0) << text;
    EXPECT_GE(served, sample(before.text, counter)) << text;
    EXPECT_LE(served, sample(after.text, counter)) << text;
    EXPECT_GT(served, first_served) << text;

    // The card goes away (the simulator removes its file).
    EXPECT_EQ(sim.proc.stop(SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] { return sample(ne.scrape(), "zt_kav_up{card=\"card\"}") == 0; }))
        << ne.scrape();
    text = ne.scrape();
    EXPECT_EQ(sample(text, "node_textfile_scrape_error"), 0) << text;
    EXPECT_TRUE(std::isnan(sample(text, counter))) << text;
    EXPECT_FALSE(svc.exited()) << svc.err();
}

TEST(MetricsE2E, PrometheusFiresTheTemperatureAlert)
{
    if (!have("prometheus") || !have("prometheus-node-exporter"))
        GTEST_SKIP() << "prometheus or prometheus-node-exporter not installed";
    std::string dir = temp_dir();
    std::string textdir = dir + "/textfile";
    mkdir(textdir.c_str(), 0755);
    Sim sim(dir);
    // No drift: the warning alert holds only between the warning and the
    // critical limit (85 and 95 C), so the card is held at 86 C below.
    ASSERT_TRUE(sim.start({"--running", "--temp", "46", "--temp-drift", "0"}));
    Child svc;
    svc.run({zt_kav_bin(), "-D", sim.path, "metrics", "--textfile", textdir + "/zt-kav-card.prom",
             "0.5"},
            dir, "svc");
    NodeExporter ne;
    ASSERT_TRUE(ne.start(textdir, dir));

    // Prometheus scraping the node exporter every second, with the shipped
    // rules evaluated every second.
    int port = free_port();
    const std::string rules = src + "/packaging/prometheus/zt-kav.rules.yml";
    constexpr double evaluation_interval = 1;
    std::string config = dir + "/prometheus.yml";
    std::ofstream(config) << "global:\n  scrape_interval: 1s\n  evaluation_interval: "
                          << evaluation_interval << "s\n"
                          << "rule_files:\n  - " << rules << "\n"
                          << "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                          << "      - targets: ['127.0.0.1:" << ne.port << "']\n";
    Child prom;
    prom.run({"prometheus", "--config.file=" + config, "--storage.tsdb.path=" + dir + "/data",
              "--web.listen-address=127.0.0.1:" + std::to_string(port)},
             dir, "prometheus");
    auto query = [&](const std::string &q) { return http_get(port, "/api/v1/query?query=" + q); };
    ASSERT_TRUE(wait_until(
        [&] {
            return query("zt_kav_temperature_celsius").find("\"card\":\"card\"") !=
                       std::string::npos ||
                   prom.exited();
        },
        60))
        << prom.err();
    // Evaluated with the card at 46 C: silent. The series is stored with
    // the time of its scrape, before it was seen here. An evaluation judges
    // the data as of its tick, which is less than one interval before the
    // evaluation starts; so once the group's last evaluation started an
    // interval after the series was seen, the rules have judged the series.
    // Prometheus tells the start in its own metrics, in the host's time.
    const double seen =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string group = "{rule_group=\"" + rules + ";zt-kav\"}";
    double evaluated = 0;
    std::string self;
    bool judged = wait_until(
        [&] {
            self = http_get(port, "/metrics");
            evaluated =
                sample(self, "prometheus_rule_group_last_evaluation_timestamp_seconds" + group);
            return evaluated >= seen + evaluation_interval || prom.exited();
        },
        60);
    ASSERT_TRUE(judged && !prom.exited())
        << "last evaluation " << evaluated << ", series seen " << seen << "\n"
        << prom.err();
    EXPECT_EQ(sample(self, "prometheus_rule_evaluation_failures_total" + group), 0)
        << http_get(port, "/api/v1/rules");
    std::string alerts = http_get(port, "/api/v1/alerts");
    EXPECT_NE(alerts.find("\"status\":\"success\""), std::string::npos) << alerts;
    EXPECT_EQ(alerts.find("ZtKavTemperatureHigh"), std::string::npos) << alerts;
    EXPECT_EQ(alerts.find("ZtKavZeroOutput"), std::string::npos) << alerts;

    // Four steps of 10 C: 86 C, above the warning limit and below the
    // critical one. A signal sent while one is pending would be lost, so
    // each waits for the file to show its step.
    const std::string file = textdir + "/zt-kav-card.prom";
    const std::string series = "zt_kav_temperature_celsius{card=\"card\"}";
    for (int step = 1; step <= 4; step++) {
        kill(sim.proc.pid, SIGUSR1);
        ASSERT_TRUE(wait_until([&] {
            return sample(read_text(file), series) > 46 + 10 * step - 1;
        })) << read_text(file);
    }
    bool raised = wait_until(
        [&] {
            alerts = http_get(port, "/api/v1/alerts");
            return alerts.find("\"alertname\":\"ZtKavTemperatureHigh\"") != std::string::npos;
        },
        60);
    ASSERT_TRUE(raised) << alerts;
    EXPECT_TRUE(alerts.find("\"state\":\"pending\"") != std::string::npos ||
                alerts.find("\"state\":\"firing\"") != std::string::npos)
        << alerts;
    EXPECT_NE(alerts.find("\"card\":\"card\""), std::string::npos) << alerts;

    // Zero-output mode switched on by the tool: the critical alert fires at
    // the first evaluation that sees it.
    ProcRun zero = run_bin(zt_kav_bin(), {"-D", sim.path, "zero", "1"});
    ASSERT_EQ(zero.status, 0) << zero.err;
    bool fired = wait_until(
        [&] {
            alerts = http_get(port, "/api/v1/alerts");
            size_t at = alerts.find("\"alertname\":\"ZtKavZeroOutput\"");
            return at != std::string::npos &&
                   alerts.find("\"state\":\"firing\"", alerts.rfind('{', at)) != std::string::npos;
        },
        60);
    ASSERT_TRUE(fired) << alerts;
    EXPECT_NE(alerts.find("\"severity\":\"critical\""), std::string::npos) << alerts;
    EXPECT_EQ(prom.stop(SIGTERM), 0) << prom.err();
}

}  // namespace
