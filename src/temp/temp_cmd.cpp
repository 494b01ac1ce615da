// The "temp" command: the die temperature with its latched extremes, and with
// -v a raw dump of the system monitor's registers first.
#include "temp.h"

#include "../card/card.h"
#include "../text/text.h"

#include <array>
#include <cstdio>
#include <string_view>

void temp_verbose()
{
    struct Reg {
        uint32_t drp;
        const char *name;
    };
    constexpr std::array<Reg, 10> regs{{
        {0x00, "TEMP"},
        {0x01, "VCCINT"},
        {0x02, "VCCAUX"},
        {0x20, "TEMP_MAX"},
        {0x24, "TEMP_MIN"},
        {0x40, "CFG0"},
        {0x41, "CFG1"},
        {0x42, "CFG2"},
        {0x48, "SEQ0"},
        {0x49, "SEQ1"},
    }};
    constexpr std::array<const char *, 4> mode{
        "default (temp+vccint+vccaux+vccbram)",
        "single pass sequence",
        "continuous sequence",
        "single channel",
    };
    constexpr uint32_t CFG1 = 0x41;

    uint32_t tag = rd_sys(DESIGN_VERSION) >> 24;
    uint32_t version = rd_sys(DESIGN_VERSION);
    printf("DESIGN_VERSION   : 0x%08x  (family tag 0x%02x)\n", version, tag);

    bool ultrascale = false;
    if (!sysmon_family(ultrascale)) {
        printf("Family           : UNKNOWN \xE2\x80\x94 expected 0x%02x (UltraScale+) or 0x%02x "
               "(7 series)\n",
               FAMILY_TAG_ULTRASCALE, FAMILY_TAG_7SERIES);
        return;
    }
    printf("Family           : %s, DRP window 0x%03x\n",
           ultrascale ? "UltraScale+ (SYSMONE1)" : "7 series (XADC)", sysmon_off(0, ultrascale));

    uint32_t cfg1 = rd_sysmon(sysmon_off(CFG1, ultrascale)) & 0xFFFFu;

    puts("\nDRP  name        offset   raw");
    for (const Reg &r : regs) {
        uint32_t off = sysmon_off(r.drp, ultrascale);
        uint32_t word = rd_sysmon(off);
        printf("0x%02x %-10s  0x%03x    0x%08x\n", r.drp, r.name, off, word);
    }

    unsigned seq = (cfg1 >> 12) & 0xFu;
    printf("\nSequencer mode   : %u (%s)\n", seq,
           seq < mode.size() ? mode[seq] : "independent ADC / reserved");
    if (seq == 1 || seq == 2)
        puts("                   temperature is only sampled if SEQ0 bit 8 is set");

    uint32_t other = sysmon_off(TEMP, !ultrascale);
    printf("Other window     : TEMP at 0x%03x reads 0x%08x\n", other, rd_sysmon(other));
}

int cmd_temp(int argc, char **argv)
{
    // Every argument is checked before the card is touched.
    bool verbose = false;
    for (int i = 0; i < argc; i++) {
        std::string_view a = argv[i];
        if (a == "-v" || a == "--verbose") {
            verbose = true;
            continue;
        }
        errf("temp: unknown option '%s'\n", printable(argv[i]).c_str());
        return 1;
    }

    TempReading t = read_fpga_temp();
    if (verbose) {
        temp_verbose();
        putchar('\n');
    }

    if (!t.valid) {
        errf("FPGA temperature unavailable: no system monitor in this bitstream, or unknown "
             "device family\n");
        // TEMP's place in the 7 series layout; all ones there means nothing
        // answers in the window at all.
        if (rd_sysmon(sysmon_off(TEMP, false)) == 0xFFFFFFFFu)
            errf("hint: the whole slave reads all-ones, so nothing is decoding BAR offset "
                 "0x%x \xE2\x80\x94 check that the\n      bitstream is current.\n",
                 WIN_SYSMON);
        return 1;
    }

    printf("FPGA temperature : %.2f C\n", t.current_c);
    if (t.minmax_valid) {
        printf("Minimum          : %.2f C (since power-up)\n", t.min_c);
        printf("Maximum          : %.2f C (since power-up)\n", t.max_c);
    }
    return 0;
}
