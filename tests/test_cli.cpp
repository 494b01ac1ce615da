// Command line: device option, help words, usage, dispatch, number conversion.
#include "../src/front/front.h"
#include "fake_card.h"
#include "harness.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class Cli : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

std::string mapped(const CliRun &r) { return r.trace({"map"}); }

struct DevCase {
    std::vector<std::string> args;
    std::string node;
};

TEST_F(Cli, DeviceOptionFormsSelectTheNode)
{
    std::string long_path = "/tmp/" + std::string(300, 'x');
    const DevCase cases[] = {
        {{"ready"}, "/dev/zt-olk0"},
        {{"-D", "1", "ready"}, "/dev/zt-olk1"},
        {{"ready", "-D", "1"}, "/dev/zt-olk1"},
        {{"-D1", "ready"}, "/dev/zt-olk1"},
        {{"--device", "1", "ready"}, "/dev/zt-olk1"},
        {{"--device=/dev/other", "ready"}, "/dev/other"},
        {{"ready", "--device=7"}, "/dev/zt-olk7"},
        {{"-D", "2", "-D", "3", "ready"}, "/dev/zt-olk3"},
        {{"-D", "007", "ready"}, "/dev/zt-olk007"},
        {{"-D", "zt-olk3", "ready"}, "zt-olk3"},
        {{"-D", "1x", "ready"}, "1x"},
        // A value longer than any fixed buffer is used whole, never cut.
        {{"-D", long_path, "ready"}, long_path},
        {{"-D", std::string(200, '9'), "ready"}, "/dev/zt-olk" + std::string(200, '9')},
    };
    for (const DevCase &c : cases) {
        CliRun r = run_cli(c.args);
        EXPECT_EQ(mapped(r), "map " + c.node + "\n") << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Cli, DeviceOptionWithoutValueFails)
{
    const std::vector<std::string> cases[] = {
        {"-D"},
        {"status", "-D"},
        {"--device"},
        {"--device="},
        {"-D", "", "status"},
        {"--device=", "-D", "1", "status"},  // a later valid option does not mend it
    };
    for (const auto &args : cases) {
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zt-kav: -D needs a device node or board index\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(mapped(r), "") << "the card must not be touched";
    }
}

TEST_F(Cli, HelpAndMissingCommandPrintUsageWithoutTouchingTheCard)
{
    const std::vector<std::string> cases[] = {
        {}, {"help"}, {"-h"}, {"--help"}, {"-D", "1", "help"}, {"help", "status"}, {"-D", "1"},
    };
    for (const auto &args : cases) {
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.log.size(), 0u) << "no access at all";
        EXPECT_EQ(r.err.rfind("Usage: zt-kav [-D <devnode|index>] <command> [args...]\n\n", 0), 0u);
    }
}

TEST_F(Cli, UsageTextCarriesTheDeviceHelpLine)
{
    CliRun r = run_cli({});
    EXPECT_NE(r.err.find("\n  -D, --device X      zt_olk device node or board index "
                         "(default: /dev/zt-olk0)\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("\n  -j, --json          One JSON document on standard output"),
              std::string::npos);
    EXPECT_NE(r.err.find("\n  list                Every card node present"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 60);
    EXPECT_TRUE(r.err.ends_with("  spi <mask> <addr> <value>\n"
                                "                      Send SPI command to QRNG chips\n"));
}

TEST_F(Cli, UnknownWordsAndMissingArgumentsReachUsageAfterMapping)
{
    const std::vector<std::string> cases[] = {
        {"bogus"}, {"Status"}, {"mask"}, {"ctrl"}, {"standby"}, {"-D", "2", "mask"},
    };
    for (const auto &args : cases) {
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Usage: zt-kav ", 0), 0u);
        EXPECT_EQ(r.trace({"rd", "wr"}), "") << "usage comes before any register access";
        EXPECT_NE(mapped(r), "") << "the card is mapped before the word is examined";
    }
}

TEST_F(Cli, HelpAfterTheCommandWordIsAnArgument)
{
    fake::set(fake::Q, 0x10, 0x80000000);
    CliRun r = run_cli({"ready", "help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ready\n");
}

TEST(Numbers, BaseZeroConversion)
{
    struct {
        const char *text;
        uint64_t u64;
        uint32_t u32;
    } const cases[] = {
        {"0x3f", 0x3f, 0x3f},
        {"0X1F", 0x1f, 0x1f},
        {"077", 63, 63},
        {"3f", 3, 3},
        {"10", 10, 10},
        {"  12", 12, 12},
        {"+5", 5, 5},
        {"-1", ~0ull, 0xFFFFFFFFu},
        {"abc", 0, 0},
        {"", 0, 0},
        {"4294967296", 0x100000000ull, 0},
        {"0x1ffffffff", 0x1ffffffffull, 0xFFFFFFFFu},
        {"99999999999999999999999", ~0ull, 0xFFFFFFFFu},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(arg_u64(c.text), c.u64) << c.text;
        EXPECT_EQ(arg_u32(c.text), c.u32) << c.text;
    }
}

TEST(Numbers, SecondsAndMilliseconds)
{
    EXPECT_EQ(arg_secs(nullptr, 2), 2);
    const std::pair<const char *, double> secs[] = {
        {"0.5", 0.5}, {"0", 2}, {"-3", 2}, {"abc", 2}, {"nan", 2}, {"2.75", 2.75}, {" 1e1", 10},
    };
    for (const auto &[text, want] : secs)
        EXPECT_EQ(arg_secs(text, 2), want) << text;

    const std::pair<double, uint32_t> ms[] = {
        {0.5, 500},
        {1.0009, 1000},
        {0.0004, 0},
        {2.75, 2750},
        {4294967.295, 4294967295u},
        {1e300, 0xFFFFFFFFu},
        {INFINITY, 0xFFFFFFFFu},
    };
    for (const auto &[s, want] : ms)
        EXPECT_EQ(secs_to_ms(s), want) << s;
}

}  // namespace
