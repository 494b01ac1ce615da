// Helpers for end-to-end tests: run a built program as a user would, and
// make BAR files with chosen register values.
//
//   #include "proc.h"   (tests/e2e/support is on the e2e tests' include path)
//
//   BarFile bar(temp_dir() + "/bar");
//   bar.set(0x30000, 0x08, 2);
//   ProcRun r = run_bin(zt_kav_bin(), {"-D", bar.path(), "status"});
#pragma once

#include "../../fd_text.h"  // lines_of, argv_of

#include <cstdint>
#include <string>
#include <vector>

struct ProcRun {
    int status = -1;  // exit status; 128 + signal number if killed
    std::string out;
    std::string err;
};

// Runs exe with args (argv[0] is exe), standard input from /dev/null,
// standard output and error captured. Extra environment entries "K=V" are
// added to the inherited environment.
ProcRun run_bin(const std::string &exe, const std::vector<std::string> &args,
                const std::vector<std::string> &env = {});

// Whole text of a file ("" when it cannot be read).
std::string read_text(const std::string &path);

// True once process pid runs the tool, catches SIGINT and sleeps, within
// timeout_ms: its handler is set up, so a Ctrl-C now cannot meet the default
// action.
bool waits_with_handler(int pid, int timeout_ms);

// The system call process pid sleeps in, as /proc/PID/syscall gives it: its
// number, to compare with SYS_* of <sys/syscall.h>, and its six arguments.
// nr is -1 while pid runs, sleeps outside a call, or is gone.
struct SleepingCall {
    long nr = -1;
    unsigned long long arg[6] = {};
};
SleepingCall sleeping_call(int pid);

// Path of the built tool and of the simulated card.
std::string zt_kav_bin();
std::string zt_kav_sim_bin();

// A fresh folder for the running test, removed when the test program ends.
std::string temp_dir();

// A 512 KiB BAR file that reads 0 everywhere unless set.
class BarFile {
  public:
    explicit BarFile(const std::string &path, uint32_t size = 0x80000);
    ~BarFile();
    BarFile(const BarFile &) = delete;
    BarFile &operator=(const BarFile &) = delete;
    // Window base (0, 0x18000, 0x30000, 0x50000) plus register offset.
    void set(uint32_t win, uint32_t off, uint32_t value);
    uint32_t get(uint32_t win, uint32_t off) const;
    void fill(uint32_t win, uint32_t len, uint32_t value);
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    uint32_t size_;
    volatile uint32_t *map_ = nullptr;
};
