// The temperature report's gather: the die temperature with its latched
// extremes, and with -v the system monitor's registers; and its failure lines.
#include "temp.h"

#include "../card/card.h"
#include "../text/text.h"

#include <array>

SysmonDump gather_sysmon_dump(const Card &card)
{
    SysmonDump d;
    d.tag_word = card.rd_sys(DESIGN_VERSION);
    d.design = card.rd_sys(DESIGN_VERSION);
    d.family_known = sysmon_family(card, d.ultrascale);
    if (!d.family_known)
        return d;
    d.cfg1 = card.rd_sysmon(sysmon_off(SYSMON_CFG1, d.ultrascale)) & 0xFFFFu;
    for (size_t i = 0; i < SYSMON_DUMP_REGS.size(); i++)
        d.raw[i] = card.rd_sysmon(sysmon_off(SYSMON_DUMP_REGS[i].drp, d.ultrascale));
    d.other_off = sysmon_off(TEMP, !d.ultrascale);
    d.other_word = card.rd_sysmon(d.other_off);
    return d;
}

TempReport gather_temp(const Card &card, bool verbose)
{
    TempReport r;
    r.node = card.node().c_str();
    r.reading = read_fpga_temp(card);
    r.verbose = verbose;
    if (verbose)
        r.dump = gather_sysmon_dump(card);
    if (!r.reading.valid && !r.reading.implausible) {
        // TEMP's place in the 7 series layout.
        r.window_checked = true;
        r.window_word = card.rd_sysmon(sysmon_off(TEMP, false));
        r.answering = !all_ones(r.reading.design);
    }
    return r;
}

int temp_exit(const TempReport &r)
{
    if (r.reading.implausible) {
        char c[40];
        errf("FPGA temperature implausible: raw code 0x%03x (%s C) is outside -40 to 150 C\n",
             sysmon_code(r.reading.raw), fixed_text(r.reading.current_c, 2, c, sizeof c));
        errf("hint: the system monitor answers but its sensor reads beyond its range; check "
             "the card's cooling and its sensor\n");
        return 1;
    }
    if (!r.reading.valid) {
        errf("FPGA temperature unavailable: no system monitor in this bitstream, or unknown "
             "device family\n");
        // All ones means nothing answers in the window at all.
        if (r.window_checked && r.window_word == 0xFFFFFFFFu)
            errf("hint: the whole slave reads all-ones, so nothing is decoding BAR offset "
                 "0x%x \xE2\x80\x94 check that the\n      bitstream is current.\n",
                 WIN_SYSMON);
        if (!r.answering)
            warn_not_answering(r.node, "DESIGN_VERSION", r.reading.design);
        return 1;
    }
    return 0;
}
