// Fixed-point text of a double, as printf's "%.Nf" writes it, by integer
// arithmetic on the exact binary value: no report runs printf's
// floating-point conversion, whose code would cost each run page faults.
#include "text.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

[[gnu::hot]] char *fixed_text(double v, int decimals, char *buf, size_t size)
{
    static constexpr uint64_t scale[] = {1, 10, 100, 1000};
    auto bits = std::bit_cast<uint64_t>(v);
    bool negative = (bits >> 63) != 0;
    int exp = int((bits >> 52) & 0x7FF);
    uint64_t mant = bits & ((uint64_t(1) << 52) - 1);
    // |v| = m * 2^e exactly, m below 2^53, so m * 10^N (N at most 3) stays
    // below 2^63.
    uint64_t m = exp == 0 ? mant : mant | (uint64_t(1) << 52);
    int e = (exp == 0 ? 1 : exp) - 1075;
    bool exact = decimals >= 0 && decimals <= 3 && exp != 0x7FF && e < 10;
    uint64_t p = exact ? m * scale[decimals] : 0;
    // Whole numbers of 2^63 and more after scaling: printf itself.
    if (!exact || (e > 0 && p >= (uint64_t(1) << (63 - e)))) {
        snprintf(buf, size, "%.*f", decimals, v);
        return buf;
    }
    uint64_t n = 0;
    if (e >= 0) {
        n = p << e;
    } else if (e > -64) {
        // Rounded to nearest on the exact value, ties to even, as printf
        // rounds.
        int shift = -e;
        n = p >> shift;
        uint64_t rest = p & ((uint64_t(1) << shift) - 1);
        uint64_t half = uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (n & 1) != 0))
            n++;
    }
    // Otherwise |v| * 10^N is below 2^-1 and rounds to 0.
    // The digits from the last, without printf: a monitor sample formats
    // dozens of numbers.
    char text[32];
    char *q = text + sizeof text;
    for (int i = 0; i < decimals; i++, n /= 10)
        *--q = char('0' + n % 10);
    if (decimals > 0)
        *--q = '.';
    do {
        *--q = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (negative)
        *--q = '-';
    size_t len = size_t(text + sizeof text - q);
    if (size == 0)
        return buf;
    if (len > size - 1)
        len = size - 1;
    memcpy(buf, q, len);
    buf[len] = '\0';
    return buf;
}
