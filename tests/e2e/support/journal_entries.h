// What journal_catch wrote, read back: its datagrams, each stored as
// "<length>\n<bytes>", and the fields of one native-protocol entry.
#pragma once

#include "proc.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The datagrams of the file journal_catch wrote.
inline std::vector<std::string> datagrams(const std::string &path)
{
    std::string all = read_text(path);
    std::vector<std::string> out;
    size_t p = 0;
    while (p < all.size()) {
        size_t nl = all.find('\n', p);
        size_t n = std::stoul(all.substr(p, nl - p));
        out.push_back(all.substr(nl + 1, n));
        p = nl + 1 + n;
    }
    return out;
}

// One native-protocol entry: "KEY=value\n", or "KEY\n" with a little-endian
// 64-bit length, the bytes and "\n".
inline std::map<std::string, std::string> parse_native(const std::string &d)
{
    std::map<std::string, std::string> f;
    size_t p = 0;
    while (p < d.size()) {
        size_t nl = d.find('\n', p);
        if (nl == std::string::npos)
            break;
        std::string line = d.substr(p, nl - p);
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            f[line.substr(0, eq)] = line.substr(eq + 1);
            p = nl + 1;
            continue;
        }
        uint64_t n = 0;
        for (int i = 7; i >= 0; i--)
            n = n << 8 | uint8_t(d[nl + 1 + size_t(i)]);
        f[line] = d.substr(nl + 9, n);
        p = nl + 9 + n + 1;
    }
    return f;
}

}  // namespace e2e
