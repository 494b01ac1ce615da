// The built tool against BAR files and device nodes, as a user runs it.
#include "host.h"
#include "proc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr uint32_t Q = 0x30000;

TEST(Device, QueriesReadARegularBarFile)
{
    BarFile bar(temp_dir() + "/bar");
    bar.set(Q, 0x08, 2);
    bar.set(Q, 0x14, 0x0000E5E6);
    bar.set(Q, 0x10, 0x80000000);
    bar.set(Q, 0x0C, 1u << 22);

    ProcRun rate = run_bin(zt_kav_bin(), {"-D", bar.path(), "rate"});
    EXPECT_EQ(rate.status, 0);
    EXPECT_EQ(rate.out, "Q0: 230/255\nQ1: 229/255  [LOW]\n");
    EXPECT_EQ(rate.err, "");

    ProcRun ready = run_bin(zt_kav_bin(), {"ready", "--device=" + bar.path()});
    EXPECT_EQ(ready.status, 0);
    EXPECT_EQ(ready.out, "ready\n");
    bar.set(Q, 0x10, 0x7FFFFFFF);
    ready = run_bin(zt_kav_bin(), {"ready", "-D" + bar.path()});
    EXPECT_EQ(ready.status, 1);
    EXPECT_EQ(ready.out, "not ready\n");

    ProcRun ddr = run_bin(zt_kav_bin(), {"--device", bar.path(), "ddr"});
    EXPECT_EQ(ddr.out, "0x00400000 (16 MB)\n");
}

