// The health verdicts as metrics: the card's verdict and each check's state
// as numbers, judged from the same reports as the other families.
#include "prom.h"

#include "../../card/card.h"
#include "../../health/health.h"
#include "../../health/output.h"

#include <array>
#include <utility>

void render_health_metrics(std::string &out, const CardMetrics *cards, size_t n)
{
    std::vector<CardVerdict> verdicts(n);
    bool any = false;
    bool any_up = false;
    // A card the desired state names but whose node is absent is judged as
    // health judges it (CRITICAL); of the checks it has only node, which is
    // the up series' business, so it gets no check series.
    auto judged = [&](size_t i) { return cards[i].up || cards[i].absent; };
    for (size_t i = 0; i < n; i++) {
        const Desired *d = cards[i].desired ? &*cards[i].desired : nullptr;
        if (cards[i].absent) {
            verdicts[i] = evaluate_absent(cards[i].name.data(), {}, d);
            any = true;
            continue;
        }
        if (!cards[i].up)
            continue;
        any_up = true;
        // The card's desired state as health takes it: its temperature limits,
        // and DRBG or filter off on purpose is no finding.
        evaluate_snapshot(cards[i].snap, cards[i].live, {}, d, verdicts[i]);
        // --sample: the last run's output checks count as health's do.
        if (cards[i].output.have_verdict) {
            for (const Finding &f : cards[i].output.findings)
                verdicts[i].findings.push_back(f);
            verdicts[i].verdict = worst_of(verdicts[i].findings);
        }
        any = true;
    }
    if (!any)
        return;
    prom_family(out, "zt_kav_health_verdict", "gauge",
                "Health verdict of the card: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.");
    for (size_t i = 0; i < n; i++)
        if (judged(i))
            prom_sample_u(out, "zt_kav_health_verdict", cards[i].name.data(), {},
                          uint64_t(verdicts[i].verdict));
    // The verdict again as a state set: one series per state, 1 for the
    // card's, so that a query or a graph never orders UNKNOWN (3) above
    // CRITICAL (2) as the number above does.
    prom_family(out, "zt_kav_health_state", "gauge",
                "Health verdict of the card as a state set: 1 for its state, 0 for the others.");
    constexpr std::array<std::pair<const char *, Severity>, 4> states{{
        {"ok", Severity::ok},
        {"warning", Severity::warning},
        {"critical", Severity::critical},
        {"unknown", Severity::unknown},
    }};
    for (size_t i = 0; i < n; i++)
        if (judged(i))
            for (const auto &[label, state] : states)
                prom_sample_u(out, "zt_kav_health_state", cards[i].name.data(), {{"state", label}},
                              verdicts[i].verdict == state);
    // Only the cards that are up have check series: no family header alone.
    if (!any_up)
        return;
    prom_family(out, "zt_kav_health_check", "gauge",
                "State of one health check: 0 passes, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.");
    for (size_t i = 0; i < n; i++) {
        if (!cards[i].up)
            continue;
        for (const char *name : HEALTH_CHECKS) {
            // node and answering are the up series' business.
            if (std::string_view(name) == check::node || std::string_view(name) == check::answering)
                continue;
            // The output checks only where the card's bytes were tested.
            if (is_output_check(name) && !cards[i].output.have_verdict)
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
