// Number conversion for command-line arguments.
#include "front.h"

#include <cmath>
#include <cstdlib>

uint64_t arg_u64(const char *s) { return strtoull(s, nullptr, 0); }

uint32_t arg_u32(const char *s) { return uint32_t(arg_u64(s)); }

double arg_secs(const char *s, double dflt)
{
    if (s == nullptr)
        return dflt;
    double v = strtod(s, nullptr);
    // NaN fails every comparison, so it is caught here with the rest.
    if (!(v > 0))
        return dflt;
    return v;
}

uint32_t secs_to_ms(double secs)
{
    double ms = std::trunc(1000.0 * secs);
    if (!(ms >= 0))
        return 0;
    if (ms >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(ms);
}
