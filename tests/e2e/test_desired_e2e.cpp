// The desired state end to end on a card file: drift made by hand is found
// by apply --check and mended by apply, a second apply changes nothing; and
// the audit entries as the journal and, without one, syslog receive them,
// and what a writer does when the log stops reading.
#include "journal_entries.h"
#include "proc.h"
#include "schema_check.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t Q = 0x30000;

TEST(DesiredE2E, DriftByHandFoundAndMended)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk2");
    bar.set(Q, 0x00, 0x1B);
    bar.set(Q, 0x58, 0x214);
    std::string conf = dir + "/desired.conf";
    std::ofstream(conf) << "[all]\ndrbg = on\nfilter = on\ndebug = off\n[zt-olk2]\nzero = off\n";
    auto kav = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-D", bar.path(), "--config", conf});
        return run_bin(zt_kav_bin(), args);
    };

    ProcRun r = kav({"apply", "--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zt-olk2: matches its desired state; nothing changed\n");

    // By hand: debug on, the filter off.
    EXPECT_EQ(kav({"debug", "on"}).status, 0);
    EXPECT_EQ(kav({"filter", "off"}).status, 0);
    r = kav({"apply", "--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "filter: off, desired on\ndebug: on, desired off\n"
                     "zt-olk2: differs from its desired state\n");
    EXPECT_EQ(bar.get(Q, 0x00), 0x8000000Bu) << "--check wrote nothing";
    // The metrics carry it, one gauge per setting the file gives.
    std::string m = kav({"metrics"}).out;
    for (const char *line : {"zt_kav_setting_drift{card=\"zt-olk2\",setting=\"drbg\"} 0\n",
                             "zt_kav_setting_drift{card=\"zt-olk2\",setting=\"filter\"} 1\n",
                             "zt_kav_setting_drift{card=\"zt-olk2\",setting=\"zero\"} 0\n",
                             "zt_kav_setting_drift{card=\"zt-olk2\",setting=\"debug\"} 1\n"})
        EXPECT_NE(m.find(line), std::string::npos) << line << m;
    EXPECT_EQ(m.find("setting=\"ratio\""), std::string::npos) << "not in the file";
    // And health names each setting that differs.
    r = kav({"-j", "health"});
    EXPECT_GE(r.status, 1);
    EXPECT_NE(r.out.find("\"check\":\"drift\",\"severity\":\"WARNING\""), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("filter off (want on)"), std::string::npos) << r.out;

    r = kav({"apply"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "filter: off -> on\ndebug: on -> off\n");
    EXPECT_EQ(bar.get(Q, 0x00), 0x1Bu);

    r = kav({"-j", "apply"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"changed\":false,\"changes\":[]"), std::string::npos) << r.out;
    EXPECT_EQ(kav({"apply", "--check"}).status, 0);
    EXPECT_EQ(kav({"-j", "health"}).out.find("\"check\":\"drift\""), std::string::npos);
}

// The metrics judge health as health does: with the card's desired state
// (DRBG off on purpose is no finding, its temperature limits exported for the
// alerts), and the verdict as a state set beside its number.
TEST(DesiredE2E, MetricsJudgeHealthWithTheDesiredState)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk2");
    bar.set(Q, 0x00, 0x13);  // enabled, started, filter on, DRBG off
    std::string conf = dir + "/desired.conf";
    std::ofstream(conf) << "[zt-olk2]\ndrbg = off\ntemp_warn = 70\ntemp_crit = 80.5\n";
    std::string none = dir + "/none.conf";
    std::ofstream(none) << "# nothing desired\n";
    auto metrics = [&](const std::string &file) {
        return run_bin(zt_kav_bin(), {"-D", bar.path(), "--config", file, "metrics"}).out;
    };
    struct Want {
        const std::string *file;
        std::vector<const char *> lines;
    };
    const std::vector<Want> wants = {
        {&conf,
         {"zt_kav_temperature_warn_celsius{card=\"zt-olk2\"} 70\n",
          "zt_kav_temperature_crit_celsius{card=\"zt-olk2\"} 80.5\n",
          "zt_kav_health_check{card=\"zt-olk2\",check=\"drbg\"} 0\n"}},
        {&none,
         {"zt_kav_temperature_warn_celsius{card=\"zt-olk2\"} 85\n",
          "zt_kav_temperature_crit_celsius{card=\"zt-olk2\"} 95\n",
          "zt_kav_health_check{card=\"zt-olk2\",check=\"drbg\"} 1\n"}},
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(*w.file);
        std::string m = metrics(*w.file);
        for (const char *line : w.lines)
            EXPECT_NE(m.find(line), std::string::npos) << line << m;
        // One state is 1, the others 0, and it is health's own verdict.
        int status =
            run_bin(zt_kav_bin(), {"-D", bar.path(), "--config", *w.file, "health"}).status;
        const char *states[] = {"ok", "warning", "critical", "unknown"};
        for (int i = 0; i < 4; i++) {
            std::string line = std::string("zt_kav_health_state{card=\"zt-olk2\",state=\"") +
                               states[i] + "\"} " + (i == status ? "1" : "0") + "\n";
            EXPECT_NE(m.find(line), std::string::npos) << line << m;
        }
    }
}

// A setting the desired state asks for is no finding of health; the same
// setting without a desired state is.
TEST(DesiredE2E, HealthTakesTheDesiredStateAndItsLimits)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk0");
    bar.set(Q, 0x00, 0x0B);  // enabled, started, DRBG on, filter off
    bar.set(Q, 0x58, 0x214);
    std::string conf = dir + "/desired.conf";
    std::ofstream(conf) << "[zt-olk0]\nfilter = off\n";
    std::string none = dir + "/none.conf";
    std::ofstream(none) << "# nothing desired\n";
    auto health = [&](const std::string &file) {
        return run_bin(zt_kav_bin(), {"-D", bar.path(), "--config", file, "-j", "health"}).out;
    };
    EXPECT_NE(health(none).find("\"check\":\"filter\""), std::string::npos);
    EXPECT_EQ(health(conf).find("\"check\":\"filter\""), std::string::npos) << health(conf);

    std::ofstream(dir + "/bad.conf") << "[zt-olk0]\nfilter = maybe\n";
    ProcRun r = run_bin(zt_kav_bin(), {"-D", bar.path(), "--config", dir + "/bad.conf", "health"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("bad.conf:2: "), std::string::npos) << r.err;
}

// Every shape of the apply document passes the schema.
TEST(DesiredE2E, ApplyDocumentsPassTheSchema)
{
    if (!e2e::have_jsonschema())
        GTEST_SKIP() << "needs python3-jsonschema";
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk0");
    bar.set(Q, 0x00, 0x8000001B);
    bar.set(Q, 0x14, 0xFFFFFFFF);
    bar.set(Q, 0x18, 0xFFFFFFFF);
    std::string conf = dir + "/desired.conf";
    std::ofstream(conf) << "[all]\nmask = 0xff\ndebug = off\nratio = 4\n";
    std::string docs;
    for (std::vector<std::string> args : {std::vector<std::string>{"apply", "--check"},
                                          {"apply"},
                                          {"apply"},
                                          {"apply", "--init"}}) {
        args.insert(args.begin(), {"-j", "-D", bar.path(), "--config", conf});
        docs += run_bin(zt_kav_bin(), args).out;
    }
    EXPECT_EQ(e2e::schema_complaints(docs), "") << docs;
    EXPECT_EQ(std::count(docs.begin(), docs.end(), '\n'), 4) << docs;
}

TEST(DesiredE2E, OneJournalEntryPerWritingRun)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk5");
    bar.set(Q, 0x00, 0x1B);
    std::string got = dir + "/journal";
    std::vector<std::string> sudo = {"SUDO_USER=alice", "SUDO_UID=1000"};

    ProcRun r = run_bin(ZT_JOURNAL_CATCH_BIN,
                        {"journal", got, zt_kav_bin(), "-D", bar.path(), "drbg", "off"}, sudo);
    if (r.status == 77)
        GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DRBG OFF (ctrl=0x00000013)\n");
    // The unsafe-mode warning only: the journal took the entry.
    EXPECT_EQ(r.err,
              "warning: DRBG off: host programs now receive output without DRBG post-processing\n");
    std::vector<std::string> d = e2e::datagrams(got);
    ASSERT_EQ(d.size(), 1u);
    auto f = e2e::parse_native(d[0]);
    std::string by = geteuid() == 0 ? "alice (uid 1000, via sudo)" : f["ZT_KAV_USER"];
    EXPECT_EQ(f["MESSAGE"].rfind("zt-olk5: drbg on -> off by ", 0), 0u) << f["MESSAGE"];
    if (geteuid() == 0) {
        EXPECT_EQ(f["MESSAGE"], "zt-olk5: drbg on -> off by alice (uid 1000, via sudo)");
        EXPECT_EQ(f["ZT_KAV_USER"], "alice");
    }
    EXPECT_EQ(f["MESSAGE_ID"], "5fa234ecba794756adb669d7ecebab4e");
    EXPECT_EQ(f["PRIORITY"], "4") << "post-processing switched off";
    EXPECT_EQ(f["ZT_KAV_DEVICE"], bar.path());
    EXPECT_EQ(f["ZT_KAV_COMMAND"], zt_kav_bin() + " -D " + bar.path() + " drbg off");
    EXPECT_EQ(f["ZT_KAV_WRITES"], "ctrl=0x0000001b->0x00000013");
    EXPECT_EQ(f["ZT_KAV_OUTCOME"], "ok");
    EXPECT_EQ(f["SYSLOG_IDENTIFIER"], "zt-kav");

    // A run that only reads sends nothing.
    r = run_bin(ZT_JOURNAL_CATCH_BIN, {"journal", got, zt_kav_bin(), "-D", bar.path(), "status"});
    EXPECT_EQ(e2e::datagrams(got).size(), 0u);
}

