// Escaping of untrusted bytes for terminals and logs.
#include "text.h"

#include <cstdint>

namespace {

// Length of the valid, printable UTF-8 character at s[i], or 0 when the byte
// there must be escaped.
[[gnu::hot]] size_t printable_len(std::string_view s, size_t i)
{
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    uint8_t c = b(0);
    if (c == '\\')
        return 0;
    if (c >= 0x20 && c < 0x7F)
        return 1;
    if (c < 0xC2 || c > 0xF4)  // controls, DEL, continuation bytes, overlong leads
        return 0;
    size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; k++)
        if ((b(k) & 0xC0) != 0x80)
            return 0;
    uint32_t cp =
        n == 2   ? (c & 0x1Fu) << 6 | (b(1) & 0x3Fu)
        : n == 3 ? (c & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu)
                 : (c & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
    constexpr uint32_t min_cp[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_cp[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (cp <= 0x9F)  // C1 controls: 0x9B alone is a terminal's CSI
        return 0;
    return n;
}

// Calls emit(bytes, length) for each piece of the escaped text.
template <typename Emit>
void escape(std::string_view s, Emit emit)
{
    static constexpr char hex[] = "0123456789abcdef";
    size_t i = 0;
    while (i < s.size()) {
        size_t n = printable_len(s, i);
        if (n > 0) {
            if (!emit(s.data() + i, n))
                return;
            i += n;
            continue;
        }
        auto c = static_cast<uint8_t>(s[i]);
        if (c == '\\') {
            // Escaped itself, so that the text \x0a and a line feed byte
            // never print alike.
            if (!emit("\\\\", 2))
                return;
            i++;
            continue;
        }
        char e[4] = {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
        if (!emit(e, 4))
            return;
        i++;
    }
}

}  // namespace

[[gnu::hot]] std::string printable(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    escape(s, [&](const char *p, size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}

[[gnu::hot]] size_t printable_to(std::string_view s, char *out, size_t size)
{
    if (size == 0)
        return 0;
    size_t len = 0;
    escape(s, [&](const char *p, size_t n) {
        if (len + n > size - 1)
            return false;
        for (size_t k = 0; k < n; k++)
            out[len + k] = p[k];
        len += n;
        return true;
    });
    out[len] = '\0';
    return len;
}

[[gnu::hot]] void fput_printable(std::string_view s, FILE *out)
{
    escape(s, [&](const char *p, size_t n) {
        fwrite(p, 1, n, out);
        return true;
    });
}

[[gnu::hot]] bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}
