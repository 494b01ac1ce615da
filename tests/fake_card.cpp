// The fake card behind the card seam (see fake_card.h).
#include "fake_card.h"

#include "../src/audit/audit.h"
#include "../src/card/card.h"
#include "../src/report/report.h"
#include "../src/sample/sample.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <map>

namespace {

struct Script {
    std::vector<uint32_t> values;  // sequence (last repeats), or one constant
    std::function<uint32_t()> f;
    size_t next = 0;
};

struct State {
    std::array<uint32_t, 4> fill{};
    std::array<std::map<uint32_t, Script>, 4> scripts;
    std::array<std::map<uint32_t, unsigned>, 4> nreads;
    std::vector<std::string> log;
    uint64_t clock_ns = 1000ull * 1000000000ull;
    bool sleep_moves = true;
    uint64_t clock_step = 0;
    unsigned sleeps = 0;
    unsigned sigint_sleep = 0;
    std::string sysfs = "/nonexistent/sysfs-root";
    std::string dev = "/nonexistent/dev";
    std::string hwrng = "/nonexistent/hwrng";
    std::map<std::string, std::string> map_fails;
    std::string mapped;
};

State &st()
{
    static State s;
    return s;
}

constexpr std::array<const char *, 4> win_name{"Q", "SYS", "MON", "GUARD"};
alignas(4096) std::array<uint8_t, BAR_MAP_SIZE> g_bar;

void logf(const char *fmt, auto... args)
{
    char line[96];
    snprintf(line, sizeof line, fmt, args...);
    st().log.emplace_back(line);
}

uint32_t do_read(fake::Win w, uint32_t off)
{
    State &s = st();
    s.nreads[w][off]++;
    uint32_t v = s.fill[w];
    auto it = s.scripts[w].find(off);
    if (it != s.scripts[w].end()) {
        Script &sc = it->second;
        if (sc.f) {
            v = sc.f();
        } else if (!sc.values.empty()) {
            v = sc.values[sc.next];
            if (sc.next + 1 < sc.values.size())
                sc.next++;
        }
    }
    logf("rd %s:0x%02x -> 0x%08x", win_name[w], off, v);
    return v;
}

}  // namespace

namespace fake {

Card card(const std::string &node, CardMode mode) { return Card(node, g_bar.data(), -1, mode); }
void reset() { st() = State{}; }
void fill(Win w, uint32_t value) { st().fill[w] = value; }
void set(Win w, uint32_t off, uint32_t value) { st().scripts[w][off] = Script{{value}, {}, 0}; }
void seq(Win w, uint32_t off, std::vector<uint32_t> values)
{
    st().scripts[w][off] = Script{std::move(values), {}, 0};
}
void fn(Win w, uint32_t off, std::function<uint32_t()> f)
{
    st().scripts[w][off] = Script{{}, std::move(f), 0};
}

const std::vector<std::string> &log() { return st().log; }

std::string trace_of(const std::vector<std::string> &lines,
                     std::initializer_list<std::string_view> kinds)
{
    std::string out;
    for (const std::string &l : lines) {
        std::string_view first = std::string_view(l).substr(0, l.find(' '));
        for (std::string_view k : kinds) {
            if (first == k) {
                out += l;
                out += '\n';
                break;
            }
        }
    }
    return out;
}

std::string trace(std::initializer_list<std::string_view> kinds)
{
    return trace_of(st().log, kinds);
}

std::vector<uint32_t> writes(uint32_t off)
{
    std::vector<uint32_t> out;
    char prefix[32];
    snprintf(prefix, sizeof prefix, "wr Q:0x%02x <- ", off);
    std::string_view p = prefix;
    for (const std::string &l : st().log)
        if (l.compare(0, p.size(), p) == 0)
            out.push_back(uint32_t(std::stoul(l.substr(p.size()), nullptr, 16)));
    return out;
}

unsigned reads(Win w, uint32_t off)
{
    auto it = st().nreads[w].find(off);
    return it == st().nreads[w].end() ? 0 : it->second;
}

uint64_t now_ns() { return st().clock_ns; }
void advance_ns(uint64_t ns) { st().clock_ns += ns; }
void sleep_advances(bool on) { st().sleep_moves = on; }
void clock_step_ns(uint64_t ns) { st().clock_step = ns; }
void sigint_at_sleep(unsigned n) { st().sigint_sleep = n; }
void set_sysfs_root(const std::string &path) { st().sysfs = path; }
void set_dev_dir(const std::string &path) { st().dev = path; }
void set_hwrng_node(const std::string &path) { st().hwrng = path; }
void fail_map(const std::string &path, const std::string &err) { st().map_fails[path] = err; }
const std::string &mapped_node() { return st().mapped; }

}  // namespace fake

// ---- The card seam -------------------------------------------------------

std::optional<Card> card_open(const std::string &node, CardMode mode, OpenError &err)
{
    State &s = st();
    auto it = s.map_fails.find(node);
    if (it != s.map_fails.end()) {
        s.log.emplace_back("map failed " + node);
        err.line = it->second;
        return std::nullopt;
    }
    s.log.emplace_back("map " + node);
    s.log.emplace_back(mode == CardMode::read_write ? "mode rw" : "mode ro");
    s.mapped = node;
    return Card(node, g_bar.data(), 0, mode);
}

void card_unmap(const std::string &node, void *, int fd)
{
    if (fd >= 0)
        st().log.emplace_back("unmap " + node);
}

void Card::lock() const { st().log.emplace_back("lock"); }
bool Card::still_there(std::string &) const { return true; }

const char *dev_dir() { return st().dev.c_str(); }

uint32_t Card::rd(uint32_t off) const { return do_read(fake::Q, off); }
uint32_t Card::rd_sys(uint32_t off) const { return do_read(fake::SYS, off); }
uint32_t Card::rd_sysmon(uint32_t off) const { return do_read(fake::MON, off); }
uint32_t Card::rd_guard(uint32_t off) const { return do_read(fake::GUARD, off); }

void Card::wr(uint32_t off, uint32_t val) const { logf("wr Q:0x%02x <- 0x%08x", off, val); }

void msleep(uint32_t ms)
{
    State &s = st();
    logf("sleep %u", ms);
    if (++s.sleeps == s.sigint_sleep) {
        raise(SIGINT);
        return;
    }
    if (s.sleep_moves)
        s.clock_ns += uint64_t(ms) * 1000000ull;
}

void msleep_whole(uint32_t ms) { msleep(ms); }

timespec mono_now()
{
    State &s = st();
    s.log.emplace_back("clock");
    s.clock_ns += s.clock_step;
    timespec ts;
    ts.tv_sec = time_t(s.clock_ns / 1000000000ull);
    ts.tv_nsec = long(s.clock_ns % 1000000000ull);
    return ts;
}

// ---- The sysfs seam ------------------------------------------------------

const char *sysfs_root() { return st().sysfs.c_str(); }
const char *hwrng_node() { return st().hwrng.c_str(); }

// ---- The audit delivery seam ----------------------------------------------

// Each field of the entry as one log line, "journal KEY=value", after the
// accesses that the run made.
Delivery audit_deliver(const AuditEntry &e, std::string &)
{
    for (const auto &[k, v] : e.fields)
        st().log.emplace_back("journal " + k + "=" + v);
    return Delivery::logged;
}
