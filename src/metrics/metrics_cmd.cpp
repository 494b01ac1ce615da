// "metrics": every family for the selected card, or for every card node
// present when no device option was given, on standard output; and
// "metrics --textfile FILE [secs]", the service loop (serve.cpp).
#include "metrics.h"

#include "../card/card.h"
#include "../front/front.h"
#include "../text/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void gather_into(void *ctx) { gather_card(*static_cast<CardReadings *>(ctx)); }

// One card, one-shot: mapped, gathered and released.
void oneshot_card(const std::string &path, CardMetrics &m)
{
    card_metrics_name(m, path);
    if (const Config *c = metrics_config(); c != nullptr && c->present)
        m.desired = config_for(*c, path.c_str());
    g_zt_dev = path.c_str();  // the sysfs counters follow the node's name
    char err[512];
    int fd = -1;
    void *base = map_node(path.c_str(), &fd, err, sizeof err);
    if (base == nullptr) {
        errf("metrics: %s\n", err);
        return;
    }
    set_windows(base);
    if (!bus_guarded(gather_into, &m.r))
        errf("metrics: %s: the node went away while it was read\n", printable(path).c_str());
    else if (!card_answers(m.r))
        errf("metrics: %s: registers read all ones: the card is not answering\n",
             printable(path).c_str());
    else
        m.up = true;
    unmap_bar(base, fd);
}

int oneshot(const std::vector<std::string> &paths)
{
    const char *selected = g_zt_dev;
    bus_guard_install();
    std::vector<CardMetrics> cards(paths.size());
    bool all_up = true;
    for (size_t i = 0; i < paths.size(); i++) {
        oneshot_card(paths[i], cards[i]);
        all_up = all_up && cards[i].up;
    }
    g_zt_dev = selected;  // not left pointing into paths
    std::string out;
    render_metrics(out, cards.data(), cards.size());
    fwrite(out.data(), 1, out.size(), stdout);
    return all_up ? 0 : 1;
}

}  // namespace

const Config *metrics_config()
{
    static Config c;
    static const bool ok = config_load(config_path(), config_chosen(), c);
    return ok ? &c : nullptr;
}

void gather_card(CardReadings &r)
{
    r.status = gather_status();
    r.version = gather_version(false);
}

int cmd_metrics(int argc, char **argv)
{
    if (argc == 0) {
        if (zt_dev_chosen())
            return oneshot({g_zt_dev});
        std::vector<std::string> paths = card_node_paths();
        if (paths.empty()) {
            errf("metrics: no card nodes (zt-olkN) in %s\n", dev_dir());
            errf("hint: is the zt_olk driver loaded? -D selects a node by path\n");
            return 1;
        }
        return oneshot(paths);
    }
    std::string_view a = argv[0];
    if (a == "--textfile") {
        if (argc < 2 || argv[1][0] == '\0') {
            errf("metrics: --textfile needs a file name\n");
            return 1;
        }
        if (argc > 3) {
            errf("metrics: unexpected argument '%s'\n", printable(argv[3]).c_str());
            return 1;
        }
        double secs = 15.0;
        if (argc > 2 && !arg_interval(argv[2], secs)) {
            errf("metrics: interval '%s' is not a positive decimal number of seconds\n",
                 printable(argv[2]).c_str());
            return 1;
        }
        return metrics_serve(g_zt_dev, argv[1], secs);
    }
    errf("metrics: unknown argument '%s' (metrics [--textfile FILE [secs]])\n",
         printable(argv[0]).c_str());
    return 1;
}
