// What an ideal source may show, and the verdict on what a stream showed.
#include "entropy.h"

#include "smath.h"

namespace entropy {

BlockRates ideal_block_rates()
{
    BlockRates r{};
    // Monobit: exact, both tails of Binomial(20000, 1/2).
    r.monobit = 2 * binom_tail(20000, 0.5, MONOBIT_HIGH);
    // Poker: the statistic is Pearson's chi-square of 5000 nibbles in 16
    // cells; its chi-square(15) tails, doubled for the approximation.
    r.poker = 2 * (chi2_lower(15, 2.16) + chi2_upper(15, 46.17));
    // Runs: twelve counts at once; an upper bound from the simulation in
    // docs/entropy.md.
    r.runs = 6e-4;
    // Long run: at most 10000.5 runs begin in a block (the first bit, then
    // each bit with probability 1/2) and each reaches 26 bits with
    // probability 2^-25.
    r.long_run = 10000.5 / 33554432.0;
    // Continuous run: 625 compares of 32-bit words.
    r.continuous = 625 / 4294967296.0;
    return r;
}

namespace {

uint64_t allowed(double expected) { return poisson_upper_crit(expected, TEST_BUDGET) - 1; }

}  // namespace

Allowances allowances(uint64_t bytes, double h)
{
    Allowances a;
    uint32_t rct_c = rct_cutoff(h);
    uint32_t apt_c = apt_cutoff(h);
    double p = exp2(-h);
    // RCT: a run of C equal bytes begins at a byte with probability at most
    // sum over values of p_v^C <= p^(C-1).
    a.rct_expected = double(bytes) * exp2(-h * (rct_c - 1));
    // APT: a window fails when its first byte recurs C - 1 times among the
    // other 511, at most P(Binomial(511, p) >= C - 1).
    uint64_t windows = (bytes + APT_WINDOW - 1) / APT_WINDOW;
    a.apt_expected = double(windows) * binom_tail(APT_WINDOW - 1, p, apt_c - 1);
    a.rct = allowed(a.rct_expected);
    a.apt = allowed(a.apt_expected);

    uint64_t blocks = bytes > FIPS_PRIME_BYTES ? (bytes - FIPS_PRIME_BYTES) / FIPS_BLOCK_BYTES : 0;
    BlockRates r = ideal_block_rates();
    a.monobit_expected = double(blocks) * r.monobit;
    a.poker_expected = double(blocks) * r.poker;
    a.runs_expected = double(blocks) * r.runs;
    a.long_run_expected = double(blocks) * r.long_run;
    a.continuous_expected = double(blocks) * r.continuous;
    a.monobit = allowed(a.monobit_expected);
    a.poker = allowed(a.poker_expected);
    a.runs = allowed(a.runs_expected);
    a.long_run = allowed(a.long_run_expected);
    a.continuous = allowed(a.continuous_expected);

    // MCV: any of up to 256 values may be the most common; each occurs
    // Binomial(n, p) times at most.
    a.mcv_max_count = bytes > 0 ? binom_upper_crit(bytes, p, TEST_BUDGET, 256) - 1 : 0;
    a.uniform_judged = h >= 8;
    return a;
}

Verdict judge(const Counts &c)
{
    Verdict v;
    v.counts = c;
    v.dist = distribution(c.histogram);
    v.allow = allowances(c.bytes, c.h);
    v.enough = c.bytes >= MIN_BYTES;
    const Allowances &a = v.allow;
    v.rct = c.rct_events > a.rct;
    v.apt = c.apt_events > a.apt;
    v.mcv = v.dist.mcv_count > a.mcv_max_count;
    if (a.uniform_judged) {
        v.monobit = c.fips.monobit > a.monobit;
        v.poker = c.fips.poker > a.poker;
        v.runs = c.fips.runs > a.runs;
        v.long_run = c.fips.long_run > a.long_run;
        v.continuous = c.fips.continuous > a.continuous;
        v.chi_square = v.dist.p_value < a.chi_p_min;
    }
    bool failed = v.rct || v.apt || v.mcv || v.monobit || v.poker || v.runs || v.long_run ||
                  v.continuous || v.chi_square;
    v.state = !v.enough ? State::unknown : failed ? State::critical : State::ok;
    return v;
}

const char *state_name(State s)
{
    switch (s) {
    case State::ok: return "OK";
    case State::warning: return "WARNING";
    case State::critical: return "CRITICAL";
    case State::unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

}  // namespace entropy
