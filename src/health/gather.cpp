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
        gather_snapshot(*cards[i], r.snap);
        again[i] = snapshot_answers(r.snap) && wants_second_look(r.snap);
        wait = wait || again[i];
    }
    if (wait)
        msleep(HEARTBEAT_MS);
    for (size_t i = 0; i < nodes.size(); i++) {
        if (!cards[i] || !again[i])
            continue;
        out[i].live = liveness(pulse_of(out[i].snap), read_pulse(*cards[i], out[i].snap));
    }
    return out;
}
