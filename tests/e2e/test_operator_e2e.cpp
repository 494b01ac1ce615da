// The operator's tools: the command line as typed (a mistyped command, an
// option without its value, a host without the node, each answered in one
// line with a hint where one helps, before any card is opened); the desired
// state checked with no card; the audit trail as journalctl and a shell
// read it back; a bring-up that a stopping unit interrupts; health under a
// monitoring system's time limit and permissions.
#include "host.h"
#include "journal_entries.h"
#include "proc.h"
#include "sim_child.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace e2e;

constexpr uint32_t Q = 0x30000;

// The environment that preloads the node shim: /dev/zt-olk* taken from dev.
std::vector<std::string> dev_env(const std::string &dev)
{
    // A sanitized build's runtime would refuse to come after the shim.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char *a = getenv("ASAN_OPTIONS"); a != nullptr && *a != '\0')
        asan = std::string("ASAN_OPTIONS=") + a + ":verify_asan_link_order=0";
    return {std::string("LD_PRELOAD=") + ZT_NODE_SHIM, "ZT_SHIM_DEV=" + dev, asan};
}

// A mistyped command is one line naming the nearest command, if one is near;
// no usage text, no card opened (the node named does not exist, and no
// refusal of it is printed), status 1.
TEST(Operator, UnknownCommandIsOneLineWithTheNearestCommand)
{
    const std::string bin = zt_kav_bin();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {{"statsu"}, bin + ": unknown command 'statsu' (did you mean 'status'?)\n"},
        {{"Status"}, bin + ": unknown command 'Status' (did you mean 'status'?)\n"},
        {{"hlep"}, bin + ": unknown command 'hlep' (did you mean 'help'?)\n"},
        {{"aply", "--check"}, bin + ": unknown command 'aply' (did you mean 'apply'?)\n"},
        {{"-j", "helth"}, bin + ": unknown command 'helth' (did you mean 'health'?)\n"},
        {{"bogus"}, bin + ": unknown command 'bogus'\n"},
        {{"x"}, bin + ": unknown command 'x'\n"},
        {{"st\x1b[2J"}, bin + ": unknown command 'st\\x1b[2J'\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-D", "/nonexistent/zt-olk9"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcRun r = run_bin(bin, args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// -D as the last option before the command word took that word as its
// node: now it is said to have no value. A known command short of the
// arguments it needs says what it takes. health answers as a plugin.
TEST(Operator, OptionsWithoutTheirValuesAndShortCommands)
{
    const std::string bin = zt_kav_bin();
    const std::string no_device = bin + ": -D needs a device node or board index\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } const cases[] = {
        {{"-D", "status"}, 1, "", no_device},
        {{"--device", "drbg"}, 1, "", no_device},
        {{"-j", "-D", "list"}, 1, "", no_device},
        {{"status", "-D"}, 1, "", no_device},
        {{"-D", "health"}, 3, "ZT-KAV UNKNOWN - " + no_device, no_device},
        {{"health", "-D"}, 3, "ZT-KAV UNKNOWN - " + no_device, no_device},
        {{"health", "--config"},
         3,
         "ZT-KAV UNKNOWN - " + bin + ": --config needs a file\n",
         bin + ": --config needs a file\n"},
        {{"apply", "--check", "-D"}, 2, "", no_device},
        {{"mask"}, 1, "", "mask: takes one argument (mask)\n"},
        {{"ctrl"}, 1, "", "ctrl: takes one argument (control word)\n"},
        {{"-D", "2", "standby"}, 1, "", "standby: takes one argument (standby cycles)\n"},
    };
    for (const Case &c : cases) {
        ProcRun r = run_bin(bin, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args.back();
    }
}

// Every command that finds no node says why in a hint: with no card node
// at all, whether the driver is loaded; with other cards present, which.
TEST(Operator, EveryCommandThatFindsNoNodeGivesTheHint)
{
    std::string dev = temp_dir() + "/dev";
    ASSERT_EQ(mkdir(dev.c_str(), 0755), 0);
    const std::string driver = "hint: is the zt_olk driver loaded? -D selects a node by path\n";
    const std::string no_open = "open /dev/zt-olk0: No such file or directory\n";
    for (const char *cmd : {"status", "rate", "temp", "drbg", "ratio", "init"}) {
        ProcRun r = run_bin(zt_kav_bin(), {cmd}, dev_env(dev));
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_EQ(r.err, no_open + driver) << cmd;
    }
    ProcRun r = run_bin(zt_kav_bin(), {"list"}, dev_env(dev));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "no card found: no /dev/zt-olk<N> node is present\n" + driver);
    r = run_bin(zt_kav_bin(), {"apply"}, dev_env(dev));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "no card found: no /dev/zt-olk<N> node is present\n" + driver);
    r = run_bin(zt_kav_bin(), {"health"}, dev_env(dev));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out.rfind("ZT-KAV UNKNOWN - no card found", 0), 0u) << r.out;
    EXPECT_EQ(r.err, driver);
    r = run_bin(zt_kav_bin(), {"metrics"}, dev_env(dev));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "metrics: no card nodes (zt-olkN) in /dev\n" + driver);

    // Another card is there: it is named.
    BarFile other(dev + "/zt-olk1");
    r = run_bin(zt_kav_bin(), {"status"}, dev_env(dev));
    EXPECT_EQ(r.err, no_open + "hint: cards present: /dev/zt-olk1\n");
    r = run_bin(zt_kav_bin(), {"-D", "0", "health"}, dev_env(dev));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "hint: cards present: /dev/zt-olk1\n");
}

