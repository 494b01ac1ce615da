// The tool under faults and concurrency, with real processes: writers that
// race on one card, a card that stops answering, a mapping that vanishes,
// the order of standard output and error in one stream, and untrusted bytes
// echoed back.
#include "proc.h"
#include "sim_child.h"
#include "terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace e2e;

constexpr uint32_t Q = 0x30000;

// Starts the tool in the background on node with args; returns its pid.
pid_t spawn_tool(const std::string &node, std::vector<std::string> args)
{
    args.insert(args.begin(), {zt_kav_bin(), "-D", node});
    std::vector<char *> argv = argv_of(args);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int wait_status(pid_t pid)
{
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// Rounds in which two processes set different CTRL bits at the same moment;
// returns how many rounds lost one of the two changes.
int lost_updates(const std::string &node, const std::function<void(uint32_t)> &set_ctrl,
                 const std::function<uint32_t()> &get_ctrl, int rounds)
{
    int lost = 0;
    for (int i = 0; i < rounds; i++) {
        set_ctrl(0);
        pid_t a = spawn_tool(node, {"drbg", "on"});
        pid_t b = spawn_tool(node, {"zero", "on"});
        int sa = wait_status(a), sb = wait_status(b);
        EXPECT_EQ(sa, 0);
        EXPECT_EQ(sb, 0);
        if (get_ctrl() != (0x40000000u | 0x8u))
            lost++;
    }
    return lost;
}

TEST(Reliability, RacingWritersLoseNoUpdateOnABarFile)
{
    BarFile bar(temp_dir() + "/bar");
    int lost = lost_updates(
        bar.path(), [&](uint32_t v) { bar.set(Q, 0, v); }, [&] { return bar.get(Q, 0); }, 200);
    EXPECT_EQ(lost, 0) << "of 200 rounds";
}

// The exclusion itself: while another holder has the node locked, a writer
// waits and writes nothing; a report runs at once; a Ctrl-C ends the wait.
TEST(Reliability, WritersWaitForTheLockAndReadersDoNot)
{
    if (!std::filesystem::exists("/proc/self/syscall"))
        GTEST_SKIP() << "needs /proc/PID/syscall";
    std::string dir = temp_dir();
    BarFile bar(dir + "/bar");
    int holder = open(bar.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    Child writer;
    writer.spawn(zt_kav_bin(), {"-D", bar.path(), "drbg", "on"}, dir, "writer");
    Child stopped;
    stopped.spawn(zt_kav_bin(), {"-D", bar.path(), "ctrl", "0xff"}, dir, "stopped");
    ProcRun report = run_bin(zt_kav_bin(), {"-D", bar.path(), "status"});
    EXPECT_EQ(report.status, 0) << "a report does not wait for the lock";
    // Both writers are seen asleep in the lock (a blocking flock) before
    // anything is said of them: they got as far as the lock and no further.
    auto in_lock = [](Child &c) {
        if (c.exited())
            return true;
        SleepingCall call = sleeping_call(c.pid);
        return call.nr == SYS_flock && call.arg[1] == LOCK_EX;
    };
    auto where = [](const Child &c) {
        return c.pid < 0 ? "ended, status " + std::to_string(c.status)
                         : read_text("/proc/" + std::to_string(c.pid) + "/syscall");
    };
    ASSERT_TRUE(wait_until([&] { return in_lock(writer) && in_lock(stopped); }))
        << "writer: " << where(writer) << "; stopped: " << where(stopped);
    EXPECT_FALSE(writer.exited()) << writer.err();
    EXPECT_FALSE(stopped.exited()) << stopped.err();
    EXPECT_EQ(bar.get(Q, 0), 0u) << "nothing written while the lock is held";

    EXPECT_EQ(stopped.stop(SIGINT), 128 + SIGINT) << "Ctrl-C ends the wait";
    EXPECT_EQ(bar.get(Q, 0), 0u);

    close(holder);
    ASSERT_TRUE(wait_until([&] { return writer.exited(); }));
    EXPECT_EQ(writer.status, 0);
    EXPECT_EQ(writer.out(), "DRBG ON (ctrl=0x00000008)\n");
    EXPECT_EQ(bar.get(Q, 0), 8u);
}

// Refused arguments are answered before the node is opened: with another
// holder of the writers' lock they end at once with their argument error,
// and ratio without an argument only reads, so it runs past the lock too.
TEST(Reliability, RefusedArgumentsAndReadingRatioDoNotWaitForTheLock)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/bar");
    bar.set(Q, 0x58, 0x00000214);  // DRBG_INFO: ratio 4, 1 core, 256 seed bits
    int holder = open(bar.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"drbg", "bogus"}, "drbg: "},
        {{"ctrl", "3f"}, "ctrl: "},
        {{"init", "xyz"}, "init: "},
        {{"spi", "1"}, "Usage: spi "},
        {{"mask", "0x3", "f"}, "mask: takes one argument (mask)\n"},
        {{"ratio", "4", "5"}, "ratio: takes at most one argument (ratio)\n"},
    };
    int n = 0;
    for (const auto &[args, err] : refused) {
        std::vector<std::string> argv{"-D", bar.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        Child c;
        c.spawn(zt_kav_bin(), argv, dir, "refused" + std::to_string(n++));
        bool ended = wait_until([&] { return c.exited(); });
        if (!ended)
            c.stop(SIGKILL);
        ASSERT_TRUE(ended) << args[0] << " waited for the lock";
        EXPECT_EQ(c.status, 1) << args[0];
        EXPECT_EQ(c.err().rfind(err, 0), 0u) << c.err();
        EXPECT_EQ(c.out(), "") << args[0];
    }
    for (uint32_t off : {0x00u, 0x04u, 0x0Cu, 0x10u, 0x3Cu})
        EXPECT_EQ(bar.get(Q, off), 0u) << "offset " << off << " written";

    Child ratio;
    ratio.spawn(zt_kav_bin(), {"-D", bar.path(), "ratio"}, dir, "ratio");
    bool ended = wait_until([&] { return ratio.exited(); });
    if (!ended)
        ratio.stop(SIGKILL);
    ASSERT_TRUE(ended) << "ratio without an argument waited for the lock";
    EXPECT_EQ(ratio.status, 0) << ratio.err();
    EXPECT_EQ(ratio.out(), "DRBG ratio       : 4 (entropy density 1/4)\n"
                           "Shared DRBG cores: 1\n"
                           "Seed width       : 256 bits\n");
    close(holder);
}

// The simulated card brought up: a toggle sent while init runs waits for
// the bring-up and lands after it, and a report meanwhile does not wait.
TEST(Reliability, ToggleDuringInitLandsAfterItAndReadersDoNotWait)
{
    Sim sim;
    ASSERT_TRUE(sim.start({"--rate", "1"}));
    Child init;
    init.spawn(zt_kav_bin(), {"-D", sim.path, "init"}, sim.dir, "init");
    // The first line is flushed as soon as it is printed, after the lock
    // was taken.
    ASSERT_TRUE(wait_until([&] { return init.out().find('\n') != std::string::npos; }));
    // Whether the bring-up holds the writers' lock, seen from here.
    auto init_holds_lock = [&] {
        int fd = open(sim.path.c_str(), O_RDONLY | O_CLOEXEC);
        bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        return held;
    };
    ASSERT_TRUE(init_holds_lock());

    // A report runs past the lock: it ended while the bring-up still held it.
    ProcRun ready = sim.tool({"ready"});
    EXPECT_TRUE(init_holds_lock()) << "the report ended only after the bring-up";
    EXPECT_EQ(ready.err, "");

    // A toggle waits for it: its write comes after the bring-up's last one
    // (the RNG-mode SPI command, sent after every CTRL step).
    ProcRun filter = sim.tool({"filter", "0"});
    EXPECT_TRUE(wait_until([&] { return init.exited(); }));
    EXPECT_EQ(init.status, 0) << init.err();
    EXPECT_NE(init.out().find("KAV warm-up complete"), std::string::npos) << init.out();
    EXPECT_EQ(filter.status, 0);
    EXPECT_EQ(filter.out, "Filter (PBF) OFF (ctrl=0x0000000b)\n");
    ASSERT_TRUE(sim.logged(" CTRL <- 0x0000000b"));
    std::string log = sim.log();
    size_t rng_mode = log.find("RNG mode on");
    ASSERT_NE(rng_mode, std::string::npos) << log;
    EXPECT_GT(log.find(" CTRL <- 0x0000000b"), rng_mode)
        << "the toggle landed during the bring-up\n"
        << log;

    // Racing toggles on the live card.
    int lost = 0;
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(sim.tool({"ctrl", "0x3"}).status, 0);
        pid_t a = spawn_tool(sim.path, {"drbg", "1"});
        pid_t b = spawn_tool(sim.path, {"debug", "1"});
        EXPECT_EQ(wait_status(a), 0);
        EXPECT_EQ(wait_status(b), 0);
        ProcRun st = sim.tool({"status"});
        if (st.out.find("Control register : 0x8000000b\n") == std::string::npos)
            lost++;
    }
    EXPECT_EQ(lost, 0) << "of 50 rounds";
}

