// Messages on standard error, ordered after what standard output printed.
#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The first line printed since errf_keep_first, while one is wanted.
bool keeping = false;
std::string first;

}  // namespace

void errf(const char *fmt, ...)
{
    flush_stdout();
    va_list ap;
    va_start(ap, fmt);
    if (keeping && first.empty()) {
        va_list copy;
        va_copy(copy, ap);
        char line[1024];
        vsnprintf(line, sizeof line, fmt, copy);
        va_end(copy);
        first = line;
        if (size_t nl = first.find('\n'); nl != std::string::npos)
            first.resize(nl);
    }
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

[[gnu::hot]] void errf_keep_first()
{
    keeping = true;
    first.clear();
}

const std::string &errf_first() { return first; }
