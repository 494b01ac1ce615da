// "monitor [secs]": the sampling loop with the writer the output calls for.
#include "commands.h"

#include "../render/json/json_rate.h"
#include "../render/text/text.h"
#include "../rate/monitor.h"
#include "../rate/rate.h"

#include <unistd.h>

namespace {

constexpr MonWriter line_writer{false, mon_print_line, mon_print_silent, nullptr};
// The dashboard's head shows the quiet bus guard report.
constexpr MonWriter dashboard_writer{true, mon_print_dashboard, mon_print_silent,
                                     mon_print_summary};
constexpr MonWriter json_writer{false, json_monitor_sample, json_monitor_sample,
                                json_monitor_summary};

}  // namespace

bool monitor_run(const Context &ctx, double interval, bool dashboard)
{
    const Card &card = *ctx.card;
    // JSON lines go to a terminal as to a pipe: no dashboard with -j.
    if (ctx.json())
        return monitor_loop(card, interval, false, json_writer);
    if (dashboard)
        return monitor_loop(card, interval, true, dashboard_writer);
    return monitor_loop(card, interval, false, line_writer);
}

int run_monitor(const Context &ctx, const Request &req)
{
    if (!monitor_run(ctx, req.secs, isatty(STDOUT_FILENO) == 1))
        return mapping_gone(ctx);
    return 0;
}