// A card that reads all ones for a while during the monitor, then answers
// again: the lines say so and the rates resume.
TEST(Reliability, MonitorThroughACardThatStopsAnswering)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/bar");
    bar.set(Q, 0x08, 1);
    bar.set(Q, 0x10, 0x80000000);
    Child mon;
    mon.spawn(zt_kav_bin(), {"-D", bar.path(), "monitor", "0.1"}, dir, "mon");
    auto lines = [&] {
        std::string out = mon.out();
        return std::count(out.begin(), out.end(), '\n');
    };
    auto has = [&](const char *t) { return mon.out().find(t) != std::string::npos; };
    ASSERT_TRUE(wait_until([&] { return lines() >= 2; }));
    bar.fill(Q, 0x80, 0xFFFFFFFF);
    ASSERT_TRUE(wait_until([&] { return has("card not answering"); }));
    bar.fill(Q, 0x80, 0);
    bar.set(Q, 0x08, 1);
    bar.set(Q, 0x10, 0x80000000);
    bar.set(Q, 0x0C, 250000);  // 1 MB since the last answering sample
    std::string out;
    ASSERT_TRUE(wait_until([&] {
        out = mon.out();
        size_t silent = out.rfind("card not answering");
        return silent != std::string::npos && out.find(" out ", silent) != std::string::npos;
    }));
    EXPECT_EQ(mon.stop(SIGINT), 0);
    out = mon.out();
    EXPECT_NE(out.find("] card not answering (status 0xffffffff, write ptr 0xffffffff)\n"),
              std::string::npos)
        << out;
    // No sample shows the absurd rate an all-ones pointer would give.
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        double rate = 0;
        unsigned n = 0;
        if (sscanf(line.c_str(), "[%u] out %lf MB/s", &n, &rate) == 2) {
            EXPECT_LT(rate, 1000.0) << line;
        }
    }
    EXPECT_EQ(mon.err(), "");
}

