// Command lines checked before the card is touched: a refused one prints one
// line, exits 1, and neither maps nor locks the node nor accesses a register;
// an accepted one maps the node as its command needs.
#include "fake_card.h"
#include "harness.h"

#include <gtest/gtest.h>

namespace {

// Runs whole command lines on the fake card and judges them by the card's log as well as by their
// output. The first test takes refused lines, which must leave the log empty; the second takes
// accepted ones and checks how the node was mapped and whether it was locked. Each row begins with
// a reset card, and joined turns its arguments into the label shown on failure.
std::string joined(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += a + " ";
    return s;
}

TEST(Arguments, RefusedBeforeTheNodeIsOpened)
{
    // The four on/off commands share this tail; their messages differ only in the command word in
    // front.
    const std::string toggle = ": takes at most one argument (on, off or a number)\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;  // exact; when it ends in ": ", only its start
    } const cases[] = {
        // More arguments than the command takes.
        {{"mask", "0x3", "f"}, "mask: takes one argument (mask)\n"},
        {{"ctrl", "1", "2"}, "ctrl: takes one argument (control word)\n"},
        {{"standby", "1", "2"}, "standby: takes one argument (standby cycles)\n"},
        {{"drbg", "1", "junk"}, "drbg" + toggle},
        {{"filter", "on", "off"}, "filter" + toggle},
        {{"zero", "0", "0"}, "zero" + toggle},
        {{"debug", "1", "1"}, "debug" + toggle},
        {{"ratio", "4", "5"}, "ratio: takes at most one argument (ratio)\n"},
        {{"spi", "1", "2", "3", "4"}, "spi: takes three arguments (mask, address, value)\n"},
        {{"init", "1", "2", "3"}, "init: takes at most two arguments (mask, standby cycles)\n"},
        {{"warmup", "1", "2", "3"}, "warmup: takes at most two arguments (mask, standby cycles)\n"},
        {{"enable", "junk"}, "enable: takes no arguments\n"},
        {{"start", "x"}, "start: takes no arguments\n"},
        {{"stop", "x"}, "stop: takes no arguments\n"},
        {{"modreset", "x"}, "modreset: takes no arguments\n"},
        {{"status", "x"}, "status: takes no arguments\n"},
        {{"version", "x"}, "version: takes no arguments\n"},
        {{"rate", "x"}, "rate: takes no arguments\n"},
        {{"ready", "x"}, "ready: takes no arguments\n"},
        {{"ddr", "x"}, "ddr: takes no arguments\n"},
        {{"-j", "status", "x"}, "status: takes no arguments\n"},
        {{"monitor", "1", "2"}, "monitor: takes at most one argument (seconds)\n"},
        {{"throughput", "1", "2"}, "throughput: takes at most one argument (seconds)\n"},
        {{"list", "x"}, "list: takes no arguments (narrow it with -D)\n"},
        // Arguments that are no value of their field.
        {{"drbg", "bogus"}, "drbg: "},
        {{"ctrl", "3f"}, "ctrl: "},
        {{"init", "xyz"}, "init: "},
        {{"ratio", "x"}, "ratio: "},
        {{"spi", "1", "2", "0x10000"}, "spi: "},
        {{"spi", "1"}, "Usage: spi <mask> <address> <value>\n"},
        {{"temperature", "x"}, "temp: unknown option 'x'\n"},
        {{"-j", "metrics"}, "metrics: prints the Prometheus text format; -j does not apply\n"},
    };
    // Exact rows end in a newline, so an expected text ending in a colon and a space can only mean
    // a prefix.
    for (const Case &c : cases) {
        fake::reset();
        CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, 1) << joined(c.args);
        EXPECT_EQ(r.out, "") << joined(c.args);
        if (c.err.ends_with(": ")) {
            // rfind with position 0 tries the start of the string alone, so it yields 0 for a
            // match and npos otherwise.
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << joined(c.args) << r.err;
            // The first newline must also be the last character. On empty output both sides would
            // wrap to npos and agree, which is why the prefix check before it is needed too.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << joined(c.args);
        }
        EXPECT_EQ(r.log.size(), 0u) << joined(c.args) << "no map, lock or access";
    }
}

// The same word can need different access: ratio alone only reads and maps the node read-only
// without a lock, while ratio 4 writes, so it maps read-write and takes the lock.
TEST(Arguments, AcceptedFormsMapAsTheirCommandNeeds)
{
    struct Case {
        std::vector<std::string> args;
        std::string head;  // the node mapped, its mode, and the lock for writers
    } const cases[] = {
        {{"ratio"}, "map /dev/zt-olk0\nmode ro\n"},
        {{"ratio", "4"}, "map /dev/zt-olk0\nmode rw\nlock\n"},
        {{"mask", "0x3f"}, "map /dev/zt-olk0\nmode rw\nlock\n"},
        {{"drbg", "on"}, "map /dev/zt-olk0\nmode rw\nlock\n"},
        {{"spi", "1", "2", "3"}, "map /dev/zt-olk0\nmode rw\nlock\n"},
        {{"init", "3", "10"}, "map /dev/zt-olk0\nmode rw\nlock\n"},
        {{"temp", "-v", "--verbose"}, "map /dev/zt-olk0\nmode ro\n"},
        {{"throughput", "0.5"}, "map /dev/zt-olk0\nmode ro\n"},
        {{"status"}, "map /dev/zt-olk0\nmode ro\n"},
    };
    for (const Case &c : cases) {
        fake::reset();
        CliRun r = run_cli(c.args);
        // Only these three kinds of entry are kept, in the order logged, so a missing lock and an
        // unexpected one both change the string.
        std::string head = r.trace({"map", "mode", "lock"});
        EXPECT_EQ(head, c.head) << joined(c.args) << r.err;
        // The word appears in the refusals for too many arguments. The exit status is not compared
        // here, so a row says nothing about how the command ended.
        EXPECT_EQ(r.err.find("takes"), std::string::npos) << joined(c.args) << r.err;
    }
}

}  // namespace