TEST(DesiredE2E, WithoutAJournalTheMessageGoesToSyslog)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk6");
    bar.set(Q, 0x00, 0x1B);
    std::string got = dir + "/syslog";
    ProcRun r = run_bin(ZT_JOURNAL_CATCH_BIN,
                        {"syslog", got, zt_kav_bin(), "-D", bar.path(), "zero", "on"});
    if (r.status == 77)
        GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    // The unsafe-mode warning only: no journal is no failure.
    EXPECT_EQ(
        r.err,
        "warning: zero-output mode on: host programs now receive all-zero bytes, not entropy\n");
    std::vector<std::string> d = e2e::datagrams(got);
    ASSERT_EQ(d.size(), 1u);
    // <LOG_AUTH | LOG_WARNING> = <36>, then the time, the tag and the message.
    EXPECT_EQ(d[0].rfind("<36>", 0), 0u) << d[0];
    EXPECT_NE(d[0].find(" zt-kav["), std::string::npos) << d[0];
    EXPECT_NE(d[0].find("]: zt-olk6: zero off -> on by "), std::string::npos) << d[0];
}

// A journal that stalls while a writer sends: the writers' lock is already
// released (another writer could go on), and once the journal reads again
// it gets the entry, once.
TEST(DesiredE2E, AStalledJournalHoldsNoWriterBack)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk5");
    bar.set(Q, 0x00, 0x13);
    std::string got = dir + "/journal";
    ProcRun r = run_bin(ZT_JOURNAL_CATCH_BIN,
                        {"journal-slow", got, zt_kav_bin(), "-D", bar.path(), "drbg", "on"},
                        {"ZT_CATCH_LOCK=" + bar.path()});
    if (r.status == 77)
        GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(got + ".lock"), "free\n") << "the entry was sent under the lock";
    std::vector<std::string> d = e2e::datagrams(got);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(e2e::parse_native(d[0])["ZT_KAV_WRITES"], "ctrl=0x00000013->0x0000001b");
}

