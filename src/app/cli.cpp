// Entry and dispatch: the options that may stand anywhere taken out, help
// answered without touching the card, the row's arguments checked, its
// desired state read, its card opened (and for writers locked), the command
// run with its context, the card released.
#include "app.h"

#include "../audit/audit.h"
#include "../card/card.h"
#include "../config/config.h"
#include "../text/text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The options that may stand anywhere on the line, before or after the
// command word.
enum GlobalOpt : uint8_t { opt_json, opt_device, opt_config };
constexpr std::array<OptSpec, 3> global_opts{{
    {"--json", "-j", false, ""},
    {"--device", "-D", true, ""},
    {"--config", "", true, ""},
}};

// Runs the command with bus faults caught: an access that faults ends it
// here; what it printed so far is kept, one line says why it stopped, and
// the status is 1 rather than death by signal. Parts of a command that go on
// after a fault guard themselves within this guard.
[[gnu::hot]] int run_guarded(const Command &cmd, const Context &ctx, const Request &req)
{
    bus_guard_install();
    int status = 1;
    auto run = [&] { status = cmd.run(ctx, req); };
    if (!bus_guarded_call(run)) {
        audit_outcome("stopped_answering");
        return mapping_gone(ctx);
    }
    return status;
}

// Whether the words after the command word ask a diff-style row for its
// comparison (the row's first option).
[[gnu::hot]] bool comparing(const Command &cmd, std::span<char *const> rest)
{
    if (cmd.usage_exit != UsageExit::diff)
        return false;
    Scanned args = scan_options(rest, cmd.options);
    for (const OptFound &o : args.options)
        if (o.which == 0)
            return true;
    return false;
}

// The UNKNOWN line of a monitoring plugin: why, already printable, with no
// bar, which would start performance data.
void plugin_unknown(std::string why)
{
    std::replace(why.begin(), why.end(), '|', '/');
    printf("ZT-KAV UNKNOWN - %s\n", why.c_str());
}

// A refused command line ends as the row says (plain without a row): the
// reason is already on standard error; a monitoring plugin also sums it up
// in its UNKNOWN line.
int refused(const Command *cmd, bool compare)
{
    if (cmd == nullptr)
        return 1;
    switch (cmd->usage_exit) {
    case UsageExit::plain: break;
    case UsageExit::plugin: {
        const std::string &why = errf_first();
        plugin_unknown(why.empty() ? "invalid command line (see standard error)" : why);
        return 3;
    }
    case UsageExit::diff:
        if (compare)
            return 2;
        break;
    }
    return 1;
}

