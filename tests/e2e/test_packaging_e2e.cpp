// What operators install besides the binary: man pages, bash completion,
// the boot-time bring-up unit.
#include "host.h"
#include "proc.h"

#include <fstream>
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string src = ZT_SOURCE_DIR;

using e2e::have;

TEST(Packaging, ManPagesRenderWithoutWarnings)
{
    for (const char *page : {"zt-kav.8", "zt-kav-sim.1"}) {
        std::string path = src + "/packaging/man/" + page;
        if (have("groff")) {
            ProcRun r = run_bin("/bin/sh", {"-c", "groff -ww -man -Tutf8 -z " + path});
            EXPECT_EQ(r.status, 0) << page;
            EXPECT_EQ(r.err, "") << page;
        }
        if (have("mandoc")) {
            ProcRun r = run_bin("/bin/sh", {"-c", "mandoc -T lint -W warning " + path});
            EXPECT_EQ(r.status, 0) << page << r.out << r.err;
            EXPECT_EQ(r.out + r.err, "") << page;
        }
    }
}

// Completes the words of `line` (the cursor after its last word; a trailing
// space starts a new word) in a real bash with the installed script.
std::string complete(const std::string &line)
{
    std::string script = "source " + src +
                         "/packaging/completion/zt-kav\n"
                         "COMP_LINE='" +
                         line +
                         "'\n"
                         "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
                         "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                         "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                         "_zt_kav\n"
                         "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    return run_bin("/bin/bash", {"--norc", "-c", script}).out;
}

