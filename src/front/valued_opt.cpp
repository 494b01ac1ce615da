// Options that take a value and may stand anywhere on the command line
// (before or after the command word): taken out of the argument vector,
// each value handed on as it is found.
#include "front.h"

#include <cstring>

bool take_valued_opt(int &argc, char **argv, const char *short_name, const char *long_name,
                     bool (*take)(const char *value))
{
    size_t long_len = strlen(long_name);
    size_t short_len = short_name != nullptr ? strlen(short_name) : 0;
    bool ok = true;
    int r = 1, w = 1;
    while (r < argc) {
        const char *a = argv[r];
        const char *value;
        if (strcmp(a, long_name) == 0 || (short_name != nullptr && strcmp(a, short_name) == 0)) {
            if (r + 1 >= argc)
                return false;
            value = argv[r + 1];
            r += 2;
        } else if (strncmp(a, long_name, long_len) == 0 && a[long_len] == '=') {
            value = a + long_len + 1;
            r += 1;
        } else if (short_name != nullptr && strncmp(a, short_name, short_len) == 0 &&
                   a[short_len] != '\0') {
            value = a + short_len;
            r += 1;
        } else {
            argv[w++] = argv[r++];
            continue;
        }
        if (!take(value))
            ok = false;
    }
    argc = w;
    argv[w] = nullptr;
    return ok;
}

bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}
