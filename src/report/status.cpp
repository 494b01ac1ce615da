// The "status" report: the whole state of the card on one screen. It only
// reads: the five registers of the snapshot first, then the rest in the
// order of the report's lines.
#include "report.h"

#include "../card/card.h"
#include "../temp/temp.h"
#include "../text/text.h"

#include <cstdio>

namespace {

void print_temperature(const TempReading &t)
{
    char now[32];
    fixed_text(t.current_c, 1, now, sizeof now);
    if (t.implausible) {
        printf("FPGA temperature : implausible (raw code 0x%03x, %s C)\n", sysmon_code(t.raw), now);
    } else if (!t.valid) {
        puts("FPGA temperature : n/a (no system monitor on this bitstream)");
    } else if (t.minmax_valid) {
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
    if (!h.present) {
        printf("Host read total  : n/a (no entropy counters at %s)\n",
               printable(sysfs_dir(h.node)).c_str());
        return;
    }
    char text[32];
    printf("Host read total  : %s (%llu bytes) via %s\n", si_bytes(h.bytes, text, sizeof text),
           static_cast<unsigned long long>(h.bytes),
           h.backend_known ? printable(h.backend).c_str() : "unknown");
}

void print_drbg(uint32_t info)
{
    DrbgInfo d = drbg_info_fields(info);
    if (d.ratio == 0)
        return;
    printf("DRBG             : ratio %u (entropy density 1/%u), %u shared core%s, %u-bit seeds\n",
           d.ratio, d.ratio, d.cores, d.cores == 1 ? "" : "s", d.seed_bits);
}

}  // namespace

HostTotal gather_host_total(const Card &card)
{
    HostTotal h;
    h.node = card.node().c_str();
    SysfsAttrs attrs(card.node());
    h.present = attrs.u64("entropy_bytes", h.bytes);
    if (h.present)
        h.backend_known = attrs.str("entropy_backend", h.backend, sizeof h.backend);
    if (!h.backend_known)
        h.backend[0] = '\0';
    return h;
}

StatusReport gather_status(const Card &card)
{
    StatusReport r;
    r.node = card.node().c_str();
    r.num_sources = card.rd(NUM_SOURCES);
    r.rates = read_rate_word(card);
    r.write_ptr = card.rd(DDR_WRITE_PTR);
    r.status = card.rd(STATUS);
    r.hw_version = card.rd(HW_VERSION);
    r.temp = read_fpga_temp(card);
    r.ctrl = card.rd(CTRL);
    r.host = gather_host_total(card);
    r.host_lock = card.rd(HOST_LOCK);
    r.checksum = card.rd(CHECKSUM);
    r.guard = gather_bus_guard(card);
    r.drbg_info = card.rd(DRBG_INFO);
    // Source 6's filtered count lives at the DRBG_INFO address and is read
    // there again.
    for (uint32_t i = 0; i < shown_sources(r.num_sources); i++) {
        r.counters[i].filtered = card.rd(FILT_COUNT(i));
        r.counters[i].queried = card.rd(QUERY_COUNT(i));
    }
    r.answering = qrng_answers(r.status, r.hw_version);
    return r;
}

int status_exit(const StatusReport &r)
{
    if (r.answering)
        return 0;
    return warn_not_answering(r.node, "STATUS", r.status);
}

void print_status(const StatusReport &r)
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
    print_bus_guard(r.guard, false);
    print_drbg(r.drbg_info);

    uint32_t n = shown_sources(r.num_sources);
    fputs("Entropy rates    :", stdout);
    for (uint32_t i = 0; i < n; i++)
        printf(" Q%u=%u", i, rate_byte(r.rates, i));
    putchar('\n');

    puts("Filter stats     :");
    for (uint32_t i = 0; i < n; i++) {
        const SourceCounters &c = r.counters[i];
        printf("  Q%u: %u filtered / %u queried", i, c.filtered, c.queried);
        if (c.queried != 0) {
            char pct[32];
            printf(" (%s%%)", fixed_text(c.filtered * 100.0 / c.queried, 2, pct, sizeof pct));
        }
        putchar('\n');
    }
}
