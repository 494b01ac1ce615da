// The desired-state file: what each card's section gives, every mistake
// reported at its line with the card untouched, and apply on the fake card
// making exactly the single commands' traffic, and nothing when nothing
// differs.
#include "fake_card.h"
#include "harness.h"
#include "sysfs_folder.h"

#include "../src/config/config.h"

#include <fstream>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Tests the desired-state file from its parsing to its effect on a card. The Config tests write a
// text to a private folder, load it and compare either the merged settings of one node or the one
// error line. The ApplyFixture tests run the apply command and the single commands on a fake card
// and compare their register traffic. The last tests read the audit entry that writing commands
// leave in the same log, so its place after the accesses can be checked too.
std::string write_file(const SysfsFolder &dir, const std::string &text)
{
    std::string path = dir.root + "/zt-kav.conf";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Writes only the settings that hold a value, in this fixed order whatever the order in the file,
// each followed by a space. An unset key is thus distinct from one set to 0 or off. Temperatures
// come out with the six decimals of std::to_string, so 80.5 reads 80.500000.
std::string show(const Desired &d)
{
    std::string s;
    auto num = [&](const char *k, const std::optional<uint32_t> &v) {
        if (v)
            s += std::string(k) + "=" + std::to_string(*v) + " ";
    };
    auto sw = [&](const char *k, const std::optional<bool> &v) {
        if (v)
            s += std::string(k) + "=" + (*v ? "on " : "off ");
    };
    auto deg = [&](const char *k, const std::optional<double> &v) {
        if (v)
            s += std::string(k) + "=" + std::to_string(*v) + " ";
    };
    num("mask", d.mask);
    num("standby", d.standby);
    num("ratio", d.ratio);
    sw("drbg", d.drbg);
    sw("filter", d.filter);
    sw("zero", d.zero);
    sw("debug", d.debug);
    deg("temp_warn", d.temp_warn);
    deg("temp_crit", d.temp_crit);
    return s;
}

// Each row is loaded and then asked for one node, so a row proves both the parse and the merge of
// [all] with the card's own section. An empty file or one with only comments is valid and sets
// nothing.
TEST(Config, SectionsGiveEachCardItsState)
{
    struct Case {
        std::string text;
        std::string node;
        std::string want;
    } const cases[] = {
        {"", "/dev/zt-olk0", ""},
        {"# only comments\n\n   # indented\n", "/dev/zt-olk0", ""},
        {"[all]\nmask = 0x3f\nstandby=10000\nratio = 2\n", "/dev/zt-olk0",
         "mask=63 standby=10000 ratio=2 "},
        // The card's own section overrides [all] key by key, in either order.
        {"[zt-olk1]\ndrbg = off\n[all]\ndrbg = on\nfilter = on\n", "/dev/zt-olk1",
         "drbg=off filter=on "},
        {"[all]\ndrbg = on\n[zt-olk1]\ndrbg = off\n", "/dev/zt-olk0", "drbg=on "},
        // A node given by path takes the section named after its file name.
        {"[zt-olk3]\nzero = on # forced for a test rig\n", "/tmp/cards/zt-olk3", "zero=on "},
        // Sections for cards not present are fine.
        {"[zt-olk7]\ndebug = on\n", "/dev/zt-olk0", ""},
        // Numbers as the commands take them; white space and CRLF around.
        {"[ all ]\r\n\tmask=077\r\n  standby =  +5 \r\n", "/dev/zt-olk0", "mask=63 standby=5 "},
        {"[all]\ntemp_warn = 80.5\ntemp_crit = 95\n", "/dev/zt-olk0",
         "temp_warn=80.500000 temp_crit=95.000000 "},
        // 1 and 0 as the command line takes them; zt-olk0 and zt-olk10 are
        // sections of their own.
        {"[all]\ndrbg = 1\nfilter = 0\n[zt-olk0]\nzero=0\n[zt-olk10]\ndebug=1\n", "/dev/zt-olk10",
         "drbg=on filter=off debug=on "},
    };
    // One folder serves all rows; every write truncates the same file, so nothing of the previous
    // row is left.
    SysfsFolder dir;
    for (const Case &c : cases) {
        Config cfg;
        // GoogleTest allows one capture of standard error at a time, so each one is closed before
        // the next row starts.
        testing::internal::CaptureStderr();
        // The flag true says the user named the file, which makes a missing one an error.
        bool ok = config_load(write_file(dir, c.text).c_str(), true, cfg);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok) << c.text;
        EXPECT_EQ(err, "") << c.text;
        // An empty file still counts as present; only a file that does not exist leaves this
        // false.
        EXPECT_TRUE(cfg.present);
        EXPECT_EQ(show(config_for(cfg, c.node.c_str())), c.want) << c.text;
    }
}

