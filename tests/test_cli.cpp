// Command line: device option, help words, usage, dispatch, number conversion.
#include "../src/args/args.h"
#include "fake_card.h"
#include "harness.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Checks the command line from the outside, then its number conversions directly. The Cli tests
// run whole argument lists on a fake card reset before each test and look at the exit status, the
// two output streams and the log, which shows the node mapped, its mode, or that nothing was
// touched. The Numbers tests need no card: they call the conversion functions with texts at the
// edges of what is accepted.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

// Gives the map entries as whole lines, or an empty string when no node was mapped.
std::string mapped(const CliRun &r) { return r.trace({"map"}); }

// The node is the exact name expected in the map entry, after any index has been turned into a
// path.
struct DevCase {
    std::vector<std::string> args;
    std::string node;
};

// A value made only of digits is a board index and is appended as text to /dev/zt-olk, so 007
// keeps its zeros and 200 nines are not converted to a number. Anything else, 1x included, is used
// as the node's path unchanged. The option may stand before or after the command word, and the
// last one given wins.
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
        // More options than a line is held in place for: the last still wins.
        {{"-D", "1", "-D", "2", "-D", "3", "-D", "4", "-D", "5", "-D", "6", "-D", "7", "-D", "8",
          "-D", "9", "ready"},
         "/dev/zt-olk9"},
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

// An empty value counts as a missing one in both spellings, and all rows give the same message
// whichever spelling was used.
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
    // Asked for, the usage is the answer: standard output, status 0. Without
    // a command it is a refusal: standard error, status 1.
    const std::string head = "Usage: zt-kav [-D <devnode|index>] <command> [args...]\n\n";
    // Help is recognised in the command's place, also behind -D or -j, and words after it are
    // ignored.
    const std::vector<std::string> asked[] = {
        {"help"}, {"-h"}, {"--help"}, {"-D", "1", "help"}, {"help", "status"}, {"-j", "--help"},
    };
    for (const auto &args : asked) {
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.log.size(), 0u) << "no access at all";
        EXPECT_EQ(r.out.rfind(head, 0), 0u);
        // Comparing with a run that has no arguments ties the two texts together without a copy of
        // the usage here.
        EXPECT_EQ(r.out, run_cli({}).err) << "the same text as a refusal gives";
    }
    const std::vector<std::string> missing[] = {{}, {"-D", "1"}};
    for (const auto &args : missing) {
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.log.size(), 0u) << "no access at all";
        EXPECT_EQ(r.err.rfind(head, 0), 0u);
    }
}

TEST_F(Cli, UsageTextCarriesTheDeviceHelpLine)
{
    // The usage comes out on standard error here because no command was given.
    CliRun r = run_cli({});
    // The newline in front of each searched text ties it to the start of a line, so the same words
    // inside a longer line would not match.
    EXPECT_NE(r.err.find("\n  -D, --device X      zt_olk device node or board index "
                         "(default: /dev/zt-olk0)\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("\n  -j, --json          One JSON document on standard output"),
              std::string::npos);
    EXPECT_NE(r.err.find("\n  list                Every card node present"), std::string::npos);
    // Pins the length of the text: adding or removing a usage line means changing this count.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 84);
    EXPECT_TRUE(
        r.err.ends_with("  apply --init        Bring-up with the desired mask and standby,\n"
                        "                      then apply (what the bring-up unit runs)\n"
                        "  validate            Check the desired-state file alone (no card\n"
                        "                      needed): exit 0 when apply would take it\n"));
}

// An unknown word is answered in one line, a known one short of its
// arguments says what it takes: both before the card is mapped.
TEST_F(Cli, UnknownWordsAndMissingArgumentsAreRefusedBeforeMapping)
{
    // A word that differs from a command only in case gets a suggestion, while bogus gets none. In
    // the long spi row the message still names what the command takes, not what was given.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {{"bogus"}, "zt-kav: unknown command 'bogus'\n"},
        {{"Status"}, "zt-kav: unknown command 'Status' (did you mean 'status'?)\n"},
        {{"mask"}, "mask: takes one argument (mask)\n"},
        {{"ctrl"}, "ctrl: takes one argument (control word)\n"},
        {{"standby"}, "standby: takes one argument (standby cycles)\n"},
        {{"-D", "2", "mask"}, "mask: takes one argument (mask)\n"},
        // More words than a line is held in place for: the command word is
        // still the first, and the rest still counted.
        {{"spi", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         "spi: takes three arguments (mask, address, value)\n"},
    };
    for (const Case &c : cases) {
        CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.log.size(), 0u) << "refused before the card is mapped";
    }
}

