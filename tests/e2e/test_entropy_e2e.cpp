// entropy end to end: the built tool reading a file, a FIFO, standard input
// and sources that end early or stall; its usage errors; its FIPS counts
// against rngtest's; and the default source, the hardware RNG device, in a
// private mount namespace.
#include "proc.h"
#include "schema_check.h"
#include "sim_child.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint64_t seed)
{
    std::mt19937_64 gen(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = uint8_t(gen() >> 56);
    return v;
}

// Bit 0 of every byte 1 with probability 0.55.
std::vector<uint8_t> biased_bytes(size_t n, uint64_t seed)
{
    std::vector<uint8_t> v = random_bytes(n, seed);
    std::mt19937_64 gen(seed + 1);
    for (uint8_t &b : v)
        b = uint8_t((b & 0xFE) | (gen() % 100 < 55 ? 1 : 0));
    return v;
}

// Blocks broken in every way the block tests see, between ideal ones.
std::vector<uint8_t> mixed_bytes(size_t blocks, uint64_t seed)
{
    std::vector<uint8_t> v = random_bytes(4 + blocks * 2500, seed);
    std::mt19937_64 gen(seed + 2);
    for (size_t k = 0; k < blocks; k++) {
        uint8_t *q = v.data() + 4 + k * 2500;
        size_t at = gen() % 2400;
        switch (gen() % 6) {
        case 0: memset(q + at, 0, 5); break;                                         // long run
        case 1: memcpy(q + (at & ~size_t(3)) + 4, q + (at & ~size_t(3)), 4); break;  // stuck word
        case 2:
            for (size_t i = 0; i < 300; i++)
                q[i] |= 0x11;  // ones and nibbles
            break;
        case 3:
            for (size_t i = 0; i < 400; i++)
                q[i] = 0x55;  // short runs
            break;
        default: break;
        }
    }
    return v;
}

std::string write_file(const std::string &path, const std::vector<uint8_t> &v)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(v.data()), std::streamsize(v.size()));
    return path;
}

std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }

std::string sh_quote(const std::string &s) { return "'" + s + "'"; }

// Writes data into a FIFO from a thread: opens it (waiting for a reader),
// writes, and closes it at once or only when released. The destructor
// releases it and, should no reader ever come, opens the reading end itself
// so the thread ends.
class FifoWriter {
  public:
    FifoWriter(std::string path, std::vector<uint8_t> data, bool hold)
        : path_(std::move(path)), data_(std::move(data)), hold_(hold)
    {
        thread_ = std::thread([this] {
            int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            size_t off = 0;
            while (off < data_.size()) {
                ssize_t n = write(fd, data_.data() + off, data_.size() - off);
                if (n <= 0)
                    break;
                off += size_t(n);
            }
            while (hold_ && !released_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            close(fd);
        });
    }
    ~FifoWriter()
    {
        released_ = true;
        int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_.join();
        if (fd >= 0)
            close(fd);
    }

  private:
    std::string path_;
    std::vector<uint8_t> data_;
    bool hold_;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

class EntropyE2e : public ::testing::Test {
  protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);  // a writer whose reader left
        dir = temp_dir();
    }
    std::string dir;
};

