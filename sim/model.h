// The live card: a pure step function over the BAR words, the model's own
// state and the time in milliseconds. main polls it about every
// millisecond; the tests call it directly with chosen times.
//
// Sharing the BAR with the tool: the model owns the read meaning of every
// QRNG-block word it keeps (HW_VERSION, NUM_SOURCES, DDR_WRITE_PTR, STATUS,
// the rates, CHECKSUM, HOST_LOCK, the counters and DRBG_INFO). It remembers
// the value it last stored in each; a word that no longer holds that value
// was written by the tool, is decoded as the write meaning of its offset,
// and the read value is put back with a compare-and-swap against what the
// tool left there, so a write that lands meanwhile is never lost: it is seen
// at the next poll. CTRL belongs to the tool; the model only reads it.
#pragma once

#include "bar_layout.h"
#include "profile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// QRNG-block words the model watches: offsets 0x00 to 0xFC.
constexpr uint32_t QRNG_WATCHED_WORDS = 64;

// Timing of the model: rate bytes of sources reach their at-rate value this
// long after the RNG-mode command, the pipeline start or the unmasking,
// whichever came last.
constexpr uint64_t RAMP_MS = 1000;
constexpr uint32_t RNG_MODE_ADDR = 0x2010;
constexpr uint64_t HEARTBEAT_MS = 10;
constexpr uint64_t DRIFT_PERIOD_MS = 120000;
constexpr uint32_t QUERIES_PER_FILTERED = 2000;  // the filter drops 1 block in 2000
constexpr uint32_t RATIO_MAX = 8;
constexpr uint32_t WEAK_LEVEL = 120;  // where a weak source settles, below rate

struct SourceSim {
    bool rng_mode = false;
    uint64_t rng_since_ms = 0;
    uint64_t unmask_since_ms = 0;
    uint64_t query_acc = 0;  // bytes × ms not yet making up a 16-byte query
    uint32_t filt_acc = 0;   // queries not yet making up a filtered block
    uint32_t queries = 0;    // QUERY_COUNT
    uint32_t filtered = 0;   // FILT_COUNT
};

struct SimModel {
    Profile profile;
    uint64_t start_ms = 0;
    uint64_t last_ms = 0;
    // Per watched word: the value the model last stored there (words it
    // owns) or last saw there (CTRL and words it does not own).
    std::array<uint32_t, QRNG_WATCHED_WORDS> seen{};
    // Fixed read values (HW_VERSION, NUM_SOURCES, CHECKSUM, HOST_LOCK).
    std::array<uint32_t, QRNG_WATCHED_WORDS> rom{};

    uint32_t ctrl = 0;
    bool running = false;
    uint64_t run_since_ms = 0;
    uint32_t mask = 0xFFFFFFFF;
    uint32_t standby = 0;
    uint32_t spi_data = 0;
    uint32_t drbg_info = DRBG_INFO_DEFAULT;

    uint32_t ptr = 0;      // DDR_WRITE_PTR in words
    uint64_t ptr_acc = 0;  // bytes × ms not yet making up a word
    std::array<SourceSim, MAX_SOURCES> src{};

    uint32_t guard_counts = 0;
    uint32_t temp_max_word = 0;
    uint32_t temp_min_word = 0;

    // Decoded writes, one line each, "12.345 QRNG_MASK <- 0x00000003";
    // main prints and clears it after every step.
    std::vector<std::string> log;
};

// Takes over a BAR that fill_bar wrote from p, at time now_ms.
void model_start(SimModel &m, uint32_t *bar, const Profile &p, uint64_t now_ms);

// One poll: time passes from the previous poll to now_ms, the tool's writes
// since then are decoded and logged, and the registers are brought up to
// date.
void model_step(SimModel &m, uint32_t *bar, uint64_t now_ms);

// Moves the die temperature by by_c degrees (SIGUSR1 and SIGUSR2 in main);
// the latched extremes follow.
void model_shift_temp(SimModel &m, uint32_t *bar, double by_c);
constexpr double TEMP_STEP_C = 10.0;

// Rate byte of source i at now_ms, from the model state.
uint32_t source_rate(const SimModel &m, uint32_t i, uint64_t now_ms);

// Decodes one tool write found at QRNG offset off (write_decode.cpp).
void decode_write(SimModel &m, uint32_t off, uint32_t value, uint64_t now_ms);
// Whether the model keeps the read value of QRNG offset off.
bool model_owns(uint32_t off);
// Sources the card covers: the smaller of NUM_SOURCES and 8.
uint32_t covered_sources(const SimModel &m);