// Each row holds its first mistake at the line its message names. For a pair that conflicts, such
// as temp_warn 90 with temp_crit 80, or a key given twice, that is the later line. A standby of -1
// is refused here, whereas the command line's number conversion wraps it. Control bytes in a value
// are printed escaped, so ESC shows as \x1b. The row with a NUL passes its length, 16, because
// building a string from the bare literal would stop at the NUL.
TEST(Config, EachMistakeNamedAtItsLine)
{
    struct Case {
        std::string text;
        std::string err;  // after "FILE:"
    } const cases[] = {
        {"mask = 1\n", "1: 'mask' comes before any section; put it under [all] or [zt-olk<N>]"},
        {"[all]\n\ncolour = blue\n",
         "3: unknown key 'colour' (keys: mask, standby, ratio, drbg, filter, zero, debug, "
         "temp_warn, temp_crit)"},
        {"[cards]\n", "1: unknown section [cards] (sections are [all] and [zt-olk<N>], "
                      "N without leading zeros)"},
        {"[zt-olk]\n", "1: unknown section [zt-olk] (sections are [all] and [zt-olk<N>], "
                       "N without leading zeros)"},
        {"[zt-olkx1]\n", "1: unknown section [zt-olkx1] (sections are [all] and [zt-olk<N>], "
                         "N without leading zeros)"},
        // No node is named with a leading zero: such a section would never apply.
        {"[zt-olk01]\n", "1: unknown section [zt-olk01] (sections are [all] and [zt-olk<N>], "
                         "N without leading zeros)"},
        {"[zt-olk00]\n", "1: unknown section [zt-olk00] (sections are [all] and [zt-olk<N>], "
                         "N without leading zeros)"},
        {"[all\n", "1: section header without its closing ]"},
        {"[all]\ndrbg\n", "2: expected 'key = value', a [section] or a # comment"},
        {"[all]\n= on\n", "2: '=' without a key before it"},
        {"[all]\ndrbg =\n", "2: drbg has no value"},
        {"[all]\ndrbg = yes\n", "2: drbg 'yes' is not on, off, 1 or 0"},
        {"[all]\nfilter = 2\n", "2: filter '2' is not on, off, 1 or 0"},
        {"[all]\nfilter = 01\n", "2: filter '01' is not on, off, 1 or 0"},
        {"[all]\nmask = 3f\n", "2: mask '3f' is not a number of at most 32 bits"},
        {"[all]\nmask = 0x100000000\n", "2: mask '0x100000000' is not a number of at most 32 bits"},
        {"[all]\nstandby = -1\n", "2: standby '-1' is not a number of at most 32 bits"},
        {"[all]\nratio = 9\n", "2: ratio '9' is not a number from 0 to 8"},
        {"[all]\ntemp_warn = hot\n", "2: temp_warn 'hot' is not a temperature in degrees C"},
        {"[all]\ntemp_crit = nan\n", "2: temp_crit 'nan' is not a temperature in degrees C"},
        {"[all]\ntemp_crit = 0x50\n", "2: temp_crit '0x50' is not a temperature in degrees C"},
        {"[all]\ntemp_warn = 90\ntemp_crit = 80\n",
         "3: temp_warn (90) must be below temp_crit (80)"},
        {"[all]\nzero = on\nzero = off\n", "3: zero given twice in [all] (first on line 2)"},
        {"[all]\n[zt-olk0]\n[all]\n", "3: section [all] given twice (first on line 1)"},
        // The first mistake stops the parse; a later line is not reached.
        {"[all]\ndrbg = on\ndebug = maybe\nbogus\n", "3: debug 'maybe' is not on, off, 1 or 0"},
        {"[all]\nmask = \x1b[31m\n", "2: mask '\\x1b[31m' is not a number of at most 32 bits"},
        {std::string("[all]\nmask = 1\0\n", 16), "2: holds a NUL byte; not a text file"},
    };
    SysfsFolder dir;
    for (const Case &c : cases) {
        std::string path = write_file(dir, c.text);
        Config cfg;
        testing::internal::CaptureStderr();
        bool ok = config_load(path.c_str(), true, cfg);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.text;
        // The path, the line number and the text make up the whole output, so a second message
        // would fail the row.
        EXPECT_EQ(err, path + ":" + c.err + "\n") << c.text;
        // A refused file leaves no sections behind, so the good lines before the mistake cannot be
        // applied by accident.
        EXPECT_TRUE(cfg.sections.empty());
    }
}