TEST_F(EntropyE2e, FileFifoAndStandardInputGiveTheSameVerdict)
{
    std::string good = write_file(dir + "/good", random_bytes(1048576, 1));
    std::string zeros = write_file(dir + "/zeros", std::vector<uint8_t>(1048576, 0));

    ProcRun f = run_bin(zt_kav_bin(), {"entropy", "--from", good});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_EQ(
        first_line(f.out).rfind("ZT-KAV OK - 1048576 bytes from " + good + " look random | ", 0),
        0u)
        << f.out;
    EXPECT_EQ(f.err, "");

    ProcRun z = run_bin("/bin/sh", {"-c", zt_kav_bin() + " entropy --from - < " + sh_quote(zeros)});
    EXPECT_EQ(z.status, 2) << z.out << z.err;
    EXPECT_EQ(first_line(z.out).rfind("ZT-KAV CRITICAL - 1048576 bytes from standard input fail: "
                                      "RCT 349525 events (4 allowed); APT 2048 windows",
                                      0),
              0u)
        << z.out;

    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        FifoWriter w(fifo, random_bytes(1048576, 1), false);
        ProcRun p = run_bin(zt_kav_bin(), {"-j", "entropy", "--from=" + fifo, "-t", "60"});
        EXPECT_EQ(p.status, 0) << p.out << p.err;
        EXPECT_NE(p.out.find(R"("verdict":"OK")"), std::string::npos) << p.out;
        EXPECT_NE(p.out.find(R"("tested_bytes":1048576)"), std::string::npos) << p.out;
        if (e2e::have_jsonschema()) {
            EXPECT_EQ(e2e::schema_complaints(p.out, "entropy"), "") << p.out;
        }
    }
}

TEST_F(EntropyE2e, ShortStalledAndOverlongSources)
{
    std::string small = write_file(dir + "/small", random_bytes(10000, 2));
    std::string some = write_file(dir + "/some", random_bytes(30000, 3));
    std::string more = write_file(dir + "/more", random_bytes(100000, 4));

    // Too few to judge: UNKNOWN, with the count.
    ProcRun s = run_bin(zt_kav_bin(), {"entropy", "--from", small});
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(first_line(s.out).rfind("ZT-KAV UNKNOWN - only 10000 bytes from " + small +
                                          " (the input ended); at least 20004 are needed",
                                      0),
              0u)
        << s.out;

    // Enough to judge, fewer than asked: judged, and said.
    ProcRun m = run_bin(zt_kav_bin(), {"entropy", "--from", some});
    EXPECT_EQ(m.status, 0) << m.out;
    EXPECT_NE(first_line(m.out).find("look random (the input ended after 30000 of 1048576 bytes)"),
              std::string::npos)
        << m.out;

    // Never past the count: standard input keeps what was not asked for.
    ProcRun o = run_bin("/bin/sh", {"-c", "{ " + zt_kav_bin() +
                                              " entropy 64K --from - >/dev/null; wc -c; } < " +
                                              sh_quote(more)});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, std::to_string(100000 - 65536) + "\n");

    // A FIFO whose writer stalls after 30000 bytes: the timeout ends the
    // read, and those bytes are judged.
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        FifoWriter w(fifo, random_bytes(30000, 5), true);
        ProcRun t = run_bin(zt_kav_bin(), {"entropy", "--from", fifo, "--timeout", "1"});
        EXPECT_EQ(t.status, 0) << t.out << t.err;
        EXPECT_NE(first_line(t.out).find("(the timeout passed after 30000 of 1048576 bytes)"),
                  std::string::npos)
            << t.out;
    }
    // A FIFO nobody writes to: nothing read within the timeout.
    ProcRun n = run_bin(zt_kav_bin(), {"entropy", "--from", fifo, "-t0.3"});
    EXPECT_EQ(n.status, 3);
    EXPECT_EQ(first_line(n.out).rfind(
                  "ZT-KAV UNKNOWN - only 0 bytes from " + fifo + " (the timeout passed)", 0),
              0u)
        << n.out;
}

