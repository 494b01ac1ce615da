// The shared snapshot of a card and the second look that tells whether it
// lives.
#include "snapshot.h"

#include "../card/card.h"
#include "../temp/temp.h"

void gather_snapshot(const Card &card, CardSnapshot &s)
{
    s.status = gather_status(card);
    s.version = gather_version(card, false);
}

bool snapshot_family_known(const CardSnapshot &s)
{
    bool ultrascale = false;
    return sysmon_family_of(s.version.design, ultrascale);
}

CardPulse pulse_of(const CardSnapshot &s)
{
    CardPulse p;
    for (size_t k = 0; k < SOFT_CORES.size(); k++)
        if (core_reports(s.version.cores[k]))
            p.hb[k] = s.version.cores[k].hb1;
    p.write_ptr = s.status.write_ptr;
    return p;
}

CardPulse read_pulse(const Card &card, const CardSnapshot &s)
{
    CardPulse p = pulse_of(s);
    for (size_t k = 0; k < SOFT_CORES.size(); k++) {
        const CoreReport &c = s.version.cores[k];
        if (core_reports(c) && !c.trapped)
            p.hb[k] = card.rd_sys(SOFT_CORES[k].hb_off);
    }
    return p;
}

Liveness liveness(const CardPulse &before, const CardPulse &after)
{
    Liveness l;
    l.known = true;
    for (size_t k = 0; k < l.beating.size(); k++)
        l.beating[k] = before.hb[k] != after.hb[k];
    return l;
}