// The node's mapping vanishes under a running command: what was printed
// stays, one line says the card stopped answering, status 1, no signal.
TEST(Reliability, MappingThatVanishesEndsWithAMessage)
{
    std::string dir = temp_dir();
    struct {
        std::vector<std::string> args;
        std::string first_line;
    } const cases[] = {
        {{"monitor", "0.1"}, "[1] out "},
        {{"init"}, "KAV warm-up: mask=0xffffffff standby=10000\n"},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/bar-" + c.args[0];
        {
            BarFile bar(path);
            bar.set(Q, 0x08, 1);
        }
        Child run;
        std::vector<std::string> args{"-D", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run.spawn(zt_kav_bin(), args, dir, c.args[0]);
        ASSERT_TRUE(wait_until([&] { return run.out().find('\n') != std::string::npos; }));
        ASSERT_EQ(truncate(path.c_str(), 0), 0);
        ASSERT_TRUE(wait_until([&] { return run.exited(); }, 30));
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.out().rfind(c.first_line, 0), 0u) << run.out();
        EXPECT_EQ(run.err(), zt_kav_bin() + ": " + path +
                                 " stopped answering (its register mapping is gone)\n");
    }
}

// One stream for both outputs (2>&1 into a pipe, as a journal gets them):
// lines appear in the order they were printed.
TEST(Reliability, StandardOutputComesBeforeLaterErrors)
{
    BarFile bar(temp_dir() + "/bar");
    bar.fill(0x18000, 0x1000, 0xFFFFFFFF);
    bar.set(0x50000, 0x30, 0xFFFFFFFF);
    // Built by appends: g++ 12 at -O3 warns falsely about "x" + string.
    std::string cmd = "'";
    cmd += zt_kav_bin();
    cmd += "' -D '";
    cmd += bar.path();
    cmd += "' temp -v 2>&1 | cat";
    ProcRun r = run_bin("/bin/sh", {"-c", cmd});
    size_t dump = r.out.find("DESIGN_VERSION");
    size_t error = r.out.find("FPGA temperature unavailable");
    size_t hint = r.out.find("hint: the whole slave");
    ASSERT_NE(dump, std::string::npos) << r.out;
    ASSERT_NE(error, std::string::npos) << r.out;
    EXPECT_LT(dump, error);
    EXPECT_LT(error, hint);
}

