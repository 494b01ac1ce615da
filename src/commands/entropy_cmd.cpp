// "entropy": tests the bytes a card delivers (or any byte source --from
// names) and gives a verdict in the monitoring-plugin form: the first line
// "ZT-KAV <STATE> - ..." with performance data, exit 0 OK, 2 CRITICAL,
// 3 UNKNOWN (too few bytes, a source refused or unreadable, a usage error);
// or, with -j, one JSON document with every test's counts, cutoffs and
// allowances.
#include "commands.h"

#include "../render/json/json_entropy.h"
#include "../render/text/text.h"
#include "../sample/sample.h"
#include "../text/text.h"

#include <cstring>
#include <string>

namespace {

// A usage error or a refused source: the plugin line, and the reason on
// standard error; UNKNOWN.
int unknown(bool json, const std::string &why, const std::string &hint)
{
    if (!json)
        print_entropy_unknown(why);
    errf("entropy: %s\n", why.c_str());
    if (!hint.empty())
        errf("hint: %s\n", hint.c_str());
    return int(entropy::State::unknown);
}

}  // namespace

int cmd_entropy(const Context &ctx, int argc, char **argv)
{
    SampleArgs args;
    std::string err, hint;
    const bool json = ctx.json();
    if (!parse_sample_args(argc, argv, args, err, hint))
        return unknown(json, err.substr(strlen("entropy: ")), hint);
    if (args.bytes < entropy::MIN_BYTES)
        return unknown(json,
                       "BYTES must be at least " + std::to_string(entropy::MIN_BYTES) +
                           ", the smallest count the tests can judge",
                       "e.g. 1M (the default)");
    args.node = ctx.node.c_str();
    SampleRun r = sample_test(args);
    if (!r.opened) {
        if (json)
            json_entropy(r, ctx.node, r.why.c_str());
        return unknown(json, r.why, r.hint);
    }
    if (r.read.end == ReadEnd::error)
        errf("entropy: reading %s: %s\n", printable(r.src.name).c_str(), strerror(r.read.err));
    if (json)
        json_entropy(r, ctx.node, nullptr);
    else
        print_entropy(r, ctx.node);
    return int(r.verdict.state);
}
