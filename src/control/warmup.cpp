// The bring-up sequence: mask and standby, a fixed walk of CTRL from one read
// (stop, disable, enable, reset pulse, start), the warm-up, the RNG-mode SPI
// command to every chip, then polling the per-source rates.
#include "control.h"

#include "../card/card.h"
#include "../text/text.h"

#include <array>
#include <cstdio>

int kav_warmup(uint32_t mask, uint32_t standby)
{
    // CTRL writes 2 to 6: bits cleared, bits set, then the sleep after.
    struct Step {
        uint32_t clear;
        uint32_t set;
        uint32_t sleep_ms;
    };
    static constexpr std::array<Step, 5> steps{{
        {KAV_START, 0, 100},              // stop
        {KAV_ENABLE, 0, 100},             // disable
        {0, KAV_ENABLE, 500},             // enable again
        {KAV_START, MODULE_RESET, 100},   // hold the pipeline in reset
        {MODULE_RESET, KAV_START, 2000},  // release and start: the warm-up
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

    // Each line is flushed as it is printed: the sequence takes seconds, and a
    // journal or a killed run must still show how far it got.
    printf("KAV warm-up: mask=0x%08x standby=%u\n", mask, standby);
    fflush(stdout);
    wr(QRNG_MASK, mask);
    wr(SPI_STANDBY, standby);

    // One read; every later write derives from it. The post-processing and
    // the filter are forced on and both debug modes off.
    uint32_t c = (rd(CTRL) | DRBG_EN | FILTER_EN) & ~(DEBUG | DEBUG_ZERO);
    wr(CTRL, c);
    for (const Step &s : steps) {
        c = (c & ~s.clear) | s.set;
        wr(CTRL, c);
        msleep(s.sleep_ms);
    }

    qrng_write_reg(all_chips, rng_mode_reg, rng_mode_on);

    // The same offset was just written with the standby count; a read gives
    // the number of sources the card detected.
    auto n = int32_t(rd(NUM_SOURCES));
    printf("detected %d QRNG source(s)\n", n);
    fflush(stdout);
    // An all-ones read (or any count with bit 31 set) is no count at all:
    // usually the card has stopped answering. Polling no source would report
    // success, so stop here instead; a card that detected no source at all
    // has nothing to bring up either.
    if (n < 0) {
        errf("warning: source count 0x%08x is not plausible; is the card answering?\n",
             uint32_t(n));
        return 1;
    }
    if (n == 0) {
        errf("warning: the card detected no QRNG source\n");
        return 1;
    }
    uint32_t covered = n >= int32_t(MAX_SOURCES) ? 0xFFu : (1u << n) - 1;
    if ((mask & covered) == 0) {
        errf("warning: mask 0x%08x enables none of the %d detected source(s)\n", mask, n);
        return 1;
    }

    // Only the sources the mask enables are examined: a masked-off source
    // reads rate 0 and would never come up.
    for (int k = 1; k <= max_polls; k++) {
        uint64_t rates = read_rate_word();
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
            printf("KAV warm-up complete (~%d ms)\n", settle_ms + int(poll_ms) * k);
            return 0;
        }
        msleep(poll_ms);
    }
    errf("warning: warm-up timed out, some sources not ready\n");
    return 1;
}
