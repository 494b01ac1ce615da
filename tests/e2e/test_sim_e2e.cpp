// The real tool driving the simulated card: zt-kav-sim runs as a child
// process, and each test runs the built zt-kav against the file it prints.
// Waits poll with a deadline, so the tests hold on a loaded machine, and
// every path stops the simulator.
#include "proc.h"
#include "sim_child.h"

#include "../fd_text.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace e2e;

std::vector<unsigned> rate_bytes(const std::string &rate_out)
{
    std::vector<unsigned> v;
    std::istringstream in(rate_out);
    std::string line;
    while (std::getline(in, line)) {
        unsigned q = 0, r = 0;
        if (sscanf(line.c_str(), "Q%u: %u/255", &q, &r) == 2)
            v.push_back(r);
    }
    return v;
}

uint32_t ddr_words(const ProcRun &r) { return uint32_t(strtoul(r.out.c_str(), nullptr, 16)); }

bool file_exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

TEST(SimE2E, StaticWritesTheFileAndExits)
{
    std::string dir = temp_dir();
    std::string card = dir + "/card";
    ProcRun r = run_bin(zt_kav_sim_bin(), {"--static", "--running", "--sources", "3", card});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, card + "\n");
    struct stat st;
    ASSERT_EQ(stat(card.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x80000);

    ProcRun ready = run_bin(zt_kav_bin(), {"-D", card, "ready"});
    EXPECT_EQ(ready.status, 0);
    EXPECT_EQ(ready.out, "ready\n");
    std::vector<unsigned> rates = rate_bytes(run_bin(zt_kav_bin(), {"-D", card, "rate"}).out);
    ASSERT_EQ(rates.size(), 3u);
    for (unsigned b : rates)
        EXPECT_GE(b, 230u);

    // Without a path: a new file, named on the first line, left in place.
    r = run_bin(zt_kav_sim_bin(), {"--static"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    std::string made = r.out.substr(0, r.out.size() - 1);
    EXPECT_TRUE(file_exists(made)) << made;
    EXPECT_EQ(run_bin(zt_kav_bin(), {"-D", made, "ready"}).status, 1);
    unlink(made.c_str());
}

TEST(SimE2E, HelpAndBadOptions)
{
    ProcRun help = run_bin(zt_kav_sim_bin(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Limits of polling"), std::string::npos);
    EXPECT_EQ(help.err, "");

    std::string dir = temp_dir();
    struct {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {{"--sources", "six"}, "zt-kav-sim: --sources: 'six' is not a count\n"},
        {{"--frobnicate"}, "zt-kav-sim: unknown option '--frobnicate' (see --help)\n"},
        {{dir}, "zt-kav-sim: " + dir + ": Is a directory\n"},
        {{"/dev/null"}, "zt-kav-sim: /dev/null: not a regular file\n"},
        {{dir + "/no/such/folder/card"},
         "zt-kav-sim: " + dir + "/no/such/folder/card: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        ProcRun r = run_bin(zt_kav_sim_bin(), c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(SimE2E, StoppedCardAnswersQueriesAndLogsWrites)
{
    Sim sim;
    ASSERT_TRUE(sim.start());

    ProcRun ready = sim.tool({"ready"});
    EXPECT_EQ(ready.status, 1);
    EXPECT_EQ(ready.out, "not ready\n");
    std::vector<unsigned> rates = rate_bytes(sim.tool({"rate"}).out);
    EXPECT_EQ(rates, std::vector<unsigned>(6, 0));
    EXPECT_EQ(sim.tool({"ddr"}).out, "0x00000000 (0 MB)\n");

    ProcRun mask = sim.tool({"mask", "0x3"});
    EXPECT_EQ(mask.status, 0);
    EXPECT_TRUE(sim.logged(" QRNG_MASK <- 0x00000003\n"));
    // The read meaning of the offset is back once the write is decoded.
    ProcRun status = sim.tool({"status"});
    EXPECT_NE(status.out.find("Hardware version : 0x00030001\n"), std::string::npos) << status.out;

    // A ratio write shows in DRBG_INFO, clamped to 8.
    ProcRun ratio = sim.tool({"ratio", "12"});
    EXPECT_EQ(ratio.err, "warning: ratio 12 clamps to 8\n");
    EXPECT_EQ(ratio.out.rfind("DRBG ratio       : 8 (entropy density 1/8)\n", 0), 0u) << ratio.out;
    EXPECT_TRUE(sim.logged(" DRBG_RATIO <- 0x0000000c (ratio 8, clamped)\n"));

    EXPECT_EQ(sim.proc.stop(SIGINT), 0);
    EXPECT_FALSE(file_exists(sim.path)) << "the file goes with the card";
    EXPECT_EQ(sim.proc.err(), "");
}

TEST(SimE2E, InitBringsTheCardUpThenMaskAndModuleReset)
{
    Sim sim;
    ASSERT_TRUE(sim.start({"--rate", "1"}));  // the ring takes minutes to wrap

    ProcRun init = sim.tool({"init"});
    EXPECT_EQ(init.status, 0) << init.err;
    EXPECT_NE(init.out.find("detected 6 QRNG source(s)\nKAV warm-up complete (~"),
              std::string::npos)
        << init.out;
    EXPECT_EQ(sim.tool({"ready"}).status, 0);
    std::vector<unsigned> rates = rate_bytes(sim.tool({"rate"}).out);
    ASSERT_EQ(rates.size(), 6u);
    for (unsigned b : rates)
        EXPECT_GE(b, 230u);
    EXPECT_TRUE(sim.logged(" CTRL <- 0x0000001b (KAV_ENABLE KAV_START DRBG_EN FILTER_EN)\n"));
    EXPECT_TRUE(
        sim.logged(" SPI_MASK <- 0x000000ff (sent 0x20100001 to chips 0-7: RNG mode on)\n"));

    // Masking leaves sources 2 and up at 0; the unmasked ones keep READY.
    EXPECT_EQ(sim.tool({"mask", "0x3"}).status, 0);
    EXPECT_TRUE(sim.logged(" QRNG_MASK <- 0x00000003\n"));
    rates = rate_bytes(sim.tool({"rate"}).out);
    ASSERT_EQ(rates.size(), 6u);
    EXPECT_GE(rates[0], 230u);
    EXPECT_GE(rates[1], 230u);
    for (size_t i = 2; i < 6; i++)
        EXPECT_EQ(rates[i], 0u) << i;
    EXPECT_EQ(sim.tool({"ready"}).status, 0);

    // The module reset takes the write pointer back to the start of the ring.
    uint32_t before = 0;
    ASSERT_TRUE(wait_until([&] { return (before = ddr_words(sim.tool({"ddr"}))) > 250000; }));
    ProcRun reset = sim.tool({"modreset"});
    EXPECT_EQ(reset.out, "module reset pulsed (ctrl=0x0000001b)\n");
    EXPECT_TRUE(
        sim.logged(" CTRL <- 0x0000001f (KAV_ENABLE KAV_START MODULE_RESET DRBG_EN FILTER_EN)\n"));
    EXPECT_LT(ddr_words(sim.tool({"ddr"})), before);
}

TEST(SimE2E, ThroughputMeasuresTheConfiguredRate)
{
    Sim sim;
    ASSERT_TRUE(sim.start({"--running", "--rate", "20"}));
    // A busy machine may hold either process off the processor for a while;
    // one good measurement out of three is enough.
    std::string outs;
    bool close = false;
    for (int attempt = 0; attempt < 3 && !close; attempt++) {
        ProcRun r = sim.tool({"throughput", "1"});
        EXPECT_EQ(r.status, 0);
        outs += r.out;
        double mbs = 0;
        size_t at = r.out.find("FPGA generation throughput: ");
        if (at != std::string::npos)
            mbs = strtod(r.out.c_str() + at + 28, nullptr);
        close = mbs > 20 * 0.97 && mbs < 20 * 1.03;
    }
    EXPECT_TRUE(close) << outs;
}

TEST(SimE2E, ReportsRunCleanly)
{
    Sim sim;
    ASSERT_TRUE(sim.start({"--running", "--guard", "2,1,0x1fffc", "--core1", "trapped"}));

    ProcRun status = sim.tool({"status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.err, "");
    for (const char *want :
         {"QRNG sources     : 6\n", "KAV ready        : yes\n",
          "Host bus guard   : 3 bad accesses (2 unmapped/error, 1 no-response), last at "
          "BAR+0x1fffc\n",
          "DRBG             : ratio 4 (entropy density 1/4), 1 shared core, 256-bit seeds\n"})
        EXPECT_NE(status.out.find(want), std::string::npos) << want << "\n" << status.out;

    ProcRun version = sim.tool({"version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    for (const char *want :
         {"Board / variant  : KAV-X8\n", "Bitstream built  : 2024-06-11 09:31:12 UTC\n",
          "  BRU        : alive        fw 1.4  git 3a7c91e", "  SELK       : TRAPPED      fw 2.1",
          " (96-bit)\n"})
        EXPECT_NE(version.out.find(want), std::string::npos) << want << "\n" << version.out;

    ProcRun temp = sim.tool({"temp", "-v"});
    EXPECT_EQ(temp.status, 0);
    EXPECT_EQ(temp.err, "");
    EXPECT_NE(temp.out.find("Family           : UltraScale+ (SYSMONE1), DRP window 0x400\n"),
              std::string::npos);
    EXPECT_NE(temp.out.find("\nFPGA temperature : 4"), std::string::npos) << temp.out;
    EXPECT_NE(temp.out.find("Minimum          : 31.50 C (since power-up)\n"), std::string::npos)
        << temp.out;

    // No system monitor: the temperature is unavailable, with the hint.
    std::string bare = temp_dir() + "/bare";
    ASSERT_EQ(run_bin(zt_kav_sim_bin(), {"--static", "--family", "none", bare}).status, 0);
    ProcRun none = run_bin(zt_kav_bin(), {"-D", bare, "temp"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err.rfind("FPGA temperature unavailable", 0), 0u) << none.err;
    EXPECT_NE(none.err.find("BAR offset 0x18000"), std::string::npos) << none.err;
}

TEST(SimE2E, MonitorLinesFollowTheLiveCard)
{
    Sim sim;
    ASSERT_TRUE(sim.start({"--running", "--rate", "10"}));
    Child mon;
    mon.spawn(zt_kav_bin(), {"-D", sim.path, "monitor", "0.3"}, sim.dir, "monitor");
    ASSERT_TRUE(wait_until([&] {
        return mon.out().find("[3] out ") != std::string::npos || mon.exited();
    })) << mon.out();
    EXPECT_EQ(mon.stop(SIGINT), 0);
    std::string out = mon.out();
    EXPECT_EQ(out.rfind("[1] out ", 0), 0u) << out;
    EXPECT_NE(out.find("| ready yes | ratio 4 | drbg=1 filter=1 zero=0 debug=0 | rates 2"),
              std::string::npos)
        << out;
    EXPECT_EQ(mon.err(), "");
}

}  // namespace
