// The desired state brought to the card: what the card reports back is
// compared, and each setting that differs is made by the very action of the
// command that sets it, so an apply writes nothing a person could not have
// written by hand.
#include "control.h"

#include "../audit/audit.h"
#include "../card/card.h"
#include "../text/text.h"

#include <cstdio>
#include <cstring>

ApplyReport apply_desired(const Card &card, const Desired &d, bool check, bool init, bool progress,
                          bool named)
{
    ApplyReport r;
    r.name = card.name();
    r.check = check;
    r.init = init;
    r.any_setting = d.any_setting();
    r.mask_given = d.mask.has_value();
    r.standby_given = d.standby.has_value();
    if (init) {
        // The bring-up's own defaults where the file gives none.
        r.bringup.command = "init";
        r.bringup.mask = d.mask.value_or(0xFFFFFFFFu);
        r.bringup.standby = d.standby.value_or(10000u);
        r.init_status = kav_warmup(card, r.bringup, progress);
        if (r.bringup.refused) {
            r.refused = true;
            return r;
        }
    }

    r.ctrl = card.rd(CTRL);
    r.drbg_info = card.rd(DRBG_INFO);
    audit_read(CTRL, r.ctrl);
    audit_read(DRBG_RATIO, drbg_info_fields(r.drbg_info).ratio);
    // With init the bring-up has read CTRL already; a card that stops
    // answering after it is refused here.
    r.refused = !ctrl_usable(card, "apply", r.ctrl, !check);
    if (r.refused)
        return r;
    r.changes = desired_drift(d, r.ctrl, r.drbg_info);
    if (check)
        return r;

    // The toggles made, and CTRL after the last of them.
    uint32_t touched = 0;
    uint32_t ctrl = r.ctrl;
    for (const SettingDiff &c : r.changes) {
        if (strcmp(c.key, "ratio") == 0) {
            (void)set_ratio(card, true, *d.ratio);
            continue;
        }
        struct Bit {
            const char *key;
            uint32_t bit;
            const std::optional<bool> &want;
        };
        const Bit bits[] = {{"drbg", DRBG_EN, d.drbg},
                            {"filter", FILTER_EN, d.filter},
                            {"zero", DEBUG_ZERO, d.zero},
                            {"debug", DEBUG, d.debug}};
        for (const Bit &b : bits) {
            if (strcmp(c.key, b.key) != 0)
                continue;
            ToggleReport t = toggle_bit(card, b.bit, true, *b.want);
            if (t.refused) {
                // Gone partway: the refusal said so; nothing more written.
                r.refused = true;
                return r;
            }
            touched |= b.bit;
            ctrl = t.ctrl;
        }
    }
    // The warning the toggle itself gives for a mode that leaves the
    // output predictable or unchecked.
    warn_unsafe(ctrl, touched, named ? std::string_view(r.name) : std::string_view());
    return r;
}
