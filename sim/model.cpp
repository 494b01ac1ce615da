// The live model: time passing, tool writes, and publishing the registers.
#include "model.h"

#include "bar_words.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t STALL_MS = 60000;  // longest gap one poll accounts for

uint64_t ms_before(uint64_t now_ms, uint64_t ms) { return now_ms > ms ? now_ms - ms : 0; }

bool pipeline_runs(uint32_t ctrl)
{
    return (ctrl & (KAV_ENABLE | KAV_START)) == (KAV_ENABLE | KAV_START) && !(ctrl & MODULE_RESET);
}

bool source_enabled(const SimModel &m, uint32_t i)
{
    return i < covered_sources(m) && i < 32 && ((m.mask >> i) & 1);
}

uint64_t write_bytes_per_s(const SimModel &m)
{
    return uint64_t(std::llround(m.profile.rate_mbs * 1e6));
}

// The pipeline writes the ring at the set rate and queries its enabled
// sources for the raw input: the output divided among them, and divided by
// the DRBG ratio while the DRBG stretches it.
void advance_pipeline(SimModel &m, uint64_t dt_ms)
{
    if (!m.running || dt_ms == 0)
        return;
    dt_ms = std::min<uint64_t>(dt_ms, STALL_MS);
    uint64_t bps = write_bytes_per_s(m);
    m.ptr_acc += bps * dt_ms;
    uint64_t words = m.ptr_acc / 4000;
    m.ptr_acc %= 4000;
    m.ptr = uint32_t((m.ptr + words) % DDR_RING_WORDS);

    uint32_t active = 0;
    for (uint32_t i = 0; i < MAX_SOURCES; i++)
        active += source_enabled(m, i) ? 1 : 0;
    if (active == 0)
        return;
    uint32_t ratio = m.drbg_info & 0xF;
    uint64_t per_source = bps / active / ((m.ctrl & DRBG_EN) && ratio > 0 ? ratio : 1);
    for (uint32_t i = 0; i < MAX_SOURCES; i++) {
        if (!source_enabled(m, i))
            continue;
        SourceSim &s = m.src[i];
        s.query_acc += per_source * dt_ms;
        uint64_t q = s.query_acc / 16000;
        s.query_acc %= 16000;
        s.queries += uint32_t(q);
        if (m.ctrl & FILTER_EN) {
            uint64_t acc = s.filt_acc + q;
            s.filtered += uint32_t(acc / QUERIES_PER_FILTERED);
            s.filt_acc = uint32_t(acc % QUERIES_PER_FILTERED);
        }
    }
}

void hold_reset(SimModel &m)
{
    m.ptr = 0;
    m.ptr_acc = 0;
    for (SourceSim &s : m.src) {
        s.queries = 0;
        s.filtered = 0;
        s.query_acc = 0;
        s.filt_acc = 0;
    }
}

uint32_t status_word(const SimModel &m, uint64_t now_ms)
{
    if (!m.running)
        return 0;
    for (uint32_t i = 0; i < MAX_SOURCES; i++) {
        if (source_enabled(m, i) && source_rate(m, i, now_ms) < RATE_AT)
            return 0;
    }
    return STATUS_READY;
}

// The read value the model keeps at an owned QRNG offset.
uint32_t read_value(const SimModel &m, uint32_t off, uint64_t now_ms)
{
    switch (off) {
    case DDR_WRITE_PTR: return m.ptr;
    case STATUS: return status_word(m, now_ms);
    case RATES_LO:
    case RATES_HI: {
        uint32_t first = off == RATES_LO ? 0 : 4, w = 0;
        for (uint32_t i = first + 4; i-- > first;)
            w = (w << 8) | source_rate(m, i, now_ms);
        return w;
    }
    case DRBG_INFO: return m.drbg_info;
    default: break;
    }
    if (off >= FILT_COUNT(0) && off <= QUERY_COUNT(MAX_SOURCES - 1)) {
        const SourceSim &s = m.src[(off - FILT_COUNT(0)) / 8];
        return (off - FILT_COUNT(0)) % 8 == 0 ? s.filtered : s.queries;
    }
    return m.rom[off / 4];
}

