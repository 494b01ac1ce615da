// The health verdicts as metrics: the card's verdict and each check's state
// as numbers, judged from the same reports as the other families.
#include "prom.h"

#include "../../card/card.h"
#include "../../health/health.h"

void render_health_metrics(std::string &out, const CardMetrics *cards, size_t n)
{
    std::vector<CardVerdict> verdicts(n);
    bool any = false;
    for (size_t i = 0; i < n; i++) {
        if (!cards[i].up)
            continue;
        evaluate_snapshot(cards[i].snap, cards[i].live, {}, nullptr, verdicts[i]);
        any = true;
    }
    if (!any)
        return;
    prom_family(out, "zt_kav_health_verdict", "gauge",
                "Health verdict of the card: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.");
    for (size_t i = 0; i < n; i++)
        if (cards[i].up)
            prom_sample_u(out, "zt_kav_health_verdict", cards[i].name.data(), {},
                          uint64_t(verdicts[i].verdict));
    prom_family(out, "zt_kav_health_check", "gauge",
                "State of one health check: 0 passes, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.");
    for (size_t i = 0; i < n; i++) {
        if (!cards[i].up)
            continue;
        for (const char *name : HEALTH_CHECKS) {
            // node and answering are the up series' business.
            if (std::string_view(name) == check::node || std::string_view(name) == check::answering)
                continue;
            Severity s = Severity::ok;
            for (const Finding &f : verdicts[i].findings)
                if (std::string_view(f.check) == name)
                    s = severity_worse(s, f.severity);
            prom_sample_u(out, "zt_kav_health_check", cards[i].name.data(), {{"check", name}},
                          uint64_t(s));
        }
    }
}
