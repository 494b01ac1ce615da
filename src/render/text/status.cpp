// The "status" report as text: the whole state of the card on one screen.
#include "text.h"

#include "../../card/card.h"
#include "../../text/text.h"
#include "../../temp/temp.h"

#include <cstdio>

namespace {

// The implausible case must be tested first: it shows the raw code and the converted figure for
// diagnosis, where the later branches would report a missing monitor or an ordinary temperature.
void print_temperature(const TempReading &t)
{
    char now[32];
    fixed_text(t.current_c, 1, now, sizeof now);
    if (t.implausible) {
        printf("FPGA temperature : implausible (raw code 0x%03x, %s C)\n", sysmon_code(t.raw), now);
    } else if (!t.valid) {
        puts("FPGA temperature : n/a (no system monitor on this bitstream)");
    } else if (t.minmax_valid) {
        // The two extremes and the current value are arguments of one printf, so each needs its
        // own buffer.
        char lo[32];
        char hi[32];
        printf("FPGA temperature : %s C  (min %s, max %s since power-up)\n", now,
               fixed_text(t.min_c, 1, lo, sizeof lo), fixed_text(t.max_c, 1, hi, sizeof hi));
    } else {
        printf("FPGA temperature : %s C\n", now);
    }
}

void print_host_total(const HostTotal &h)
{
    // The escaped texts go straight to the stream: nothing is allocated for
    // a line every status prints.
    if (!h.present) {
        // The path that was looked for is put together from the sysfs root, a slash and the last
        // part of the node's name, so the user can see where the counters were expected.
        fputs("Host read total  : n/a (no entropy counters at ", stdout);
        fput_printable(sysfs_root(), stdout);
        putchar('/');
        fput_printable(base_name(h.node), stdout);
        fputs(")\n", stdout);
        return;
    }
    char text[32];
    // The line is left open here and closed after the backend's name, which is written separately
    // so that it can be escaped on the way out.
    printf("Host read total  : %s (%llu bytes) via ", si_bytes(h.bytes, text, sizeof text),
           static_cast<unsigned long long>(h.bytes));
    if (h.backend_known)
        fput_printable(h.backend, stdout);
    else
        fputs("unknown", stdout);
    putchar('\n');
}

// A ratio of 0 prints no line at all, which also keeps the density from reading 1/0. The monitor's
// dashboard keeps its line in that case and shows 1/1.
void print_drbg(uint32_t info)
{
    DrbgInfo d = drbg_info_fields(info);
    if (d.ratio == 0)
        return;
    printf("DRBG             : ratio %u (entropy density 1/%u), %u shared core%s, %u-bit seeds\n",
           d.ratio, d.ratio, d.cores, d.cores == 1 ? "" : "s", d.seed_bits);
}

}  // namespace

[[gnu::hot]] void print_status(const StatusReport &r)
{
    printf("Hardware version : 0x%08x\n", r.hw_version);
    print_temperature(r.temp);
    printf("Control register : 0x%08x\n", r.ctrl);
    printf("QRNG sources     : %u\n", r.num_sources);
    printf("Status bits      : 0x%08x\n", r.status);
    printf("KAV ready        : %s\n", status_ready(r.status) ? "yes" : "no");
    printf("DDR write ptr    : 0x%08x (%u MB)\n", r.write_ptr, ptr_mb(r.write_ptr));
    print_host_total(r.host);
    printf("Host lock        : 0x%08x\n", r.host_lock);
    printf("Checksum         : 0x%08x\n", r.checksum);
    // In quiet mode the guard adds lines only when bad accesses were counted, so a normal status
    // has no guard line.
    print_bus_guard(r.guard, false);
    print_drbg(r.drbg_info);

    // One bound serves both loops, so the rates and the filter counters cover the same sources.
    uint32_t n = shown_sources(r.num_sources);
    fputs("Entropy rates    :", stdout);
    for (uint32_t i = 0; i < n; i++)
        printf(" Q%u=%u", i, rate_byte(r.rates, i));
    putchar('\n');

    puts("Filter stats     :");
    for (uint32_t i = 0; i < n; i++) {
        const SourceCounters &c = r.counters[i];
        printf("  Q%u: %u filtered / %u queried", i, c.filtered, c.queried);
        // A source that was never queried has no share to show, and the test avoids a division by
        // zero. The factor 100.0 makes the arithmetic floating point, so large counters cannot
        // wrap: 3 filtered of 8 queried prints 37.50%.
        if (c.queried != 0) {
            char pct[32];
            printf(" (%s%%)", fixed_text(c.filtered * 100.0 / c.queried, 2, pct, sizeof pct));
        }
        putchar('\n');
    }
}
