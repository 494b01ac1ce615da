// What the host offers an end-to-end test: installed programs, root, and a
// private mount namespace in which /dev (or any other folder) can be
// replaced without touching the host's.
//
//   #include "host.h"   (tests/e2e/support is on the e2e tests' include path)
//
//   if (!e2e::root_with("/usr/bin/unshare"))
//       GTEST_SKIP() << "needs root and unshare";
//   ProcRun r = e2e::in_private_dev("cp " + card + " /dev/zt-olk0 && " + tool + " list");
//   if (e2e::unshare_failed(r))
//       GTEST_SKIP() << r.err;
#pragma once

#include "proc.h"

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {

// True when tool is found in PATH.
inline bool have(const char *tool)
{
    return run_bin("/bin/sh", {"-c", std::string("command -v ") + tool}).status == 0;
}

// True when the tests run as root and the program at path may be run.
inline bool root_with(const char *path) { return geteuid() == 0 && access(path, X_OK) == 0; }

// Runs script with shell (its words, "sh" unless given) in a mount namespace
// of its own (unshare -m): what it mounts is gone when it ends.
inline ProcRun in_private_mounts(const std::string &script, std::vector<std::string> shell = {"sh"})
{
    shell.insert(shell.begin(), "-m");
    shell.insert(shell.end(), {"-c", script});
    return run_bin("/usr/bin/unshare", shell);
}

// The same with an empty tmpfs mounted over /dev first: the script puts the
// nodes it wants there (cp, touch, ln -s, mount --bind) and runs the tool.
// That /dev has no null device: sh points a background job's input at
// /dev/null before it starts the job, so "tool &" there ends at once with
// "cannot open /dev/null" (or starts, when a "2>/dev/null" ran first and
// made a plain file of that name). Run the tool in the foreground, or exec
// it and watch it from the test as an e2e::Child.
inline ProcRun in_private_dev(const std::string &script, std::vector<std::string> shell = {"sh"})
{
    return in_private_mounts("mount -t tmpfs none /dev && " + script, std::move(shell));
}

// True when the run above failed because no namespace could be made (a
// container without the right): the test skips rather than fails.
inline bool unshare_failed(const ProcRun &r)
{
    return r.status != 0 && r.err.find("unshare failed") != std::string::npos;
}

}  // namespace e2e
