// "health": every card (or the one -D selects) gathered read-only, judged,
// and rendered as plugin text or one JSON document; the exit status is the
// worst verdict by the monitoring-plugin convention.
#include "commands.h"

#include "../card/card.h"
#include "../config/config.h"
#include "../health/health.h"
#include "../health/output.h"
#include "../render/json/json_health.h"
#include "../render/text/text.h"
#include "../text/text.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The status line a health run that ran out of time gives, ready before the
// alarm can ring: the handler only writes it and ends the process.
char g_timeout_line[64];
size_t g_timeout_len = 0;

void timed_out(int)
{
    ssize_t n = write(STDOUT_FILENO, g_timeout_line, g_timeout_len);
    (void)n;
    _exit(3);
}

// After secs seconds the run ends as UNKNOWN, whatever it was doing (a
// node that does not answer, a slow disk): a monitoring system that runs
// the plugin gets its line within the limit it set.
void arm_timeout(unsigned secs)
{
    int n = snprintf(g_timeout_line, sizeof g_timeout_line,
                     "ZT-KAV UNKNOWN - timed out after %u s\n", secs);
    g_timeout_len = n > 0 ? size_t(n) : 0;
    struct sigaction sa {};
    sa.sa_handler = timed_out;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(secs);
}

}  // namespace

int run_health(const Context &ctx, const Request &req)
{
    if (req.timeout_s != 0)
        arm_timeout(req.timeout_s);
    HealthReport r;
    std::vector<std::string> nodes = ctx.node_chosen ? std::vector{ctx.node} : card_nodes();
    if (nodes.empty()) {
        r.none_reason =
            std::string("no card found: no ") + dev_dir() + "/zt-olk<N> node is present";
        errf("%s\n", missing_node_hint().c_str());
    }
    HealthLimits limits{req.temp_warn, req.temp_crit};
    const Config &desired = *ctx.desired;
    std::vector<HealthReading> readings = gather_health(nodes);
    // A card the desired state names is expected: when no node of it is
    // present, it is judged too, not left out of a verdict that would
    // otherwise say the remaining cards are healthy.
    std::vector<std::string> absent;
    if (!ctx.node_chosen)
        absent = config_absent_nodes(desired, nodes);
    if (!absent.empty())
        r.none_reason.clear();
    // Present and absent cards in numeric order of N.
    size_t next_absent = 0;
    auto judge_absent_before = [&](const std::string *node) {
        for (; next_absent < absent.size() &&
               (node == nullptr || node_before(absent[next_absent], *node));
             next_absent++) {
            const std::string &path = absent[next_absent];
            Desired d = config_for(desired, path.c_str());
            r.cards.push_back(evaluate_absent(path, limits, &d));
            if (req.sample.bytes != 0)
                sample_absent_card(r.cards.back(), req.sample);
        }
    };
    std::vector<std::string> hints;
    for (const HealthReading &reading : readings) {
        judge_absent_before(&reading.node);
        // A node refused or missing: the hint goes to standard error once,
        // as every other command gives it.
        if (!reading.hint.empty() &&
            std::find(hints.begin(), hints.end(), reading.hint) == hints.end()) {
            hints.push_back(reading.hint);
            errf("%s\n", reading.hint.c_str());
        }
        // The card's own desired state: DRBG or filter off on purpose is no
        // finding, drift from it is, and its limits apply unless given here.
        Desired d = config_for(desired, reading.node.c_str());
        r.cards.push_back(evaluate(reading, limits, desired.present ? &d : nullptr));
        if (req.sample.bytes != 0)
            sample_card_output(r.cards.back(), reading.maps && snapshot_answers(reading.snap),
                               req.sample);
    }
    judge_absent_before(nullptr);
    if (!ctx.json())
        return print_health(r);
    json_health(r);
    return health_exit(r);
}
