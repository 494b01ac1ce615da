// The DRBG generate ratio with its read-back, and the raw SPI command.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"
#include "../text/text.h"

#include <cstdio>

int cmd_ratio(int argc, char **argv)
{
    constexpr uint32_t max_ratio = 8;
    constexpr uint32_t field_max = 0xF;  // DRBG_RATIO holds four bits
    constexpr uint32_t settle_ms = 50;

    if (argc > 0) {
        uint32_t v = 0;
        if (!arg_field("ratio", argv[0], 32, v))
            return 1;
        if (v > max_ratio)
            errf("warning: ratio %u clamps to 8\n", v);
        // The field cannot hold 16 or more; rather than let the card see
        // whatever its low bits happen to be, such a value is written as the
        // ratio the warning names.
        wr(DRBG_RATIO, v > field_max ? max_ratio : v);
        msleep(settle_ms);
    }
    DrbgInfo d = drbg_info_fields(rd(DRBG_INFO));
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
    uint32_t m = 0, a = 0, v = 0;
    if (!arg_field("mask", argv[0], 32, m) || !arg_field("address", argv[1], 16, a) ||
        !arg_field("value", argv[2], 16, v))
        return 1;
    qrng_write_reg(uint16_t(m), uint16_t(a), uint16_t(v));
    printf("SPI cmd: mask=0x%04x addr=0x%04x val=0x%04x\n", m, a, v);
    return 0;
}