TEST_F(EntropyE2e, UsageErrorsAreUnknownWithOneLine)
{
    std::string good = write_file(dir + "/good", random_bytes(30000, 6));
    const struct {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"1X"}, "entropy: BYTES is a count of bytes"},
        {{"1025G"}, "entropy: BYTES is a count of bytes"},
        {{"1000"}, "entropy: BYTES must be at least 20004"},
        {{"1M", "2M"}, "entropy: takes one byte count"},
        {{"--min-entropy", "9"}, "entropy: --min-entropy takes bits per byte"},
        {{"--min-entropy=0"}, "entropy: --min-entropy takes bits per byte"},
        {{"--min-entropy", "nan"}, "entropy: --min-entropy takes bits per byte"},
        {{"-t", "-1"}, "entropy: --timeout takes seconds"},
        {{"--from"}, "entropy: --from needs a file"},
        {{"--frm", "x"}, "entropy: unknown option '--frm'"},
        {{"--from", "/nonexistent/bytes"}, "entropy: cannot read /nonexistent/bytes: No such file"},
        {{"--from", "/"}, "entropy: / is a directory"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"entropy"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.args[0] != "--from")
            args.insert(args.end(), {"--from", good});
        ProcRun r = run_bin(zt_kav_bin(), args);
        EXPECT_EQ(r.status, 3) << c.err;
        EXPECT_EQ(r.out.rfind("ZT-KAV UNKNOWN - ", 0), 0u) << r.out;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    // With -j too a refused command line answers with the plugin line (no
    // document is begun), and both spellings of an option are the same.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-j", "entropy", "--from", good, "--min-entropy", "9"},
          std::vector<std::string>{"entropy", "--from=" + good, "--min-entropy=9"}}) {
        ProcRun r = run_bin(zt_kav_bin(), args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "ZT-KAV UNKNOWN - entropy: --min-entropy takes bits per byte, above 0 and "
                         "at most 8, not '9'\n");
    }
}

// rngtest's counts from its report on standard error, for a file.
struct RngtestCounts {
    long blocks = 0, monobit = 0, poker = 0, runs = 0, long_run = 0, continuous = 0;
};
RngtestCounts rngtest_counts(const std::string &file)
{
    ProcRun r = run_bin("/bin/sh", {"-c", "rngtest < " + sh_quote(file)});
    RngtestCounts c;
    auto get = [&](const char *what) {
        std::smatch m;
        std::regex re(std::string("rngtest: ") + what + ": ([0-9]+)");
        return std::regex_search(r.err, m, re) ? std::stol(m[1]) : -1000000;
    };
    c.blocks = get("FIPS 140-2 successes") + get("FIPS 140-2 failures");
    c.monobit = get("FIPS 140-2\\(2001-10-10\\) Monobit");
    c.poker = get("FIPS 140-2\\(2001-10-10\\) Poker");
    c.runs = get("FIPS 140-2\\(2001-10-10\\) Runs");
    c.long_run = get("FIPS 140-2\\(2001-10-10\\) Long run");
    c.continuous = get("FIPS 140-2\\(2001-10-10\\) Continuous run");
    return c;
}

long json_count(const std::string &doc, const std::string &test)
{
    std::smatch m;
    std::regex re("\"" + test + "\":\\{\"failed_blocks\":([0-9]+)");
    return std::regex_search(doc, m, re) ? std::stol(m[1]) : -2;
}

