// Messages on standard error, ordered after what standard output printed.
#include "text.h"

#include <cstdarg>

void errf(const char *fmt, ...)
{
    flush_stdout();
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}
