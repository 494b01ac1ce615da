// The report commands: one gather, then the text printer or the JSON writer.
#include "commands.h"

#include "../render/json/json_rate.h"
#include "../render/json/json_report.h"
#include "../render/json/json_temp.h"
#include "../render/text/text.h"
#include "../metrics/metrics.h"
#include "../rate/rate.h"
#include "../report/report.h"
#include "../temp/temp.h"

#include "../text/text.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reports with an exit status of their own: the text printer gives it, and
// after the JSON document so does the failure check.
template <class R>
int render_status(const Context &ctx, const R &r, int (*text)(const R &),
                  void (*json)(const R &, const char *), int (*exit_status)(const R &))
{
    if (!ctx.json())
        return text(r);
    json(r, ctx.node.c_str());
    return exit_status(r);
}

// Reports that show what they read whatever it was, then judge it: a card
// that is not answering adds one warning and exit status 1.
template <class R>
int render_checked(const Context &ctx, const R &r, void (*text)(const R &),
                   void (*json)(const R &, const char *), int (*exit_status)(const R &))
{
    render(ctx, r, text, json);
    return exit_status(r);
}

}  // namespace

[[gnu::hot]] int run_status(const Context &ctx, const Request &)
{
    return render_checked(ctx, gather_status(*ctx.card), print_status, json_status, status_exit);
}

[[gnu::hot]] int run_version(const Context &ctx, const Request &)
{
    return render_checked(ctx, gather_version(*ctx.card), print_version, json_version,
                          version_exit);
}

int run_tool_version(const Context &ctx, const char *version)
{
    if (ctx.json())
        json_tool_version(version);
    else
        printf("zt-kav %s\n", version);
    return 0;
}

[[gnu::hot]] int run_rate(const Context &ctx, const Request &)
{
    return render_checked(ctx, gather_rate(*ctx.card), print_rate, json_rate, rate_exit);
}

[[gnu::hot]] int run_ready(const Context &ctx, const Request &)
{
    return render_status(ctx, gather_ready(*ctx.card), print_ready, json_ready, ready_exit);
}

int run_ddr(const Context &ctx, const Request &)
{
    return render_checked(ctx, gather_ddr(*ctx.card), print_ddr, json_ddr, ddr_exit);
}

int run_temp(const Context &ctx, const Request &req)
{
    return render_status(ctx, gather_temp(*ctx.card, req.verbose), print_temp, json_temp,
                         temp_exit);
}

int run_throughput(const Context &ctx, const Request &req)
{
    ThroughputReport r = gather_throughput(*ctx.card, req.secs);
    if (!throughput_answering(r))
        return 1;
    return render(ctx, r, print_throughput, json_throughput);
}

int run_list(const Context &ctx, const Request &)
{
    ListReport r = gather_list(ctx.node_chosen ? ctx.node : std::string());
    if (!ctx.json())
        return print_list(r);
    json_list(r);
    return list_exit(r);
}

int run_metrics(const Context &ctx, const Request &req)
{
    if (req.textfile != nullptr)
        return metrics_serve(ctx.node, req.textfile, req.secs, *ctx.desired, req.sample);
    if (ctx.node_chosen)
        return metrics_oneshot({ctx.node}, *ctx.desired, req.sample);
    std::vector<std::string> nodes = card_nodes();
    // The cards the desired state names are expected: an absent one is
    // exported as down, so that an alert on it fires.
    std::vector<std::string> absent = config_absent_nodes(*ctx.desired, nodes);
    if (nodes.empty()) {
        errf("metrics: no card nodes (zt-olkN) in %s\n", dev_dir());
        errf("%s\n", missing_node_hint().c_str());
        if (absent.empty())
            return 1;
    }
    return metrics_oneshot(nodes, *ctx.desired, req.sample, absent);
}
