// The monitor as text: the dashboard redrawn on a terminal, and the
// self-contained line per sample for pipes and files.
#include "text.h"

#include "../../card/card.h"
#include "../../text/text.h"

#include <cstdio>

namespace {

// Reduces a masked bit at any position to 1 or 0, for the name=value fields of the line mode.
constexpr unsigned ctrl_bit(uint32_t ctrl, uint32_t mask) { return (ctrl & mask) ? 1u : 0u; }

// The one fixed-point formatter, into a caller's buffer.
template <size_t N>
const char *F(double v, int decimals, char (&buf)[N])
{
    // N is deduced from the caller's array, so the size passed on cannot disagree with the buffer.
    return fixed_text(v, decimals, buf, N);
}

const char *ready_word(uint32_t status) { return status_ready(status) ? "yes" : "NO"; }

}  // namespace

void mon_print_dashboard(const MonRun &r, const MonSample &s)
{
    // Both words are three characters wide, so the toggles after them do not shift when one
    // changes.
    auto on = [&](uint32_t mask) { return (s.ctrl & mask) ? "ON " : "off"; };
    DrbgInfo d = drbg_info_fields(s.drbg_info);

    // A printf call uses its arguments only after all are evaluated, so each number within one
    // call needs its own buffer. The buffers are free again for the next call.
    char a[40], b[40], c[40];
    fputs("\33[H\33[J", stdout);  // cursor home, erase to the end of the screen
    printf("zt-kav monitor \u2014 sample %u, interval %s s (Ctrl-C to stop)\n\n", r.samples,
           F(r.interval, 1, a));
    printf("KAV ready        : %s  (status 0x%08x)\n", ready_word(s.status), s.status);
    printf("Toggles          : drbg %s  filter %s  zero %s  debug %s  (ctrl 0x%08x)\n", on(DRBG_EN),
           on(FILTER_EN), on(DEBUG_ZERO), on(DEBUG), s.ctrl);
    // A ratio of 0 is shown as density 1/1, so the line never reads 1/0.
    printf("DRBG             : ratio %u (density 1/%u), %u core%s, %u-bit seeds\n", d.ratio,
           d.ratio == 0 ? 1 : d.ratio, d.cores, d.cores == 1 ? "" : "s", d.seed_bits);
    // The peak appears only when the latched extremes are valid, and an invalid temperature leaves
    // the line out entirely.
    if (s.temp.valid && s.temp.minmax_valid)
        printf("FPGA temperature : %s C  (peak %s C)\n", F(s.temp.current_c, 1, a),
               F(s.temp.max_c, 1, b));
    else if (s.temp.valid)
        printf("FPGA temperature : %s C\n", F(s.temp.current_c, 1, a));
    printf("DDR write ptr    : 0x%08x (%u MB)\n", s.ptr, ptr_mb(s.ptr));
    // Once the write pointer has gone back, the interval's rate means nothing, so n/a is shown;
    // the average over the whole run is still printed. The raw-total line at the bottom follows
    // the same rule.
    if (s.module_reset)
        printf("Output rate      : n/a, module reset (write ptr went back)  (avg %s MB/s over "
               "%s s)\n",
               F(mon_avg(r), 2, a), F(r.total_s, 0, b));
    else
        printf("Output rate      : %s MB/s  (avg %s MB/s over %s s)\n", F(s.out_rate, 2, a),
               F(mon_avg(r), 2, b), F(r.total_s, 0, c));
    if (r.host_ok) {
        printf("Host read total  : %s since module load\n", si_bytes(r.host_bytes, a, sizeof a));
    }
    print_bus_guard(s.guard, false);
    fputs("\n Q  rate    raw MB/s  filt/s   queried     drop%\n", stdout);
    for (uint32_t i = 0; i < r.n; i++) {
        uint32_t q = s.queried[i];
        uint32_t f = s.filtered[i];
        // drop% is cumulative, from the counters themselves rather than the
        // deltas.
        double drop = q != 0 ? 100.0 * f / q : 0.0;
        // The filter rate is the rise of the counter over the sample's seconds: a rise of 50 in 2
        // s prints 25. The drop share uses the totals, so 25 filtered of 200 queried prints 12.50.
        // The sample's dt must not be zero here.
        printf(" %u  %-6u  %-8s  %-7s  %-10u  %s\n", i, rate_byte(s.rates, i), F(s.raw[i], 2, a),
               F(double(s.filtered_rise[i]) / s.dt, 0, b), q, F(drop, 2, c));
    }
    if (s.module_reset)
        printf("\nRaw total        : %s MB/s in -> n/a out (module reset)\n", F(s.raw_total, 2, a));
    else
        printf("\nRaw total        : %s MB/s in -> %s MB/s out\n", F(s.raw_total, 2, a),
               F(s.out_rate, 2, b));
}

// Megabytes are decimal, so 2500000 bytes print as 2.50 MB. The leading newline separates the
// summary from what is already on the terminal.
void mon_print_summary(const MonRun &r)
{
    char a[40], b[40];
    printf("\nstopped after %u samples: generated %s MB, avg %s MB/s\n", r.samples,
           F(double(r.total_bytes) / 1e6, 2, a), F(mon_avg(r), 2, b));
}

// Takes the place of the normal sample output when the card does not answer. Only the raw status
// and write pointer are shown from the sample; the average and elapsed time come from the run and
// still hold.
void mon_print_silent(const MonRun &r, const MonSample &s)
{
    if (r.dashboard) {
        char a[40], b[40];
        // The screen is cleared as for a normal sample, so readings from the last answering sample
        // do not stay visible as if current.
        fputs("\33[H\33[J", stdout);
        printf("zt-kav monitor \u2014 sample %u, interval %s s (Ctrl-C to stop)\n\n", r.samples,
               F(r.interval, 1, a));
        printf("Card             : not answering (status 0x%08x, write ptr 0x%08x)\n", s.status,
               s.ptr);
        printf("Output rate      : n/a  (avg %s MB/s over %s s)\n", F(mon_avg(r), 2, a),
               F(r.total_s, 0, b));
        return;
    }
    printf("[%u] card not answering (status 0x%08x, write ptr 0x%08x)\n", r.samples, s.status,
           s.ptr);
    flush_stdout();
}

// The fields are written piecewise and joined by bars, and the newline comes last. The host total
// and the temperature are left out when not available, so a reader of these lines should find
// fields by name and not by position.
void mon_print_line(const MonRun &r, const MonSample &s)
{
    char a[40];
    if (s.module_reset)
        printf("[%u] out n/a (module reset) | ", r.samples);
    else
        printf("[%u] out %s MB/s | ", r.samples, F(s.out_rate, 2, a));
    if (r.host_ok)
        printf("host read %llu B | ", static_cast<unsigned long long>(r.host_bytes));
    if (s.temp.valid)
        printf("temp %s C | ", F(s.temp.current_c, 1, a));
    printf("raw %s MB/s | ready %s | ratio %u | drbg=%u filter=%u zero=%u debug=%u | rates",
           F(s.raw_total, 2, a), ready_word(s.status), drbg_info_fields(s.drbg_info).ratio,
           ctrl_bit(s.ctrl, DRBG_EN), ctrl_bit(s.ctrl, FILTER_EN), ctrl_bit(s.ctrl, DEBUG_ZERO),
           ctrl_bit(s.ctrl, DEBUG));
    // One rate byte per source, in source order, so the number of trailing values follows r.n.
    for (uint32_t i = 0; i < r.n; i++)
        printf(" %u", rate_byte(s.rates, i));
    putchar('\n');
    // One complete line reaches a pipe or file as soon as it is written.
    flush_stdout();
}
