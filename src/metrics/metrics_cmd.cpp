// "metrics" one-shot: every family for the nodes given, on standard output.
// The service loop is in serve.cpp.
#include "metrics.h"

#include "../render/prom/prom.h"

#include "../card/card.h"
#include "../text/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One card, one-shot: mapped, gathered and released.
void oneshot_card(const std::string &path, const Config &desired, CardMetrics &m)
{
    card_metrics_name(m, path);
    if (desired.present)
        m.desired = config_for(desired, path.c_str());
    OpenError err;
    std::optional<Card> card = card_open(path, CardMode::read_only, err);
    if (!card) {
        errf("metrics: %s\n", err.line.c_str());
        return;
    }
    auto read = [&] { gather_snapshot(*card, m.snap); };
    if (!bus_guarded_call(read))
        errf("metrics: %s: the node went away while it was read\n", printable(path).c_str());
    else if (!snapshot_answers(m.snap))
        errf("metrics: %s: registers read all ones: the card is not answering\n",
             printable(path).c_str());
    else
        m.up = true;
}

}  // namespace

int metrics_oneshot(const std::vector<std::string> &nodes, const Config &desired)
{
    bus_guard_install();
    std::vector<CardMetrics> cards(nodes.size());
    bool all_up = true;
    for (size_t i = 0; i < nodes.size(); i++) {
        oneshot_card(nodes[i], desired, cards[i]);
        all_up = all_up && cards[i].up;
    }
    std::string out;
    render_metrics(out, cards.data(), cards.size());
    write_stdout(out);
    return all_up ? 0 : 1;
}