// rngtest carries state from one block into the next: the last bit into
// the runs (as its documentation of the runs test says), and with it the
// long run and, as measured, the poker result of a block that follows a
// block ending in the other bit value. So it judges each block here on its
// own: the word before the block (its priming word) and the block, one
// rngtest run each, the counts added up. The tool's counts of the whole
// stream must equal these for every test, runs included.
TEST_F(EntropyE2e, FipsCountsEqualRngtestsBlockByBlock)
{
    if (access("/usr/bin/rngtest", X_OK) != 0)
        GTEST_SKIP() << "needs rngtest (rng-tools5)";
    const struct {
        const char *name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"urandom-like", random_bytes(4 + 60 * 2500 + 99, 7)},
        {"zeros", std::vector<uint8_t>(4 + 3 * 2500, 0)},
        {"biased", biased_bytes(4 + 100 * 2500, 8)},
        {"mixed", mixed_bytes(120, 9)},
    };
    for (const auto &c : cases) {
        std::string file = write_file(dir + "/" + c.name, c.data);
        RngtestCounts want;
        std::string one = dir + "/one";
        for (size_t off = 4; off + 2500 <= c.data.size(); off += 2500) {
            write_file(one, std::vector<uint8_t>(c.data.begin() + long(off - 4),
                                                 c.data.begin() + long(off + 2500)));
            RngtestCounts b = rngtest_counts(one);
            want.blocks += b.blocks;
            want.monobit += b.monobit;
            want.poker += b.poker;
            want.runs += b.runs;
            want.long_run += b.long_run;
            want.continuous += b.continuous;
        }
        ProcRun r = run_bin(zt_kav_bin(), {"-j", "entropy", "1G", "--from", file});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"blocks\":([0-9]+)"))) << r.out;
        EXPECT_EQ(std::stol(m[1]), want.blocks) << c.name;
        EXPECT_EQ(json_count(r.out, "monobit"), want.monobit) << c.name;
        EXPECT_EQ(json_count(r.out, "poker"), want.poker) << c.name;
        EXPECT_EQ(json_count(r.out, "runs"), want.runs) << c.name;
        EXPECT_EQ(json_count(r.out, "long_run"), want.long_run) << c.name;
        EXPECT_EQ(json_count(r.out, "continuous_run"), want.continuous) << c.name;
        if (std::string(c.name) != "urandom-like") {
            EXPECT_GT(want.monobit + want.poker + want.runs + want.long_run, 0) << c.name;
        }
    }
}

// The default source: the hardware RNG device, when the card's driver
// serves through the hardware RNG framework and it is the current device.
// A private mount namespace gives the tool sysfs attributes and a device of
// the test's own.
TEST_F(EntropyE2e, DefaultSourceIsTheHardwareRngOnlyWhenItServesThisCard)
{
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
        !std::filesystem::is_directory("/sys/class/misc") || access("/dev/hwrng", F_OK) != 0)
        GTEST_SKIP() << "needs root, unshare, /sys/class/misc and /dev/hwrng to mount over";
    std::string data = write_file(dir + "/bytes", random_bytes(1048576, 10));
    const struct {
        const char *name;
        const char *backend;  // nullptr: no attribute
        const char *current;
        int status;
        const char *first;
    } cases[] = {
        {"served", "hwrng\n", "zt-olk0\n", 0,
         "ZT-KAV OK - 1048576 bytes from /dev/hwrng (/dev/zt-olk0) look random"},
        {"other_backend", "kav-ddr\n", "zt-olk0\n", 3,
         "ZT-KAV UNKNOWN - zt-olk0 serves its entropy through 'kav-ddr', not the kernel's hardware "
         "RNG"},
        {"other_current", "hwrng\n", "virtio_rng.0\n", 3,
         "ZT-KAV UNKNOWN - /dev/hwrng serves 'virtio_rng.0', not zt-olk0: reading it would test "
         "another device"},
        {"no_backend", nullptr, "zt-olk0\n", 3, "ZT-KAV UNKNOWN - cannot tell how zt-olk0 serves"},
    };
    for (const auto &c : cases) {
        std::string sys = dir + "/sys-" + c.name;
        std::filesystem::create_directories(sys + "/zt-olk0");
        std::filesystem::create_directories(sys + "/hw_random");
        if (c.backend != nullptr)
            std::ofstream(sys + "/zt-olk0/entropy_backend") << c.backend;
        std::ofstream(sys + "/hw_random/rng_current") << c.current;
        std::string script = "mount --bind " + sh_quote(sys) + " /sys/class/misc && mount --bind " +
                             sh_quote(data) + " /dev/hwrng && " + zt_kav_bin() + " entropy";
        ProcRun r = run_bin("/usr/bin/unshare", {"-m", "sh", "-c", script});
        if (r.status != 0 && r.err.find("unshare failed") != std::string::npos)
            GTEST_SKIP() << r.err;
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out << r.err;
        EXPECT_EQ(first_line(r.out).rfind(c.first, 0), 0u) << c.name << ": " << r.out;
        if (c.status == 3) {
            EXPECT_NE(r.err.find("--from"), std::string::npos) << r.err;
        }
    }
}

