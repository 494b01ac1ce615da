// Whole-register settings: source mask, control word, SPI standby count.
// Each is written without reading the register first (CTRL is read for the
// audit trail's old value only).
#include "control.h"

#include "../audit/audit.h"
#include "../card/card.h"

#include <cstdio>
#include <cstring>

SettingReport write_setting(const Card &card, const char *command, uint32_t off, uint32_t value)
{
    SettingReport r;
    r.command = command;
    r.value = value;
    // CTRL reads back; its old value goes into the audit entry.
    if (off == CTRL)
        audit_read(CTRL, card.rd(CTRL));
    wr_logged(card, r.writes, off, r.value);
    return r;
}
