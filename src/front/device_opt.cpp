// The device option: -D X, --device X, --device=X, -DX, anywhere in the
// argument vector; the last accepted one wins.
#include "front.h"

#include "../card/card.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {
// Holds a composed /dev/zt-olkN path. A value is used whole, never cut: a
// cut path could name a different node.
std::string g_dev_buf;
bool g_dev_chosen = false;

bool all_digits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}
}  // namespace

const char *zt_dev_help() { return "zt_olk device node or board index (default: /dev/zt-olk0)"; }

bool zt_dev_set(const char *value)
{
    if (value == nullptr || value[0] == '\0')
        return false;
    if (all_digits(value)) {
        g_dev_buf = "/dev/zt-olk";
        g_dev_buf += value;
    } else {
        g_dev_buf = value;
    }
    g_zt_dev = g_dev_buf.c_str();
    g_dev_chosen = true;
    return true;
}

bool zt_dev_chosen() { return g_dev_chosen; }

bool zt_dev_take_opt(int &argc, char **argv)
{
    bool ok = true;
    int r = 1, w = 1;
    while (r < argc) {
        const char *a = argv[r];
        const char *value;
        if (strcmp(a, "-D") == 0 || strcmp(a, "--device") == 0) {
            if (r + 1 >= argc)
                return false;
            value = argv[r + 1];
            r += 2;
        } else if (strncmp(a, "--device=", 9) == 0) {
            value = a + 9;
            r += 1;
        } else if (strncmp(a, "-D", 2) == 0 && a[2] != '\0') {
            value = a + 2;
            r += 1;
        } else {
            argv[w++] = argv[r++];
            continue;
        }
        if (!zt_dev_set(value))
            ok = false;
    }
    argc = w;
    argv[w] = nullptr;
    return ok;
}