// Untrusted bytes typed by the user come back escaped, never raw.
TEST(Reliability, HostilePathsAndArgumentsAreEchoedEscaped)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/bar");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-D",
          dir + "/\x1b]0;owned\x07\x9b"
                "2J",
          "status"},
         "open " + dir + "/\\x1b]0;owned\\x07\\x9b2J: No such file or directory\n"},
        {{"-D", bar.path(), "mask", "\x1b[2J\r\nQRNG mask set to 0x0000"},
         "mask: mask '\\x1b[2J\\x0d\\x0aQRNG mask set to 0x0000' is not a number (decimal, 0x "
         "hexadecimal or 0 octal)\n"},
        {{"-D", bar.path(), "temp", "\xff\xfe"}, "temp: unknown option '\\xff\\xfe'\n"},
    };
    for (const auto &c : cases) {
        ProcRun r = run_bin(zt_kav_bin(), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace

namespace {

// On a real terminal: a variant name made of control sequences and bytes
// that are not UTF-8, and a node path with an escape in it, come out as
// visible \xHH text; the screen is not cleared and nothing forges a line.
TEST(Reliability, HostileBytesOnARealTerminal)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/bar");
    bar.set(0x50000, 0x34, 0x1B5B324A);  // ESC [ 2 J: clear the screen
    bar.set(0x50000, 0x38, 0x9B324AFF);  // CSI 2 J as one 8-bit byte, then 0xff
    Terminal t;
    if (t.tmux.empty())
        GTEST_SKIP() << "tmux is not installed";
    std::string script = dir + "/run.sh";
    std::ofstream(script) << "echo MARKER-BEFORE\n"
                          << "'" << zt_kav_bin() << "' -D '" << bar.path() << "' version\n"
                          << "'" << zt_kav_bin() << "' -D \"$(printf '" << dir
                          << "/\\033]0;owned\\007\\033[2J')\" status\n"
                          << "echo MARKER-AFTER\n";
    ASSERT_EQ(t.start(dir, "sh " + script, 160, 50), "");
    ASSERT_EQ(t.wait_dead(std::chrono::steady_clock::now() + std::chrono::seconds(30)), 0);
    // The first line may have scrolled off when the pane took its size.
    std::string screen = t.history();
    EXPECT_NE(screen.find("MARKER-BEFORE\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\nBoard / variant  : \\x1b[2J\\x9b2J\\xff\n"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\nopen " + dir + "/\\x1b]0;owned\\x07\\x1b[2J: No such file"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("MARKER-AFTER"), std::string::npos) << screen;
    EXPECT_EQ(t.show("#{pane_title}").find("owned"), std::string::npos) << "title was set";
}

}  // namespace