// Puts the model's read values in place. A word the tool wrote since it was
// loaded keeps the tool's value; the next poll decodes it.
void publish_qrng(SimModel &m, uint32_t *bar, const std::array<uint32_t, QRNG_WATCHED_WORDS> &obs,
                  uint64_t now_ms)
{
    for (uint32_t w = 0; w < QRNG_WATCHED_WORDS; w++) {
        uint32_t off = w * 4;
        if (!model_owns(off)) {
            m.seen[w] = obs[w];
            continue;
        }
        uint32_t want = read_value(m, off, now_ms);
        uint32_t expected = obs[w];
        if (expected == want || bar_cas(bar, WIN_QRNG + off, expected, want))
            m.seen[w] = want;
    }
}

void update_sysinfo(const SimModel &m, uint32_t *bar, uint64_t now_ms)
{
    constexpr std::array<uint32_t, 2> hb_off{CORE0_HEARTBEAT, CORE1_HEARTBEAT};
    for (int c = 0; c < 2; c++) {
        if (m.profile.cores[size_t(c)] != CORE_ALIVE)
            continue;
        uint64_t beats = (now_ms - m.start_ms) / HEARTBEAT_MS;
        bar_store(bar, WIN_SYSINFO + hb_off[size_t(c)], uint32_t(core_heartbeat_base(c) + beats));
    }
}

// The die temperature now c, with the extremes latched.
void store_temp(SimModel &m, uint32_t *bar, double c)
{
    const Profile &p = m.profile;
    uint32_t now_word = temp_word(p.family, c);
    m.temp_max_word = std::max(m.temp_max_word, now_word);
    m.temp_min_word = std::min(m.temp_min_word, now_word);
    bar_store(bar, drp_bar_offset(p.family, DRP_TEMP), now_word);
    bar_store(bar, drp_bar_offset(p.family, DRP_TEMP_MAX), m.temp_max_word);
    bar_store(bar, drp_bar_offset(p.family, DRP_TEMP_MIN), m.temp_min_word);
}

void update_sysmon(SimModel &m, uint32_t *bar, uint64_t now_ms)
{
    const Profile &p = m.profile;
    if (p.family == FAMILY_NONE || p.temp_drift_c <= 0)
        return;
    double phase = double((now_ms - m.start_ms) % DRIFT_PERIOD_MS) / double(DRIFT_PERIOD_MS);
    store_temp(m, bar, p.temp_c + p.temp_drift_c * std::sin(2 * std::numbers::pi * phase));
}

// A write to GUARD_COUNTS clears the counts.
void update_guard(SimModel &m, uint32_t *bar, uint64_t now_ms)
{
    if (!m.profile.guard_present)
        return;
    uint32_t obs = bar_load(bar, WIN_GUARD + GUARD_COUNTS);
    if (obs == m.guard_counts)
        return;
    char line[96];
    uint64_t t = now_ms - m.start_ms;
    snprintf(line, sizeof line, "%llu.%03llu GUARD_COUNTS <- 0x%08x (counts cleared)",
             static_cast<unsigned long long>(t / 1000), static_cast<unsigned long long>(t % 1000),
             obs);
    m.log.emplace_back(line);
    if (bar_cas(bar, WIN_GUARD + GUARD_COUNTS, obs, 0))
        m.guard_counts = 0;
}

}  // namespace

uint32_t covered_sources(const SimModel &m) { return std::min(m.profile.sources, MAX_SOURCES); }

void model_shift_temp(SimModel &m, uint32_t *bar, double by_c)
{
    m.profile.temp_c += by_c;
    // A drifting temperature follows at the next poll; a fixed one is
    // stored now.
    if (m.profile.family != FAMILY_NONE && m.profile.temp_drift_c <= 0)
        store_temp(m, bar, m.profile.temp_c);
}

