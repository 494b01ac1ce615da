// Runs the real dispatcher in a forked child against the fake card, so that
// paths which end the process (usage, mapping failures) keep their meaning.
// The fake card's script is set up in the parent before the call.
#pragma once

#include <string>
#include <vector>

struct CliRun {
    int status = -1;  // exit status; 128 + signal number if killed
    std::string out;
    std::string err;
    std::vector<std::string> log;  // the fake card's log in the child
    std::string trace(std::initializer_list<std::string_view> kinds) const;
};

// Runs `zt-kav args...` in process (argv[0] is "zt-kav").
CliRun run_cli(std::vector<std::string> args);

// Runs fn in a forked child with standard output and error captured; the
// exit status is fn's result (or that of an exit call inside it).
CliRun run_captured(int (*fn)(void *), void *ctx);
