// Tests of a byte stream's randomness, streaming: the SP 800-90B section 4.4
// health tests (Repetition Count, Adaptive Proportion) on 8-bit samples,
// the FIPS 140-2 statistical tests on 20,000-bit blocks with the continuous
// run test on 32-bit words, and the byte histogram's chi-square, Shannon
// entropy and Most Common Value min-entropy. Memory is fixed whatever the
// length of the stream; nothing here reads a file or prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace entropy {

// ---- The cutoffs of SP 800-90B 4.4 -----------------------------------------
constexpr uint32_t APT_WINDOW = 512;
// False-alarm probability per test the cutoffs are computed for.
constexpr double HEALTH_ALPHA = 1.0 / 1048576;  // 2^-20
// Repetition Count Test: C = 1 + ceil(20 / H), for 0 < H <= 8.
uint32_t rct_cutoff(double h);
// Adaptive Proportion Test: C = 1 + CRITBINOM(W, 2^-H, 1 - alpha), the
// smallest C with P(Binomial(W, 2^-H) >= C) <= alpha.
uint32_t apt_cutoff(double h);

// ---- FIPS 140-2 (the intervals of the change notice of 2001-10-10) ----------
constexpr uint32_t FIPS_BLOCK_BYTES = 2500;  // 20,000 bits
// The first 32 bits prime the continuous run test; blocks start after them.
constexpr uint32_t FIPS_PRIME_BYTES = 4;
// Monobit passes for MONOBIT_LOW < ones < MONOBIT_HIGH.
constexpr uint32_t MONOBIT_LOW = 9725;
constexpr uint32_t MONOBIT_HIGH = 10275;
// Poker: 2.16 < (16 / 5000) * sum f^2 - 5000 < 46.17, in integers:
// POKER_LOW <= sum f^2 <= POKER_HIGH.
constexpr uint64_t POKER_LOW = 1563176;
constexpr uint64_t POKER_HIGH = 1576928;
// Runs of each bit value of length 1 to 5 and 6 or more: inclusive bounds.
constexpr std::array<uint32_t, 6> RUNS_LOW{2315, 1114, 527, 240, 103, 103};
constexpr std::array<uint32_t, 6> RUNS_HIGH{2685, 1386, 723, 384, 209, 209};
// A run of LONG_RUN bits or more fails the long run test.
constexpr uint32_t LONG_RUN = 26;

// One block's figures, as the tests see them.
struct FipsBlock {
    uint32_t ones = 0;
    uint64_t poker_sum = 0;  // sum of the squared counts of the 16 nibble values
    // runs[v][i]: runs of bit value v of length i + 1 (i = 5: 6 or more).
    std::array<std::array<uint32_t, 6>, 2> runs{};
    bool long_run = false;
    bool continuous = false;  // a 32-bit word equal to the one before it
};
bool monobit_fails(const FipsBlock &b);
bool poker_fails(const FipsBlock &b);
bool runs_fail(const FipsBlock &b);

// Blocks that failed each test, and any.
struct FipsCounts {
    uint64_t blocks = 0;
    uint64_t monobit = 0;
    uint64_t poker = 0;
    uint64_t runs = 0;
    uint64_t long_run = 0;
    uint64_t continuous = 0;
    uint64_t failed = 0;  // blocks that failed at least one test
};

// ---- What a stream gave --------------------------------------------------------
struct Counts {
    uint64_t bytes = 0;
    double h = 8;  // claimed min-entropy per byte
    uint32_t rct_cutoff = 0;
    uint32_t apt_cutoff = 0;
    // RCT: times a run of identical bytes reached the cutoff (the count
    // starts afresh after each, so a stuck source counts once per cutoff - 1
    // repeats).
    uint64_t rct_events = 0;
    uint64_t apt_windows = 0;  // windows begun
    uint64_t apt_events = 0;   // windows whose first byte recurred cutoff times
    FipsCounts fips;
    std::array<uint64_t, 256> histogram{};
};

