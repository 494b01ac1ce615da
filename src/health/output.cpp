// health --sample: a test run of the card's output bytes as findings.
#include "output.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

std::string u64(uint64_t v) { return std::to_string(v); }

std::string fmt(const char *f, double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

// "monobit 3 blocks (1 allowed)" for each failed block test.
std::string fips_failures(const entropy::Verdict &v)
{
    const entropy::FipsCounts &f = v.counts.fips;
    const entropy::Allowances &a = v.allow;
    const struct {
        bool failed;
        const char *name;
        uint64_t n, allowed;
    } tests[] = {
        {v.monobit, "monobit", f.monobit, a.monobit},
        {v.poker, "poker", f.poker, a.poker},
        {v.runs, "runs", f.runs, a.runs},
        {v.long_run, "long run", f.long_run, a.long_run},
        {v.continuous, "continuous run", f.continuous, a.continuous},
    };
    std::string s;
    for (const auto &t : tests) {
        if (!t.failed)
            continue;
        s += (s.empty() ? "" : ", ") + std::string(t.name) + " " + u64(t.n) + " blocks (" +
             u64(t.allowed) + " allowed)";
    }
    return s;
}

// Why the sample ended short; "asked for" when it read all it asked.
std::string end_text(const SampleRun &r)
{
    std::string why = read_end_text(r.read);
    return why.empty() ? "asked for" : why;
}

Severity severity_of(entropy::State s)
{
    switch (s) {
    case entropy::State::ok: return Severity::ok;
    case entropy::State::warning: return Severity::warning;
    case entropy::State::critical: return Severity::critical;
    case entropy::State::unknown: return Severity::unknown;
    }
    return Severity::unknown;
}

}  // namespace

bool is_output_check(std::string_view name) { return name.starts_with("output_"); }

std::vector<Finding> output_findings(const SampleRun &run)
{
    std::vector<Finding> out;
    auto add = [&](const char *check, Severity s, std::string m) {
        out.push_back({check, s, std::move(m)});
    };
    if (!run.opened) {
        add(check::output_sample, Severity::unknown, "output not tested: " + run.why);
        return out;
    }
    const entropy::Verdict &v = run.verdict;
    const entropy::Counts &c = v.counts;
    const entropy::Allowances &a = v.allow;
    if (!v.enough) {
        add(check::output_sample, Severity::unknown,
            "output not judged: only " + u64(c.bytes) + " bytes from " + run.src.name + " (" +
                end_text(run) + "); at least " + u64(entropy::MIN_BYTES) + " are needed");
        return out;
    }
    if (v.rct)
        add(check::output_rct, Severity::critical,
            "output fails the repetition count test: " + u64(c.rct_events) + " events in " +
                u64(c.bytes) + " bytes (" + u64(a.rct) + " allowed)");
    if (v.apt)
        add(check::output_apt, Severity::critical,
            "output fails the adaptive proportion test: " + u64(c.apt_events) + " of " +
                u64(c.apt_windows) + " windows (" + u64(a.apt) + " allowed)");
    if (v.monobit || v.poker || v.runs || v.long_run || v.continuous)
        add(check::output_fips, Severity::critical,
            "output fails FIPS 140-2: " + fips_failures(v) + " of " + u64(c.fips.blocks));
    if (v.chi_square || v.mcv) {
        std::string m = "output bytes not uniform:";
        if (v.chi_square)
            m += " chi-square " + fmt("%.2f", v.dist.chi_square) +
                 " p=" + fmt("%.3g", v.dist.p_value) +
                 (v.dist.p_lower < v.dist.p_upper ? " (too uniform)" : "");
        if (v.mcv)
            m += std::string(v.chi_square ? "," : "") + " byte 0x" + fmt("%02x", v.dist.mcv_byte) +
                 " " + u64(v.dist.mcv_count) + " times (" + u64(a.mcv_max_count) +
                 " allowed), min-entropy " + fmt("%.3f", v.dist.mcv_min_entropy) + " bits per byte";
        add(check::output_distribution, Severity::critical, m);
    }
    return out;
}

OutputSummary output_summary(const SampleRun &run)
{
    OutputSummary o;
    const entropy::Verdict &v = run.verdict;
    const entropy::Counts &c = v.counts;
    o.sampled = true;
    o.source = run.opened ? run.src.name : hwrng_node();
    o.verdict = run.opened ? severity_of(v.state) : Severity::unknown;
    o.requested = run.requested;
    o.tested_bytes = c.bytes;
    o.rct_events = c.rct_events;
    o.rct_allowed = v.allow.rct;
    o.apt_events = c.apt_events;
    o.apt_allowed = v.allow.apt;
    o.apt_windows = c.apt_windows;
    o.fips_failed = c.fips.failed;
    o.fips_blocks = c.fips.blocks;
    o.min_entropy_bits = v.dist.mcv_min_entropy;
    return o;
}

void sample_card_output(CardVerdict &v, bool readable, SampleArgs args)
{
    OutputSummary skipped;
    skipped.requested = args.bytes;
    if (!readable) {
        skipped.note = "the card cannot be read";
        v.output = skipped;
        return;
    }
    if (!hwrng_serving(v.node.c_str(), skipped.note)) {
        v.output = skipped;
        return;
    }
    args.from = nullptr;
    args.node = v.node.c_str();
    SampleRun run = sample_test(args);
    for (Finding &f : output_findings(run))
        v.findings.push_back(std::move(f));
    v.output = output_summary(run);
    v.verdict = worst_of(v.findings);
}

void sample_absent_card(CardVerdict &v, const SampleArgs &args)
{
    OutputSummary skipped;
    skipped.requested = args.bytes;
    skipped.note = "the card is absent";
    v.output = skipped;
}
