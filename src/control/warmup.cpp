// The bring-up sequence: CTRL read once, mask and standby, a fixed walk of
// CTRL from that read (stop, disable, enable, reset pulse, start), the warm-up, the RNG-mode SPI
// command to every chip, then polling the per-source rates.
#include "control.h"

#include "../audit/audit.h"
#include "../card/card.h"
#include "../text/text.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The signal that asked the bring-up to end (SIGINT or SIGTERM), or 0.
volatile sig_atomic_t g_interrupt = 0;

void note_signal(int sig) { g_interrupt = sig; }

// From here on SIGINT and SIGTERM are noted rather than obeyed; a sleep they
// cut short returns early (no SA_RESTART).
void note_signals()
{
    g_interrupt = 0;
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Gives up the wait for rate after a noted signal: the outcome, one warning
// line, and the status a shell gives a run the signal ended.
int interrupted(InitReport &r)
{
    r.outcome = InitOutcome::interrupted;
    r.signal = g_interrupt;
    errf("warning: %s interrupted by %s: the card is started, its sources not yet seen at "
         "rate\n",
         r.command, r.signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + r.signal;
}

}  // namespace

const char *init_outcome_name(InitOutcome o)
{
    switch (o) {
    case InitOutcome::ready: return "ready";
    case InitOutcome::timeout: return "timeout";
    case InitOutcome::implausible_source_count: return "implausible_source_count";
    case InitOutcome::no_sources: return "no_sources";
    case InitOutcome::mask_enables_none: return "mask_enables_none";
    case InitOutcome::mapping_gone: return "mapping_gone";
    case InitOutcome::interrupted: return "interrupted";
    }
    return "timeout";
}

int kav_warmup(const Card &card, InitReport &r, bool progress)
{
    // CTRL writes 2 to 6: bits cleared, bits set, then the sleep after.
    struct Step {
        const char *name;
        uint32_t clear;
        uint32_t set;
        uint32_t sleep_ms;
    };
    static constexpr std::array<Step, 5> steps{{
        {"stop", KAV_START, 0, 100},
        {"disable", KAV_ENABLE, 0, 100},
        {"enable", 0, KAV_ENABLE, 500},
        {"reset", KAV_START, MODULE_RESET, 100},   // hold the pipeline in reset
        {"start", MODULE_RESET, KAV_START, 2000},  // release and start: the warm-up
    }};
    constexpr int settle_ms = [] {
        int ms = 0;
        for (const Step &s : steps)
            ms += int(s.sleep_ms);
        return ms;
    }();
    constexpr int max_polls = 100;
    constexpr uint32_t poll_ms = 100;
    constexpr uint16_t all_chips = 0x00FF;
    constexpr uint16_t rng_mode_reg = 0x2010;
    constexpr uint16_t rng_mode_on = 0x0001;

    // One read, before any write; every later write derives from it.
    uint32_t c = card.rd(CTRL);
    audit_read(CTRL, c);
    if (!ctrl_usable(card, r.command, c)) {
        r.refused = true;
        return 1;
    }
    note_signals();
    const uint32_t mask = r.mask;
    if (progress) {
        printf("KAV warm-up: mask=0x%08x standby=%u\n", r.mask, r.standby);
        flush_stdout();
    }
    wr_logged(card, r.writes, QRNG_MASK, mask);
    wr_logged(card, r.writes, SPI_STANDBY, r.standby);

    // The post-processing and the filter are forced on and both debug modes
    // off.
    c = (c | DRBG_EN | FILTER_EN) & ~(DEBUG | DEBUG_ZERO);
    wr_logged(card, r.writes, CTRL, c);
    for (size_t i = 0; i < steps.size(); i++) {
        const Step &s = steps[i];
        c = (c & ~s.clear) | s.set;
        wr_logged(card, r.writes, CTRL, c);
        r.steps[i] = InitStep{s.name, c, s.sleep_ms};
        msleep_whole(s.sleep_ms);
    }

    spi_logged(card, r.writes, all_chips, rng_mode_reg, rng_mode_on);

    // The same offset was just written with the standby count; a read gives
    // the number of sources the card detected.
    auto n = int32_t(card.rd(NUM_SOURCES));
    r.num_sources = n;
    r.sources_read = true;
    if (progress) {
        printf("detected %d QRNG source(s)\n", r.num_sources);
        flush_stdout();
    }
    // An all-ones read (or any count with bit 31 set) is no count at all:
    // usually the card has stopped answering. Polling no source would report
    // success, so stop here instead; a card that detected no source at all
    // has nothing to bring up either.
    if (n < 0) {
        errf("warning: source count 0x%08x is not plausible; is the card answering?\n",
             uint32_t(n));
        r.outcome = InitOutcome::implausible_source_count;
        return 1;
    }
    if (n == 0) {
        errf("warning: the card detected no QRNG source\n");
        r.outcome = InitOutcome::no_sources;
        return 1;
    }
    uint32_t covered = n >= int32_t(MAX_SOURCES) ? 0xFFu : (1u << n) - 1;
    if ((mask & covered) == 0) {
        errf("warning: mask 0x%08x enables none of the %d detected source(s)\n", mask, n);
        r.outcome = InitOutcome::mask_enables_none;
        return 1;
    }

    // Only the sources the mask enables are examined: a masked-off source
    // reads rate 0 and would never come up.
    for (int k = 1; k <= max_polls; k++) {
        if (g_interrupt != 0)
            return interrupted(r);
        uint64_t rates = read_rate_word(card);
        r.polls = uint32_t(k);
        r.rates = rates;
        bool all_at_rate = true;
        for (int32_t j = 0; j < n && j < int32_t(MAX_SOURCES); j++) {
            if ((mask >> j & 1u) != 0 && rate_byte(rates, uint32_t(j)) < RATE_AT) {
                all_at_rate = false;
                break;
            }
        }
        if (all_at_rate) {
            // Computed, not measured: the fixed sleeps plus one interval per
            // poll made, this one included.
            r.outcome = InitOutcome::ready;
            r.settle_ms = settle_ms + int(poll_ms) * k;
            return 0;
        }
        msleep(poll_ms);
    }
    errf("warning: warm-up timed out, some sources not ready\n");
    r.outcome = InitOutcome::timeout;
    return 1;
}