// The byte histogram's figures.
struct Distribution {
    double chi_square = 0;  // against uniform bytes, 255 degrees of freedom
    double p_lower = 1;     // P(X <= chi_square)
    double p_upper = 1;     // P(X >= chi_square)
    double p_value = 1;     // two-tailed: 2 * the smaller tail, at most 1
    double shannon = 0;     // bits per byte
    uint8_t mcv_byte = 0;   // the most common byte (lowest on a tie)
    uint64_t mcv_count = 0;
    double mcv_p_upper = 1;      // the upper confidence bound on its probability
    double mcv_min_entropy = 0;  // -log2 of that bound, bits per byte
};
// z of the 99% upper bound in the MCV estimate, as the reference code has it.
constexpr double MCV_Z = 2.5758293035489;
Distribution distribution(const std::array<uint64_t, 256> &histogram);

// ---- The streaming tester --------------------------------------------------------
class Tester {
  public:
    // h: the claimed min-entropy per byte, 0 < h <= 8.
    explicit Tester(double h = 8);
    // The next bytes of the stream, in chunks of any size.
    void feed(const uint8_t *p, size_t n);
    // What the bytes fed so far gave; the bytes of an unfinished block count
    // in the health tests and the histogram, never in the block tests.
    Counts counts() const;

  private:
    void slow_byte(uint8_t b);
    void block(const uint8_t *q);
    Counts c_;
    // RCT: the byte repeated and the length of its run.
    uint8_t rct_last_ = 0;
    uint32_t rct_run_ = 0;
    // APT: the window's first byte, how many of the window's bytes equal
    // it, bytes seen of the window, whether the window has failed.
    uint8_t apt_ref_ = 0;
    uint32_t apt_seen_ = 0;
    uint32_t apt_count_ = 0;
    bool apt_failed_ = false;
    // The continuous run test's word before the next block.
    uint32_t word_ = 0;
    // Bytes of the block not yet complete.
    std::array<uint8_t, FIPS_BLOCK_BYTES> part_{};
    uint32_t part_len_ = 0;
};

// The FIPS figures of one block, bit by bit, the way the standard states the
// tests (for checking the table-driven code). prev_word: the 32-bit word
// before the block.
FipsBlock fips_block_literal(const uint8_t *q, uint32_t prev_word);

}  // namespace entropy

namespace entropy {

// ---- The verdict ----------------------------------------------------------------
// Fewer bytes than this decide nothing: the priming word and eight FIPS
// blocks, about 78 bytes a histogram bin.
constexpr uint64_t MIN_BYTES = FIPS_PRIME_BYTES + 8 * FIPS_BLOCK_BYTES;
// An ideal source fails a run with at most this probability, whatever its
// length: nine tests, each allowed TEST_BUDGET (docs/entropy.md).
constexpr double TEST_BUDGET = 1e-7;

// The probability that an ideal source's block fails each FIPS test (the
// exact or an upper bound; docs/entropy.md gives the arithmetic).
struct BlockRates {
    double monobit, poker, runs, long_run, continuous;
};
BlockRates ideal_block_rates();

// What an ideal source may show in `bytes` bytes at claimed min-entropy h.
struct Allowances {
    // Event counts allowed (the verdict fails above them).
    uint64_t rct = 0, apt = 0, monobit = 0, poker = 0, runs = 0, long_run = 0, continuous = 0;
    // Expected counts of an ideal source.
    double rct_expected = 0, apt_expected = 0, monobit_expected = 0, poker_expected = 0,
           runs_expected = 0, long_run_expected = 0, continuous_expected = 0;
    double chi_p_min = TEST_BUDGET;  // a two-tailed p-value below this fails
    uint64_t mcv_max_count = 0;      // the most common byte may occur this often
    // The uniformity tests (FIPS, chi-square) are judged only for a claim
    // of 8 bits per byte: a lower claim expects bytes that are not uniform.
    bool uniform_judged = true;
};
Allowances allowances(uint64_t bytes, double h);

enum class State : uint8_t { ok = 0, warning = 1, critical = 2, unknown = 3 };
// "OK", "WARNING", "CRITICAL", "UNKNOWN": the verdict's name in the plugin
// line and the JSON document.
const char *state_name(State s);

struct Verdict {
    State state = State::unknown;
    bool enough = false;  // at least MIN_BYTES were tested
    Counts counts;
    Distribution dist;
    Allowances allow;
    bool rct = false, apt = false, monobit = false, poker = false, runs = false, long_run = false,
         continuous = false, chi_square = false, mcv = false;  // failed
};
Verdict judge(const Counts &c);

}  // namespace entropy