TEST(Packaging, BashCompletion)
{
    struct {
        std::string line;
        std::string want;
    } const cases[] = {
        {"zt-kav te", "temp\ntemperature\n"},
        {"zt-kav -D 1 st", "standby\nstart\nstatus\nstop\n"},
        {"zt-kav --device=/dev/x ver", "version\n"},
        {"zt-kav temp -", "--json\n--verbose\n-j\n-v\n"},
        {"zt-kav li", "list\n"},
        {"zt-kav --j", "--json\n"},
        {"zt-kav -j -D 1 sta", "standby\nstart\nstatus\n"},
        {"zt-kav status -", "--json\n-j\n"},
        {"zt-kav -D 2 temperature --v", "--verbose\n"},
        {"zt-kav drbg ", "0\n1\noff\non\n"},
        {"zt-kav -D 1 filter o", "off\non\n"},
        {"zt-kav me", "metrics\n"},
        {"zt-kav -D 1 metrics ", "--textfile\n"},
        {"zt-kav metrics --textfile x 15 ", "\n"},
        {"zt-kav drbg 1 ", "\n"},
        {"zt-kav status ", "\n"},
        {"zt-kav --vers", "--version\n"},
        {"zt-kav va", "validate\n"},
        {"zt-kav validate --c", "--config\n"},
        {"zt-kav health --t", "--temp-crit\n--temp-warn\n--timeout\n"},
        // Bash's own split of --device=/dev/x at the '='.
        {"zt-kav --device = /dev/x ver", "version\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(complete(c.line), c.want) << c.line;
}

TEST(Packaging, BashCompletionOffersNodesAndIndices)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    // Run from an empty folder: file names there would be offered as well.
    std::string script = "touch /dev/zt-olk0 /dev/zt-olk1 && "
                         "cd " +
                         temp_dir() +
                         " && "
                         "source " +
                         src +
                         "/packaging/completion/zt-kav && "
                         "COMP_WORDS=(zt-kav -D '') COMP_CWORD=2 && _zt_kav && "
                         "printf '%s\\n' \"${COMPREPLY[@]}\" | sort && "
                         "COMP_WORDS=(zt-kav --device=/dev/zt-olk1) COMP_CWORD=1 && _zt_kav && "
                         "printf '%s\\n' \"${COMPREPLY[@]}\" && "
                         // As bash splits --device=<TAB> and --device=/dev/zt-olk1<TAB>.
                         "COMP_WORDS=(zt-kav --device =) COMP_CWORD=2 && _zt_kav && "
                         "printf '%s\\n' \"${COMPREPLY[@]}\" && "
                         "COMP_WORDS=(zt-kav --device = /dev/zt-olk1) COMP_CWORD=3 && _zt_kav && "
                         "printf '%s\\n' \"${COMPREPLY[@]}\"";
    ProcRun r = e2e::in_private_dev(script, {"/bin/bash", "--norc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "/dev/zt-olk0\n/dev/zt-olk1\n0\n1\n--device=/dev/zt-olk1\n"
                     "/dev/zt-olk0\n0\n/dev/zt-olk1\n1\n/dev/zt-olk1\n");
}

// The udev rule starts each per-card unit with the board number as its
// instance, and each unit binds itself to that card's node and drives it.
// (systemd-analyze verify and the security review run in check-units.sh.)
TEST(Packaging, UdevRuleAndUnitsAgreeOnTheInstance)
{
    std::string rules = read_text(src + "/packaging/udev/60-zt-olk.rules");
    EXPECT_NE(rules.find("GROUP=\"zt-olk\", MODE=\"0660\", TAG+=\"systemd\""), std::string::npos);
    EXPECT_NE(rules.find("ENV{SYSTEMD_WANTS}+=\"zt-kav-init@%n.service\""), std::string::npos);

    std::string unit = read_text(src + "/packaging/systemd/zt-kav-init@.service");
    for (const char *line : {"BindsTo=dev-zt\\x2dolk%i.device\n", "After=dev-zt\\x2dolk%i.device\n",
                             "ExecStart=/usr/bin/zt-kav -D /dev/zt-olk%i apply --init\n",
                             "DeviceAllow=/dev/zt-olk%i rw\n", "SupplementaryGroups=zt-olk\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
}

// The maintainer scripts with udev running (a /run/udev folder, in a private
// mount namespace) and udevadm, getent and addgroup replaced by loggers: a
// first install applies the rule to present cards as a plug-in would, an
// upgrade only refreshes them, removal reloads the rules.
TEST(Packaging, MaintainerScriptsApplyTheRuleToPresentCards)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    std::string log = dir + "/log";
    for (const char *tool : {"udevadm", "getent", "addgroup"}) {
        std::string path = dir + "/" + tool;
        // getent finds no group; the others succeed.
        std::ofstream(path) << "#!/bin/sh\necho \"${0##*/} $*\" >>" << log << "\nexit "
                            << (std::string(tool) == "getent" ? 2 : 0) << "\n";
        chmod(path.c_str(), 0755);
    }
    std::string debian = src + "/packaging/debian/";
    std::string script = "mount -t tmpfs none /run && mkdir /run/udev && export PATH=" + dir +
                         ":$PATH && sh " + debian + "postinst configure '' && echo -- >>" + log +
                         " && sh " + debian + "postinst configure 0.1.0 && echo -- >>" + log +
                         " && sh " + debian + "postrm remove";
    ProcRun r = e2e::in_private_mounts(script, {"/bin/sh"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string trigger =
        "udevadm trigger --action=%s --subsystem-match=misc --sysname-match=zt-olk[0-9]*\n";
    auto with = [&](const char *action) {
        std::string t = trigger;
        return t.replace(t.find("%s"), 2, action);
    };
    const std::string groups = "getent group zt-olk\naddgroup --system zt-olk\n"
                               "getent group zt-olk-ro\naddgroup --system zt-olk-ro\n";
    EXPECT_EQ(read_text(log), groups + "udevadm control --reload-rules\n" + with("add") + "--\n" +
                                  groups + "udevadm control --reload-rules\n" + with("change") +
                                  "--\n"
                                  "udevadm control --reload-rules\n");
}

// The journal's message catalog: journalctl takes the shipped file into a
// catalog database without a complaint, and it explains every MESSAGE_ID the
// audit trail sends (read from the source, so that a new kind of entry
// without its explanation fails here).
TEST(Packaging, JournalCatalogExplainsEveryAuditEntry)
{
    if (access("/usr/bin/journalctl", X_OK) != 0)
        GTEST_SKIP() << "needs journalctl (systemd)";
    std::string audit = read_text(src + "/src/audit/audit.cpp");
    std::regex id_re("return \"([0-9a-f]{32})\";");
    std::vector<std::string> ids;
    for (auto m = std::sregex_iterator(audit.begin(), audit.end(), id_re);
         m != std::sregex_iterator(); ++m)
        ids.push_back((*m)[1]);
    ASSERT_EQ(ids.size(), 12u);

    std::string root = temp_dir();
    std::filesystem::create_directories(root + "/usr/lib/systemd/catalog");
    std::filesystem::copy_file(src + "/packaging/journald/zt-kav.catalog",
                               root + "/usr/lib/systemd/catalog/zt-kav.catalog");
    ProcRun r = run_bin("/usr/bin/journalctl", {"--root=" + root, "--update-catalog"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run_bin("/usr/bin/journalctl", {"--root=" + root, "--list-catalog"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12) << r.out;
    for (const std::string &id : ids)
        EXPECT_NE(r.out.find(id + " zt-kav: QRNG card "), std::string::npos) << id << "\n" << r.out;
    // Each explanation shows the entry's own fields.
    r = run_bin("/usr/bin/journalctl", {"--root=" + root, "--dump-catalog", ids[0]});
    for (const char *field : {"@ZT_KAV_DEVICE@", "@ZT_KAV_USER@", "@ZT_KAV_WRITES@"})
        EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
}

}  // namespace
