// What operators install besides the binary: man pages, bash completion,
// the boot-time bring-up unit.
#include "proc.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

const std::string src = ZT_SOURCE_DIR;

bool have(const char *tool)
{
    return run_bin("/bin/sh", {"-c", std::string("command -v ") + tool}).status == 0;
}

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
        {"zt-kav drbg ", "0\n1\n"},
        {"zt-kav -D 1 filter ", "0\n1\n"},
        {"zt-kav drbg 1 ", "\n"},
        {"zt-kav status ", "\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(complete(c.line), c.want) << c.line;
}

TEST(Packaging, BashCompletionOffersNodesAndIndices)
{
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare";
    // Run from an empty folder: file names there would be offered as well.
    std::string script = "mount -t tmpfs none /dev && touch /dev/zt-olk0 /dev/zt-olk1 && "
                         "cd " +
                         temp_dir() +
                         " && "
                         "source " +
                         src +
                         "/packaging/completion/zt-kav && "
                         "COMP_WORDS=(zt-kav -D '') COMP_CWORD=2 && _zt_kav && "
                         "printf '%s\\n' \"${COMPREPLY[@]}\" | sort && "
                         "COMP_WORDS=(zt-kav --device=/dev/zt-olk1) COMP_CWORD=1 && _zt_kav && "
                         "printf '%s\\n' \"${COMPREPLY[@]}\"";
    ProcRun r = run_bin("/usr/bin/unshare", {"-m", "/bin/bash", "--norc", "-c", script});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "/dev/zt-olk0\n/dev/zt-olk1\n0\n1\n--device=/dev/zt-olk1\n");
}

TEST(Packaging, BringUpUnitVerifies)
{
    if (!have("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze not installed";
    // Verify an instance, with the tool's path pointing at the built binary.
    std::string dir = temp_dir();
    std::ifstream in(src + "/packaging/systemd/zt-kav-init@.service");
    std::stringstream unit;
    unit << in.rdbuf();
    std::string text = unit.str();
    ASSERT_NE(text.find("ExecStart=/usr/bin/zt-kav -D /dev/%i init"), std::string::npos);
    text.replace(text.find("/usr/bin/zt-kav"), 15, zt_kav_bin());
    std::string path = dir + "/zt-kav-init@zt-olk0.service";
    std::ofstream(path) << text;
    ProcRun r = run_bin("/bin/sh", {"-c", "systemd-analyze verify --man=no " + path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::ifstream rules(src + "/packaging/udev/60-zt-olk.rules");
    std::stringstream rtext;
    rtext << rules.rdbuf();
    EXPECT_NE(rtext.str().find("ENV{SYSTEMD_WANTS}+=\"zt-kav-init@%k.service\""),
              std::string::npos);
    EXPECT_NE(rtext.str().find("TAG+=\"systemd\""), std::string::npos);
}

}  // namespace