// The simulated card serves bytes that follow its state on a FIFO, as the
// hardware RNG device would, and names itself in rng_current: the default
// path, in a private mount namespace, sees each state.
TEST(EntropySimE2e, DefaultPathFollowsTheSimulatedCardsState)
{
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
        !std::filesystem::is_directory("/sys/class/misc") || access("/dev/hwrng", F_OK) != 0)
        GTEST_SKIP() << "needs root, unshare, /sys/class/misc and /dev/hwrng to mount over";
    e2e::Sim sim;
    std::string sys = sim.dir + "/sys";
    std::filesystem::create_directories(sys + "/card");
    std::filesystem::create_directories(sys + "/hw_random");
    std::ofstream(sys + "/card/entropy_backend") << "hwrng\n";
    ASSERT_TRUE(sim.start({"--running", "--hwrng", sim.dir + "/hwrng", "--rng-current",
                           sys + "/hw_random/rng_current"}));
    EXPECT_EQ(read_text(sys + "/hw_random/rng_current"), "card\n");
    const struct {
        std::vector<std::string> set;  // a toggle to set first, or none
        int status;
        const char *first;
    } cases[] = {
        {{}, 0, "ZT-KAV OK - 1048576 bytes from /dev/hwrng ("},
        {{"zero", "1"}, 2, "ZT-KAV CRITICAL - 1048576 bytes from /dev/hwrng ("},
        {{"zero", "0"}, 0, "ZT-KAV OK - "},
        {{"debug", "1"}, 2, "ZT-KAV CRITICAL - "},
        {{"debug", "0"}, 0, "ZT-KAV OK - "},
        {{"drbg", "0"}, 2, "ZT-KAV CRITICAL - "},
        // What the device held before the stop (a few KiB at most) is
        // read, then nothing more: too few bytes to judge.
        {{"stop"}, 3, "ZT-KAV UNKNOWN - only "},
    };
    for (const auto &c : cases) {
        if (!c.set.empty()) {
            ProcRun t = sim.tool(c.set);
            ASSERT_EQ(t.status, 0) << t.err;
        }
        std::string script = "mount --bind " + sh_quote(sys) + " /sys/class/misc && mount --bind " +
                             sh_quote(sim.dir + "/hwrng") + " /dev/hwrng && " + zt_kav_bin() +
                             " -D " + sh_quote(sim.path) + " entropy -t " +
                             (c.status == 3 ? "0.5" : "60");
        ProcRun r = run_bin("/usr/bin/unshare", {"-m", "sh", "-c", script});
        if (r.status != 0 && r.err.find("unshare failed") != std::string::npos)
            GTEST_SKIP() << r.err;
        std::string what = c.set.empty() ? "running" : c.set[0];
        EXPECT_EQ(r.status, c.status) << what << ": " << r.out << r.err;
        EXPECT_EQ(first_line(r.out).rfind(c.first, 0), 0u) << what << ": " << r.out;
    }
}

// The simulator's fault options, read through --from on its FIFO.
TEST(EntropySimE2e, FaultOptionsFailAtOnce)
{
    const std::vector<std::vector<std::string>> faults = {
        {"--stuck-output", "0x55"}, {"--repeat-block", "16"}, {"--biased-bit", "0.55"}};
    for (const auto &f : faults) {
        e2e::Sim sim;
        std::vector<std::string> opts{"--running", "--hwrng", sim.dir + "/hwrng"};
        opts.insert(opts.end(), f.begin(), f.end());
        ASSERT_TRUE(sim.start(opts));
        ProcRun r = run_bin(zt_kav_bin(), {"entropy", "--from", sim.dir + "/hwrng", "-t", "60"});
        EXPECT_EQ(r.status, 2) << f[0] << ": " << r.out << r.err;
        EXPECT_EQ(first_line(r.out).rfind("ZT-KAV CRITICAL - 1048576 bytes from ", 0), 0u)
            << f[0] << ": " << r.out;
    }
}

}  // namespace
