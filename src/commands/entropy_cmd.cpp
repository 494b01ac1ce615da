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

// A refused source: the plugin line, and the reason on standard error;
// UNKNOWN. (A refused command line ends as the command table's row says.)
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

int cmd_entropy(const Context &ctx, const SampleArgs &given)
{
    SampleArgs args = given;
    const bool json = ctx.json();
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
