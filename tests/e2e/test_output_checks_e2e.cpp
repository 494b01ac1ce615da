// health --sample and metrics --sample end to end: the simulated card serves
// its bytes on a FIFO that stands in for the hardware RNG device, in a
// private mount namespace with sysfs attributes of the test's own, in every
// state the card and its fault options give; several cards at once, only the
// current one sampled; the metrics service's counters and verdict as the
// card's output breaks; and the usage errors.
#include "host.h"
#include "proc.h"
#include "schema_check.h"
#include "sim_child.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Puts s between single quotes so the shell takes it as one word, spaces included. Nothing inside
// is escaped, so s must not hold a single quote itself; the callers pass paths.
std::string sh_quote(const std::string &s) { return "'" + s + "'"; }

// The tests that mount call this first and skip when it is false. A bind mount needs a target that
// already exists, so both the sysfs class folder and the hwrng node must be present on the host,
// besides root and unshare.
bool can_mount_over_hwrng()
{
    return e2e::root_with("/usr/bin/unshare") && std::filesystem::is_directory("/sys/class/misc") &&
           access("/dev/hwrng", F_OK) == 0;
}

// The simulated card with its bytes on a FIFO and a sysfs folder in which
// its driver serves through the hardware RNG framework as the current RNG.
struct ServedSim {
    // Must stay the first member: sys and fifo are initialised from sim.dir, and members are
    // initialised in the order they are declared.
    e2e::Sim sim;
    std::string sys = sim.dir + "/sys";
    std::string fifo = sim.dir + "/hwrng";

    ::testing::AssertionResult start(std::vector<std::string> opts)
    {
        // The folders and the backend attribute are in place before the simulator starts, because
        // it is handed a path inside hw_random. The folder name "card" is also the name the
        // metrics tests look for in card="card".
        std::filesystem::create_directories(sys + "/card");
        std::filesystem::create_directories(sys + "/hw_random");
        std::ofstream(sys + "/card/entropy_backend") << "hwrng\n";
        // opts is the caller's list passed by value, so the FIFO and rng_current options are added
        // to a copy, after the caller's own.
        opts.insert(opts.end(), {"--hwrng", fifo, "--rng-current", sys + "/hw_random/rng_current"});
        return sim.start(opts);
    }

    // The mounts that make the FIFO /dev/hwrng and the folder the sysfs
    // class, then cmd.
    std::string script(const std::string &cmd) const
    {
        // The && chain runs cmd only when both mounts succeeded, so the tool never reads the
        // host's own RNG device by mistake. cmd goes in unquoted: it may carry arguments or start
        // with exec.
        return "mount --bind " + sh_quote(sys) + " /sys/class/misc && mount --bind " +
               sh_quote(fifo) + " /dev/hwrng && " + cmd;
    }

    // Runs the tool once in a mount namespace of its own, with -D naming the simulated card. The
    // mounts end with that process, so they have to be made again for each call, while the
    // simulator outside keeps its state between calls. args is split by the shell, so one string
    // can hold several arguments.
    ProcRun tool_in_ns(const std::string &args) const
    {
        return run_bin(
            "/usr/bin/unshare",
            {"-m", "sh", "-c", script(zt_kav_bin() + " -D " + sh_quote(sim.path) + " " + args)});
    }
};

// The text report for one card is two lines, a status line and then the card's line. With any
// other count the returned text starts with a marker instead of the card's path, so the caller's
// prefix check fails and prints the whole output.
std::string card_line(const ProcRun &r)
{
    std::vector<std::string> l = lines_of(r.out);
    return l.size() == 2 ? l[1] : "(not two lines) " + r.out;
}

