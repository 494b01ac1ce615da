// The DRBG generate ratio with its read-back, and the raw SPI command.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"
#include "../json/json.h"
#include "../text/text.h"

#include <cstdio>

int cmd_ratio(int argc, char **argv)
{
    constexpr uint32_t max_ratio = 8;
    constexpr uint32_t field_max = 0xF;  // DRBG_RATIO holds four bits
    constexpr uint32_t settle_ms = 50;

    RatioReport r;
    if (argc > 0) {
        if (!arg_field("ratio", argv[0], 32, r.requested))
            return 1;
        r.requested_given = true;
        r.clamped = r.requested > max_ratio;
        if (r.clamped)
            errf("warning: ratio %u clamps to 8\n", r.requested);
        // The field cannot hold 16 or more; rather than let the card see
        // whatever its low bits happen to be, such a value is written as the
        // ratio the warning names.
        wr_logged(r.writes, DRBG_RATIO, r.requested > field_max ? max_ratio : r.requested);
        msleep(settle_ms);
    }
    r.drbg_info = rd(DRBG_INFO);
    if (g_json) {
        json_ratio(r);
        return 0;
    }
    DrbgInfo d = drbg_info_fields(r.drbg_info);
    printf("DRBG ratio       : %u (entropy density 1/%u)\n", d.ratio, d.ratio != 0 ? d.ratio : 1);
    printf("Shared DRBG cores: %u\n", d.cores);
    printf("Seed width       : %u bits\n", d.seed_bits);
    return 0;
}

// Address and value are 16-bit fields of SPI_DATA and must fit them. The
// mask is taken at 32 bits and only its low 16 bits select chips; the echo
// shows it as given.
int cmd_spi(int argc, char **argv)
{
    if (argc <= 2) {
        errf("Usage: spi <mask> <address> <value>\n");
        return 1;
    }
    SpiReport r;
    if (!arg_field("mask", argv[0], 32, r.mask) || !arg_field("address", argv[1], 16, r.addr) ||
        !arg_field("value", argv[2], 16, r.value))
        return 1;
    spi_logged(r.writes, uint16_t(r.mask), uint16_t(r.addr), uint16_t(r.value));
    if (g_json)
        json_spi(r);
    else
        printf("SPI cmd: mask=0x%04x addr=0x%04x val=0x%04x\n", r.mask, r.addr, r.value);
    return 0;
}
