// Health end to end: every check shown on the simulated card, with its exit
// status in text and JSON; several cards at once in a private /dev; and the
// warning the unsafe toggles print.
#include "host.h"
#include "proc.h"
#include "schema_check.h"
#include "sim_child.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::Sim;
using e2e::wait_until;

// The per-card line of a one-card health run: "<node> <STATE>[ - ...]".
std::string card_line(const ProcRun &r)
{
    std::vector<std::string> l = lines_of(r.out);
    return l.size() == 2 ? l[1] : "(not two lines) " + r.out;
}

std::string proc_path(pid_t pid, const char *file)
{
    return "/proc/" + std::to_string(pid) + "/" + file;
}

// The state letter of process pid (R, S, T, Z, ...), or 0 when it is gone.
char state_of(pid_t pid)
{
    std::string stat = read_text(proc_path(pid, "stat"));
    size_t paren = stat.rfind(") ");
    return paren != std::string::npos && stat.size() > paren + 2 ? stat[paren + 2] : '\0';
}

// The DDR write pointer in a card file (QRNG window, register 0x0C).
uint32_t write_pointer(const std::string &card)
{
    uint32_t v = 0;
    int fd = open(card.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (pread(fd, &v, sizeof v, 0x30000 + 0x0C) != ssize_t(sizeof v))
        v = 0;
    close(fd);
    return v;
}

// Whether process pid is the tool asleep in (or stopped in) health's one
// wait: a relative nanosleep of 250 ms with no remainder asked for, which
// the C library makes clock_nanosleep(clock, 0, &ts, NULL) or, where that
// call exists, nanosleep(&ts, NULL). /proc/PID/syscall gives the call and
// its arguments; the requested time is read from the process's memory.
bool in_heartbeat_wait(pid_t pid)
{
    if (read_text(proc_path(pid, "comm")) != "zt-kav\n")
        return false;
    SleepingCall call = sleeping_call(pid);
    unsigned long long req = 0, rem = 0;
    if (call.nr == SYS_clock_nanosleep && call.arg[1] == 0) {
        req = call.arg[2];
        rem = call.arg[3];
    }
#ifdef SYS_nanosleep
    else if (call.nr == SYS_nanosleep) {
        req = call.arg[0];
        rem = call.arg[1];
    }
#endif
    else
        return false;  // another call, running, or gone
    if (req == 0 || rem != 0)
        return false;
    int fd = open(proc_path(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    timespec ts{};
    bool got = pread(fd, &ts, sizeof ts, off_t(req)) == ssize_t(sizeof ts);
    close(fd);
    return got && ts.tv_sec == 0 && ts.tv_nsec == 250000000L;
}

struct Case {
    const char *name;
    std::vector<std::string> sim;  // simulator options
    int status;
    const char *line;   // the card line after the node path
    const char *check;  // the first finding's check in the JSON document ("" for none)
};

TEST(HealthE2e, EveryCheckOnTheSimulatedCard)
{
    const std::vector<Case> cases = {
        {"healthy", {"--running"}, 0, " OK", ""},
        {"stopped",
         {},
         2,
         " CRITICAL - KAV block not enabled; DRBG off; repeated-phrase filter off",
         "block"},
        {"not started", {"--ctrl", "0x19"}, 2, " CRITICAL - KAV block not started", "block"},
        {"held in reset", {"--ctrl", "0x1f"}, 2, " CRITICAL - KAV block held in reset", "block"},
        {"zero output",
         {"--ctrl", "0x4000001b"},
         2,
         " CRITICAL - zero-output mode on: host programs read all-zero bytes",
         "zero_output"},
        {"debug", {"--ctrl", "0x8000001b"}, 1, " WARNING - debug mode on", "debug"},
        {"DRBG off", {"--ctrl", "0x13"}, 1, " WARNING - DRBG off", "drbg"},
        {"filter off", {"--ctrl", "0xb"}, 1, " WARNING - repeated-phrase filter off", "filter"},
        {"one source below rate",
         {"--running", "--weak-sources", "0x4"},
         1,
         " WARNING - source below rate: Q2=120",
         "sources"},
        {"every source below rate",
         {"--running", "--sources", "2", "--weak-sources", "0x3"},
         2,
         " CRITICAL - every enabled source below rate: Q0=120 Q1=120",
         "sources"},
        {"a dead source looks masked, but READY is clear",
         {"--running", "--dead-sources", "0x20"},
         2,
         " CRITICAL - KAV block not ready",
         "block"},
        {"warm",
         {"--running", "--temp", "88", "--temp-drift", "0"},
         1,
         " WARNING - temperature 88.0 C at or above 85.0 C",
         "temperature"},
        {"hot",
         {"--running", "--temp", "96", "--temp-drift", "0"},
         2,
         " CRITICAL - temperature 96.0 C at or above 95.0 C",
         "temperature"},
        {"generating nothing",
         {"--running", "--rate", "0"},
         2,
         " CRITICAL - DDR write pointer not moving: the card generates nothing",
         "block"},
        {"core trapped",
         {"--running", "--core0", "trapped"},
         2,
         " CRITICAL - soft core0 trapped",
         "core_trapped"},
        {"heartbeat stalled",
         {"--running", "--core1", "stalled"},
         1,
         " WARNING - soft core1 heartbeat not advancing",
         "heartbeat"},
        {"bus guard",
         {"--running", "--guard", "2,1,0x7000"},
         1,
         " WARNING - bus guard counted 3 bad accesses",
         "bus_guard"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim;
        ASSERT_TRUE(sim.start(c.sim));
        ProcRun text = sim.tool({"health"});
        EXPECT_EQ(text.status, c.status) << text.out << text.err;
        EXPECT_EQ(card_line(text), sim.path + c.line);
        EXPECT_EQ(text.err, "");
        EXPECT_TRUE(
            text.out.starts_with(std::string("ZT-KAV ") + (c.status == 0   ? "OK - card healthy | "
                                                           : c.status == 1 ? "WARNING - card: "
                                                                           : "CRITICAL - card: ")))
            << text.out;
        ProcRun json = sim.tool({"-j", "health"});
        EXPECT_EQ(json.status, c.status);
        std::string first = std::string(c.check).empty()
                                ? R"("findings":[]})"
                                : std::string(R"("findings":[{"check":")") + c.check + "\"";
        EXPECT_NE(json.out.find(first), std::string::npos) << json.out;
        EXPECT_TRUE(json.out.starts_with(R"({"json_format_version":1,"command":"health",)"))
            << json.out;
        EXPECT_EQ(sim.proc.stop(SIGTERM), 0);
        EXPECT_EQ(sim.log(), "") << "health writes nothing";
    }
}

// A card off the bus, a system monitor that gives no temperature, a node
// that is not there (the simulator stopped and removed its file).
TEST(HealthE2e, CardsThatCannotBeReadWhole)
{
    Sim gone;
    ASSERT_TRUE(gone.start({"--off-bus"}));
    ProcRun r = gone.tool({"health"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "ZT-KAV CRITICAL - card: card not answering: registers read all ones\n" +
                         gone.path + " CRITICAL - card not answering: registers read all ones\n");

    Sim cold;
    ASSERT_TRUE(cold.start({"--running", "--sysmon-silent"}));
    r = cold.tool({"health"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(card_line(r), cold.path + " WARNING - no temperature from the system monitor");
    EXPECT_EQ(r.out.find("temperature_c"), std::string::npos) << "no perfdata without a value";

    ASSERT_EQ(cold.proc.stop(SIGTERM), 0);
    r = cold.tool({"health"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "ZT-KAV UNKNOWN - card: open " + cold.path + ": No such file or directory\n" +
                         cold.path + " UNKNOWN - open " + cold.path +
                         ": No such file or directory\n");
    EXPECT_EQ(r.err, "");
}

// The temperature at the edges: a reading just under the warning limit shown
// as under it in the perfdata, a reading beyond the sensor's plausible range
// no milder than one just inside it, and limits that contradict once the
// command line and the desired state are taken together.
TEST(HealthE2e, TemperatureAtTheEdges)
{
    Sim just_under;
    ASSERT_TRUE(just_under.start(
        {"--running", "--family", "ultrascale", "--temp", "84.97", "--temp-drift", "0"}));
    ProcRun r = just_under.tool({"health"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("'card_temperature_c'=84.97;85;95 "), std::string::npos) << r.out;

    Sim beyond;
    ASSERT_TRUE(beyond.start({"--running", "--temp", "160", "--temp-drift", "0"}));
    r = beyond.tool({"health"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(card_line(r), beyond.path + " CRITICAL - temperature reads 159.9 C, above the "
                                          "plausible range: overheating or a sensor fault");
    EXPECT_EQ(r.out.find("temperature_c"), std::string::npos) << "no perfdata without a value";

    std::string conf = just_under.dir + "/limits.conf";
    std::ofstream(conf) << "[all]\ntemp_crit = 40\n";
    r = just_under.tool({"--config", conf, "health", "--temp-warn", "90"});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(card_line(r), just_under.path + " UNKNOWN - temperature limits contradict: "
                                              "warning 90.0 C above critical 40.0 C");
    EXPECT_EQ(just_under.proc.stop(SIGTERM), 0);
    EXPECT_EQ(beyond.proc.stop(SIGTERM), 0);
}

// The state changes under a running card: the temperature steps up by
// signal, and the toggles turn zero-output mode on and off again.
TEST(HealthE2e, FollowsTheCardAndTheTogglesWarn)
{
    Sim sim;
    ASSERT_TRUE(sim.start({"--running", "--temp", "80", "--temp-drift", "0"}));
    EXPECT_EQ(sim.tool({"health"}).status, 0);
    kill(sim.proc.pid, SIGUSR1);
    ASSERT_TRUE(wait_until([&] { return sim.tool({"health"}).status == 1; }));
    EXPECT_EQ(card_line(sim.tool({"health", "--temp-warn", "95"})), sim.path + " OK");
    EXPECT_EQ(sim.tool({"health", "--temp-crit", "89"}).status, 2);

    struct Toggle {
        std::vector<std::string> args;
        const char *warning;  // "" for none
        int health;
    };
    const std::vector<Toggle> toggles = {
        {{"zero", "1"},
         "warning: zero-output mode on: host programs now receive all-zero bytes, not entropy\n",
         2},
        {{"zero", "0"}, "", 1},
        {{"debug", "1"},
         "warning: debug mode on: host programs now receive the output of a card in debug "
         "mode\n",
         1},
        {{"debug", "0"}, "", 1},
        {{"drbg", "0"},
         "warning: DRBG off: host programs now receive output without DRBG post-processing\n",
         1},
        {{"filter", "off"},
         "warning: filter off: host programs now receive output not checked for repeated "
         "phrases\n",
         1},
        {{"ctrl", "0x4000000b"},
         "warning: zero-output mode on: host programs now receive all-zero bytes, not entropy; "
         "filter off: host programs now receive output not checked for repeated phrases\n",
         2},
        {{"ctrl", "0x1b"}, "", 1},
        // A word that stops the block: DRBG off does not matter then.
        {{"ctrl", "0x10"}, "", 2},
    };
    for (const Toggle &t : toggles) {
        SCOPED_TRACE(t.args[0] + " " + t.args[1]);
        ProcRun r = sim.tool(t.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(lines_of(r.out).size(), 1u) << "the confirmation as before: " << r.out;
        EXPECT_EQ(r.err, t.warning);
        EXPECT_EQ(sim.tool({"health"}).status, t.health) << sim.tool({"health"}).out;
    }
    EXPECT_EQ(sim.proc.stop(SIGTERM), 0);
}

// Several cards in a private /dev: every node judged, the worst decides the
// exit status; -D narrows to one.
TEST(HealthE2e, EveryCardPresent)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    // Live cards (a still card file generates nothing), each node a link to
    // one in the private /dev.
    auto live = [&](const std::string &name) {
        mkdir((dir + "/" + name).c_str(), 0755);
        return Sim(dir + "/" + name);
    };
    Sim a = live("a"), b = live("b"), c = live("c");
    ASSERT_TRUE(a.start({"--running", "--core0", "silent", "--core1", "silent"}));
    ASSERT_TRUE(
        b.start({"--running", "--ctrl", "0x4000001b", "--core0", "silent", "--core1", "silent"}));
    ASSERT_TRUE(c.start({"--running", "--guard", "1,0", "--core0", "silent", "--core1", "silent"}));
    {
        BarFile small(dir + "/small", 4096);
    }
    std::string tool = zt_kav_bin();
    std::string script = "ln -s " + a.path + " /dev/zt-olk0 && ln -s " + b.path +
                         " /dev/zt-olk1 && ln -s " + c.path + " /dev/zt-olk2 && cp " + dir +
                         "/small /dev/zt-olk3 && " + tool + " health; echo \"status $?\"; " + tool +
                         " -D 2 health; echo \"status $?\"";
    ProcRun r = e2e::in_private_dev(script);
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 9u) << r.out << r.err;
    EXPECT_TRUE(out[0].starts_with("ZT-KAV CRITICAL - zt-olk1: zero-output mode on: host programs "
                                   "read all-zero bytes | 'zt-olk0_temperature_c'="))
        << out[0];
    EXPECT_EQ(out[1], "/dev/zt-olk0 OK");
    EXPECT_EQ(out[2], "/dev/zt-olk1 CRITICAL - zero-output mode on: host programs read all-zero "
                      "bytes");
    EXPECT_EQ(out[3], "/dev/zt-olk2 WARNING - bus guard counted 1 bad access");
    EXPECT_EQ(out[4], "/dev/zt-olk3 UNKNOWN - mmap /dev/zt-olk3: file is 4096 bytes, smaller "
                      "than the 524288-byte register window");
    EXPECT_EQ(out[5], "status 2");
    EXPECT_TRUE(out[6].starts_with("ZT-KAV WARNING - zt-olk2: bus guard counted 1 bad access | "))
        << out[6];
    EXPECT_EQ(out[7], "/dev/zt-olk2 WARNING - bus guard counted 1 bad access");
    EXPECT_EQ(out[8], "status 1");
}

// A card cut from the bus while health waits for its second look: health is
// seen asleep in its wait, stopped there, the card's file cut under its
// mapping, and health let go on. That card cannot be judged, and the other
// card still is.
TEST(HealthE2e, CardCutDuringTheWait)
{
    if (!e2e::root_with("/usr/bin/unshare") || !std::filesystem::exists("/proc/self/syscall"))
        GTEST_SKIP() << "needs root, unshare and /proc/PID/syscall";
    std::string dir = temp_dir();
    std::string cut = dir + "/cut";
    ASSERT_EQ(run_bin(zt_kav_sim_bin(), {"--static", "--running", cut}).status, 0);
    mkdir((dir + "/b").c_str(), 0755);
    Sim b(dir + "/b");
    ASSERT_TRUE(b.start({"--running", "--core0", "silent", "--core1", "silent"}));
    // health runs as the child itself (the shell execs it), so the test
    // watches, stops and cuts without a shell job in between.
    std::string script = "mount -t tmpfs none /dev && ln -s " + cut + " /dev/zt-olk0 && ln -s " +
                         b.path + " /dev/zt-olk1 && exec " + zt_kav_bin() + " health";
    e2e::Child health;
    // Stopped, health is held where it was seen: cut while it is still in
    // its wait. Where the test gets no turn for the whole wait, health is
    // seen only after it (or not at all) and the card stays whole: the run is
    // made again, three runs at most.
    bool held = false;
    std::string missed;  // how the last run that was not held went
    for (int run = 0; run < 3 && !held; run++) {
        if (run > 0)
            printf("health not held in its wait, run again; the last %s\n", missed.c_str());
        health.spawn("/usr/bin/unshare", {"-m", "sh", "-c", script}, dir, "health");
        pid_t pid = health.pid;
        bool seen = wait_until([&] { return health.exited() || in_heartbeat_wait(pid); });
        if (health.exited()) {
            if (e2e::unshare_failed({health.status, health.out(), health.err()}))
                GTEST_SKIP() << health.err();
            missed = "ended before it was seen in its wait, status " +
                     std::to_string(health.status) + ":\n" + health.out() + health.err();
            continue;
        }
        ASSERT_TRUE(seen) << "health not seen in its wait: "
                          << read_text(proc_path(pid, "syscall"));
        kill(pid, SIGSTOP);
        bool stopped = wait_until([&] { return health.exited() || state_of(pid) == 'T'; });
        if (!health.exited()) {
            held = stopped && in_heartbeat_wait(pid);
            missed = "stopped past its wait: " + read_text(proc_path(pid, "syscall"));
            int cut_status = held ? truncate(cut.c_str(), 4096) : 0;
            int cut_errno = errno;
            // The live card's write pointer has moved on from what health
            // read before the wait, even where the simulator got no turn in
            // it: moved since the stop, so the second look sees it writing.
            uint32_t at_stop = write_pointer(b.path);
            bool moved = !held || wait_until([&] { return write_pointer(b.path) != at_stop; });
            kill(pid, SIGCONT);
            ASSERT_EQ(cut_status, 0) << strerror(cut_errno);
            ASSERT_TRUE(moved) << "the simulated card's write pointer stays at " << at_stop;
        } else {
            missed = "ended before it was stopped";
        }
        ASSERT_TRUE(wait_until([&] { return health.exited(); })) << "health did not end";
    }
    ASSERT_TRUE(held) << "health not held in its wait in 3 runs; the last " << missed;
    std::vector<std::string> out = lines_of(health.out());
    ASSERT_EQ(out.size(), 3u) << health.out() << health.err();
    EXPECT_EQ(health.status, 3);
    EXPECT_TRUE(out[0].starts_with("ZT-KAV UNKNOWN - zt-olk0: /dev/zt-olk0: the node went away "
                                   "while it was read"))
        << out[0];
    EXPECT_EQ(out[1], "/dev/zt-olk0 UNKNOWN - /dev/zt-olk0: the node went away while it was read");
    EXPECT_EQ(out[2], "/dev/zt-olk1 OK");
    EXPECT_EQ(health.err(), "");
    EXPECT_EQ(b.proc.stop(SIGTERM), 0);
}

// A card the desired state names but whose node is absent is judged, not
// left out of an OK: with no other card, and beside a healthy one; -D
// narrows to the card it names.
TEST(HealthE2e, CardNamedInTheDesiredStateButAbsent)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    mkdir((dir + "/a").c_str(), 0755);
    Sim a(dir + "/a");  // live: a still card file generates nothing
    ASSERT_TRUE(a.start({"--running", "--core0", "silent", "--core1", "silent"}));
    std::ofstream(dir + "/desired.conf") << "[all]\ndrbg = on\n[zt-olk10]\nfilter = on\n"
                                            "[zt-olk2]\nfilter = on\n";
    std::string health = zt_kav_bin() + " --config " + dir + "/desired.conf";
    std::string script = health + " health; echo \"status $?\"; ln -s " + a.path +
                         " /dev/zt-olk0 && " + health + " health; echo \"status $?\"; " + health +
                         " -D 0 health; echo \"status $?\"";
    ProcRun r = e2e::in_private_dev(script);
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    const std::string absent = " CRITICAL - no node: the card is named in the desired state but "
                               "absent";
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 12u) << r.out << r.err;
    EXPECT_EQ(out[0], "ZT-KAV CRITICAL - zt-olk2: no node: the card is named in the desired "
                      "state but absent; zt-olk10: no node: the card is named in the desired "
                      "state but absent");
    EXPECT_EQ(out[1], "/dev/zt-olk2" + absent);
    EXPECT_EQ(out[2], "/dev/zt-olk10" + absent);
    EXPECT_EQ(out[3], "status 2");
    EXPECT_TRUE(out[4].starts_with("ZT-KAV CRITICAL - zt-olk2: no node: ")) << out[4];
    EXPECT_EQ(out[5], "/dev/zt-olk0 OK");
    EXPECT_EQ(out[6], "/dev/zt-olk2" + absent);
    EXPECT_EQ(out[7], "/dev/zt-olk10" + absent);
    EXPECT_EQ(out[8], "status 2");
    EXPECT_TRUE(out[9].starts_with("ZT-KAV OK - zt-olk0 healthy | ")) << out[9];
    EXPECT_EQ(out[10], "/dev/zt-olk0 OK");
    EXPECT_EQ(out[11], "status 0");
}

// An absent card named in the desired state is shown with the limits it
// would be judged by (the command line's, then its section's, then the
// defaults), and health --sample says why it was not sampled, as for every
// other card it did not sample.
TEST(HealthE2e, AbsentDesiredCardShowsItsLimitsAndWhyItWasNotSampled)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    std::string card = dir + "/card";
    ASSERT_EQ(run_bin(zt_kav_sim_bin(), {"--static", "--running", card}).status, 0);
    std::ofstream(dir + "/desired.conf") << "[all]\ntemp_crit = 90\n[zt-olk2]\ntemp_warn = 70\n"
                                            "temp_crit = 80\n[zt-olk10]\ndrbg = on\n";
    std::string health = zt_kav_bin() + " --config " + dir + "/desired.conf";
    std::string script = "ln -s " + card + " /dev/zt-olk0 && " + health + " -j health; " + health +
                         " -j health --temp-warn 60; " + health + " health --sample 64K; " +
                         health + " -j health --sample 64K";
    ProcRun r = e2e::in_private_dev(script);
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 7u) << r.out << r.err;
    const std::string node = R"({"check":"node","severity":"CRITICAL","message":"no node: the )"
                             R"(card is named in the desired state but absent"}])";
    const struct {
        const std::string &doc;
        const char *present, *olk2, *olk10;
    } docs[] = {
        {out[0], R"("temp_warn_c":85.0,"temp_crit_c":90.0)",
         R"("temp_warn_c":70.0,"temp_crit_c":80.0)", R"("temp_warn_c":85.0,"temp_crit_c":90.0)"},
        {out[1], R"("temp_warn_c":60.0,"temp_crit_c":90.0)",
         R"("temp_warn_c":60.0,"temp_crit_c":80.0)", R"("temp_warn_c":60.0,"temp_crit_c":90.0)"},
    };
    for (const auto &d : docs) {
        EXPECT_NE(d.doc.find(std::string(R"("card":"zt-olk0","verdict":"CRITICAL",)") +
                             R"("temperature_c":)"),
                  std::string::npos)
            << d.doc;
        EXPECT_NE(d.doc.find(d.present), std::string::npos) << d.doc;
        EXPECT_NE(d.doc.find(std::string(R"("card":"zt-olk2","verdict":"CRITICAL",)") +
                             R"("temperature_c":null,)" + d.olk2 + R"(,"findings":[)" + node + "}"),
                  std::string::npos)
            << d.doc;
        EXPECT_NE(d.doc.find(std::string(R"("card":"zt-olk10","verdict":"CRITICAL",)") +
                             R"("temperature_c":null,)" + d.olk10 + R"(,"findings":[)" + node +
                             "}"),
                  std::string::npos)
            << d.doc;
    }
    const std::string absent = " CRITICAL - no node: the card is named in the desired state but "
                               "absent (output not sampled: the card is absent)";
    EXPECT_EQ(out[4], "/dev/zt-olk2" + absent);
    EXPECT_EQ(out[5], "/dev/zt-olk10" + absent);
    const std::string not_sampled = R"(,"output":{"sampled":false,"reason":"the card is absent",)"
                                    R"("source":null,"verdict":null,"requested_bytes":65536,)"
                                    R"("tested_bytes":0,"mcv_min_entropy_bits":null}})";
    EXPECT_NE(out[6].find(R"(absent"}])" + not_sampled + R"(,{"device":"/dev/zt-olk10")"),
              std::string::npos)
        << out[6];
    EXPECT_NE(out[6].find(R"(absent"}])" + not_sampled + "]}"), std::string::npos) << out[6];
    if (e2e::have_jsonschema()) {
        for (size_t i : {0, 1, 6})
            EXPECT_EQ(e2e::schema_complaints(out[i] + "\n", "health"), "") << out[i];
    }
}

}  // namespace
