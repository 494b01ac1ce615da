// The option scanner, every command's argument checks, and the number
// conversions over arbitrary argument vectors: the input split at NUL bytes
// into at most 16 arguments.
#include "fuzz_words.h"
#include "app/app.h"
#include "args/args.h"
#include "entropy/entropy.h"
#include "sample/sample.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzWords f = fuzz_words(data, size, 16, {"zt-kav"});
    std::vector<std::string> &words = f.words;
    std::vector<char *> &argv = f.argv;
    // The one option scanner over every option any command takes: each
    // word is an option found, its value, or an operand, and nothing else.
    for (const Command &c : command_table()) {
        Scanned s = scan_options({argv.data() + 1, words.size() - 1}, c.options);
        size_t taken = s.operands.size();
        for (const OptFound &o : s.options)
            taken += c.options[o.which].takes_value ? 2 : 1;
        if (s.missing == nullptr && taken < words.size() - 1)
            __builtin_trap();
        // Then the row's own checks, as the dispatch runs them: they touch
        // no card, and what they accept is in range.
        if (s.missing != nullptr || s.operands.size() < size_t(c.min_args) ||
            (c.max_args >= 0 && s.operands.size() > size_t(c.max_args)))
            continue;
        Context ctx;
        ctx.prog = "zt-kav";
        ctx.word = c.word;
        Request req;
        if (c.parse(ctx, s, req) && c.word == "entropy" &&
            (req.sample.bytes < entropy::MIN_BYTES || req.sample.bytes > MAX_SAMPLE_BYTES ||
             !(req.sample.min_entropy > 0 && req.sample.min_entropy <= 8) ||
             !(req.sample.timeout_s >= 0 && req.sample.timeout_s <= 1e6)))
            __builtin_trap();
    }
    int argc = int(words.size());
    for (int i = 0; i < argc; i++) {
        // An accepted number fits its field, and one that fits 16 bits is
        // accepted at 32 and 64 bits with the same low bits.
        uint64_t v16 = 0, v32 = 0, v64 = 0;
        ArgFault f16 = arg_parse(argv[i], 16, v16);
        ArgFault f32 = arg_parse(argv[i], 32, v32);
        ArgFault f64 = arg_parse(argv[i], 64, v64);
        if (f16 == ArgFault::none && (v16 > 0xFFFF || f32 != ArgFault::none ||
                                      (v32 & 0xFFFF) != v16 || (v64 & 0xFFFF) != v16))
            __builtin_trap();
        if (f32 == ArgFault::none && (v32 > 0xFFFFFFFFu || f64 != ArgFault::none))
            __builtin_trap();
        if ((f16 == ArgFault::not_number) != (f64 == ArgFault::not_number))
            __builtin_trap();
        (void)secs_to_ms(arg_secs(argv[i], 1.0));
        // An accepted interval is a positive finite number of seconds.
        double secs = 0;
        if (arg_interval(argv[i], secs) && !(secs > 0 && std::isfinite(secs)))
            __builtin_trap();
    }
    return 0;
}
