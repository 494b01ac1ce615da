// The "status" report: the whole state of the card on one screen. It only
// reads. The five registers of the snapshot are read before anything is
// printed; every other register is read when its line is printed.
#include "report.h"

#include "../card/card.h"
#include "../temp/temp.h"

#include <cstdio>

namespace {

void print_temperature()
{
    TempReading t = read_fpga_temp();
    if (!t.valid)
        puts("FPGA temperature : n/a (no system monitor on this bitstream)");
    else if (t.minmax_valid)
        printf("FPGA temperature : %.1f C  (min %.1f, max %.1f since power-up)\n", t.current_c,
               t.min_c, t.max_c);
    else
        printf("FPGA temperature : %.1f C\n", t.current_c);
}

// Bytes host programs read through the driver, from its sysfs counters.
void print_host_total()
{
    uint64_t count = 0;
    if (!sysfs_u64("entropy_bytes", count)) {
        printf("Host read total  : n/a (no entropy counters at %s)\n", sysfs_dir());
        return;
    }
    char backend[32];
    if (!sysfs_str("entropy_backend", backend, sizeof backend))
        snprintf(backend, sizeof backend, "%s", "unknown");
    char text[32];
    printf("Host read total  : %s (%llu bytes) via %s\n", si_bytes(count, text, sizeof text),
           static_cast<unsigned long long>(count), backend);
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

void cmd_status()
{
    uint32_t n = rd(NUM_SOURCES);
    uint64_t rates = read_rate_word();
    uint32_t wp = rd(DDR_WRITE_PTR);
    uint32_t st = rd(STATUS);

    printf("Hardware version : 0x%08x\n", rd(HW_VERSION));
    print_temperature();
    printf("Control register : 0x%08x\n", rd(CTRL));
    printf("QRNG sources     : %u\n", n);
    printf("Status bits      : 0x%08x\n", st);
    printf("KAV ready        : %s\n", status_ready(st) ? "yes" : "no");
    printf("DDR write ptr    : 0x%08x (%u MB)\n", wp, ptr_mb(wp));
    print_host_total();
    printf("Host lock        : 0x%08x\n", rd(HOST_LOCK));
    printf("Checksum         : 0x%08x\n", rd(CHECKSUM));
    print_bus_guard(false);
    print_drbg(rd(DRBG_INFO));

    fputs("Entropy rates    :", stdout);
    for (uint32_t i = 0; i < n && i < MAX_SOURCES; i++)
        printf(" Q%u=%u", i, rate_byte(rates, i));
    putchar('\n');

    // Source 6's filtered count lives at the DRBG_INFO address and is read
    // there again; the counters are read just before each line.
    puts("Filter stats     :");
    for (uint32_t i = 0; i < n && i < MAX_SOURCES; i++) {
        uint32_t filtered = rd(FILT_COUNT(i));
        uint32_t queried = rd(QUERY_COUNT(i));
        printf("  Q%u: %u filtered / %u queried", i, filtered, queried);
        if (queried != 0)
            printf(" (%.2f%%)", filtered * 100.0 / queried);
        putchar('\n');
    }
}
