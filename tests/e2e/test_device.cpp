// The built tool against BAR files and device nodes, as a user runs it.
#include "proc.h"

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
        {fifo, "mmap " + fifo + ": No such device\n"},
        {small,
         "mmap " + small + ": file is 4096 bytes, smaller than the 524288-byte register window\n"},
    };
    for (const auto &c : cases) {
        for (const char *cmd : {"ready", "rate", "bogus"}) {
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
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Usage: " + zt_kav_bin() + " [-D <devnode|index>]", 0), 0u);
}

// The default node, /dev/zt-olk0, inside a private mount namespace whose /dev
// holds a BAR file; only where namespaces can be made (root).
TEST(Device, DefaultNodeAndBoardIndexInPrivateDev)
{
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    {
        BarFile b0(dir + "/bar0"), b1(dir + "/bar1");
        b0.set(Q, 0x0C, 1u << 18);
        b1.set(Q, 0x0C, 2u << 18);
    }
    std::string script = "mount -t tmpfs none /dev && cp " + dir + "/bar0 /dev/zt-olk0 && cp " +
                         dir + "/bar1 /dev/zt-olk1 && " + zt_kav_bin() + " ddr && " + zt_kav_bin() +
                         " -D 1 ddr && cd /dev && " + zt_kav_bin() + " -D zt-olk1 ddr";
    ProcRun r = run_bin("/usr/bin/unshare", {"-m", "sh", "-c", script});
    if (r.status != 0 && r.err.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x00040000 (1 MB)\n0x00080000 (2 MB)\n0x00080000 (2 MB)\n");
}

}  // namespace
