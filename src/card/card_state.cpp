// Device selection state, window pointers and the helpers built on the
// accessors. Linked into both the tool and the tests.
#include "card.h"

const char *g_zt_dev = "/dev/zt-olk0";
volatile uint32_t *g_guard;
volatile uint32_t *g_sysmon;
volatile uint32_t *g_qrng;
volatile uint32_t *g_sysinfo;

void set_windows(void *base)
{
    auto *b = static_cast<volatile uint8_t *>(base);
    g_qrng = reinterpret_cast<volatile uint32_t *>(b + WIN_QRNG);
    g_sysinfo = reinterpret_cast<volatile uint32_t *>(b + WIN_SYSINFO);
    g_sysmon = reinterpret_cast<volatile uint32_t *>(b + WIN_SYSMON);
    g_guard = reinterpret_cast<volatile uint32_t *>(b);
}

void qrng_write_reg(uint16_t mask, uint16_t addr, uint16_t value)
{
    wr(SPI_DATA, (uint32_t(addr) << 16) | value);
    wr(SPI_MASK, mask);
}

uint64_t read_rate_word()
{
    uint64_t hi = rd(RATES_HI);
    uint64_t lo = rd(RATES_LO);
    return (hi << 32) | lo;
}
