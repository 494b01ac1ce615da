// "monitor" of the built tool on a BAR file: line mode through a pipe with a
// real SIGINT, and the dashboard in a real terminal (a detached tmux pane).
// Every wait has a deadline and every child is killed on the way out, so a
// loaded machine makes the tests slower, not flaky.
#include "proc.h"
#include "terminal.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace e2e;

constexpr uint32_t MON = 0x18000;
constexpr uint32_t Q = 0x30000;
constexpr uint32_t SYS = 0x50000;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A card with two sources at rate, ready, DRBG and filter on, 34.5 C.
void make_card(BarFile &bar)
{
    bar.set(Q, 0x00, 0x18);
    bar.set(Q, 0x08, 2);
    bar.set(Q, 0x0C, 1u << 20);
    bar.set(Q, 0x10, 0x80000000);
    bar.set(Q, 0x14, 0xE5E6);
    bar.set(Q, 0x58, 0x214);
    bar.set(Q, 0x28, 10);
    bar.set(Q, 0x2C, 1000);
    bar.set(SYS, 0x30, 0xD7000000);
    bar.set(MON, 0x200, 0x9C4 << 4);
    bar.set(MON, 0x280, 0xA00 << 4);
    bar.set(MON, 0x290, 0x980 << 4);
}

// "[n] out ", the start of sample n's line. (Built by appends: a literal
// plus a temporary string trips a false -Wrestrict in g++ 12 at -O3.)
std::string line_start(size_t n)
{
    std::string s = "[";
    s += std::to_string(n);
    s += "] out ";
    return s;
}

// The tool running with standard output on a pipe; killed and reaped if a
// test leaves before it has ended.
struct Running {
    pid_t pid = -1;
    int out = -1;     // read end of its standard output
    int err = -1;     // memory file holding its standard error
    std::string buf;  // read from `out`, not yet taken as lines

    ~Running()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
        if (err >= 0)
            close(err);
    }
};

