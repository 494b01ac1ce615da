// "health": every card (or the one -D selects) gathered read-only, judged,
// and rendered as plugin text or one JSON document; the exit status is the
// worst verdict by the monitoring-plugin convention.
#include "commands.h"

#include "../card/card.h"
#include "../config/config.h"
#include "../health/health.h"
#include "../render/json/json_health.h"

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
    for (const HealthReading &reading : gather_health(nodes)) {
        // The card's own desired state: DRBG or filter off on purpose is no
        // finding, drift from it is, and its limits apply unless given here.
        Desired d = config_for(desired, reading.node.c_str());
        r.cards.push_back(evaluate(reading, limits, desired.present ? &d : nullptr));
    }
    if (!ctx.json())
        return print_health(r);
    json_health(r);
    return health_exit(r);
}
