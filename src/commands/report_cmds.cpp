// The report commands: one gather, then the text printer or the JSON writer.
#include "commands.h"

#include "../json/json_rate.h"
#include "../json/json_report.h"
#include "../json/json_temp.h"
#include "../metrics/metrics.h"
#include "../rate/rate.h"
#include "../report/report.h"
#include "../temp/temp.h"

#include <cstdio>

namespace {

template <class R>
int render(const R &r, void (*text)(const R &), void (*json)(const R &))
{
    if (g_json)
        json(r);
    else
        text(r);
    return 0;
}

// Reports with an exit status of their own: the text printer gives it, and
// after the JSON document so does the failure check.
template <class R>
int render_status(const R &r, int (*text)(const R &), void (*json)(const R &),
                  int (*exit_status)(const R &))
{
    if (!g_json)
        return text(r);
    json(r);
    return exit_status(r);
}

// Reports that show what they read whatever it was, then judge it: a card
// that is not answering adds one warning and exit status 1.
template <class R>
int render_checked(const R &r, void (*text)(const R &), void (*json)(const R &),
                   int (*exit_status)(const R &))
{
    render(r, text, json);
    return exit_status(r);
}

}  // namespace

int run_status(const Request &)
{
    return render_checked(gather_status(), print_status, json_status, status_exit);
}

int run_version(const Request &)
{
    return render_checked(gather_version(), print_version, json_version, version_exit);
}

int run_tool_version(const char *version)
{
    if (g_json)
        json_tool_version(version);
    else
        printf("zt-kav %s\n", version);
    return 0;
}

int run_rate(const Request &)
{
    return render_checked(gather_rate(), print_rate, json_rate, rate_exit);
}

int run_ready(const Request &)
{
    return render_status(gather_ready(), print_ready, json_ready, ready_exit);
}

int run_ddr(const Request &) { return render_checked(gather_ddr(), print_ddr, json_ddr, ddr_exit); }

int run_temp(const Request &req)
{
    return render_status(gather_temp(req.verbose), print_temp, json_temp, temp_exit);
}

int run_throughput(const Request &req)
{
    ThroughputReport r = gather_throughput(req.secs);
    if (!throughput_answering(r))
        return 1;
    return render(r, print_throughput, json_throughput);
}

int run_list(const Request &)
{
    return render_status(gather_list(), print_list, json_list, list_exit);
}

int run_metrics(const Request &req) { return cmd_metrics(req.argc, req.argv); }