void start(Running &r, std::vector<std::string> args)
{
    args.insert(args.begin(), zt_kav_bin());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    r.err = memfd_create("err", 0);
    fflush(nullptr);
    r.pid = fork();
    ASSERT_GE(r.pid, 0);
    if (r.pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(p[1], 1);
        dup2(r.err, 2);
        // SIGINT as a shell gives a foreground job, whatever the test runner set.
        signal(SIGINT, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(p[1]);
    r.out = p[0];
}

// Reads until one whole line is there, the pipe ends, or the deadline;
// returns the line with its newline, or "" when none came.
std::string next_line(Running &r, Clock::time_point deadline)
{
    for (;;) {
        size_t nl = r.buf.find('\n');
        if (nl != std::string::npos) {
            std::string line = r.buf.substr(0, nl + 1);
            r.buf.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            return "";
        pollfd pfd{r.out, POLLIN, 0};
        if (poll(&pfd, 1, int(left.count())) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = read(r.out, chunk, sizeof chunk);
        if (n <= 0)
            return "";
        r.buf.append(chunk, size_t(n));
    }
}

// Everything still to come on the pipe, until it ends or the deadline.
std::string rest(Running &r, Clock::time_point deadline)
{
    std::string all = r.buf;
    r.buf.clear();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            return all + "(pipe still open at the deadline)";
        pollfd pfd{r.out, POLLIN, 0};
        if (poll(&pfd, 1, int(left.count())) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = read(r.out, chunk, sizeof chunk);
        if (n <= 0)
            return all;
        all.append(chunk, size_t(n));
    }
}

// Exit status once the process has ended (128 + signal if killed), or -1
// at the deadline.
int wait_exit(pid_t &pid, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        int ws = 0;
        if (waitpid(pid, &ws, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        }
        usleep(10000);
    }
    return -1;
}

bool still_running(pid_t pid)
{
    int ws = 0;
    return waitpid(pid, &ws, WNOHANG) == 0;
}

double out_rate(const std::string &line)
{
    double v = -1;
    unsigned n = 0;
    sscanf(line.c_str(), "[%u] out %lf MB/s", &n, &v);
    return v;
}

TEST(MonitorE2E, LineModeThroughAPipeUntilSigint)
{
    BarFile bar(temp_dir() + "/bar");
    make_card(bar);
    const double interval = 0.3;
    Running mon;
    auto t0 = Clock::now();
    start(mon, {"-D", bar.path(), "monitor", "0.3"});
    auto deadline = t0 + 60s;

    const std::string fixed = " | temp 34.5 C | raw 0.00 MB/s | ready yes | ratio 4 | "
                              "drbg=1 filter=1 zero=0 debug=0 | rates 230 229\n";
    std::string first = next_line(mon, deadline);
    auto first_at = Clock::now();
    EXPECT_EQ(first, "[1] out 0.00 MB/s" + fixed);
    // Not before one interval has passed, and while the monitor still runs:
    // the line was flushed on its own, not at exit.
    EXPECT_GE(std::chrono::duration<double>(first_at - t0).count(), interval - 0.01);
    EXPECT_TRUE(still_running(mon.pid));

    // 4 MB written into the ring: exactly one later sample sees it, and the
    // samples after that see a still pointer again.
    bar.set(Q, 0x0C, (1u << 20) + 1000000);
    std::vector<std::string> lines{first};
    size_t moved = 0;
    while (moved == 0 && lines.size() < 10) {
        lines.push_back(next_line(mon, deadline));
        const std::string &l = lines.back();
        ASSERT_FALSE(l.empty()) << "no line " << lines.size() << " before the deadline";
        EXPECT_EQ(l.rfind(line_start(lines.size()), 0), 0u) << l;
        // Sample k cannot end before k intervals have passed.
        EXPECT_GE(std::chrono::duration<double>(Clock::now() - t0).count(),
                  double(lines.size()) * interval - 0.01);
        if (out_rate(l) != 0.0)
            moved = lines.size();
    }
    ASSERT_NE(moved, 0u) << "the pointer move never showed";
    // 4 MB over at least one interval.
    EXPECT_GT(out_rate(lines.back()), 0.0);
    EXPECT_LE(out_rate(lines.back()), 4.0 / interval + 0.01);
    std::string after = next_line(mon, deadline);
    EXPECT_EQ(after, line_start(moved + 1) + "0.00 MB/s" + fixed);

    // Ctrl-C right after a line: that sample is complete, and nothing follows.
    ASSERT_EQ(kill(mon.pid, SIGINT), 0);
    EXPECT_EQ(rest(mon, Clock::now() + 20s), "");
    EXPECT_EQ(wait_exit(mon.pid, Clock::now() + 20s), 0);
    EXPECT_EQ(lseek(mon.err, 0, SEEK_END), 0) << "nothing on standard error";
}

TEST(MonitorE2E, LineModeCtrlCBeforeTheFirstIntervalAndALongInterval)
{
    BarFile bar(temp_dir() + "/bar");
    make_card(bar);
    Running mon;
    start(mon, {"-D", bar.path(), "monitor", "600"});
    ASSERT_TRUE(waits_with_handler(mon.pid, 30000));
    auto sent = Clock::now();
    ASSERT_EQ(kill(mon.pid, SIGINT), 0);
    // The 600 s sleep is cut at once.
    EXPECT_EQ(wait_exit(mon.pid, sent + 20s), 0);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 20.0);
    EXPECT_EQ(rest(mon, Clock::now() + 10s), "");
    EXPECT_EQ(lseek(mon.err, 0, SEEK_END), 0);
}

// -j through a pipe: each sample's object arrives on its own while the
// monitor runs; after a real SIGINT the summary object is the last line.
TEST(MonitorE2E, JsonLinesThroughAPipeUntilSigint)
{
    BarFile bar(temp_dir() + "/bar");
    make_card(bar);
    Running mon;
    start(mon, {"-D", bar.path(), "-j", "monitor", "0.05"});
    auto deadline = Clock::now() + 60s;
    std::vector<std::string> lines;
    for (int i = 0; i < 3; i++) {
        lines.push_back(next_line(mon, deadline));
        ASSERT_FALSE(lines.back().empty()) << "no line " << i + 1 << " before the deadline";
    }
    // The lines came while it runs: flushed one by one, not at exit.
    EXPECT_TRUE(still_running(mon.pid));
    ASSERT_EQ(kill(mon.pid, SIGINT), 0);
    std::istringstream tail(rest(mon, Clock::now() + 20s));
    for (std::string l; std::getline(tail, l);)
        lines.push_back(l + "\n");
    EXPECT_EQ(wait_exit(mon.pid, Clock::now() + 20s), 0);
    EXPECT_EQ(lseek(mon.err, 0, SEEK_END), 0) << "nothing on standard error";

    ASSERT_GE(lines.size(), 4u);
    std::string prev_time;
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        ASSERT_TRUE(lines[i].ends_with("}\n"));
        rapidjson::Document d;
        d.Parse(lines[i].c_str());
        ASSERT_FALSE(d.HasParseError());
        ASSERT_TRUE(d.IsObject());
        EXPECT_STREQ(d["command"].GetString(), "monitor");
        EXPECT_EQ(d["device"].GetString(), bar.path());
        std::string time = d["time"].GetString();
        EXPECT_TRUE(time.ends_with("Z")) << time;
        EXPECT_GE(time, prev_time) << "times in order";
        prev_time = time;
        bool last = i + 1 == lines.size();
        EXPECT_STREQ(d["type"].GetString(), last ? "summary" : "sample");
        if (last) {
            EXPECT_EQ(d["samples"].GetUint(), lines.size() - 1);
        } else {
            EXPECT_EQ(d["sample"].GetUint(), i + 1);
            EXPECT_TRUE(d["answering"].GetBool());
            EXPECT_EQ(d["ctrl"].GetUint(), 0x18u);
            EXPECT_EQ(d["sources"].Size(), 2u);
            EXPECT_EQ(d["sources"][0]["rate_level"].GetUint(), 230u);
        }
    }
}

// ---- The dashboard in a terminal -------------------------------------------

// Starts `zt-kav -D bar monitor secs` in a 120x50 terminal.
void open_terminal(Terminal &t, const std::string &dir, const std::string &bar, const char *secs)
{
    if (t.tmux.empty())
        GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(t.start(dir, "exec " + zt_kav_bin() + " -D " + bar + " monitor " + secs, 120, 50),
              "");
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(MonitorE2E, DashboardInATerminal)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/bar");
    make_card(bar);
    Terminal term;
    open_terminal(term, dir, bar.path(), "0.2");
    if (term.tmux.empty())
        return;

    // Wait for the third redraw: the earlier ones must have been replaced in
    // place, not scrolled.
    auto deadline = Clock::now() + 60s;
    std::string screen;
    while (Clock::now() < deadline) {
        screen = term.screen();
        if (screen.find("sample 3,") != std::string::npos)
            break;
        usleep(50000);
    }
    ASSERT_NE(screen.find("sample 3,"), std::string::npos) << screen;
    EXPECT_EQ(screen.rfind(
                  "zt-kav monitor \xe2\x80\x94 sample 3, interval 0.2 s (Ctrl-C to stop)\n\n", 0),
              0u)
        << "banner on the top line:\n"
        << screen;
    EXPECT_EQ(count(screen, "zt-kav monitor"), 1u) << screen;
    for (const char *line : {
             "\nKAV ready        : yes  (status 0x80000000)\n",
             "\nToggles          : drbg ON   filter ON   zero off  debug off  (ctrl 0x00000018)\n",
             "\nDRBG             : ratio 4 (density 1/4), 1 core, 256-bit seeds\n",
             "\nFPGA temperature : 34.5 C  (peak 41.8 C)\n",
             "\nDDR write ptr    : 0x00100000 (4 MB)\n",
             "\nOutput rate      : 0.00 MB/s  (avg 0.00 MB/s over ",
             "\n\n Q  rate    raw MB/s  filt/s   queried     drop%\n"
             " 0  230     0.00      0        1000        1.00\n"
             " 1  229     0.00      0        0           0.00\n"
             "\nRaw total        : 0.00 MB/s in -> 0.00 MB/s out\n",
         })
        EXPECT_NE(screen.find(line), std::string::npos) << line << "in:\n" << screen;
    // No host counters for a BAR file, and a bitstream without a guard.
    EXPECT_EQ(screen.find("Host"), std::string::npos);

    ASSERT_EQ(term.cmd({"send-keys", "-t", "mon", "C-c"}).status, 0);
    EXPECT_EQ(term.wait_dead(Clock::now() + 20s), 0);
    std::string all = term.history();
    unsigned samples = 0;
    size_t at = all.find("\nstopped after ");
    ASSERT_NE(at, std::string::npos) << all;
    ASSERT_EQ(sscanf(all.c_str() + at, "\nstopped after %u samples", &samples), 1);
    EXPECT_GE(samples, 3u);
    EXPECT_NE(all.find(" samples: generated 0.00 MB, avg 0.00 MB/s\n"), std::string::npos) << all;
}

TEST(MonitorE2E, DashboardCtrlCBeforeTheFirstInterval)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/bar");
    make_card(bar);
    Terminal term;
    open_terminal(term, dir, bar.path(), "600");
    if (term.tmux.empty())
        return;
    pid_t pid = atoi(term.show("#{pane_pid}").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waits_with_handler(pid, 30000));
    ASSERT_EQ(term.cmd({"send-keys", "-t", "mon", "C-c"}).status, 0);
    EXPECT_EQ(term.wait_dead(Clock::now() + 20s), 0);
    std::string all = term.history();
    EXPECT_NE(all.find("\nstopped after 0 samples: generated 0.00 MB, avg 0.00 MB/s\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("zt-kav monitor"), std::string::npos) << all;
}

}  // namespace