// The second argument tells a file the user named from the default one. Only the absence of the
// default file is accepted in silence.
TEST(Config, MissingFileIsAnErrorOnlyWhenNamed)
{
    SysfsFolder dir;
    std::string path = dir.root + "/none.conf";
    Config cfg;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(config_load(path.c_str(), false, cfg));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(cfg.present);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(config_load(path.c_str(), true, cfg));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + ": cannot read the desired-state file: No such file or directory\n");

    testing::internal::CaptureStderr();
    // A folder is refused even when the file was not named: something exists at that path, so it
    // is not treated as absent.
    EXPECT_FALSE(config_load(dir.root.c_str(), false, cfg));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dir.root + ": a folder, not a regular file; refused as the desired-state file\n");
}

// The first word is the control register and the second the register that reports the ratio. In
// 0x8000001B the bit 0x08 is set, so drbg is on as desired; 0x10 is set, so filter is on, and so
// is bit 31, debug. The low digit of 0x214 gives the ratio 4. That leaves three differences,
// listed in a fixed order.
TEST(Config, DriftComparesWhatTheCardReports)
{
    Desired d;
    d.mask = 0x3;  // never compared: the card cannot report it
    d.ratio = 2;
    d.drbg = true;
    d.filter = false;
    d.debug = false;
    auto diff = desired_drift(d, 0x8000001B, 0x214);
    std::string s;
    for (const SettingDiff &x : diff)
        s += std::string(x.key) + ":" + x.have + "->" + x.want + " ";
    EXPECT_EQ(s, "ratio:4->2 filter:on->off debug:on->off ");
    // Here 0x0B has 0x08 set and both 0x10 and bit 31 clear, and 0x212 reports ratio 2, so all the
    // settings agree. The mask is still set in d and must not count as a difference.
    EXPECT_TRUE(desired_drift(d, 0x0000000B, 0x212).empty());
    // With nothing desired there is nothing to compare, whatever the registers hold.
    EXPECT_TRUE(desired_drift(Desired{}, 0xFFFFFFFF, 0xFFFFFFFF).empty());
}

// ---- Through the command line, on the fake card ----------------------------

// apply names its card with -D 0 (without -D it goes over the nodes present
// in /dev, which the fake card is not).
struct ApplyFixture : testing::Test {
    // Made anew for each test and removed with the fixture.
    SysfsFolder dir;
    // Every call writes the same path, so a second call in a test replaces the file the first one
    // made. Two states cannot be kept side by side.
    std::string conf(const std::string &text) { return write_file(dir, text); }
    // The starting state has drbg and filter on, zero and debug off, and ratio 4.
    void SetUp() override { card(0x1B, 0x214); }
    // The reset comes first so that the two values are laid on a fresh card. Offset 0x00 holds the
    // control word and 0x58 the word that carries the ratio.
    static void card(uint32_t ctrl, uint32_t info)
    {
        fake::reset();
        fake::set(fake::Q, 0x00, ctrl);
        fake::set(fake::Q, 0x58, info);
    }
};

