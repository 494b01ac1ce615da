// The entropy command's text in the monitoring-plugin form: the verdict with
// the failed tests and the performance data on the first line, then each
// test's figures against its cutoff and allowance.
#include "text.h"

#include "../../text/text.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using entropy::State;

// Formats one number for the title and the performance data. The format must hold exactly one
// conversion for a double, and snprintf cuts a result longer than 63 characters instead of running
// past the buffer. fmt("%.2f", 255.126) gives "255.13".
std::string fmt(const char *f, double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string u64(uint64_t v) { return std::to_string(v); }

// The node is added only when the bytes came from a card, as in "name (node)"; any other source
// stands alone. Both parts pass through plugin_text because the label lands on the plugin's first
// line, where a bar would start the performance data early: "a|b" becomes "a/b".
std::string source_label(const SampleRun &r, const std::string &node)
{
    if (r.src.card)
        return plugin_text(r.src.name) + " (" + plugin_text(node) + ")";
    return plugin_text(r.src.name);
}

struct Line {
    const char *name;
    uint64_t count;
    const char *unit;
    uint64_t allowed;
};

// Collects the failed tests that can be told as a count against an allowance, in the fixed order
// of the calls below. Chi-square and the most common byte are left out because their wording
// differs; title() appends them after these.
std::vector<Line> failures(const entropy::Verdict &v)
{
    const entropy::Counts &c = v.counts;
    const entropy::Allowances &a = v.allow;
    std::vector<Line> out;
    auto add = [&](bool failed, const char *name, uint64_t count, const char *unit,
                   uint64_t allowed) {
        if (failed)
            out.push_back({name, count, unit, allowed});
    };
    add(v.rct, "RCT", c.rct_events, "events", a.rct);
    add(v.apt, "APT", c.apt_events, "windows", a.apt);
    add(v.monobit, "monobit", c.fips.monobit, "blocks", a.monobit);
    add(v.poker, "poker", c.fips.poker, "blocks", a.poker);
    add(v.runs, "runs", c.fips.runs, "blocks", a.runs);
    add(v.long_run, "long run", c.fips.long_run, "blocks", a.long_run);
    add(v.continuous, "continuous run", c.fips.continuous, "blocks", a.continuous);
    return out;
}

// Each item is label=value;warning;critical;minimum;maximum, with unused fields left empty. The
// allowance takes the critical field, so 3 RCT events with 2 allowed give 'rct_events'=3;;2;0. The
// failed FIPS blocks carry no threshold, only the number of blocks as the maximum.
std::string perfdata(const entropy::Verdict &v)
{
    const entropy::Counts &c = v.counts;
    const entropy::Allowances &a = v.allow;
    std::string p = "'tested_bytes'=" + u64(c.bytes) + "B;;;0";
    p += " 'rct_events'=" + u64(c.rct_events) + ";;" + u64(a.rct) + ";0";
    p += " 'apt_events'=" + u64(c.apt_events) + ";;" + u64(a.apt) + ";0;" + u64(c.apt_windows);
    p += " 'fips_failed_blocks'=" + u64(c.fips.failed) + ";;;0;" + u64(c.fips.blocks);
    // With no bytes there is no distribution to describe, so these three items are left out rather
    // than reported as zeros.
    if (c.bytes > 0) {
        p += " 'chi_square'=" + fmt("%.2f", v.dist.chi_square) + ";;;0";
        p += " 'shannon_bits'=" + fmt("%.6f", v.dist.shannon) + ";;;0;8";
        p += " 'mcv_min_entropy_bits'=" + fmt("%.6f", v.dist.mcv_min_entropy) + ";;;0;8";
    }
    return p;
}

std::string title(const SampleRun &r, const std::string &node)
{
    const entropy::Verdict &v = r.verdict;
    const entropy::Counts &c = v.counts;
    std::string t = std::string("ZT-KAV ") + entropy::state_name(v.state) + " - ";
    std::string from = source_label(r, node);
    std::string ended = read_end_text(r.read);
    // Too few bytes is tested before the state, so a short run is worded neither as random nor as
    // failing, only as too short to judge.
    if (!v.enough) {
        t += "only " + u64(c.bytes) + " bytes from " + from + " (" +
             (ended.empty() ? std::string("asked for") : ended) + "); at least " +
             u64(entropy::MIN_BYTES) + " are needed to judge";
    } else if (v.state == State::ok) {
        t += u64(c.bytes) + " bytes from " + from + " look random";
    } else {
        t += u64(c.bytes) + " bytes from " + from + " fail:";
        // The separator is a space before the first failure and "; " after it. It is carried on
        // past the loop, so chi-square or the most common byte reads correctly whether or not a
        // counted test failed first.
        const char *sep = " ";
        for (const Line &l : failures(v)) {
            t += std::string(sep) + l.name + " " + u64(l.count) + " " + l.unit + " (" +
                 u64(l.allowed) + " allowed)";
            sep = "; ";
        }
        // The two tail probabilities tell which way the distribution is off: a smaller lower tail
        // means the statistic is unusually low, so the byte counts are more even than chance
        // gives.
        if (v.chi_square) {
            t += std::string(sep) + "chi-square " + fmt("%.2f", v.dist.chi_square) +
                 " p=" + fmt("%.3g", v.dist.p_value) +
                 (v.dist.p_lower < v.dist.p_upper ? " (too uniform)" : "");
            sep = "; ";
        }
        if (v.mcv)
            t += std::string(sep) + "most common byte " + u64(v.dist.mcv_count) + " times (" +
                 u64(v.allow.mcv_max_count) + " allowed)";
    }
    // A short run has already named its ending inside the parentheses above, so only a judged run
    // that ended early gets this addition.
    if (v.enough && !ended.empty())
        t += " (" + ended + " after " + u64(c.bytes) + " of " + u64(r.requested) + " bytes)";
    return t + " | " + perfdata(v);
}

// "not judged" takes precedence over the failed flag, so a test that was not applied shows neither
// pass nor FAIL.
const char *mark(bool judged, bool failed)
{
    return !judged ? "not judged" : failed ? "FAIL" : "pass";
}

}  // namespace