// The word asks for help only where a command is expected. Here ready has already taken that
// place.
TEST_F(Cli, HelpAfterTheCommandWordIsAnArgument)
{
    // An extra argument to ready, refused like any other, not the help.
    CliRun r = run_cli({"ready", "help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ready: takes no arguments\n");
    EXPECT_EQ(r.log.size(), 0u);
}

// The flag takes effect before any command or device is acted on: with status after it no status
// is read, and a node that does not exist is not opened.
TEST_F(Cli, VersionFlagPrintsTheToolVersionWithoutTouchingTheCard)
{
    const std::vector<std::string> cases[] = {
        {"--version"},
        {"-D", "1", "--version"},
        {"--version", "--device=/nonexistent"},
        {"--version", "status"},
    };
    for (const auto &args : cases) {
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        // The literals are joined at compile time, which requires the version macro to expand to a
        // string literal.
        EXPECT_EQ(r.out, "zt-kav " ZT_KAV_VERSION "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.log.size(), 0u) << "no access at all";
    }
    // After the command word it is that command's argument, as help is.
    CliRun r = run_cli({"ready", "--version"});
    EXPECT_EQ(r.err, "ready: takes no arguments\n");
}

// Only commands that write the card map it writable; reports, and a
// writing command that only reads this time, map it read-only.
TEST_F(Cli, OnlyWritingCommandsMapTheCardWritable)
{
    const std::vector<std::string> reads[] = {
        {"status"},      {"version"}, {"rate"},    {"ready"},      {"temp"},
        {"temperature"}, {"ddr"},     {"monitor"}, {"throughput"}, {"ratio"},
    };
    // ratio stands in both lists, without and with a value. The on/off commands are writers even
    // without an argument, because they then flip the current setting.
    const std::vector<std::string> writes[] = {
        {"init"},       {"warmup"},    {"enable"},    {"start"},        {"stop"},
        {"modreset"},   {"mask", "1"}, {"ctrl", "1"}, {"standby", "1"}, {"drbg"},
        {"ratio", "4"}, {"filter"},    {"zero"},      {"debug"},        {"spi", "1", "2", "3"},
    };
    // Each run starts from a reset card, so the mode entry found is that of this command alone.
    auto mode_of = [](const std::vector<std::string> &args) {
        fake::reset();
        if (args[0] == "monitor")
            fake::sigint_at_sleep(1);  // ends it at its first interval
        return run_cli(args).trace({"mode"});
    };
    for (const auto &args : reads)
        EXPECT_EQ(mode_of(args), "mode ro\n") << args[0];
    for (const auto &args : writes)
        EXPECT_EQ(mode_of(args), "mode rw\n") << args[0];
}

// The base follows the prefix as in C: 077 is 7 * 8 + 7 = 63, and 08 fails because 8 is no octal
// digit. A negative number wraps within the field, so -1 gives 0xFFFF in 16 bits and -0xffffffff
// gives 1 in 32. The width is judged on the magnitude before wrapping, which is why -0x10000 is
// too wide for 16 bits.
TEST(Numbers, RegisterArgumentsAreWholeNumbersThatFitTheField)
{
    // These short names keep the table readable; inside this test nan means the fault, not the
    // function from cmath.
    constexpr auto ok = ArgFault::none;
    constexpr auto nan = ArgFault::not_number;
    constexpr auto wide = ArgFault::too_wide;
    struct {
        const char *text;
        unsigned bits;
        ArgFault fault;
        uint64_t value;
    } const cases[] = {
        {"0x3f", 32, ok, 0x3f},
        {"0X1F", 32, ok, 0x1f},
        {"077", 32, ok, 63},
        {"0", 32, ok, 0},
        {"10", 32, ok, 10},
        {"  12", 32, ok, 12},
        {"\t+5", 32, ok, 5},
        {"-1", 32, ok, 0xFFFFFFFF},
        {"-1", 16, ok, 0xFFFF},
        {"-0xffffffff", 32, ok, 1},
        {"0xffffffff", 32, ok, 0xFFFFFFFF},
        {"0xffff", 16, ok, 0xFFFF},
        {"-1", 64, ok, ~0ull},
        {"18446744073709551615", 64, ok, ~0ull},
        // Not a number: nothing, words, trailing characters, a bad digit.
        {"", 32, nan, 0},
        {"   ", 32, nan, 0},
        {"abc", 32, nan, 0},
        {"on", 32, nan, 0},
        {"3f", 32, nan, 0},
        {"ff", 32, nan, 0},
        {"0x12z", 32, nan, 0},
        {"0x", 32, nan, 0},
        {"08", 32, nan, 0},
        {"12 ", 32, nan, 0},
        {"1 2", 32, nan, 0},
        {"-", 32, nan, 0},
        {"--1", 32, nan, 0},
        {"+-1", 32, nan, 0},
        {"- 1", 32, nan, 0},
        {"1.5", 32, nan, 0},
        // Too wide for the field.
        {"4294967296", 32, wide, 0},
        {"0x1ffffffff", 32, wide, 0},
        {"-4294967296", 32, wide, 0},
        {"0x10000", 16, wide, 0},
        {"-0x10000", 16, wide, 0},
        {"99999999999999999999999", 64, wide, 0},
    };
    for (const auto &c : cases) {
        // A mark that no accepted row expects: after a fault the output must still hold it, so a
        // caller's variable survives a refused text.
        uint64_t v = 0xDEAD;
        EXPECT_EQ(arg_parse(c.text, c.bits, v), c.fault) << c.text << " in " << c.bits;
        EXPECT_EQ(v, c.fault == ok ? c.value : 0xDEAD) << c.text << " in " << c.bits;
    }
}

TEST(Numbers, SecondsAndMilliseconds)
{
    // The second argument is the fallback, returned when there is no text at all.
    EXPECT_EQ(arg_secs(nullptr, 2), 2);
    // The fallback of 2 also answers zero, negative numbers, words and nan. Hexadecimal forms get
    // it as well, although strtod would read 0x1 as 1. Leading space and an exponent are accepted.
    const std::pair<const char *, double> secs[] = {
        {"0.5", 0.5},   {"0", 2},     {"-3", 2},  {"abc", 2},  {"nan", 2},
        {"2.75", 2.75}, {" 1e1", 10}, {"0x1", 2}, {"0X10", 2}, {" -0x1p3", 2},
    };
    for (const auto &[text, want] : secs)
        EXPECT_EQ(arg_secs(text, 2), want) << text;

    // Fractions of a millisecond are cut, not rounded: 1.0009 s is 1000.9 ms and gives 1000. The
    // row 4294967.295 s is exactly the largest 32-bit count, and anything above stays there. The
    // limit has to be applied before the conversion, since converting a double out of range to an
    // integer is undefined in C++.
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
