// The simulator's command line.
#include "profile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Feeds literal argument lists to the simulator's option parser and checks the outcome it returns,
// the options it fills and the error text it gives. Each call of parse builds an argc/argv pair
// and starts from a new Parsed, so no option carries over from one command line to the next. The
// first test covers accepted lines and the field each option lands in. The second covers refused
// lines, one fault per row, with the whole message compared.
struct Parsed {
    ParseResult result;
    SimOptions o;
    std::string err;
};

// The list is taken by value because the parser wants writable char pointers; they point into
// these strings and stay valid until this function returns. No program name is put in front, so
// the first element is already an option.
Parsed parse(std::vector<std::string> args)
{
    std::vector<char *> argv;
    // The loop variable must be a reference: the pointer taken from a copy would dangle as soon as
    // the next turn began.
    for (std::string &a : args)
        argv.push_back(a.data());
    Parsed r;
    // For an empty list the count is 0 and data() may be null, so the parser has to go by the
    // count alone. No null pointer ends the array either.
    r.result = parse_sim_args(int(argv.size()), argv.data(), r.o, r.err);
    return r;
}

// The long line mixes the two spellings, --name=value and --name value. A value that starts with a
// dash, such as -5.5, is still the value of the option before it.
TEST(SimOptions, ProfileOptions)
{
    Parsed r = parse({"--family",
                      "7series",
                      "--sources=12",
                      "--rate",
                      "12.5",
                      "--temp",
                      "-5.5",
                      "--temp-min=-10",
                      "--temp-max",
                      "70",
                      "--temp-drift",
                      "0",
                      "--core0",
                      "trapped",
                      "--core1=absent",
                      "--guard",
                      "3,1,0x1fffc",
                      "--dna-width",
                      "57",
                      "--dna",
                      "0x0123456789abcdef0011",
                      "--variant",
                      "BOARD-7",
                      "--commit",
                      "DEADbeef",
                      "--date",
                      "2023-12-31",
                      "--time=23:59:58",
                      "--build-flags",
                      "3",
                      "--hw-version",
                      "0x10002",
                      "--running",
                      "--keep",
                      "--log",
                      "/tmp/x.log",
                      "/tmp/card"});
    ASSERT_EQ(r.result, PARSE_RUN) << r.err;
    const Profile &p = r.o.profile;
    EXPECT_EQ(p.family, FAMILY_7SERIES);
    EXPECT_EQ(p.sources, 12u);
    // Exact comparison of doubles is sound here, since 12.5 and -5.5 have exact binary forms.
    EXPECT_EQ(p.rate_mbs, 12.5);
    EXPECT_EQ(p.temp_c, -5.5);
    EXPECT_EQ(p.temp_min_c, -10);
    EXPECT_EQ(p.temp_max_c, 70);
    EXPECT_EQ(p.temp_drift_c, 0);
    EXPECT_EQ(p.cores[0], CORE_TRAPPED);
    EXPECT_EQ(p.cores[1], CORE_ABSENT);
    EXPECT_TRUE(p.guard_present);
    // The two counts share one word, the first in the low half and the second in the high half:
    // 3,1 gives 1 * 0x10000 + 3 = 0x00010003.
    EXPECT_EQ(p.guard_counts, 0x00010003u);
    EXPECT_EQ(p.guard_last, 0x1FFFCu);
    EXPECT_EQ(p.dna_width, 57u);
    // The words are least significant first. The 20 digits split from the right into cdef0011,
    // 456789ab and the remaining 0123.
    EXPECT_EQ(p.dna[0], 0xCDEF0011u);
    EXPECT_EQ(p.dna[1], 0x456789ABu);
    EXPECT_EQ(p.dna[2], 0x0123u);
    EXPECT_EQ(p.variant, "BOARD-7");
    EXPECT_EQ(p.build_commit, 0xDEADBEEFu);
    // Date and time keep one decimal digit per hexadecimal digit, so 2023-12-31 reads 0x20231231
    // and 23:59:58 reads 0x235958.
    EXPECT_EQ(p.build_date, 0x20231231u);
    EXPECT_EQ(p.build_time, 0x235958u);
    EXPECT_EQ(p.build_flags, 3u);
    EXPECT_EQ(p.hw_version, 0x10002u);
    EXPECT_TRUE(p.running);
    EXPECT_TRUE(r.o.keep);
    EXPECT_FALSE(r.o.static_only);
    EXPECT_EQ(r.o.log_path, "/tmp/x.log");
    EXPECT_EQ(r.o.path, "/tmp/card");

    r = parse({"--ctrl", "0x4000001b", "--weak-sources=0x24", "--core1", "stalled"});
    ASSERT_EQ(r.result, PARSE_RUN) << r.err;
    EXPECT_TRUE(r.o.profile.ctrl_given);
    EXPECT_EQ(r.o.profile.ctrl, 0x4000001Bu);
    EXPECT_EQ(r.o.profile.weak_sources, 0x24u);
    EXPECT_EQ(r.o.profile.cores[1], CORE_STALLED);
    // The flag tells a control word that was given from one left out, which the value alone could
    // not do.
    EXPECT_FALSE(parse({}).o.profile.ctrl_given);

    r = parse({"--guard", "absent", "--static"});
    ASSERT_EQ(r.result, PARSE_RUN);
    EXPECT_FALSE(r.o.profile.guard_present);
    EXPECT_TRUE(r.o.static_only);
    EXPECT_EQ(r.o.path, "");

    // Help ends the parse at once: the unknown option after it is not reported.
    EXPECT_EQ(parse({"--sources", "3", "--help", "--bogus"}).result, PARSE_HELP);
    EXPECT_EQ(parse({"-h"}).result, PARSE_HELP);
    // After a bare -- the next word is the path even though it begins with dashes.
    EXPECT_EQ(parse({"--", "--odd-name"}).o.path, "--odd-name");
}