// A log that never reads again: each writer gives up on it after a bounded
// wait and says on standard error that its change went unlogged; the card
// keeps the change and the next writer is not held up.
TEST(DesiredE2E, ALogThatStopsReadingCostsAWriterABoundedWait)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk5");
    bar.set(Q, 0x00, 0x1B);
    const std::string DRBG_OFF =
        "warning: DRBG off: host programs now receive output without DRBG post-processing\n";
    struct Case {
        const char *mode;
        std::vector<std::string> args;
        uint32_t ctrl;  // CTRL afterwards
        std::string warning, lost;
    } const cases[] = {
        {"journal-full", {"drbg", "off"}, 0x13, DRBG_OFF, "the journal took nothing for 2 s"},
        {"journal-full", {"drbg", "on"}, 0x1B, "", "the journal took nothing for 2 s"},
        {"syslog-full", {"drbg", "off"}, 0x13, DRBG_OFF, "syslog took nothing for 2 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.args[0] + " " + c.args[1]);
        std::string got = dir + "/log";
        std::vector<std::string> args = {c.mode, got, zt_kav_bin(), "-D", bar.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcRun r = run_bin(ZT_JOURNAL_CATCH_BIN, args);
        if (r.status == 77)
            GTEST_SKIP() << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bar.get(Q, 0x00), c.ctrl);
        std::string who = r.err.substr(r.err.rfind(" by ") + 4);
        EXPECT_EQ(r.err, c.warning + "warning: audit entry not logged (" + c.lost +
                             "): zt-olk5: " + c.args[0] +
                             (c.ctrl == 0x13 ? " on -> off" : " off -> on") + " by " + who)
            << r.err;
        EXPECT_EQ(e2e::datagrams(got).size(), 0u);
    }
}