// One simulated card goes through all the cases in turn, so the order matters: a toggle that
// breaks the output is undone by the next case, which must report OK again, and "stop" comes last
// because nothing flows after it.
TEST(OutputChecksE2e, HealthSampleFollowsTheCardsState)
{
    if (!can_mount_over_hwrng())
        GTEST_SKIP() << "needs root, unshare, /sys/class/misc and /dev/hwrng to mount over";
    ServedSim s;
    ASSERT_TRUE(s.start({"--running"}));
    const struct {
        std::vector<std::string> set;  // a toggle to set first, or none
        int status;
        const char *line;                  // the card line after the node
        std::vector<const char *> checks;  // the output checks that fail
    } cases[] = {
        {{}, 0, " OK", {}},
        {{"zero", "1"},
         2,
         " CRITICAL - zero-output mode on: host programs read all-zero bytes; output fails the "
         "repetition count test: ",
         {"output_rct", "output_apt", "output_fips", "output_distribution"}},
        {{"zero", "0"}, 0, " OK", {}},
        // A byte counter: every value equally often, too uniform.
        {{"debug", "1"},
         2,
         " CRITICAL - output fails FIPS 140-2: ",
         {"output_fips", "output_distribution"}},
        {{"debug", "0"}, 0, " OK", {}},
        {{"drbg", "0"},
         2,
         " CRITICAL - output fails FIPS 140-2: ",
         {"output_fips", "output_distribution"}},
        {{"drbg", "1"}, 0, " OK", {}},
        // Nothing flows: the registers say why, the sample cannot judge.
        {{"stop"},
         2,
         " CRITICAL - KAV block not enabled; output not judged: only ",
         {"output_sample"}},
    };
    for (const auto &c : cases) {
        // The first case has no toggle and judges the card as it was started.
        if (!c.set.empty()) {
            ProcRun t = s.sim.tool(c.set);
            ASSERT_EQ(t.status, 0) << t.err;
        }
        std::string what = c.set.empty() ? "running" : c.set[0] + " " + c.set.back();
        // "stop" is the one case whose set has a single word. No bytes arrive then and the tool
        // waits out its whole timeout, so it gets 2 seconds; the others get 60 to collect their
        // sample.
        std::string wait = c.set.size() == 1 ? "2" : "60";
        ProcRun r = s.tool_in_ns("health --sample 256K -t " + wait);
        if (e2e::unshare_failed(r))
            GTEST_SKIP() << r.err;
        EXPECT_EQ(r.status, c.status) << what << ": " << r.out << r.err;
        // rfind with position 0 can match only at the start, so this is a prefix test. What
        // follows the prefix, such as the measured figures, is left open.
        EXPECT_EQ(card_line(r).rfind(s.sim.path + c.line, 0), 0u) << what << ": " << r.out;
        // 256K is 256 * 1024 = 262144 bytes, and a sample that passes must have been tested in
        // full.
        if (c.status == 0) {
            EXPECT_NE(
                r.out.find("'card_output_tested_bytes'=262144B;;;0 'card_output_rct_events'="),
                std::string::npos)
                << r.out;
        }
        // A second run with a fresh sample in the same card state, since the JSON report names the
        // failed checks one by one.
        ProcRun j = s.tool_in_ns("-j health --sample 256K -t " + wait);
        for (const char *check : c.checks)
            EXPECT_NE(j.out.find(std::string(R"("check":")") + check + "\""), std::string::npos)
                << what << ": " << check << " in " << j.out;
        // Compares two truths, so it works both ways: a case with no expected checks must show no
        // output check at all, and a case that expects some must show at least one.
        EXPECT_EQ(j.out.find(R"("check":"output_)") == std::string::npos, c.checks.empty())
            << what << ": " << j.out;
        // This holds in the stopped case too: the device was the right one to read, and the
        // shortage of bytes is reported by output_sample instead.
        EXPECT_NE(j.out.find(R"("output":{"sampled":true,"reason":null,"source":"/dev/hwrng")"),
                  std::string::npos)
            << j.out;
        if (e2e::have_jsonschema()) {
            EXPECT_EQ(e2e::schema_complaints(j.out, "health"), "") << j.out;
        }
    }
}

// Registers that look right, output that is not: CRITICAL from the bytes
// alone.
TEST(OutputChecksE2e, BadOutputBehindGoodRegistersIsCritical)
{
    if (!can_mount_over_hwrng())
        GTEST_SKIP() << "needs root, unshare, /sys/class/misc and /dev/hwrng to mount over";
    const struct {
        std::vector<std::string> fault;
        const char *first;  // the first output finding's start
    } cases[] = {
        {{"--stuck-output", "0x55"}, "output fails the repetition count test: "},
        {{"--repeat-block", "16"}, "output fails the adaptive proportion test: "},
        {{"--biased-bit", "0.55"}, "output fails FIPS 140-2: monobit "},
    };
    // The faults are start options rather than toggles, so each case needs a simulator of its own.
    for (const auto &c : cases) {
        ServedSim s;
        std::vector<std::string> opts{"--running"};
        opts.insert(opts.end(), c.fault.begin(), c.fault.end());
        ASSERT_TRUE(s.start(opts));
        // Without --sample the tool finds nothing wrong, which shows that the CRITICAL below comes
        // from the sampled bytes. No namespace is needed, as the RNG device plays no part.
        ProcRun plain = s.sim.tool({"health"});
        EXPECT_EQ(plain.status, 0) << c.fault[0] << ": " << plain.out;
        ProcRun r = s.tool_in_ns("health --sample 1M -t 60");
        if (e2e::unshare_failed(r))
            GTEST_SKIP() << r.err;
        EXPECT_EQ(r.status, 2) << c.fault[0] << ": " << r.out << r.err;
        EXPECT_EQ(card_line(r).rfind(s.sim.path + " CRITICAL - " + c.first, 0), 0u)
            << c.fault[0] << ": " << r.out;
        EXPECT_EQ(r.out.rfind("ZT-KAV CRITICAL - card: output ", 0), 0u) << r.out;
    }
}

// Several cards in a private /dev: the hardware RNG device serves
// zt-olk0, so only it is sampled; zt-olk1 says so and keeps its verdict.
// metrics --sample gives the output families for zt-olk0 alone.
TEST(OutputChecksE2e, OnlyTheCurrentCardIsSampled)
{
    if (!can_mount_over_hwrng())
        GTEST_SKIP() << "needs root, unshare, /sys/class/misc and /dev/hwrng to mount over";
    ServedSim s;
    ASSERT_TRUE(s.start({"--running"}));
    // A live card (a still card file generates nothing) with DRBG off.
    std::filesystem::create_directories(s.sim.dir + "/other");
    e2e::Sim live_other(s.sim.dir + "/other");
    ASSERT_TRUE(live_other.start(
        {"--running", "--ctrl", "0x13", "--core0", "silent", "--core1", "silent"}));
    std::string other = live_other.path;
    // A second sysfs folder, because start() filled the first for a card called "card" and this
    // test needs entries for zt-olk0 and zt-olk1. Its rng_current is a plain file with a fixed
    // name in it.
    std::string sys = s.sim.dir + "/sys2";
    std::filesystem::create_directories(sys + "/zt-olk0");
    std::filesystem::create_directories(sys + "/zt-olk1");
    std::filesystem::create_directories(sys + "/hw_random");
    std::ofstream(sys + "/zt-olk0/entropy_backend") << "hwrng\n";
    std::ofstream(sys + "/zt-olk1/entropy_backend") << "hwrng\n";
    std::ofstream(sys + "/hw_random/rng_current") << "zt-olk0\n";
    std::string tool = zt_kav_bin();
    // touch makes the targets that the bind mounts need in the private /dev. The three tool runs
    // are parted by semicolons, so the expected status 1 of the first does not stop the others. No
    // -D is given: the tool has to find both cards by itself.
    std::string script = "touch /dev/zt-olk0 /dev/hwrng && mount --bind " + sh_quote(s.sim.path) +
                         " /dev/zt-olk0 && ln -s " + sh_quote(other) +
                         " /dev/zt-olk1 && mount --bind " + sh_quote(s.fifo) +
                         " /dev/hwrng && mount --bind " + sh_quote(sys) + " /sys/class/misc && " +
                         tool + " health --sample 64K -t 60; echo \"status $?\"; " + tool +
                         " -j health --sample 64K -t 60; " + tool + " metrics --sample 64K";
    ProcRun r = e2e::in_private_dev(script);
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    std::vector<std::string> out = lines_of(r.out);
    // The lines are, by index: 0 the status line, 1 and 2 the cards, 3 the echoed status, 4 the
    // JSON report, and from 5 on the metrics.
    ASSERT_GE(out.size(), 5u) << r.out << r.err;
    // The worst card sets the overall verdict: zt-olk0 is OK, yet the line and the exit status are
    // those of the WARNING on zt-olk1.
    EXPECT_EQ(out[0].rfind("ZT-KAV WARNING - zt-olk1: DRBG off | ", 0), 0u) << out[0];
    EXPECT_NE(out[0].find(" 'zt-olk0_output_tested_bytes'=65536B;;;0 "), std::string::npos)
        << out[0];
    EXPECT_EQ(out[0].find("zt-olk1_output"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], "/dev/zt-olk0 OK");
    EXPECT_EQ(out[2], "/dev/zt-olk1 WARNING - DRBG off (output not sampled: /dev/hwrng serves "
                      "'zt-olk0', not zt-olk1: reading it would test another device)");
    EXPECT_EQ(out[3], "status 1");
    EXPECT_NE(out[4].find(R"("card":"zt-olk1","verdict":"WARNING")"), std::string::npos) << out[4];
    // A card that was not sampled still reports the 65536 bytes asked for, with 0 tested and a
    // null verdict, so it cannot be taken for one that passed.
    EXPECT_NE(out[4].find(R"("output":{"sampled":false,"reason":"/dev/hwrng serves 'zt-olk0', )"
                          R"(not zt-olk1: reading it would test another device","source":null,)"
                          R"("verdict":null,"requested_bytes":65536,"tested_bytes":0,)"
                          R"("mcv_min_entropy_bits":null})"),
              std::string::npos)
        << out[4];
    if (e2e::have_jsonschema()) {
        EXPECT_EQ(e2e::schema_complaints(out[4] + "\n", "health"), "") << out[4];
    }
    EXPECT_NE(r.out.find("zt_kav_output_tested_bytes_total{card=\"zt-olk0\"} 65536\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("zt_kav_output_verdict{card=\"zt-olk0\",state=\"ok\"} 1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("zt_kav_health_check{card=\"zt-olk0\",check=\"output_rct\"} 0\n"),
              std::string::npos)
        << r.out;
    // The card that was not sampled must have no output series at all; a 0 there would read as a
    // result.
    EXPECT_EQ(r.out.find("zt_kav_output_tested_bytes_total{card=\"zt-olk1\"}"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("check=\"output_rct\"} 0\nzt_kav_health_check{card=\"zt-olk1\""),
              std::string::npos);
    EXPECT_EQ(r.out.find("{card=\"zt-olk1\",check=\"output_"), std::string::npos) << r.out;
}

// Finds the line for series in a metrics text and returns its whole-number value, or UINT64_MAX
// when there is no such line.
uint64_t metric(const std::string &text, const std::string &series)
{
    std::smatch m;
    // The braces of a label set are regex syntax, so each special character gets a backslash:
    // {card="card"} becomes \{card="card"\}. In the replacement, $& is the matched character.
    std::string escaped =
        std::regex_replace(series, std::regex(R"([{}\[\]().*+?^$|\\])"), R"(\$&)");
    // Group 1 ties the name to the start of a line, so a longer name that ends the same way does
    // not match; group 2 is the number. It must run up to the newline, so a value with a fraction
    // is not found.
    if (!std::regex_search(text, m, std::regex("(^|\n)" + escaped + " ([0-9]+)\n")))
        return UINT64_MAX;
    return std::stoull(m[2]);
}

// The service tests the card's output every interval: the counters grow,
// the verdict follows the card, the health families carry the output checks,
// and a stop ends at once with a file that says the card is not watched.
TEST(OutputChecksE2e, MetricsServiceCountsAndJudgesEachInterval)
{
    if (!can_mount_over_hwrng())
        GTEST_SKIP() << "needs root, unshare, /sys/class/misc and /dev/hwrng to mount over";
    ServedSim s;
    ASSERT_TRUE(s.start({"--running"}));
    std::string file = s.sim.dir + "/zt-kav.prom";
    e2e::Child svc;
    // exec puts the tool in the shell's place, so the SIGTERM sent at the end reaches the tool
    // itself and the exit status seen is the tool's.
    svc.run({"/usr/bin/unshare", "-m", "sh", "-c",
             s.script("exec " + zt_kav_bin() + " -D " + sh_quote(s.sim.path) +
                      " metrics --textfile " + sh_quote(file) + " 0.3 --sample 64K")},
            s.sim.dir, "svc");
    // Reads the file anew at each call, as the service rewrites it while the test runs. Checks
    // that belong together use one saved copy.
    auto text = [&] { return read_text(file); };
    const std::string bytes = "zt_kav_output_tested_bytes_total{card=\"card\"}";
    const std::string rct = "zt_kav_output_test_failures_total{card=\"card\",test=\"rct\"}";
    // An early exit also ends the wait, so a refused unshare leads straight to the skip below
    // instead of using up the waiting time.
    e2e::wait_until([&] {
        return svc.exited() ||
               text().find("zt_kav_output_verdict{card=\"card\",state=\"ok\"} 1\n") !=
                   std::string::npos;
    });
    if (svc.exited() && svc.err().find("unshare failed") != std::string::npos)
        GTEST_SKIP() << svc.err();
    std::string ok = text();
    ASSERT_NE(ok.find("zt_kav_output_verdict{card=\"card\",state=\"ok\"} 1\n"), std::string::npos)
        << ok << svc.err();
    EXPECT_NE(ok.find("# TYPE zt_kav_output_tested_bytes_total counter\n"), std::string::npos);
    // The estimate varies from sample to sample, so just the leading 7 of a possible 8 bits per
    // byte is fixed.
    EXPECT_NE(ok.find("zt_kav_output_min_entropy_bits{card=\"card\"} 7."), std::string::npos) << ok;
    EXPECT_NE(ok.find("zt_kav_output_verdict{card=\"card\",state=\"critical\"} 0\n"),
              std::string::npos);
    // At least, not exactly, 65536: a second interval may have passed before the file was read,
    // which would give 131072.
    uint64_t first = metric(ok, bytes);
    EXPECT_GE(first, 65536u);

    ASSERT_EQ(s.sim.tool({"zero", "1"}).status, 0);
    ASSERT_TRUE(e2e::wait_until([&] {
        return text().find("zt_kav_output_verdict{card=\"card\",state=\"critical\"} 1\n") !=
               std::string::npos;
    })) << text();
    std::string bad = text();
    EXPECT_GT(metric(bad, bytes), first);
    EXPECT_GT(metric(bad, rct), 0u);
    EXPECT_NE(bad.find("zt_kav_health_check{card=\"card\",check=\"zero_output\"} 2\n"),
              std::string::npos);
    EXPECT_NE(bad.find("zt_kav_health_check{card=\"card\",check=\"output_rct\"} 2\n"),
              std::string::npos);
    EXPECT_NE(bad.find("zt_kav_health_verdict{card=\"card\"} 2\n"), std::string::npos);

    // Counters never go back while the output mends.
    ASSERT_EQ(s.sim.tool({"zero", "0"}).status, 0);
    ASSERT_TRUE(e2e::wait_until([&] {
        return text().find("zt_kav_output_verdict{card=\"card\",state=\"ok\"} 1\n") !=
               std::string::npos;
    })) << text();
    std::string mended = text();
    // The failure count may stay equal, since good intervals add nothing to it, but it may also
    // have risen between the saved copy and the toggle. The byte count must rise, because the ok
    // verdict took at least one more sample.
    EXPECT_GE(metric(mended, rct), metric(bad, rct));
    EXPECT_GT(metric(mended, bytes), metric(bad, bytes));

    EXPECT_EQ(svc.stop(SIGTERM), 0) << svc.err();
    std::string last = text();
    // The last file marks the card as down and drops the output families, so an old verdict does
    // not stay behind as if it were current.
    EXPECT_NE(last.find("zt_kav_up{card=\"card\"} 0\n"), std::string::npos) << last;
    EXPECT_EQ(last.find("zt_kav_output_"), std::string::npos) << last;
}

// These errors come from the arguments alone, so a plain register file is enough, with no
// simulator, mounts or root. The same kind of mistake ends with status 3 in health and 1 in
// metrics.
TEST(OutputChecksE2e, SampleOptionsAreChecked)
{
    BarFile bar(temp_dir() + "/bar");
    const struct {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {{"health", "--sample", "1000"}, 3, "health: --sample takes a count of bytes"},
        {{"health", "--sample", "1X"}, 3, "health: --sample takes a count of bytes"},
        {{"health", "--sample"}, 3, "health: --sample needs a byte count"},
        {{"health", "--min-entropy", "7"}, 3, "health: --min-entropy applies to --sample BYTES"},
        {{"health", "--sample", "1M", "--min-entropy", "9"},
         3,
         "health: --min-entropy takes bits per byte, above 0 and at most 8, not '9'"},
        {{"health", "--sample", "1M", "-t", "0"},
         3,
         "health: --timeout takes a whole number of seconds from 1 to 86400, not '0'"},
        {{"metrics", "--sample", "20003"}, 1, "metrics: --sample takes a count of bytes"},
        {{"metrics", "--min-entropy", "7"}, 1, "metrics: --min-entropy applies to --sample BYTES"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"-D", bar.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcRun r = run_bin(zt_kav_bin(), args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        // health, with status 3, must also print something on standard output, where a monitoring
        // system reads it; metrics must leave standard output empty.
        EXPECT_EQ(r.out.empty(), c.status != 3) << r.out;
    }
}

}  // namespace
