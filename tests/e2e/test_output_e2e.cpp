// Standard output that cannot be written: a full device, a closed
// descriptor, a pipe whose reader has gone. A script must never get an empty
// file and status 0.
#include "proc.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tool run by a shell with a redirection of its standard output.
ProcRun redirected(const std::vector<std::string> &args, const std::string &redirect)
{
    std::string line = "exec '" + zt_kav_bin() + "'";
    for (const std::string &a : args)
        line += " '" + a + "'";
    return run_bin("/bin/sh", {"-c", line + " " + redirect});
}

TEST(Output, FailedWritesEndWithOneLineAndStatusOne)
{
    BarFile bar(temp_dir() + "/bar");
    const std::vector<std::vector<std::string>> commands = {
        {"status"},  {"-j", "status"},    {"list"},
        {"metrics"}, {"drbg", "on"},      {"-j", "ratio", "2"},
        {"version"}, {"monitor", "0.01"}, {"--version"},
    };
    struct {
        std::string redirect;
        std::string err;
    } const outputs[] = {
        {"> /dev/full", "zt-kav: write error: No space left on device\n"},
        {">&-", "zt-kav: write error: Bad file descriptor\n"},
    };
    for (const auto &o : outputs) {
        for (const auto &cmd : commands) {
            std::vector<std::string> args{"-D", bar.path()};
            args.insert(args.end(), cmd.begin(), cmd.end());
            ProcRun r = redirected(args, o.redirect);
            EXPECT_EQ(r.status, 1) << cmd.back() << " " << o.redirect;
            EXPECT_EQ(r.err, o.err) << cmd.back() << " " << o.redirect;
        }
    }
    // The closed standard output was not replaced by the card node: nothing
    // of a report was written into the file.
    for (uint32_t off = 0; off < 0x100; off += 4)
        EXPECT_EQ(bar.get(0, off), 0u) << "offset " << off;
}

TEST(Output, AReportThatFitsIsStillStatusZero)
{
    std::string dir = temp_dir();
    BarFile bar(dir + "/bar");
    std::string file = dir + "/status.txt";
    ProcRun r = redirected({"-D", bar.path(), "status"}, "> '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(read_text(file).find("Hardware version : 0x00000000\n"), std::string::npos);
}

// A reader that has gone ends the tool by SIGPIPE, as it ends the standard
// tools, rather than by a message.
TEST(Output, AClosedPipeKeepsTheDefaultSignal)
{
    BarFile bar(temp_dir() + "/bar");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(fds[1], 1);
        close(fds[1]);
        execl(zt_kav_bin().c_str(), "zt-kav", "-D", bar.path().c_str(), "status",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGPIPE) << ws;
}

}  // namespace
