// The health text in the monitoring-plugin form: the host's verdict with its
// worst findings and the performance data on the first line, then one line
// per card.
#include "text.h"

#include "../../text/text.h"

#include <algorithm>
#include <cstdio>

namespace {

// A perfdata label: quoted, and without the characters the format reserves
// (the quote and the equals sign, and the bar).
std::string label(const CardVerdict &c, const char *what)
{
    std::string s = plugin_text(c.name) + "_" + what;
    std::replace(s.begin(), s.end(), '\'', '_');
    std::replace(s.begin(), s.end(), '=', '_');
    return "'" + s + "'";
}

std::string fixed(double v, int decimals)
{
    char buf[48];
    return fixed_text(v, decimals, buf, sizeof buf);
}

std::string num(double v, const char *fmt)
{
    char buf[48];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Findings worst first, in check order within a severity.
std::vector<const Finding *> by_severity(const std::vector<Finding> &f)
{
    std::vector<const Finding *> out;
    out.reserve(f.size());
    for (const Finding &x : f)
        out.push_back(&x);
    std::stable_sort(out.begin(), out.end(), [](const Finding *a, const Finding *b) {
        return severity_worse(a->severity, b->severity) == a->severity &&
               a->severity != b->severity;
    });
    return out;
}

}  // namespace

std::string health_perfdata(const HealthReport &r)
{
    std::string out;
    auto add = [&](const std::string &item) {
        if (!out.empty())
            out += ' ';
        out += item;
    };
    for (const CardVerdict &c : r.cards) {
        // Two decimals: the sensor resolves about an eighth of a degree, and
        // one decimal would show a reading just under a limit as the limit
        // itself (84.97 as 85.0 against a warning at 85).
        if (c.temp_valid)
            add(label(c, "temperature_c") + "=" + fixed(c.temp_c, 2) + ";" +
                num(c.temp_warn, "%g") + ";" + num(c.temp_crit, "%g"));
        if (c.counted_sources)
            add(label(c, "sources_at_rate") + "=" + std::to_string(c.sources_at_rate) + ";;;0;" +
                std::to_string(c.sources));
        if (c.guard_present)
            add(label(c, "bad_accesses") + "=" + std::to_string(c.bad_accesses) + "c;;;0");
        if (c.output && c.output->sampled) {
            const OutputSummary &o = *c.output;
            add(label(c, "output_tested_bytes") + "=" + std::to_string(o.tested_bytes) + "B;;;0");
            add(label(c, "output_rct_events") + "=" + std::to_string(o.rct_events) + ";;" +
                std::to_string(o.rct_allowed) + ";0");
            add(label(c, "output_apt_events") + "=" + std::to_string(o.apt_events) + ";;" +
                std::to_string(o.apt_allowed) + ";0;" + std::to_string(o.apt_windows));
            add(label(c, "output_fips_failed_blocks") + "=" + std::to_string(o.fips_failed) +
                ";;;0;" + std::to_string(o.fips_blocks));
            if (o.tested_bytes > 0)
                add(label(c, "output_min_entropy_bits") + "=" + num(o.min_entropy_bits, "%.6f") +
                    ";;;0;8");
        }
    }
    return out;
}

std::string health_title(const HealthReport &r)
{
    Severity worst = health_verdict(r);
    std::string t = std::string("ZT-KAV ") + severity_name(worst) + " - ";
    if (r.cards.empty()) {
        t += plugin_text(r.none_reason);
    } else if (worst == Severity::ok) {
        t += r.cards.size() == 1 ? plugin_text(r.cards[0].name) + " healthy"
                                 : "all " + std::to_string(r.cards.size()) + " cards healthy";
    } else {
        std::vector<std::string> worst_findings;
        for (const CardVerdict &c : r.cards)
            for (const Finding &f : c.findings)
                if (f.severity == worst)
                    worst_findings.push_back(plugin_text(c.name) + ": " + plugin_text(f.message));
        std::stable_sort(
            worst_findings.begin(), worst_findings.end(),
            [](const std::string &a, const std::string &b) { return a.size() < b.size(); });
        for (size_t i = 0; i < worst_findings.size(); i++)
            t += (i == 0 ? "" : "; ") + worst_findings[i];
    }
    std::string perf = health_perfdata(r);
    if (!perf.empty())
        t += " | " + perf;
    return t;
}

std::string health_card_line(const CardVerdict &c)
{
    std::string s = plugin_text(c.node) + " " + severity_name(c.verdict);
    std::vector<const Finding *> f = by_severity(c.findings);
    for (size_t i = 0; i < f.size(); i++)
        s += (i == 0 ? " - " : "; ") + plugin_text(f[i]->message);
    // health --sample: a card whose bytes were not read says so.
    if (c.output && !c.output->sampled)
        s += " (output not sampled: " + plugin_text(c.output->note) + ")";
    return s;
}

int print_health(const HealthReport &r)
{
    std::string out = health_title(r) + "\n";
    for (const CardVerdict &c : r.cards)
        out += health_card_line(c) + "\n";
    write_stdout(out);
    return health_exit(r);
}
