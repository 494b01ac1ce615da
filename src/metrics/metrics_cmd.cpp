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

// A card the desired state names whose node is absent: down, said once on
// standard error as a card that cannot be opened is.
void absent_card(const std::string &path, const Config &desired, CardMetrics &m)
{
    card_metrics_name(m, path);
    m.desired = config_for(desired, path.c_str());
    m.absent = true;
    errf("metrics: %s: no node: the card is named in the desired state but absent\n",
         printable(path).c_str());
}

// --sample: the card the hardware RNG device serves, tested once; the
// others are not sampled and have no output families.
void oneshot_sample(const std::string &path, SampleArgs args, OutputTally &t)
{
    std::string why;
    if (!hwrng_serving(path.c_str(), why))
        return;
    args.node = path.c_str();
    SampleRun run = sample_test(args);
    output_tally_add(t, run);
    if (!run.opened)
        errf("metrics: %s: output not tested: %s\n", printable(path).c_str(), run.why.c_str());
}

}  // namespace

int metrics_oneshot(const std::vector<std::string> &nodes, const Config &desired,
                    const SampleArgs &sample, const std::vector<std::string> &absent)
{
    bus_guard_install();
    std::vector<CardMetrics> cards(nodes.size() + absent.size());
    // Present and absent cards in numeric order of N.
    size_t next_node = 0, next_absent = 0;
    bool all_up = true;
    for (CardMetrics &m : cards) {
        if (next_absent < absent.size() &&
            (next_node == nodes.size() || node_before(absent[next_absent], nodes[next_node]))) {
            absent_card(absent[next_absent++], desired, m);
        } else {
            const std::string &path = nodes[next_node++];
            oneshot_card(path, desired, m);
            if (sample.bytes != 0 && m.up)
                oneshot_sample(path, sample, m.output);
        }
        all_up = all_up && m.up;
    }
    std::string out;
    render_metrics(out, cards.data(), cards.size());
    write_stdout(out);
    return all_up ? 0 : 1;
}
