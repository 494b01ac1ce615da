// Decoding the tool's writes into the card's write registers, and the
// write log.
#include "model.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// "12.345 NAME <- 0x0000001b" followed by the formatted note, if any.
[[gnu::format(printf, 5, 6)]] void log_write(SimModel &m, uint64_t now_ms, const char *name,
                                             uint32_t value, const char *fmt = nullptr, ...)
{
    uint64_t t = now_ms - m.start_ms;
    char line[256];
    int n = snprintf(line, sizeof line, "%llu.%03llu %s <- 0x%08x",
                     static_cast<unsigned long long>(t / 1000),
                     static_cast<unsigned long long>(t % 1000), name, value);
    if (fmt != nullptr && n > 0 && size_t(n) < sizeof line) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(line + n, sizeof line - size_t(n), fmt, ap);
        va_end(ap);
    }
    m.log.emplace_back(line);
}

// Appends word to s, after sep unless s is empty. (Plain appends: a
// concatenated temporary trips a false -Wrestrict in optimised builds.)
void append_word(std::string &s, char sep, const char *word)
{
    if (!s.empty())
        s += sep;
    s += word;
}

std::string ctrl_bits(uint32_t v)
{
    constexpr std::array<std::pair<uint32_t, const char *>, 7> names{{
        {KAV_ENABLE, "KAV_ENABLE"},
        {KAV_START, "KAV_START"},
        {MODULE_RESET, "MODULE_RESET"},
        {DRBG_EN, "DRBG_EN"},
        {FILTER_EN, "FILTER_EN"},
        {DEBUG_ZERO, "DEBUG_ZERO"},
        {DEBUG, "DEBUG"},
    }};
    std::string s;
    uint32_t known = 0;
    for (const auto &[bit, name] : names) {
        known |= bit;
        if (v & bit)
            append_word(s, ' ', name);
    }
    for (uint32_t b = 0; b < 32; b++) {
        if ((v & ~known) & (1u << b))
            append_word(s, ' ', ("bit" + std::to_string(b)).c_str());
    }
    return s.empty() ? "all clear" : s;
}

// Chips named by an SPI mask, as ranges: "chips 0-7", "chip 3", "chips 0,2-3".
std::string chip_list(uint32_t mask)
{
    std::string s;
    int count = 0;
    for (uint32_t i = 0; i < MAX_SOURCES; i++) {
        if (!((mask >> i) & 1) || (i > 0 && ((mask >> (i - 1)) & 1)))
            continue;
        uint32_t j = i;
        while (j + 1 < MAX_SOURCES && ((mask >> (j + 1)) & 1))
            j++;
        count += int(j - i + 1);
        append_word(s, ',', std::to_string(i).c_str());
        if (j > i) {
            s += '-';
            s += std::to_string(j);
        }
    }
    if (count == 0)
        return "no chip";
    s.insert(0, count == 1 ? "chip " : "chips ");
    return s;
}

// An SPI command goes out to the chips named in the mask; the RNG-mode
// register switches their random-number mode.
void spi_send(SimModel &m, uint32_t mask, uint64_t now_ms)
{
    uint32_t addr = m.spi_data >> 16, val = m.spi_data & 0xFFFF;
    const char *effect = "";
    if (addr == RNG_MODE_ADDR) {
        bool on = val & 1;
        effect = on ? ": RNG mode on" : ": RNG mode off";
        for (uint32_t i = 0; i < MAX_SOURCES; i++) {
            if (!((mask >> i) & 1))
                continue;
            SourceSim &s = m.src[i];
            if (on && !s.rng_mode)
                s.rng_since_ms = now_ms;
            s.rng_mode = on;
        }
    }
    log_write(m, now_ms, "SPI_MASK", mask, " (sent 0x%08x to %s%s)", m.spi_data,
              chip_list(mask).c_str(), effect);
}

const char *read_only_name(uint32_t off, char *buf, size_t size)
{
    switch (off) {
    case RATES_LO: return "RATES_LO";
    case RATES_HI: return "RATES_HI";
    case CHECKSUM: return "CHECKSUM";
    case HOST_LOCK: return "HOST_LOCK";
    case DRBG_INFO: return "DRBG_INFO";
    default: break;
    }
    uint32_t i = (off - FILT_COUNT(0)) / 8;
    snprintf(buf, size, "%s[%u]", (off - FILT_COUNT(0)) % 8 == 0 ? "FILT_COUNT" : "QUERY_COUNT", i);
    return buf;
}

}  // namespace

bool model_owns(uint32_t off)
{
    return (off >= HW_VERSION && off <= CHECKSUM) || off == HOST_LOCK ||
           (off >= FILT_COUNT(0) && off <= QUERY_COUNT(MAX_SOURCES - 1));
}

void decode_write(SimModel &m, uint32_t off, uint32_t value, uint64_t now_ms)
{
    switch (off) {
    case CTRL:
        m.ctrl = value;
        log_write(m, now_ms, "CTRL", value, " (%s)", ctrl_bits(value).c_str());
        return;
    case QRNG_MASK:
        for (uint32_t i = 0; i < MAX_SOURCES; i++) {
            if (((value >> i) & 1) && !((m.mask >> i) & 1))
                m.src[i].unmask_since_ms = now_ms;
        }
        m.mask = value;
        log_write(m, now_ms, "QRNG_MASK", value);
        return;
    case SPI_STANDBY:
        m.standby = value;
        log_write(m, now_ms, "SPI_STANDBY", value, " (%u cycles)", value);
        return;
    case SPI_DATA:
        m.spi_data = value;
        log_write(m, now_ms, "SPI_DATA", value, " (chip register 0x%04x, value 0x%04x)",
                  value >> 16, value & 0xFFFF);
        return;
    case SPI_MASK: spi_send(m, value, now_ms); return;
    case DRBG_RATIO: {
        uint32_t ratio = value > RATIO_MAX ? RATIO_MAX : value;
        m.drbg_info = (m.drbg_info & ~0xFu) | ratio;
        log_write(m, now_ms, "DRBG_RATIO", value, " (ratio %u%s)", ratio,
                  value > RATIO_MAX ? ", clamped" : "");
        return;
    }
    default: break;
    }
    if (model_owns(off)) {
        char buf[32];
        log_write(m, now_ms, read_only_name(off, buf, sizeof buf), value, " (read-only, ignored)");
        return;
    }
    char name[16];
    snprintf(name, sizeof name, "QRNG+0x%02x", off);
    log_write(m, now_ms, name, value);
}
