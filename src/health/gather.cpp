// The health gather: every node mapped read-only at once, its snapshot
// taken, then its pulse read again after one wait shared by all.
#include "health.h"

#include "../card/card.h"
#include "../report/snapshot.h"
#include "../text/text.h"

#include <cstddef>
#include <optional>

namespace {

// A reporting core that is not trapped has a heartbeat worth a second look.
bool wants_second_look(const CardSnapshot &s)
{
    for (const CoreReport &c : s.version.cores)
        if (core_reports(c) && !c.trapped)
            return true;
    return false;
}

// A card whose mapping faulted while it was read (cut from the bus, its
// node removed): nothing read from it is judged, and the others still are.
void went_away(HealthReading &r, std::optional<Card> &card)
{
    r.maps = false;
    r.error = r.node + ": the node went away while it was read";
    r.snap = CardSnapshot{};
    card.reset();
}

}  // namespace

std::vector<HealthReading> gather_health(const std::vector<std::string> &nodes)
{
    std::vector<HealthReading> out(nodes.size());
    std::vector<std::optional<Card>> cards(nodes.size());
    std::vector<bool> again(nodes.size());
    bool wait = false;
    for (size_t i = 0; i < nodes.size(); i++) {
        HealthReading &r = out[i];
        r.node = nodes[i];
        r.name = base_name(nodes[i]);
        OpenError err;
        cards[i] = card_open(nodes[i], CardMode::read_only, err);
        if (!cards[i]) {
            r.error = err.line;
            r.hint = err.hint;
            continue;
        }
        r.maps = true;
        auto first = [&] { gather_snapshot(*cards[i], r.snap); };
        if (!bus_guarded_call(first)) {
            went_away(r, cards[i]);
            continue;
        }
        again[i] = snapshot_answers(r.snap) &&
                   (wants_second_look(r.snap) || pipeline_runs(r.snap.status.ctrl));
        wait = wait || again[i];
    }
    if (wait)
        msleep(HEARTBEAT_MS);
    for (size_t i = 0; i < nodes.size(); i++) {
        if (!cards[i] || !again[i])
            continue;
        CardPulse later;
        auto second = [&] { later = read_pulse(*cards[i], out[i].snap); };
        if (!bus_guarded_call(second)) {
            went_away(out[i], cards[i]);
            continue;
        }
        out[i].live = liveness(pulse_of(out[i].snap), later);
    }
    return out;
}