// Edits between a and b, letters compared without case, a swap of two
// neighbours counting as one.
size_t distance(std::string_view a, std::string_view b)
{
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++) {
            size_t cost = low(a[i - 1]) == low(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The command word nearest to word, when one is near enough to be what was
// meant (one edit in a short word, two in a longer one); empty otherwise.
std::string_view nearest_command(std::string_view word)
{
    size_t allowed = word.size() >= 5 ? 2 : 1;
    std::string_view best;
    size_t best_d = allowed + 1;
    auto consider = [&](std::string_view w) {
        size_t d = distance(word, w);
        if (d < best_d && d < word.size()) {
            best = w;
            best_d = d;
        }
    };
    for (const Command &c : command_table())
        consider(c.word);
    consider("help");
    return best;
}

int unknown_command(std::string_view given_prog, std::string_view word)
{
    std::string prog = printable(given_prog);
    std::string shown = printable(word);
    std::string_view near = nearest_command(word);
    if (near.empty())
        errf("%s: unknown command '%s'\n", prog.c_str(), shown.c_str());
    else
        errf("%s: unknown command '%s' (did you mean '%s'?)\n", prog.c_str(), shown.c_str(),
             std::string(near).c_str());
    return 1;
}

int usage_error(std::string_view prog)
{
    fflush(stdout);
    print_usage(stderr, prog);
    return 1;
}

}  // namespace

int mapping_gone(const Context &ctx)
{
    errf("%s: %s stopped answering (its register mapping is gone)\n", printable(ctx.prog).c_str(),
         printable(ctx.node).c_str());
    return 1;
}

[[gnu::hot]] int zt_main(int argc, char **argv)
{
    Context ctx;
    ctx.prog = argv[0];
    audit_start(argc, argv);
    errf_keep_first();

    Scanned line = scan_options({argv + 1, size_t(argc - 1)}, global_opts);
    const char *device = nullptr;
    for (const OptFound &o : line.options) {
        if (o.which == opt_json) {
            ctx.format = Format::json;
        } else if (o.which == opt_device && o.value[0] != '\0') {
            device = o.value;
        } else if (o.which == opt_config && o.value[0] != '\0') {
            ctx.config_path = o.value;
            ctx.config_chosen = true;
        } else {
            line.missing = &global_opts[o.which];
        }
    }
    // The row the command word names, for how a refused line ends.
    const Command *row = line.operands.empty() ? nullptr : find_command(line.operands[0], SIZE_MAX);
    std::span<char *const> rest;
    if (!line.operands.empty())
        rest = {line.operands.data() + 1, line.operands.size() - 1};
    // "-D status" with no command after it: the device option took the
    // command word, and had no value of its own.
    if (line.operands.empty() && device != nullptr &&
        (find_command(device, SIZE_MAX) != nullptr || std::string_view(device) == "help")) {
        row = find_command(device, SIZE_MAX);
        line.missing = &global_opts[opt_device];
    }
    if (line.missing == &global_opts[opt_device]) {
        errf("%s: -D needs a device node or board index\n", printable(ctx.prog).c_str());
        return refused(row, row != nullptr && comparing(*row, rest));
    }
    if (line.missing == &global_opts[opt_config]) {
        errf("%s: --config needs a file\n", printable(ctx.prog).c_str());
        return refused(row, row != nullptr && comparing(*row, rest));
    }
    if (device != nullptr) {
        ctx.node = card_node_of(device);
        ctx.node_chosen = true;
    }
    if (line.operands.empty())
        return usage_error(ctx.prog);
    std::string_view word = line.operands[0];
    if (word == "-h" || word == "--help" || word == "help") {
        print_usage(stdout, ctx.prog);
        return 0;
    }
    // The tool's own version, where the help words are; `version` is the
    // card's build identity.
    if (word == "--version")
        return run_tool_version(ctx, ZT_KAV_VERSION);
    ctx.word = word;

    // Every argument is checked before the node is opened or locked: a
    // refused one waits for no other writer and needs no access to the node.
    const Command *cmd = row;
    if (cmd == nullptr)
        return unknown_command(ctx.prog, word);
    Scanned args = scan_options(rest, cmd->options);
    bool compare = comparing(*cmd, rest);
    if (args.missing != nullptr) {
        errf("%s: %s needs %s\n", ctx.word.data(), args.missing->long_name,
             args.missing->value_what);
        return refused(cmd, compare);
    }
    if (args.operands.size() < size_t(cmd->min_args) ||
        (cmd->max_args >= 0 && args.operands.size() > size_t(cmd->max_args))) {
        errf("%s: takes %s\n", ctx.word.data(), cmd->takes);
        return refused(cmd, compare);
    }
    Request req;
    if (!cmd->parse(ctx, args, req))
        return refused(cmd, compare);
    // The desired state, read whole once, before any node is opened: a
    // mistake anywhere in the file stops the command here.
    Config desired;
    if (cmd->desired) {
        std::string summary;
        if (!config_load(ctx.config_path, ctx.config_chosen, desired, &summary)) {
            if (cmd->usage_exit == UsageExit::plugin) {
                plugin_unknown(summary);
                return 3;
            }
            return refused(cmd, compare);
        }
        ctx.desired = &desired;
    }
    if (cmd->card == CardUse::none || req.every)
        return run_guarded(*cmd, ctx, req);

    bool writing = cmd->card == CardUse::writes && !req.read_only;
    OpenError err;
    std::optional<Card> card =
        card_open(ctx.node, writing ? CardMode::read_write : CardMode::read_only, err);
    if (!card) {
        print_open_error(err);
        return 1;
    }
    ctx.card = &*card;
    if (writing) {
        audit_next_card(ctx.node);
        card->lock();
    }

    int status = run_guarded(*cmd, ctx, req);
    // Closing the node releases the writers' lock before the entry is sent.
    ctx.card = nullptr;
    card.reset();
    // One audit entry for a run that wrote, after its writes and whatever
    // their outcome; a run that wrote nothing (an apply with nothing to
    // change, a command refused by what the card read) leaves none.
    if (writing && audit_changed_any())
        audit_finish(status);
    return status;
}