// A file of text, mode 0600 (the desired state must be its owner's alone).
std::string write_file(const std::string &path, const std::string &text, mode_t mode = 0600)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

// A desired-state file that health cannot take says what is wrong with it
// in the plugin line itself (UNKNOWN, status 3); standard error keeps its
// line and hint; apply --check reports the same trouble as diff does.
TEST(Operator, HealthSaysWhatIsWrongWithTheDesiredStateFile)
{
    std::string dir = temp_dir();
    std::string bad = write_file(dir + "/bad.conf", "[all]\ndrbg = on\nfoo = 1\n");
    std::string open = write_file(dir + "/open.conf", "[all]\ndrbg = on\n", 0666);
    std::string fifo = dir + "/fifo.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string missing = dir + "/missing.conf";
    struct Case {
        std::string file, plugin, err;
    } const cases[] = {
        {bad,
         "desired-state file " + bad +
             ":3: unknown key 'foo' (keys: mask, standby, ratio, drbg, filter, zero, debug, "
             "temp_warn, temp_crit)",
         bad + ":3: unknown key 'foo' (keys: mask, standby, ratio, drbg, filter, zero, debug, "
               "temp_warn, temp_crit)\n"},
        {open, "desired-state file " + open + ": writable by others (mode 0666)",
         open +
             ": writable by others (mode 0666); refused, since anyone who can change it could "
             "switch a card's unsafe modes on\nhint: chmod go-w " +
             open + "\n"},
        {fifo, "desired-state file " + fifo + ": a FIFO, not a regular file",
         fifo + ": a FIFO, not a regular file; refused as the desired-state file\n"},
        {missing, "desired-state file " + missing + ": No such file or directory",
         missing + ": cannot read the desired-state file: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        ProcRun r =
            run_bin(zt_kav_bin(), {"-D", "/nonexistent/zt-olk9", "--config", c.file, "health"});
        EXPECT_EQ(r.status, 3) << c.file;
        EXPECT_EQ(r.out, "ZT-KAV UNKNOWN - " + c.plugin + "\n");
        EXPECT_EQ(r.err, c.err);
        r = run_bin(zt_kav_bin(),
                    {"-D", "/nonexistent/zt-olk9", "--config", c.file, "apply", "--check"});
        EXPECT_EQ(r.status, 2) << c.file;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// validate checks the file as apply reads it, with no card anywhere: status
// 0 and one line when apply would take it, 1 with the parser's line
// otherwise; the default file must exist too.
TEST(Operator, ValidateChecksTheDesiredStateWithNoCard)
{
    std::string dir = temp_dir();
    std::string good = write_file(dir + "/good.conf",
                                  "# fleet\n[all]\ndrbg = on\nfilter = 1\n[zt-olk1]\nratio = 4\n");
    std::string empty = write_file(dir + "/empty.conf", "# nothing managed yet\n");
    std::string bad = write_file(dir + "/bad.conf", "[all]\ndrbg = on\n[zt-olk01]\n");
    std::string open = write_file(dir + "/open.conf", "[all]\n", 0620);
    const std::vector<std::string> nowhere = {"-D", "/nonexistent/zt-olk9"};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } const cases[] = {
        {{"--config", good, "validate"}, 0, good + ": valid (sections: all, zt-olk1)\n", ""},
        {{"validate", "--config=" + empty}, 0, empty + ": valid\n", ""},
        {{"--config", bad, "validate"},
         1,
         "",
         bad + ":3: unknown section [zt-olk01] (sections are [all] and [zt-olk<N>], N without "
               "leading zeros)\n"},
        {{"--config", open, "validate"},
         1,
         "",
         open +
             ": writable by its group (mode 0620); refused, since anyone who can change it could "
             "switch a card's unsafe modes on\nhint: chmod go-w " +
             open + "\n"},
        {{"--config", dir + "/none.conf", "validate"},
         1,
         "",
         dir + "/none.conf: cannot read the desired-state file: No such file or directory\n"},
        {{"--config", good, "validate", "now"}, 1, "", "validate: takes no arguments\n"},
        {{"-j", "--config", good, "validate"},
         1,
         "",
         "validate: checks the file and says so in one line; -j does not apply\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = nowhere;
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcRun r = run_bin(zt_kav_bin(), args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
}

// The entries journal_catch wrote to path, each as its fields.
std::vector<std::map<std::string, std::string>> entries(const std::string &path)
{
    std::vector<std::map<std::string, std::string>> out;
    for (const std::string &d : e2e::datagrams(path))
        out.push_back(e2e::parse_native(d));
    return out;
}

// The audit trail read back as the operator's tools read it: the node by
// its real name whatever path named it, the old value of ctrl and ratio,
// no entry for a run that changed nothing, and the command line as a shell
// reads it back, word for word.
TEST(Operator, AuditEntriesReadBackAsJournalctlAndAShellDo)
{
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "needs bash to read the command back";
    namespace fs = std::filesystem;
    std::string dir = fs::canonical(temp_dir()).string();
    std::string odd = dir + "/it's a dir";
    fs::create_directories(odd);
    BarFile bar(odd + "/zt-olk5");
    bar.set(Q, 0x00, 0x1B);
    bar.set(Q, 0x58, 0x214);  // DRBG_INFO: ratio 4
    fs::create_symlink(odd + "/zt-olk5", dir + "/qrng");
    std::string got = dir + "/journal";
    auto kav = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"journal", got, zt_kav_bin()});
        return run_bin(ZT_JOURNAL_CATCH_BIN, args);
    };

    struct Case {
        std::vector<std::string> args;
        std::string writes;  // "": no entry
    } const cases[] = {
        {{"-D", dir + "/qrng", "drbg", "off"}, "ctrl=0x0000001b->0x00000013"},
        {{"-D", "/" + odd + "//zt-olk5", "ctrl", "0x1b"}, "ctrl=0x00000013->0x0000001b"},
        {{"-D", bar.path(), "ratio", "2"}, "drbg_ratio=0x00000004->0x00000002"},
        // Changed nothing: the card already held what was written.
        {{"-D", bar.path(), "drbg", "on"}, ""},
        {{"-D", bar.path(), "ctrl", "0x1b"}, ""},
        {{"-D", dir + "/qrng", "start"}, ""},
        // Words a shell must be told are one: a quote, a backslash, a space,
        // a control character.
        {{"-D", bar.path(), "--config", "/nonexistent/it's a \\ \x01", "zero", "on"},
         "ctrl=0x0000001b->0x4000001b"},
    };
    for (const Case &c : cases) {
        ProcRun r = kav(c.args);
        if (r.status == 77)
            GTEST_SKIP() << r.err;
        EXPECT_EQ(r.status, 0) << c.args[2] << ": " << r.err;
        auto e = entries(got);
        if (c.writes.empty()) {
            EXPECT_EQ(e.size(), 0u) << c.args[2] << " " << c.args.back();
            continue;
        }
        ASSERT_EQ(e.size(), 1u) << c.args[2];
        EXPECT_EQ(e[0]["ZT_KAV_DEVICE"], bar.path()) << "journalctl ZT_KAV_DEVICE= finds it";
        EXPECT_EQ(e[0]["ZT_KAV_WRITES"], c.writes);
        EXPECT_EQ(e[0]["MESSAGE"].rfind("zt-olk5: ", 0), 0u) << e[0]["MESSAGE"];
        // The shell's words from the field are the words the tool was given.
        ProcRun words = run_bin("/bin/bash", {"-c", "eval \"set -- $1\"; printf '%s\\n' \"$@\"",
                                              "bash", e[0]["ZT_KAV_COMMAND"]});
        std::string want = zt_kav_bin() + "\n";
        for (const std::string &a : c.args)
            want += a + "\n";
        EXPECT_EQ(words.out, want) << e[0]["ZT_KAV_COMMAND"];
        EXPECT_EQ(e[0]["ZT_KAV_COMMAND"].find('\x01'), std::string::npos) << "one line of text";
    }
}

// The pid of the one child of pid, or 0.
pid_t child_of(pid_t pid)
{
    std::string path =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    std::istringstream in(read_text(path));
    pid_t c = 0;
    in >> c;
    return c;
}

// A unit being stopped while it brings the card up (SIGTERM), or Ctrl-C:
// the signal is noted, the CTRL walk runs to its end so the card is left
// started with its post-processing on, the wait for rate is given up, one
// warning says so, the audit entry records the writes with the outcome
// interrupted, and the status is 128 plus the signal. The signal is sent once
// the card is seen stopped (the walk's first step); the sources never reach
// rate, so the run would otherwise wait for them.
TEST(Operator, ASignalDuringTheBringUpLeavesTheCardStartedAndAnEntry)
{
    std::string dir = temp_dir();
    std::string conf = write_file(dir + "/desired.conf", "[all]\nfilter = off\n");
    struct Case {
        std::vector<std::string> args;
        int sig;
        const char *name;
        uint32_t ctrl;  // CTRL afterwards
    } const cases[] = {
        {{"init"}, SIGTERM, "SIGTERM", 0x1B},
        {{"init"}, SIGINT, "SIGINT", 0x1B},
        // The desired state is still applied after the bring-up: a few
        // writes, bounded.
        {{"--config", conf, "apply", "--init"}, SIGTERM, "SIGTERM", 0x0B},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.name);
        BarFile bar(dir + "/zt-olk5");
        bar.set(Q, 0x00, 0x1B);  // enabled, started, DRBG and filter on
        std::string got = dir + "/journal";
        Child run;
        std::vector<std::string> argv = {ZT_JOURNAL_CATCH_BIN, "journal", got,
                                         zt_kav_bin(),         "-D",      bar.path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run.run(argv, dir, "init");
        ASSERT_TRUE(wait_until([&] { return (bar.get(Q, 0x00) & 0x2) == 0 || run.exited(); }));
        if (run.exited() && run.status == 77)
            GTEST_SKIP() << run.err();
        pid_t tool = 0;
        ASSERT_TRUE(wait_until([&] { return (tool = child_of(run.pid)) > 0; }));
        ASSERT_EQ(kill(tool, c.sig), 0);
        ASSERT_TRUE(wait_until([&] { return run.exited(); }));

        EXPECT_EQ(run.status, 128 + c.sig);
        EXPECT_EQ(bar.get(Q, 0x00), c.ctrl) << "started, not left stopped or in reset";
        EXPECT_NE(run.err().find(std::string("warning: init interrupted by ") + c.name +
                                 ": the card is started, its sources not yet seen at rate\n"),
                  std::string::npos)
            << run.err();
        auto e = entries(got);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0]["ZT_KAV_OUTCOME"], "interrupted");
        EXPECT_EQ(e[0]["MESSAGE_ID"], "57da5ffa7fc146c1aaa6845f36f54c04");
        EXPECT_NE(e[0]["MESSAGE"].find(": interrupted"), std::string::npos) << e[0]["MESSAGE"];
        // The walk ends with the start; the RNG-mode command follows it.
        EXPECT_NE(e[0]["ZT_KAV_WRITES"].find("ctrl=0x0000001d->0x0000001b spi_data=?->0x20100001"),
                  std::string::npos)
            << e[0]["ZT_KAV_WRITES"];
    }
}