TEST(SimOptions, BadOptionsGiveOneLine)
{
    // Several rows sit just past a limit: 0x100000000 needs 33 bits, 70000 is above the 65535 a
    // 16-bit guard count holds, and the long --dna value has 25 digits where three 32-bit words
    // hold 24.
    struct {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {{"--bogus"}, "unknown option '--bogus' (see --help)"},
        {{"--sources"}, "--sources needs a value: a count"},
        {{"--sources", "6x"}, "--sources: '6x' is not a count"},
        {{"--sources", "-1"}, "--sources: '-1' is not a count"},
        {{"--sources", "0x100000000"}, "--sources: '0x100000000' is not a count"},
        {{"--family", "virtex"}, "--family: 'virtex' is not ultrascale, 7series or none"},
        {{"--rate", "-1"}, "--rate: '-1' is not MB/s from 0 to 100000"},
        {{"--rate", "nan"}, "--rate: 'nan' is not MB/s from 0 to 100000"},
        {{"--temp", ""}, "--temp: '' is not degrees C from -273.15 to 1000"},
        {{"--temp", "-1e308"}, "--temp: '-1e308' is not degrees C from -273.15 to 1000"},
        {{"--temp", "-273.16"}, "--temp: '-273.16' is not degrees C from -273.15 to 1000"},
        {{"--temp", "1000.5"}, "--temp: '1000.5' is not degrees C from -273.15 to 1000"},
        {{"--temp-min", "-1e308"}, "--temp-min: '-1e308' is not degrees C from -273.15 to 1000"},
        {{"--temp-max", "inf"}, "--temp-max: 'inf' is not degrees C from -273.15 to 1000"},
        {{"--temp-drift", "-1"}, "--temp-drift: '-1' is not degrees C from 0 to 1000"},
        {{"--temp-drift", "1e308"}, "--temp-drift: '1e308' is not degrees C from 0 to 1000"},
        {{"--weak-sources", "0x100"},
         "--weak-sources: '0x100' is not a source mask from 0 to 0xff"},
        {{"--core0", "dead"}, "--core0: 'dead' is not absent, silent, trapped, alive or stalled"},
        {{"--guard", "3"},
         "--guard: '3' is not absent, clean or <unmapped>,<no-response>[,<last offset>]"},
        {{"--guard", "70000,1"},
         "--guard: '70000,1' is not absent, clean or <unmapped>,<no-response>[,<last offset>]"},
        {{"--guard", "1,1,2,3"},
         "--guard: '1,1,2,3' is not absent, clean or <unmapped>,<no-response>[,<last offset>]"},
        {{"--dna-width", "256"}, "--dna-width: '256' is not a width from 0 to 255"},
        {{"--dna", "0x1234567890123456789012345"},
         "--dna: '0x1234567890123456789012345' is not up to 24 hexadecimal digits"},
        {{"--variant", "TOOLONGNAME"}, "--variant: 'TOOLONGNAME' is not at most 8 characters"},
        {{"--commit", "xyz"}, "--commit: 'xyz' is not up to 8 hexadecimal digits"},
        {{"--date", "2024-13-01"}, "--date: '2024-13-01' is not YYYY-MM-DD"},
        {{"--date", "24-01-01"}, "--date: '24-01-01' is not YYYY-MM-DD"},
        {{"--time", "12:60:00"}, "--time: '12:60:00' is not HH:MM:SS"},
        {{"--time", "12:00:00x"}, "--time: '12:00:00x' is not HH:MM:SS"},
        {{"--keep=1"}, "--keep takes no value"},
        {{"a", "b"}, "only one PATH may be given (got 'a' and 'b')"},
    };
    // The first argument labels a failure, so each row needs at least one.
    for (const auto &c : cases) {
        Parsed r = parse(c.args);
        EXPECT_EQ(r.result, PARSE_ERROR) << c.args[0];
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
