// The numbers the sampling commands take: byte counts and decimals.
#include "sample.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parse_byte_count(const char *s, uint64_t &out)
{
    if (s == nullptr || !digit(s[0]))
        return false;
    uint64_t v = 0;
    size_t i = 0;
    for (; digit(s[i]); i++) {
        if (v > MAX_SAMPLE_BYTES)
            return false;
        v = v * 10 + uint64_t(s[i] - '0');
    }
    unsigned shift = 0;
    if (s[i] == 'K')
        shift = 10;
    else if (s[i] == 'M')
        shift = 20;
    else if (s[i] == 'G')
        shift = 30;
    else if (s[i] != '\0')
        return false;
    if (shift != 0 && s[i + 1] != '\0')
        return false;
    if (v > (MAX_SAMPLE_BYTES >> shift))
        return false;
    out = v << shift;
    return true;
}

bool parse_decimal(const char *s, double max, double &out)
{
    if (s == nullptr || s[0] == '\0')
        return false;
    double v = 0;
    size_t i = 0;
    size_t digits = 0;
    for (; digit(s[i]); i++, digits++) {
        if (v > 1e9)
            return false;
        v = v * 10 + (s[i] - '0');
    }
    if (s[i] == '.') {
        double scale = 0.1;
        for (i++; digit(s[i]); i++, digits++) {
            v += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (s[i] != '\0' || digits == 0 || !(v > 0) || v > max)
        return false;
    out = v;
    return true;
}