// health -t: a run that takes longer than the limit (here its output
// cannot be written: the pipe is full and nobody reads) ends with the
// plugin's UNKNOWN line and status 3. The pipe is drained once the tool is
// seen writing that line.
TEST(Operator, HealthTimeoutEndsAsUnknown)
{
    BarFile bar(temp_dir() + "/zt-olk0");
    bar.set(Q, 0x00, 0x1B);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fcntl(p[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    size_t filled = 0;
    for (ssize_t n; (n = write(p[1], filler.data(), filler.size())) > 0;)
        filled += size_t(n);
    fcntl(p[1], F_SETFL, 0);
    const std::string line = "ZT-KAV UNKNOWN - timed out after 1 s\n";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        execl(zt_kav_bin().c_str(), zt_kav_bin().c_str(), "-D", bar.path().c_str(), "health", "-t",
              "1", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(p[1]);
    // The tool writes the line: write(1, ..., its length).
    bool writing = wait_until([&] {
        SleepingCall call = sleeping_call(pid);
        return call.nr == SYS_write && call.arg[0] == 1 && call.arg[2] == line.size();
    });
    std::string out;
    char b[65536];
    for (ssize_t n; (n = read(p[0], b, sizeof b)) > 0;)
        out.append(b, size_t(n));
    close(p[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(writing);
    EXPECT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 3);
    EXPECT_EQ(out.substr(filled), line);
}

// Permission under health and for the read-only group: health says which
// group the node wants, as every command does; a member of zt-olk-ro refused
// a write is told that group only reads, not to join the group it is in.
TEST(Operator, PermissionHintsNameTheRightGroup)
{
    if (!e2e::root_with("/usr/bin/setpriv") || !e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root, setpriv and unshare";
    namespace fs = std::filesystem;
    std::string dir = temp_dir();
    for (fs::path p = dir; p != fs::temp_directory_path(); p = p.parent_path())
        fs::permissions(p, fs::perms(0755));
    std::string tool = dir + "/zt-kav";
    fs::copy_file(zt_kav_bin(), tool);
    fs::permissions(tool, fs::perms(0755));
    BarFile bar(dir + "/zt-olk0");
    bar.set(Q, 0x00, 0x1B);
    fs::permissions(bar.path(), fs::perms(0644));
    std::string groups =
        write_file(dir + "/group", read_text("/etc/group") + "zt-olk-ro:x:64999:\n", 0644);
    // In a mount namespace of its own, /etc/group knows zt-olk-ro; the tool
    // runs as nobody in that group.
    auto as_ro = [&](const std::string &args) {
        return e2e::in_private_mounts("mount --bind " + groups +
                                      " /etc/group && exec /usr/bin/setpriv --reuid=65534 "
                                      "--regid=65534 --groups=64999 " +
                                      tool + " -D " + bar.path() + " " + args);
    };
    ProcRun r = as_ro("drbg off");
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "open " + bar.path() +
                         ": Permission denied\n"
                         "hint: group zt-olk-ro may only read the card nodes; writing needs group "
                         "zt-olk: 'sudo adduser $USER zt-olk' and log in again\n");
    EXPECT_EQ(bar.get(Q, 0x00), 0x1Bu);

    fs::permissions(bar.path(), fs::perms(0600));
    r = as_ro("health");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(
        r.out.rfind("ZT-KAV UNKNOWN - zt-olk0: open " + bar.path() + ": Permission denied", 0), 0u)
        << r.out;
    EXPECT_EQ(r.err,
              "hint: the card nodes belong to group zt-olk; join it with 'sudo adduser $USER "
              "zt-olk' and log in again\n");
}

// apply over several cards: the unsafe-mode warning names its card.
TEST(Operator, ApplyOverSeveralCardsNamesTheCardInItsWarning)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    BarFile a(dir + "/a"), b(dir + "/b");
    a.set(Q, 0x00, 0x1B);
    b.set(Q, 0x00, 0x1B);
    std::string conf = write_file(dir + "/desired.conf", "[zt-olk1]\ndrbg = off\n");
    ProcRun r =
        e2e::in_private_dev("cp " + a.path() + " /dev/zt-olk0 && cp " + b.path() +
                            " /dev/zt-olk1 && " + zt_kav_bin() + " --config " + conf + " apply");
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: zt-olk1: DRBG off: host programs now receive output without "
                         "DRBG post-processing\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
