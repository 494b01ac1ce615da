#include "fuzz_card.h"

#include "audit/audit.h"
#include "sample/sample.h"
#include "card/card.h"
#include "rate/rate.h"
#include "report/report.h"

#include <array>
#include <cstring>

namespace {
const uint8_t *g_data;
size_t g_size;
size_t g_pos;
unsigned g_sleeps_left;
uint64_t g_clock_ns;
alignas(4096) std::array<uint8_t, BAR_MAP_SIZE> g_bar;

uint32_t next_word()
{
    if (g_size == 0)
        return 0;
    uint8_t b[4];
    for (uint8_t &x : b) {
        x = g_data[g_pos];
        g_pos = (g_pos + 1) % g_size;
    }
    uint32_t v;
    memcpy(&v, b, 4);
    return v;
}
}  // namespace

uint32_t fuzz_card_peek()
{
    size_t at = g_pos;
    uint32_t v = next_word();
    g_pos = at;
    return v;
}

void fuzz_card_load(const uint8_t *data, size_t size, unsigned sleeps_before_stop)
{
    g_data = data;
    g_size = size;
    g_pos = 0;
    g_sleeps_left = sleeps_before_stop;
    g_clock_ns = 1000000000ull;
    g_stop = 0;
}

std::optional<Card> card_open(const std::string &node, CardMode mode, OpenError &)
{
    return Card(node, g_bar.data(), -1, mode);
}
void card_unmap(const std::string &, void *, int) {}
void Card::lock() const {}
bool Card::still_there(std::string &) const { return true; }
const char *dev_dir() { return "/nonexistent/zt-kav-fuzz-dev"; }
uint32_t Card::rd(uint32_t) const { return next_word(); }
uint32_t Card::rd_sys(uint32_t) const { return next_word(); }
uint32_t Card::rd_sysmon(uint32_t) const { return next_word(); }
uint32_t Card::rd_guard(uint32_t) const { return next_word(); }
void Card::wr(uint32_t, uint32_t) const {}

void msleep(uint32_t ms)
{
    g_clock_ns += ms * 1000000ull;
    if (g_sleeps_left == 0 || --g_sleeps_left == 0)
        g_stop = 1;
}

void msleep_whole(uint32_t ms) { msleep(ms); }

timespec mono_now()
{
    // The clock moves by an input-chosen step, forwards or not at all.
    g_clock_ns += next_word() & 0xFFFFFF;
    timespec ts;
    ts.tv_sec = time_t(g_clock_ns / 1000000000ull);
    ts.tv_nsec = long(g_clock_ns % 1000000000ull);
    return ts;
}

const char *sysfs_root() { return "/nonexistent/zt-kav-fuzz"; }
const char *hwrng_node() { return "/nonexistent/zt-kav-fuzz-hwrng"; }

// Audit entries go nowhere under the fuzzer.
Delivery audit_deliver(const AuditEntry &, std::string &) { return Delivery::logged; }