void print_entropy(const SampleRun &r, const std::string &node)
{
    const entropy::Verdict &v = r.verdict;
    const entropy::Counts &c = v.counts;
    const entropy::Allowances &a = v.allow;
    const entropy::Distribution &d = v.dist;
    std::string out = title(r, node) + "\n";
    char buf[256];
    // Every call overwrites the shared buffer and appends it to the report. The arguments go on to
    // snprintf's variable arguments, so strings must be passed as c_str() and 64-bit counts cast
    // to match %llu. A temporary string in the argument list lives until the call returns, which
    // keeps its pointer valid.
    auto line = [&](const char *f, auto... xs) {
        snprintf(buf, sizeof buf, f, xs...);
        out += buf;
    };
    line("Source           : %s%s\n", source_label(r, node).c_str(),
         r.src.card ? ", the card's hardware RNG" : "");
    // A complete read has no separator before the ending's text; any other ending follows a comma.
    line("Bytes tested     : %llu of %llu%s%s\n", (unsigned long long)c.bytes,
         (unsigned long long)r.requested, r.read.end == ReadEnd::complete ? "" : ", ",
         read_end_text(r.read).c_str());
    line("Claimed entropy  : %g bits per byte\n", c.h);
    // RCT, APT and the most common byte are marked as judged in every run. The five FIPS tests and
    // chi-square are marked only when uniform_judged is set.
    line("RCT (cutoff %u)   : %llu events (ideal %.3g, %llu allowed) %s\n", c.rct_cutoff,
         (unsigned long long)c.rct_events, a.rct_expected, (unsigned long long)a.rct,
         mark(true, v.rct));
    line("APT (cutoff %u/%u): %llu of %llu windows (ideal %.3g, %llu allowed) %s\n", c.apt_cutoff,
         entropy::APT_WINDOW, (unsigned long long)c.apt_events, (unsigned long long)c.apt_windows,
         a.apt_expected, (unsigned long long)a.apt, mark(true, v.apt));
    line("FIPS 140-2       : %llu of %llu blocks failed\n", (unsigned long long)c.fips.failed,
         (unsigned long long)c.fips.blocks);
    // One row per FIPS test, so that a single format line below serves all five. A new test needs
    // a row here and an add() call in failures(), or it would be missing from one of the two
    // places.
    const struct {
        const char *name;
        uint64_t n;
        double ideal;
        uint64_t allowed;
        bool failed;
    } fips[] = {
        {"monobit", c.fips.monobit, a.monobit_expected, a.monobit, v.monobit},
        {"poker", c.fips.poker, a.poker_expected, a.poker, v.poker},
        {"runs", c.fips.runs, a.runs_expected, a.runs, v.runs},
        {"long run", c.fips.long_run, a.long_run_expected, a.long_run, v.long_run},
        {"continuous run", c.fips.continuous, a.continuous_expected, a.continuous, v.continuous},
    };
    for (const auto &f : fips)
        line("  %-15s: %llu (ideal %.3g, %llu allowed) %s\n", f.name, (unsigned long long)f.n,
             f.ideal, (unsigned long long)f.allowed, mark(a.uniform_judged, f.failed));
    // The same condition as in perfdata(), so the text and the performance data show or omit the
    // distribution figures together.
    if (c.bytes > 0) {
        line("Chi-square       : %.2f (255 df), p = %.4g two-tailed (fails below %g) %s\n",
             d.chi_square, d.p_value, a.chi_p_min, mark(a.uniform_judged, v.chi_square));
        line("Shannon entropy  : %.6f bits per byte\n", d.shannon);
        line("MCV min-entropy  : %.6f bits per byte (byte 0x%02x %llu times, %llu allowed) %s\n",
             d.mcv_min_entropy, d.mcv_byte, (unsigned long long)d.mcv_count,
             (unsigned long long)a.mcv_max_count, mark(true, v.mcv));
    }
    // The report is built whole and handed over in one write.
    write_stdout(out);
}

// This form has no performance data, since no bytes were tested. The reason may contain outside
// text, so its bars are replaced like those in the title.
void print_entropy_unknown(const std::string &why)
{
    printf("ZT-KAV UNKNOWN - %s\n", plugin_text(why).c_str());
}