uint32_t source_rate(const SimModel &m, uint32_t i, uint64_t now_ms)
{
    if (!m.running || !source_enabled(m, i) || !m.src[i].rng_mode)
        return 0;
    const SourceSim &s = m.src[i];
    uint64_t since = std::max({s.rng_since_ms, s.unmask_since_ms, m.run_since_ms});
    // Each source settles at its own level between 240 and 251, wandering a
    // little every half second.
    uint32_t wander = (uint32_t((now_ms / 500) * 2654435761u) >> 13 ^ i * 0x9E37u) % 4;
    uint32_t level = (m.profile.weak_sources >> i) & 1 ? WEAK_LEVEL : 240 + (i * 7) % 9 + wander;
    uint64_t el = now_ms > since ? now_ms - since : 0;
    if (el >= RAMP_MS)
        return level;
    return uint32_t(level * el / RAMP_MS);
}

void model_start(SimModel &m, uint32_t *bar, const Profile &p, uint64_t now_ms)
{
    m = SimModel{};
    m.profile = p;
    m.start_ms = m.last_ms = now_ms;
    for (uint32_t w = 0; w < QRNG_WATCHED_WORDS; w++)
        m.seen[w] = m.rom[w] = bar_load(bar, WIN_QRNG + w * 4);
    m.ctrl = m.seen[CTRL / 4];
    m.drbg_info = m.rom[DRBG_INFO / 4];
    m.running = pipeline_runs(m.ctrl);
    if (m.running) {
        // Brought up before the simulator started: everything at rate.
        m.run_since_ms = ms_before(now_ms, RAMP_MS);
        for (SourceSim &s : m.src) {
            s.rng_mode = true;
            s.rng_since_ms = m.run_since_ms;
        }
    }
    m.guard_counts = p.guard_present ? bar_load(bar, WIN_GUARD + GUARD_COUNTS) : 0;
    if (p.family != FAMILY_NONE) {
        m.temp_max_word = bar_load(bar, drp_bar_offset(p.family, DRP_TEMP_MAX));
        m.temp_min_word = bar_load(bar, drp_bar_offset(p.family, DRP_TEMP_MIN));
    }
}

void model_step(SimModel &m, uint32_t *bar, uint64_t now_ms)
{
    now_ms = std::max(now_ms, m.last_ms);

    std::array<uint32_t, QRNG_WATCHED_WORDS> obs{};
    for (uint32_t w = 0; w < QRNG_WATCHED_WORDS; w++)
        obs[w] = bar_load(bar, WIN_QRNG + w * 4);

    // Time passes with the card as it was at the previous poll.
    advance_pipeline(m, now_ms - m.last_ms);

    // The tool's writes since then, in the order the tool makes them where
    // it matters: SPI_DATA before SPI_MASK.
    constexpr std::array<uint32_t, 6> first{QRNG_MASK, SPI_STANDBY, CTRL,
                                            SPI_DATA,  SPI_MASK,    DRBG_RATIO};
    for (uint32_t off : first) {
        if (obs[off / 4] != m.seen[off / 4])
            decode_write(m, off, obs[off / 4], now_ms);
    }
    for (uint32_t w = 0; w < QRNG_WATCHED_WORDS; w++) {
        uint32_t off = w * 4;
        if (std::find(first.begin(), first.end(), off) == first.end() && obs[w] != m.seen[w])
            decode_write(m, off, obs[w], now_ms);
    }

    bool runs = pipeline_runs(m.ctrl);
    if (runs && !m.running)
        m.run_since_ms = now_ms;
    m.running = runs;
    if (m.ctrl & MODULE_RESET)
        hold_reset(m);

    publish_qrng(m, bar, obs, now_ms);
    update_sysinfo(m, bar, now_ms);
    update_sysmon(m, bar, now_ms);
    update_guard(m, bar, now_ms);
    m.last_ms = now_ms;
}
