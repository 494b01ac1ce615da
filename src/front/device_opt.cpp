// The device option: -D X, --device X, --device=X, -DX, anywhere in the
// argument vector; the last accepted one wins.
#include "front.h"

#include "../card/card.h"

#include <string>

namespace {
// Holds a composed /dev/zt-olkN path. A value is used whole, never cut: a
// cut path could name a different node.
std::string g_dev_buf;
bool g_dev_chosen = false;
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
    return take_valued_opt(argc, argv, "-D", "--device", zt_dev_set);
}
