// The DRBG generate ratio with its read-back, and the raw SPI command.
#include "control.h"

#include "../audit/audit.h"
#include "../card/card.h"
#include "../text/text.h"

#include <cstdio>

RatioReport set_ratio(const Card &card, bool given, uint32_t requested)
{
    constexpr uint32_t max_ratio = 8;
    constexpr uint32_t field_max = 0xF;  // DRBG_RATIO holds four bits
    constexpr uint32_t settle_ms = 50;

    RatioReport r;
    if (given) {
        // The ratio the card holds now: the audit entry's old value.
        audit_read(DRBG_RATIO, drbg_info_fields(card.rd(DRBG_INFO)).ratio);
        r.requested = requested;
        r.requested_given = true;
        r.clamped = r.requested > max_ratio;
        if (r.clamped)
            errf("warning: ratio %u clamps to 8\n", r.requested);
        // The field cannot hold 16 or more; rather than let the card see
        // whatever its low bits happen to be, such a value is written as the
        // ratio the warning names.
        wr_logged(card, r.writes, DRBG_RATIO, r.requested > field_max ? max_ratio : r.requested);
        msleep(settle_ms);
    }
    r.drbg_info = card.rd(DRBG_INFO);
    return r;
}

// Only the mask's low 16 bits select chips; the echo shows it as given.
SpiReport spi_command(const Card &card, uint32_t mask, uint32_t addr, uint32_t value)
{
    SpiReport r;
    r.mask = mask;
    r.addr = addr;
    r.value = value;
    spi_logged(card, r.writes, uint16_t(r.mask), uint16_t(r.addr), uint16_t(r.value));
    return r;
}
