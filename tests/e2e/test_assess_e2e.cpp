// assess as a user runs it: on a file, on standard input, with -v and -j.
#include "proc.h"
#include "sim_child.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const std::string samples = std::string(ZT_SOURCE_DIR) + "/tests/data/entropy-samples/";

ProcRun from_stdin(const std::string &file, const std::string &options)
{
    return run_bin("/bin/sh",
                   {"-c", "exec '" + zt_kav_bin() + "' assess - " + options + " < '" + file + "'"});
}

TEST(AssessE2e, FileAndStandardInputAgree)
{
    const std::string file = samples + "rand4_short.bin";
    const ProcRun f = run_bin(zt_kav_bin(), {"assess", file});
    const ProcRun s = from_stdin(file, "");
    ASSERT_EQ(f.status, 0) << f.err;
    ASSERT_EQ(s.status, 0) << s.err;
    // No progress line when standard error is not a terminal.
    EXPECT_EQ(f.err, "");
    EXPECT_EQ(s.err, "");
    EXPECT_NE(f.out.find("Assessed 10000 samples of 4 bits from '" + file + "'"), std::string::npos)
        << f.out;
    EXPECT_NE(s.out.find("Assessed 10000 samples of 4 bits from standard input"), std::string::npos)
        << s.out;
    EXPECT_NE(f.out.find("Assessed min-entropy: 3.215488 bits per sample"), std::string::npos)
        << f.out;
    EXPECT_EQ(f.out.substr(f.out.find('\n')), s.out.substr(s.out.find('\n')));
}

TEST(AssessE2e, VerboseEndsWithTheReferencesFigure)
{
    const ProcRun v = from_stdin(samples + "rand8_short.bin", "-v");
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out.rfind("Loaded 10000 samples of 256 distinct 8-bit-wide symbols\n", 0), 0u);
    EXPECT_NE(v.out.find("\nBitstring LZ78Y Prediction Estimate: N = 79983\n"), std::string::npos);
    EXPECT_NE(v.out.find("\nAssessed min entropy: 5.86089374448"), std::string::npos) << v.out;
}

TEST(AssessE2e, JsonAndRefusals)
{
    const ProcRun j = run_bin(zt_kav_bin(), {"assess", "-j", samples + "rand1_short.bin"});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out.rfind("{\"json_format_version\":1,\"command\":\"assess\",", 0), 0u) << j.out;
    EXPECT_NE(j.out.find("\"min_entropy_per_sample\":0.6117162047939"), std::string::npos);

    // Without FILE the card's output is read, only where the kernel's
    // hardware RNG device serves it: no such card here.
    const ProcRun none = run_bin(zt_kav_bin(), {"-D", "/nonexistent/zt-olk7", "assess"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "assess: cannot tell how zt-olk7 serves its entropy (no entropy_backend "
                        "in /sys/class/misc/zt-olk7)\n"
                        "hint: give a FILE of samples, one per byte, or - to read them from "
                        "standard input\n");
    const ProcRun empty = run_bin(zt_kav_bin(), {"assess", "-"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "assess: standard input: no samples to assess\n");
}

// The simulated card's raw output (DRBG off): from its FIFO named as FILE,
// and, as root in a private mount namespace, from the hardware RNG device
// the card's own node resolves to when no FILE is given.
TEST(AssessE2e, TakesTheSimulatedCardsRawOutput)
{
    e2e::Sim sim;
    const std::string sys = sim.dir + "/sys";
    std::filesystem::create_directories(sys + "/card");
    std::filesystem::create_directories(sys + "/hw_random");
    std::ofstream(sys + "/card/entropy_backend") << "hwrng\n";
    ASSERT_TRUE(sim.start({"--running", "--hwrng", sim.dir + "/hwrng", "--rng-current",
                           sys + "/hw_random/rng_current"}));
    ProcRun off = sim.tool({"drbg", "0"});
    ASSERT_EQ(off.status, 0) << off.err;

    const ProcRun f = run_bin(zt_kav_bin(), {"assess", "--samples", "20000", sim.dir + "/hwrng"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("20000"), std::string::npos) << f.out;

    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
        !std::filesystem::is_directory("/sys/class/misc") || access("/dev/hwrng", F_OK) != 0)
        GTEST_SKIP() << "needs root, unshare, /sys/class/misc and /dev/hwrng to mount over";
    const std::string script = "mount --bind '" + sys + "' /sys/class/misc && mount --bind '" +
                               sim.dir + "/hwrng' /dev/hwrng && '" + zt_kav_bin() + "' -D '" +
                               sim.path + "' -j assess --samples 20000";
    const ProcRun c = run_bin("/usr/bin/unshare", {"-m", "sh", "-c", script});
    if (c.status != 0 && c.err.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << c.err;
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "assess: took 20000 samples from /dev/hwrng (" + sim.path + ")\n");
    EXPECT_NE(c.out.find("\"samples\":20000"), std::string::npos) << c.out.substr(0, 300);
    // The document names the device it read, as entropy's does.
    EXPECT_NE(c.out.find("\"source\":\"/dev/hwrng\""), std::string::npos) << c.out.substr(0, 300);
}

}  // namespace