TEST(Device, UnusableNodesGiveOneLineAndStatusOne)
{
    std::string dir = temp_dir();
    std::string small = dir + "/small";
    {
        BarFile b(small, 4096);
    }
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct {
        std::string node;
        std::string err;
    } const cases[] = {
        {dir + "/missing", "open " + dir + "/missing: No such file or directory\n"},
        {dir, "open " + dir + ": Is a directory\n"},
        {"/dev/null", "mmap /dev/null: No such device\n"},
        {fifo, "open " + fifo + ": a FIFO, not a character device or a regular file\n"},
        {small,
         "mmap " + small + ": file is 4096 bytes, smaller than the 524288-byte register window\n"},
    };
    for (const auto &c : cases) {
        for (const char *cmd : {"ready", "rate", "drbg"}) {
            ProcRun r = run_bin(zt_kav_bin(), {"-D", c.node, cmd});
            EXPECT_EQ(r.status, 1) << c.node << " " << cmd;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(Device, HelpNeedsNoCard)
{
    ProcRun r = run_bin(zt_kav_bin(), {"-D", "/nonexistent/node", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: " + zt_kav_bin() + " [-D <devnode|index>]", 0), 0u);
}

TEST(Device, VersionFlagNeedsNoCard)
{
    for (const char *flag_first : {"yes", "no"}) {
        std::vector<std::string> args{"-D", "/nonexistent/node"};
        args.insert(std::string(flag_first) == "yes" ? args.begin() : args.end(), "--version");
        ProcRun r = run_bin(zt_kav_bin(), args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "zt-kav " ZT_KAV_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

// An operator who may read the node but not write it (mode 0644, owned by
// root): every report works and matches root's, every write is refused at the
// open with a hint, and the card is left as it was.
TEST(Device, ReadOnlyUserRunsReportsButCannotWrite)
{
    if (!e2e::root_with("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv";
    std::string dir = temp_dir();
    namespace fs = std::filesystem;
    for (fs::path p = dir; p != fs::temp_directory_path(); p = p.parent_path())
        fs::permissions(p, fs::perms(0755));
    std::string tool = dir + "/zt-kav";
    fs::copy_file(zt_kav_bin(), tool);
    fs::permissions(tool, fs::perms(0755));

    BarFile bar(dir + "/bar");
    bar.set(Q, 0x00, 0x18);
    bar.set(Q, 0x08, 2);
    bar.set(Q, 0x0C, 1u << 22);
    bar.set(Q, 0x10, 0x80000000);
    bar.set(Q, 0x14, 0x0000E5E6);
    bar.set(0x50000, 0x30, 0xD7000000);  // 7-series system monitor, 34.5 C
    bar.set(0x18000, 0x200, 0x9C4 << 4);
    fs::permissions(bar.path(), fs::perms(0644));
    auto as_nobody = [&](std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", tool, "-D", bar.path()});
        return run_bin("/usr/bin/setpriv", args);
    };

    const std::vector<std::string> reports[] = {
        {"status"}, {"version"}, {"rate"}, {"ready"}, {"ddr"}, {"temp"},
    };
    for (const auto &args : reports) {
        std::vector<std::string> as_root{"-D", bar.path()};
        as_root.insert(as_root.end(), args.begin(), args.end());
        ProcRun want = run_bin(tool, as_root);
        ProcRun r = as_nobody(args);
        EXPECT_EQ(r.status, want.status) << args[0];
        EXPECT_EQ(r.out, want.out) << args[0];
        EXPECT_EQ(r.err, want.err) << args[0];
        EXPECT_NE(r.out, "") << args[0];
    }

    // Its text holds the measured time.
    ProcRun tp = as_nobody({"throughput", "0.01"});
    EXPECT_EQ(tp.status, 0);
    EXPECT_EQ(tp.out.rfind("wrote 0.00 MB in ", 0), 0u) << tp.out;
    EXPECT_EQ(tp.err, "");

    const std::string refused = "open " + bar.path() +
                                ": Permission denied\n"
                                "hint: the card nodes belong to group zt-olk; join it with 'sudo "
                                "adduser $USER zt-olk' and log in again\n";
    const std::vector<std::string> writes[] = {
        {"stop"}, {"init"}, {"mask", "1"}, {"drbg", "0"}, {"ratio", "2"}, {"spi", "1", "2", "3"},
    };
    for (const auto &args : writes) {
        ProcRun r = as_nobody(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, refused) << args[0];
    }
    EXPECT_EQ(bar.get(Q, 0x00), 0x18u) << "the card is unchanged";

    // Without read access, reports are refused the same way.
    fs::permissions(bar.path(), fs::perms(0600));
    ProcRun r = as_nobody({"rate"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
}

// A driver that refuses read-only access: a refused read-only mapping, or a
// read-only open refused as unsupported, makes the report fall back to
// read-write, and it works as before. A read-only open refused for lack of
// permission is reported with the hint, not retried for writing.
TEST(Device, ReportsFallBackToReadWriteWhereTheDriverRefusesReadOnly)
{
    BarFile bar(temp_dir() + "/bar");
    bar.set(Q, 0x08, 2);
    bar.set(Q, 0x14, 0x0000E5E6);
    const std::string rates = "Q0: 230/255\nQ1: 229/255  [LOW]\n";
    auto refused = [&](const char *call, int err, const char *cmd) {
        return run_bin(ZT_REFUSE_RO_BIN,
                       {call, std::to_string(err), zt_kav_bin(), "-D", bar.path(), cmd});
    };

    struct {
        const char *call;
        int err;
    } const fall_back[] = {
        {"mmap", EACCES}, {"mmap", EINVAL}, {"mmap", ENODEV},     {"mmap", EPERM},
        {"open", EINVAL}, {"open", EPERM},  {"open", EOPNOTSUPP},
    };
    for (const auto &c : fall_back) {
        ProcRun r = refused(c.call, c.err, "rate");
        EXPECT_EQ(r.status, 0) << c.call << " " << c.err << ": " << r.err;
        EXPECT_EQ(r.out, rates) << c.call << " " << c.err;
        EXPECT_EQ(r.err, "") << c.call << " " << c.err;
    }
    // Every command that opens nodes itself falls back the same way: what it
    // says is what it says where the driver grants read-only access.
    for (const char *cmd : {"list", "health", "metrics"}) {
        ProcRun plain = run_bin(zt_kav_bin(), {"-D", bar.path(), cmd});
        EXPECT_EQ(plain.err, "") << cmd;
        for (const auto &c : fall_back) {
            ProcRun r = refused(c.call, c.err, cmd);
            EXPECT_EQ(r.status, plain.status) << cmd << " " << c.call << " " << c.err;
            EXPECT_EQ(r.out, plain.out) << cmd << " " << c.call << " " << c.err;
            EXPECT_EQ(r.err, plain.err) << cmd << " " << c.call << " " << c.err;
        }
    }

    ProcRun r = refused("open", EACCES, "rate");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "open " + bar.path() +
                         ": Permission denied\n"
                         "hint: the card nodes belong to group zt-olk; join it with 'sudo "
                         "adduser $USER zt-olk' and log in again\n");

    // Other failures of the read-only mapping are reported as they are.
    r = refused("mmap", ENOMEM, "rate");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mmap " + bar.path() + ": " + strerror(ENOMEM) + "\n");

    // Writes never asked for read-only access in the first place.
    r = refused("mmap", EINVAL, "stop");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "KAV stopped (ctrl=0x00000000)\n");
}

// The default node, /dev/zt-olk0, inside a private mount namespace whose /dev
// holds a BAR file; only where namespaces can be made (root).
TEST(Device, DefaultNodeAndBoardIndexInPrivateDev)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    {
        BarFile b0(dir + "/bar0"), b1(dir + "/bar1");
        b0.set(Q, 0x0C, 1u << 18);
        b1.set(Q, 0x0C, 2u << 18);
    }
    std::string script = "cp " + dir + "/bar0 /dev/zt-olk0 && cp " + dir +
                         "/bar1 /dev/zt-olk1 && " + zt_kav_bin() + " ddr && " + zt_kav_bin() +
                         " -D 1 ddr && cd /dev && " + zt_kav_bin() + " -D zt-olk1 ddr";
    ProcRun r = e2e::in_private_dev(script);
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x00040000 (1 MB)\n0x00080000 (2 MB)\n0x00080000 (2 MB)\n");
}

}  // namespace
