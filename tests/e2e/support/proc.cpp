#include "proc.h"

#include "../../fd_text.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

ProcRun run_bin(const std::string &exe, const std::vector<std::string> &args,
                const std::vector<std::string> &env)
{
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv = argv_of(all);
    std::vector<std::string> envs;
    // The given variables replace the inherited ones of the same name: the
    // first of two would win in getenv().
    auto given = [&env](std::string_view var) {
        std::string_view name = var.substr(0, var.find('='));
        for (const std::string &g : env)
            if (std::string_view(g).substr(0, g.find('=')) == name)
                return true;
        return false;
    };
    for (char **e = environ; *e; e++)
        if (!given(*e))
            envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char *> envp = argv_of(envs);

    int out = memfd_create("out", 0), err = memfd_create("err", 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    ProcRun r;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = read_fd_text(out);
    r.err = read_fd_text(err);
    return r;
}

std::string read_text(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool waits_with_handler(int pid, int timeout_ms)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string proc = "/proc/" + std::to_string(pid);
    while (Clock::now() < deadline) {
        std::string status = read_text(proc + "/status");
        size_t at = status.find("SigCgt:");
        bool caught = at != std::string::npos &&
                      (strtoull(status.c_str() + at + 7, nullptr, 16) & (1ull << (SIGINT - 1)));
        std::string stat = read_text(proc + "/stat");
        size_t paren = stat.rfind(") ");
        bool sleeping =
            paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'S';
        // The tool itself, not a shell that has yet to exec it.
        bool tool = read_text(proc + "/comm") == "zt-kav\n";
        if (tool && caught && sleeping)
            return true;
        usleep(10000);
    }
    return false;
}

SleepingCall sleeping_call(int pid)
{
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/syscall"));
    long nr = -1;
    std::string arg[6];
    SleepingCall call;
    // "running", "-1 SP PC" outside a call, or "NR ARG1 ... ARG6 SP PC".
    if (!(in >> nr >> arg[0] >> arg[1] >> arg[2] >> arg[3] >> arg[4] >> arg[5]) || nr < 0)
        return call;
    call.nr = nr;
    for (int i = 0; i < 6; i++)
        call.arg[i] = strtoull(arg[i].c_str(), nullptr, 16);
    return call;
}

std::string zt_kav_bin() { return ZT_KAV_BIN; }
std::string zt_kav_sim_bin() { return ZT_KAV_SIM_BIN; }

namespace {
std::filesystem::path temp_root()
{
    return std::filesystem::temp_directory_path() / ("zt-kav-e2e-" + std::to_string(getpid()));
}

// Removes this process's temp folders once the tests are done.
class TempCleanup : public ::testing::Environment {
  public:
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(temp_root(), ec);
    }
};
[[maybe_unused]] ::testing::Environment *const g_cleanup =
    ::testing::AddGlobalTestEnvironment(new TempCleanup);  // owned by GoogleTest
}  // namespace

std::string temp_dir()
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    for (char &c : name)
        if (c == '/')
            c = '_';
    std::filesystem::path p = temp_root() / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

BarFile::BarFile(const std::string &path, uint32_t size) : path_(path), size_(size)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0)
        abort();
    void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED)
        abort();
    map_ = static_cast<volatile uint32_t *>(m);
}

BarFile::~BarFile() { munmap(const_cast<uint32_t *>(map_), size_); }

void BarFile::set(uint32_t win, uint32_t off, uint32_t value) { map_[(win + off) / 4] = value; }
uint32_t BarFile::get(uint32_t win, uint32_t off) const { return map_[(win + off) / 4]; }
void BarFile::fill(uint32_t win, uint32_t len, uint32_t value)
{
    for (uint32_t o = 0; o < len; o += 4)
        map_[(win + o) / 4] = value;
}
