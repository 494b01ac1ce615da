// The DRBG generate ratio with its read-back, and the raw SPI command.
#include "control.h"

#include "../card/card.h"
#include "../front/front.h"

#include <cstdio>

void cmd_ratio(int argc, char **argv)
{
    constexpr uint32_t max_ratio = 8;
    constexpr uint32_t field_max = 0xF;  // DRBG_RATIO holds four bits
    constexpr uint32_t settle_ms = 50;

    if (argc > 0) {
        uint32_t v = arg_u32(argv[0]);
        if (v > max_ratio)
            fprintf(stderr, "warning: ratio %u clamps to 8\n", v);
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
}

// Only the low 16 bits of each value reach the card; the echo shows the
// values as given.
void cmd_spi(int argc, char **argv)
{
    if (argc <= 2) {
        fputs("Usage: spi <mask> <address> <value>\n", stderr);
        return;
    }
    uint32_t m = arg_u32(argv[0]);
    uint32_t a = arg_u32(argv[1]);
    uint32_t v = arg_u32(argv[2]);
    qrng_write_reg(uint16_t(m), uint16_t(a), uint16_t(v));
    printf("SPI cmd: mask=0x%04x addr=0x%04x val=0x%04x\n", m, a, v);
}
