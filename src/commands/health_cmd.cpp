// "health": every card (or the one -D selects) gathered read-only, judged,
// and rendered as plugin text or one JSON document; the exit status is the
// worst verdict by the monitoring-plugin convention.
#include "commands.h"

#include "../card/card.h"
#include "../config/config.h"
#include "../health/health.h"
#include "../render/json/json_health.h"
#include "../text/text.h"

#include <algorithm>
#include <string>
#include <vector>

int run_health(const Context &ctx, const Request &req)
{
    HealthReport r;
    std::vector<std::string> nodes = ctx.node_chosen ? std::vector{ctx.node} : card_nodes();
    if (nodes.empty())
        r.none_reason =
            std::string("no card found: no ") + dev_dir() + "/zt-olk<N> node is present";
    HealthLimits limits{req.temp_warn, req.temp_crit};
    const Config &desired = *ctx.desired;
    std::vector<HealthReading> readings = gather_health(nodes);
    // A card the desired state names is expected: when no node of it is
    // present, it is judged too, not left out of a verdict that would
    // otherwise say the remaining cards are healthy.
    std::vector<std::string> absent;
    if (!ctx.node_chosen)
        for (const ConfigSection &sec : desired.sections) {
            std::string node = std::string(dev_dir()) + "/" + sec.name;
            if (sec.name != "all" && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
                absent.push_back(node);
        }
    if (!absent.empty())
        r.none_reason.clear();
    // Present and absent cards in numeric order of N (names without leading
    // zeros: shorter is smaller, then by text).
    auto before = [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    std::sort(absent.begin(), absent.end(), before);
    size_t next_absent = 0;
    auto judge_absent_before = [&](const std::string *node) {
        for (;
             next_absent < absent.size() && (node == nullptr || before(absent[next_absent], *node));
             next_absent++) {
            CardVerdict v;
            v.node = absent[next_absent];
            v.name = std::string(base_name(v.node));
            v.findings.push_back({check::node, Severity::critical,
                                  "no node: the card is named in the desired state but absent"});
            v.verdict = Severity::critical;
            r.cards.push_back(std::move(v));
        }
    };
    for (const HealthReading &reading : readings) {
        judge_absent_before(&reading.node);
        // The card's own desired state: DRBG or filter off on purpose is no
        // finding, drift from it is, and its limits apply unless given here.
        Desired d = config_for(desired, reading.node.c_str());
        r.cards.push_back(evaluate(reading, limits, desired.present ? &d : nullptr));
    }
    judge_absent_before(nullptr);
    if (!ctx.json())
        return print_health(r);
    json_health(r);
    return health_exit(r);
}