// The whole file is read and judged before any node is opened, so the valid drbg line ahead of the
// mistake has no effect.
TEST_F(ApplyFixture, AMistakeInTheFileTouchesNoCard)
{
    std::string path = conf("[all]\ndrbg = on\nfilter = maybe\n");
    // A comparison refused answers as diff does, status 2 (1 means "differs").
    const std::pair<std::vector<std::string>, int> runs[] = {
        {{"apply", "--config", path}, 1},
        {{"--config=" + path, "apply", "--check"}, 2},
        {{"apply", "--init", "--config", path}, 1},
    };
    for (const auto &[args, status] : runs) {
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, status) << args[1];
        EXPECT_EQ(r.err, path + ":3: filter 'maybe' is not on, off, 1 or 0\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.log.empty()) << "no map, lock, access or journal entry";
    }
    CliRun r = run_cli({"apply", "--config", dir.root + "/missing.conf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.log.empty());
    r = run_cli({"apply", "--config"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zt-kav: --config needs a file\n");
    // The file named here also holds the mistake, so status 2 is right whether the pair of options
    // or the file is refused first. Both are failures of a check.
    r = run_cli({"apply", "--check", "--init", "--config", path});
    EXPECT_EQ(r.status, 2);
    r = run_cli({"apply", "now"});
    EXPECT_EQ(r.err, "apply: unknown argument 'now' (takes --check or --init)\n");
    EXPECT_TRUE(r.log.empty());
}

// Each change is made by the same reads, writes and sleeps as the command
// that sets it by hand; apply adds only its two reads before.
TEST_F(ApplyFixture, EachChangeIsItsCommandsTraffic)
{
    // apply reads the control word and the ratio once to find the differences, before it changes
    // anything.
    const std::string reads = "rd Q:0x00 -> 0x0000001b\nrd Q:0x58 -> 0x00000214\n";
    struct Case {
        std::string line;
        std::vector<std::string> single;
        std::string out;
    } const cases[] = {
        {"ratio = 2", {"ratio", "2"}, "ratio: 4 -> 2\n"},
        {"drbg = off", {"drbg", "off"}, "drbg: on -> off\n"},
        {"filter = off", {"filter", "off"}, "filter: on -> off\n"},
        {"zero = on", {"zero", "on"}, "zero: off -> on\n"},
        {"debug = on", {"debug", "on"}, "debug: off -> on\n"},
    };
    for (const Case &c : cases) {
        std::string path = conf("[all]\n" + c.line + "\n");
        // Both runs start from the same registers, which makes their traffic comparable line by
        // line.
        card(0x1B, 0x214);
        CliRun single = run_cli(c.single);
        card(0x1B, 0x214);
        CliRun apply = run_cli({"-D", "0", "apply", "--config", path});
        EXPECT_EQ(apply.status, 0) << c.line;
        EXPECT_EQ(apply.out, c.out) << c.line;
        EXPECT_EQ(apply.trace({"map", "mode", "lock"}), "map /dev/zt-olk0\nmode rw\nlock\n");
        // The expected text is built from the single command's own run, so a change to that
        // command's sequence need not be copied here. A step that apply left out, added or moved
        // would still show.
        EXPECT_EQ(apply.trace({"rd", "wr", "sleep"}), reads + single.trace({"rd", "wr", "sleep"}))
            << c.line;
    }

    // Several at once: in the order compared, each as its command.
    std::string path = conf("[all]\ndebug = on\nratio = 8\nfilter = off\n");
    // The file lists debug first, yet the changes follow the order of the comparison: ratio,
    // filter, debug.
    CliRun r = run_cli({"-D", "0", "apply", "--config", path});
    EXPECT_EQ(r.out, "ratio: 4 -> 8\nfilter: on -> off\ndebug: off -> on\n");
    // Both control words are derived from the 0x1b set on the fake card: without 0x10 it is 0x0b,
    // and with bit 31 it is 0x8000001b. The second value therefore does not show the first write.
    // The ratio is written at 0x3c although it is read at 0x58, and a wait of 50 follows it.
    EXPECT_EQ(r.trace({"wr", "sleep"}),
              "wr Q:0x3c <- 0x00000008\nsleep 50\nwr Q:0x00 <- 0x0000000b\n"
              "wr Q:0x00 <- 0x8000001b\n");
}

// The mask and standby lines are notes, not differences: the card cannot report either, so apply
// names them and still says that the state matches. Without --init they are not written.
TEST_F(ApplyFixture, NothingWrittenWhenNothingDiffers)
{
    std::string path = conf("[all]\nratio = 4\ndrbg = on\nfilter = on\nzero = off\ndebug = off\n"
                            "mask = 0x3\nstandby = 100\n");
    CliRun r = run_cli({"-D", "0", "apply", "--config", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "mask: not read back from the card; written by the bring-up (apply --init)\n"
                     "standby: not read back from the card; written by the bring-up (apply "
                     "--init)\n"
                     "zt-olk0: matches its desired state; nothing changed\n");
    EXPECT_EQ(r.trace({"wr", "journal"}), "") << "no write, no journal entry";

    // The JSON form carries the same two notes in not_read_back. With no bring-up run,
    // init_outcome is null rather than left out.
    r = run_cli({"-j", "-D", "0", "apply", "--config", path});
    EXPECT_EQ(r.out, "{\"json_format_version\":1,\"command\":\"apply\",\"device\":\"/dev/zt-olk0\","
                     "\"config\":\"" +
                         path +
                         "\",\"check\":false,\"changed\":false,\"changes\":[],"
                         "\"not_read_back\":[\"mask\",\"standby\"],\"init_outcome\":null}\n");

    // No file, or no section for this card: nothing to do.
    r = run_cli({"-D", "0", "apply", "--config", conf("[zt-olk4]\ndrbg = off\n")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zt-olk0: no desired state given; nothing to do\n");
    EXPECT_EQ(r.trace({"wr", "journal"}), "");
}

// The settings compared are [all] and the card's own section merged: drbg differs and the ratio of
// 4 already agrees, so one line is printed.
TEST_F(ApplyFixture, CheckComparesOnly)
{
    std::string path = conf("[all]\ndrbg = off\n[zt-olk0]\nratio = 4\n");
    CliRun r = run_cli({"-D", "0", "apply", "--check", "--config", path});
    // Status 1 means that the card differs, as with diff; a check that could not be made gives 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "drbg: on, desired off\nzt-olk0: differs from its desired state\n");
    // Writes and journal entries are traced as well, so their absence is asserted along with the
    // read-only mode and the missing lock.
    EXPECT_EQ(r.trace({"map", "mode", "lock", "wr", "journal"}), "map /dev/zt-olk0\nmode ro\n");

    r = run_cli({"-j", "-D", "0", "apply", "--check", "--config", path});
    EXPECT_EQ(r.status, 1);
    // Under --check the word changed means that differences were found; nothing has been written.
    EXPECT_NE(r.out.find("\"check\":true,\"changed\":true,\"changes\":[{\"setting\":\"drbg\","
                         "\"from\":\"on\",\"to\":\"off\"}]"),
              std::string::npos)
        << r.out;

    // 0x13 is 0x1b without the drbg bit 0x08, so the card now agrees with the file.
    card(0x13, 0x214);
    r = run_cli({"-D", "0", "apply", "--check", "--config", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zt-olk0: matches its desired state; nothing changed\n");
}

// The bring-up with the file's mask and standby, then the other settings;
// without a file it is init exactly.
TEST_F(ApplyFixture, InitFirstWithTheDesiredMaskAndStandby)
{
    // Every bring-up compared in this test starts from these same registers, so any difference in
    // output or traffic comes from the arguments and the file.
    auto bringup = [](const std::vector<std::string> &args) {
        fake::reset();
        fake::set(fake::Q, 0x00, 0x1B);
        fake::set(fake::Q, 0x58, 0x214);
        fake::set(fake::Q, 0x08, 2);  // two sources
        // The bring-up waits on the card, and its success depends on what is set here; the test at
        // the end of the file sets no value at this offset and ends in a timeout.
        fake::set(fake::Q, 0x14, 0xFFFF);
        return run_cli(args);
    };
    CliRun init = bringup({"init"});
    CliRun plain = bringup({"apply", "--init", "--config", dir.root + "/none.conf"});
    EXPECT_EQ(plain.status, 1) << "a named file that is missing";
    // The file exists but speaks only of another card, so its mask is ignored and the run must
    // equal a plain init in status, output and writes.
    CliRun same = bringup({"apply", "--init", "--config", conf("[zt-olk9]\nmask = 1\n")});
    EXPECT_EQ(same.status, init.status);
    EXPECT_EQ(same.out, init.out);
    EXPECT_EQ(same.trace({"wr", "sleep"}), init.trace({"wr", "sleep"}));

    // The mask and standby from the file take the place of init's two arguments. The run by hand
    // below gives them as 0x1 and 500.
    CliRun r = bringup({"apply", "--init", "--config",
                        conf("[all]\nmask = 0x1\nstandby = 500\n"
                             "drbg = off\n")});
    EXPECT_EQ(r.status, 0);
    CliRun by_hand = bringup({"init", "0x1", "500"});
    EXPECT_EQ(r.out, by_hand.out + "drbg: on -> off\n");
    // The other settings follow the bring-up: its writes come first and unchanged, then one more
    // that clears 0x08 in 0x1b to turn drbg off, giving 0x13.
    EXPECT_EQ(r.trace({"wr"}), by_hand.trace({"wr"}) + "wr Q:0x00 <- 0x00000013\n");
}

// ---- The audit entry --------------------------------------------------------

std::string field(const CliRun &r, const std::string &key)
{
    for (const std::string &l : r.log)
        if (l.rfind("journal " + key + "=", 0) == 0)
            return l.substr(9 + key.size());
    return "<none>";
}

// Sets the two variables sudo leaves for the command it runs and removes them when the scope ends,
// also when an ASSERT returns early. Values set before the test are not put back.
struct SudoAlice {
    SudoAlice()
    {
        setenv("SUDO_USER", "alice", 1);
        setenv("SUDO_UID", "1000", 1);
    }
    ~SudoAlice()
    {
        unsetenv("SUDO_USER");
        unsetenv("SUDO_UID");
    }
};

TEST_F(ApplyFixture, EveryWritingRunLeavesOneEntry)
{
    // Must live until the last run of this test, as each entry looks up the user anew.
    SudoAlice sudo;
    // As root SUDO_USER names the person; anyone else is who they are.
    std::string by = getuid() == 0 ? "alice (uid 1000, via sudo)" : "";
    // writes lists each register write in order as old->new, with ? where no earlier value is
    // known, as for the mask. modreset shows two: 0x1b to 0x1f sets the bit 0x04, and the next
    // write clears it. For spi the address fills the upper half of spi_data and the value the
    // lower, so 0x2010 and 1 give 0x20100001. In priority, 4 is syslog's warning and 5 its notice;
    // the rows that leave the control word changed have 4, the others 5.
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string id;
        std::string writes;
        std::string priority;
    } const cases[] = {
        {{"drbg", "off"},
         "zt-olk0: drbg on -> off",
         "5fa234ecba794756adb669d7ecebab4e",
         "ctrl=0x0000001b->0x00000013",
         "4"},
        {{"filter", "off"},
         "zt-olk0: filter on -> off",
         "a2e7047a7f0b4571a8a18706714c3a53",
         "ctrl=0x0000001b->0x0000000b",
         "4"},
        {{"-D", "3", "debug"},
         "zt-olk3: debug off -> on",
         "20595d40359047a195384c6640db2bdf",
         "ctrl=0x0000001b->0x8000001b",
         "4"},
        {{"mask", "0x3"},
         "zt-olk0: mask set to 0x0003",
         "69a35dbce05e44b6bce11289b13be399",
         "qrng_mask=?->0x00000003",
         "5"},
        {{"ctrl", "0x4000001b"},
         "zt-olk0: ctrl set to 0x4000001b",
         "19e5ab9e1df641b49a02175f364f5633",
         "ctrl=0x0000001b->0x4000001b",
         "4"},
        {{"ratio", "2"},
         "zt-olk0: ratio set to 2 (card reports 4)",
         "b4adec59eb5f4ea7b9b6759073a47a83",
         "drbg_ratio=0x00000004->0x00000002",
         "5"},
        {{"modreset"},
         "zt-olk0: modreset (ctrl 0x0000001b -> 0x0000001b)",
         "12ccaccc405f417c913ab0a06486bc9f",
         "ctrl=0x0000001b->0x0000001f ctrl=0x0000001f->0x0000001b",
         "5"},
        {{"spi", "0xff", "0x2010", "1"},
         "zt-olk0: spi mask=0x00ff addr=0x2010 val=0x0001",
         "dc3211f2cdb24e15a6f2499df51fb337",
         "spi_data=?->0x20100001 spi_mask=?->0x000000ff",
         "5"},
        {{"-D", "0", "apply", "--config", conf("[all]\nratio = 2\nzero = on\n")},
         "zt-olk0: apply: ratio 4 -> 2, zero off -> on",
         "8f3e8dc34cf74696b2395af13bc81de9",
         "drbg_ratio=0x00000004->0x00000002 ctrl=0x0000001b->0x4000001b",
         "4"},
    };
    for (const Case &c : cases) {
        card(0x1B, 0x214);
        CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, 0) << c.message;
        // Counts the entries, since field alone would return the first and hide a second. The
        // apply row changes two settings and must still leave a single entry.
        EXPECT_EQ(
            std::count_if(r.log.begin(), r.log.end(),
                          [](const std::string &l) { return l.rfind("journal MESSAGE=", 0) == 0; }),
            1)
            << c.message;
        // Without root the name after "by" depends on who runs the tests, so only the part up to
        // it is compared.
        if (!by.empty()) {
            EXPECT_EQ(field(r, "MESSAGE"), c.message + " by " + by);
        } else {
            EXPECT_EQ(field(r, "MESSAGE").rfind(c.message + " by ", 0), 0u) << field(r, "MESSAGE");
        }
        EXPECT_EQ(field(r, "MESSAGE_ID"), c.id) << c.message;
        EXPECT_EQ(field(r, "PRIORITY"), c.priority) << c.message;
        EXPECT_EQ(field(r, "ZT_KAV_WRITES"), c.writes) << c.message;
        EXPECT_EQ(field(r, "ZT_KAV_OUTCOME"), "ok");
        if (!by.empty()) {
            EXPECT_EQ(field(r, "ZT_KAV_USER"), "alice");
        }
        // After every access of the run (the card's release is no access).
        auto last = std::find_if(r.log.rbegin(), r.log.rend(),
                                 [](const std::string &l) { return !l.starts_with("unmap "); });
        // Guards the dereference below: a log holding nothing but unmap entries would leave the
        // iterator at the end.
        ASSERT_NE(last, r.log.rend());
        EXPECT_EQ(last->rfind("journal ", 0), 0u);
    }

    card(0x1B, 0x214);
    // This path has a space and a single quote, to test the quoting. The device field holds it as
    // given, while the command field must be usable in a shell: the quote is closed, an escaped
    // quote added, and the quoting opened again.
    CliRun r = run_cli({"-D", "/tmp/it's here/zt-olk1", "zero", "on"});
    EXPECT_EQ(field(r, "ZT_KAV_DEVICE"), "/tmp/it's here/zt-olk1");
    EXPECT_EQ(field(r, "ZT_KAV_COMMAND"), "zt-kav -D '/tmp/it'\\''s here/zt-olk1' zero on");

    // Reads never log; nor does a writing command that wrote back only what
    // the card held.
    for (auto args : std::vector<std::vector<std::string>>{{"status"},
                                                           {"ratio"},
                                                           {"rate"},
                                                           {"drbg", "on"},
                                                           {"ratio", "4"},
                                                           {"ctrl", "0x1b"},
                                                           {"start"}}) {
        // With this state the writing commands in the list would write back what is already there:
        // drbg is on, the ratio is 4 and the control word is 0x1b.
        card(0x1B, 0x214);
        r = run_cli(args);
        EXPECT_EQ(r.trace({"journal"}), "") << args[0];
    }
}

// A bring-up that fails has still written to the card, so it must be recorded like a successful
// one, and the command's own status of 1 must remain.
TEST_F(ApplyFixture, BringUpEntryCarriesItsOutcome)
{
    // No source comes up: the entry still follows the writes, with the outcome.
    fake::set(fake::Q, 0x08, 1);
    // The standby of 20 appears as 0x00000014 among the writes below.
    CliRun r = run_cli({"init", "0x1", "20"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(field(r, "MESSAGE_ID"), "57da5ffa7fc146c1aaa6845f36f54c04");
    EXPECT_EQ(field(r, "ZT_KAV_OUTCOME"), "timeout");
    EXPECT_EQ(field(r, "MESSAGE").rfind("zt-olk0: init mask=0x00000001 standby=20: timeout by ", 0),
              0u);
    // The first 78 characters are exactly these three writes of 24, 26 and 28 characters. The
    // space at the end shows that more follow. The control word is listed although it keeps its
    // value, because the entry records each write of the run and not just the changes.
    EXPECT_EQ(field(r, "ZT_KAV_WRITES").substr(0, 78),
              "qrng_mask=?->0x00000001 spi_standby=?->0x00000014 ctrl=0x0000001b->0x0000001b ");
    // A timeout alone does not raise the priority; it is told by the outcome field.
    EXPECT_EQ(field(r, "PRIORITY"), "5");
}

}  // namespace
