// The sampling options' numbers, and the streaming byte tester fed in
// arbitrary chunks. The first input byte chooses: even, the rest split at
// NUL bytes into at most 16 arguments; odd, the rest is a stream whose first byte
// picks the claimed min-entropy and whose next bytes set chunk lengths.
// The tester must give the same counts however the stream is cut, and the
// verdict must hold its invariants.
#include "fuzz_words.h"
#include "entropy/entropy.h"
#include "sample/sample.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The numbers the sampling options take: an accepted one is in range.
void args(const uint8_t *data, size_t size)
{
    FuzzWords f = fuzz_words(data, size, 16);
    for (std::string &w : f.words) {
        uint64_t n = 7;
        if (parse_byte_count(w.c_str(), n) && n > MAX_SAMPLE_BYTES)
            __builtin_trap();
        double d = -1;
        if (parse_decimal(w.c_str(), 8, d) && !(d > 0 && d <= 8))
            __builtin_trap();
    }
}

void stream(const uint8_t *data, size_t size)
{
    if (size < 3)
        return;
    static constexpr double claims[] = {8, 7, 6, 4, 2, 1, 0.5, 7.5};
    double h = claims[data[0] % 8];
    size_t cuts = data[1] % 8;
    const uint8_t *lens = data + 2;
    if (size < 2 + cuts)
        return;
    const uint8_t *p = data + 2 + cuts;
    size_t n = size - 2 - cuts;

    entropy::Tester whole(h);
    whole.feed(p, n);
    entropy::Tester parts(h);
    size_t at = 0;
    for (size_t k = 0; at < n; k++) {
        size_t len = cuts == 0 ? n : size_t(lens[k % cuts]) * 37 + 1;
        if (len > n - at)
            len = n - at;
        parts.feed(p + at, len);
        at += len;
    }
    entropy::Counts a = whole.counts(), b = parts.counts();
    if (a.bytes != n || b.bytes != n || a.rct_events != b.rct_events ||
        a.apt_events != b.apt_events || a.apt_windows != b.apt_windows ||
        a.fips.blocks != b.fips.blocks || a.fips.failed != b.fips.failed ||
        a.fips.runs != b.fips.runs || a.fips.poker != b.fips.poker || a.histogram != b.histogram)
        __builtin_trap();
    entropy::Verdict v = entropy::judge(a);
    if (v.dist.p_value < 0 || v.dist.p_value > 1 || v.dist.shannon < 0 || v.dist.shannon > 8.0001 ||
        v.dist.mcv_min_entropy < 0 || v.dist.mcv_min_entropy > 8.0001 ||
        v.counts.fips.failed > v.counts.fips.blocks)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        args(data + 1, size - 1);
    else
        stream(data + 1, size - 1);
    return 0;
}