// Only a regular file of reasonable size that no one but root or the caller
// can change is read as the desired state; anything else is refused before
// a card is opened, with one line (and a hint), and nothing hangs.
TEST(DesiredE2E, OnlyASafeRegularFileIsRead)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk0");
    bar.set(Q, 0x00, 0x1B);
    bar.set(Q, 0x58, 0x214);
    std::string fifo = dir + "/fifo.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = dir + "/big.conf";
    std::ofstream(big) << "[all]\n" << std::string(1 << 20, '#') << "\n";
    auto made = [&](const std::string &name, mode_t mode, uid_t owner) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << "[all]\nzero = on\n";
        chmod(path.c_str(), mode);
        if (owner != geteuid() && chown(path.c_str(), owner, gid_t(-1)) != 0)
            return std::string();
        return path;
    };
    struct Case {
        std::string path;
        std::string err;  // after "PATH: "
    } const cases[] = {
        {fifo, "a FIFO, not a regular file; refused as the desired-state file\n"},
        {"/dev/zero",
         "a character device, not a regular file; refused as the desired-state file\n"},
        {dir, "a folder, not a regular file; refused as the desired-state file\n"},
        {big, "larger than 1 MiB; not a desired-state file\n"},
        // A read that fails is an error, not the end of the file.
        {"/proc/self/mem", "cannot read the desired-state file: Input/output error\n"},
        {made("group.conf", 0664, geteuid()),
         "writable by its group (mode 0664); refused, since anyone who can change it could "
         "switch a card's unsafe modes on\nhint: chmod go-w " +
             dir + "/group.conf\n"},
        {made("others.conf", 0602, geteuid()),
         "writable by others (mode 0602); refused, since anyone who can change it could switch "
         "a card's unsafe modes on\nhint: chmod go-w " +
             dir + "/others.conf\n"},
        {made("owner.conf", 0644, 4242),
         "owned by uid 4242, neither root nor you; refused, since its owner could switch a "
         "card's unsafe modes on\nhint: sudo chown root " +
             dir + "/owner.conf\n"},
    };
    for (const Case &c : cases) {
        if (c.path.empty())
            continue;  // no other owner can be given without root
        for (const char *command : {"apply", "health"}) {
            SCOPED_TRACE(c.path + " " + command);
            std::vector<std::string> args = {"20",       zt_kav_bin(), "-D",   bar.path(),
                                             "--config", c.path,       command};
            if (std::string(command) == "apply")
                args.push_back("--check");
            // The bound only stops a run that hangs; it is no part of the
            // result.
            ProcRun r = run_bin("/usr/bin/timeout", args);
            EXPECT_NE(r.status, 124) << "hung";
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.err, c.path + ": " + c.err);
        }
    }
    EXPECT_EQ(bar.get(Q, 0x00), 0x1Bu);
    // The same file made safe is read.
    std::string fixed = made("group.conf", 0644, geteuid());
    EXPECT_EQ(run_bin(zt_kav_bin(), {"-D", bar.path(), "--config", fixed, "apply", "--check"}).out,
              "zero: off, desired on\nzt-olk0: differs from its desired state\n");
}

// apply switching an unsafe mode on warns as the toggle does; switching it
// off, or a mode already on, does not.
TEST(DesiredE2E, ApplyWarnsOfTheUnsafeModesItSwitchesOn)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/zt-olk0");
    bar.set(Q, 0x58, 0x214);
    std::string conf = dir + "/desired.conf";
    struct Case {
        uint32_t ctrl;
        std::string text, out, err;
    } const cases[] = {
        {0x1B, "[all]\nzero = on\n", "zero: off -> on\n",
         "warning: zero-output mode on: host programs now receive all-zero bytes, not entropy\n"},
        {0x1B, "[all]\ndrbg = 0\nfilter = off\ndebug = 1\n",
         "drbg: on -> off\nfilter: on -> off\ndebug: off -> on\n",
         "warning: debug mode on: host programs now receive the output of a card in debug mode; "
         "DRBG off: host programs now receive output without DRBG post-processing; filter off: "
         "host programs now receive output not checked for repeated phrases\n"},
        {0x4000000B, "[all]\nzero = off\nfilter = off\n", "zero: on -> off\n", ""},
    };
    for (const Case &c : cases) {
        bar.set(Q, 0x00, c.ctrl);
        std::ofstream(conf) << c.text;
        ProcRun r = run_bin(zt_kav_bin(), {"-D", bar.path(), "--config", conf, "apply"});
        EXPECT_EQ(r.status, 0) << c.text;
        EXPECT_EQ(r.out, c.out) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
    }
}

}  // namespace
