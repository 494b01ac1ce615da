// The "temp" report as text: with -v the system monitor's registers first,
// then the die temperature with its latched extremes.
#include "text.h"

#include "../../card/card.h"
#include "../../text/text.h"

#include <array>
#include <cstdio>

void print_sysmon_dump(const SysmonDump &d)
{
    // Indexed by the sequencer field, so the order of the entries matters. The field can hold 0 to
    // 15; values from 4 up fall back to the text at the lookup.
    constexpr std::array<const char *, 4> mode{
        "default (temp+vccint+vccaux+vccbram)",
        "single pass sequence",
        "continuous sequence",
        "single channel",
    };

    printf("DESIGN_VERSION   : 0x%08x  (family tag 0x%02x)\n", d.design, d.tag_word >> 24);
    // Register offsets depend on the family, so an unknown one ends the dump before any offset is
    // printed.
    if (!d.family_known) {
        printf("Family           : UNKNOWN \xE2\x80\x94 expected 0x%02x (UltraScale+) or 0x%02x "
               "(7 series)\n",
               FAMILY_TAG_ULTRASCALE, FAMILY_TAG_7SERIES);
        return;
    }
    printf("Family           : %s, DRP window 0x%03x\n",
           d.ultrascale ? "UltraScale+ (SYSMONE1)" : "7 series (XADC)",
           sysmon_off(0, d.ultrascale));

    puts("\nDRP  name        offset   raw");
    // The raw values are matched to the register table by index alone, so whatever fills d.raw
    // must follow the table's order.
    for (size_t i = 0; i < SYSMON_DUMP_REGS.size(); i++) {
        const SysmonReg &r = SYSMON_DUMP_REGS[i];
        printf("0x%02x %-10s  0x%03x    0x%08x\n", r.drp, r.name, sysmon_off(r.drp, d.ultrascale),
               d.raw[i]);
    }

    // The mode is in bits 15 to 12: a cfg1 of 0x2000 gives 2, "continuous sequence".
    unsigned seq = (d.cfg1 >> 12) & 0xFu;
    printf("\nSequencer mode   : %u (%s)\n", seq,
           seq < mode.size() ? mode[seq] : "independent ADC / reserved");
    if (seq == 1 || seq == 2)
        puts("                   temperature is only sampled if SEQ0 bit 8 is set");

    printf("Other window     : TEMP at 0x%03x reads 0x%08x\n", d.other_off, d.other_word);
}

int print_temp(const TempReport &r)
{
    // The dump comes before the validity check, so the registers can still be inspected when no
    // temperature is available.
    if (r.verbose) {
        print_sysmon_dump(r.dump);
        putchar('\n');
    }

    const TempReading &t = r.reading;
    if (!t.valid)
        return temp_exit(r);

    // One buffer is enough here, because each printf formats a single number and finishes before
    // the next reuses it.
    char c[32];
    printf("FPGA temperature : %s C\n", fixed_text(t.current_c, 2, c, sizeof c));
    if (t.minmax_valid) {
        printf("Minimum          : %s C (since power-up)\n", fixed_text(t.min_c, 2, c, sizeof c));
        printf("Maximum          : %s C (since power-up)\n", fixed_text(t.max_c, 2, c, sizeof c));
    }
    return 0;
}
