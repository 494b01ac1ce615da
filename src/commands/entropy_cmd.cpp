// "entropy": tests the bytes a card delivers (or any byte source --from
// names) and gives a verdict in the monitoring-plugin form: the first line
// "ZT-KAV <STATE> - ..." with performance data, exit 0 OK, 2 CRITICAL,
// 3 UNKNOWN (too few bytes, a source refused or unreadable, a usage error);
// or, with -j, one JSON document with every test's counts, cutoffs and
// allowances.
#include "commands.h"

#include "../card/card.h"
#include "../render/json/json.h"
#include "../sample/sample.h"
#include "../text/text.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using entropy::State;

const char *state_name(State s)
{
    switch (s) {
    case State::ok: return "OK";
    case State::warning: return "WARNING";
    case State::critical: return "CRITICAL";
    case State::unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

// Text from outside, without the bar that would start performance data.
std::string plain(std::string_view v)
{
    std::string s = printable(v);
    std::replace(s.begin(), s.end(), '|', '/');
    return s;
}

std::string fmt(const char *f, double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string u64(uint64_t v) { return std::to_string(v); }

std::string source_label(const SampleRun &r, const std::string &node)
{
    if (r.src.card)
        return plain(r.src.name) + " (" + plain(node) + ")";
    return plain(r.src.name);
}

// A usage error or a refused source: the plugin line, and the reason on
// standard error; UNKNOWN.
int unknown(bool json, const std::string &why, const std::string &hint)
{
    if (!json)
        printf("ZT-KAV UNKNOWN - %s\n", plain(why).c_str());
    errf("entropy: %s\n", why.c_str());
    if (!hint.empty())
        errf("hint: %s\n", hint.c_str());
    return int(State::unknown);
}

struct Line {
    const char *name;
    uint64_t count;
    const char *unit;
    uint64_t allowed;
};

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

std::string perfdata(const entropy::Verdict &v)
{
    const entropy::Counts &c = v.counts;
    const entropy::Allowances &a = v.allow;
    std::string p = "'tested_bytes'=" + u64(c.bytes) + "B;;;0";
    p += " 'rct_events'=" + u64(c.rct_events) + ";;" + u64(a.rct) + ";0";
    p += " 'apt_events'=" + u64(c.apt_events) + ";;" + u64(a.apt) + ";0;" + u64(c.apt_windows);
    p += " 'fips_failed_blocks'=" + u64(c.fips.failed) + ";;;0;" + u64(c.fips.blocks);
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
    std::string t = std::string("ZT-KAV ") + state_name(v.state) + " - ";
    std::string from = source_label(r, node);
    std::string ended = read_end_text(r.read);
    if (!v.enough) {
        t += "only " + u64(c.bytes) + " bytes from " + from + " (" +
             (ended.empty() ? std::string("asked for") : ended) + "); at least " +
             u64(entropy::MIN_BYTES) + " are needed to judge";
    } else if (v.state == State::ok) {
        t += u64(c.bytes) + " bytes from " + from + " look random";
    } else {
        t += u64(c.bytes) + " bytes from " + from + " fail:";
        const char *sep = " ";
        for (const Line &l : failures(v)) {
            t += std::string(sep) + l.name + " " + u64(l.count) + " " + l.unit + " (" +
                 u64(l.allowed) + " allowed)";
            sep = "; ";
        }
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
    if (v.enough && !ended.empty())
        t += " (" + ended + " after " + u64(c.bytes) + " of " + u64(r.requested) + " bytes)";
    return t + " | " + perfdata(v);
}

const char *mark(bool judged, bool failed)
{
    return !judged ? "not judged" : failed ? "FAIL" : "pass";
}

void print_text(const SampleRun &r, const std::string &node)
{
    const entropy::Verdict &v = r.verdict;
    const entropy::Counts &c = v.counts;
    const entropy::Allowances &a = v.allow;
    const entropy::Distribution &d = v.dist;
    std::string out = title(r, node) + "\n";
    char buf[256];
    auto line = [&](const char *f, auto... xs) {
        snprintf(buf, sizeof buf, f, xs...);
        out += buf;
    };
    line("Source           : %s%s\n", source_label(r, node).c_str(),
         r.src.card ? ", the card's hardware RNG" : "");
    line("Bytes tested     : %llu of %llu%s%s\n", (unsigned long long)c.bytes,
         (unsigned long long)r.requested, r.read.end == ReadEnd::complete ? "" : ", ",
         read_end_text(r.read).c_str());
    line("Claimed entropy  : %g bits per byte\n", c.h);
    line("RCT (cutoff %u)   : %llu events (ideal %.3g, %llu allowed) %s\n", c.rct_cutoff,
         (unsigned long long)c.rct_events, a.rct_expected, (unsigned long long)a.rct,
         mark(true, v.rct));
    line("APT (cutoff %u/%u): %llu of %llu windows (ideal %.3g, %llu allowed) %s\n", c.apt_cutoff,
         entropy::APT_WINDOW, (unsigned long long)c.apt_events, (unsigned long long)c.apt_windows,
         a.apt_expected, (unsigned long long)a.apt, mark(true, v.apt));
    line("FIPS 140-2       : %llu of %llu blocks failed\n", (unsigned long long)c.fips.failed,
         (unsigned long long)c.fips.blocks);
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
    if (c.bytes > 0) {
        line("Chi-square       : %.2f (255 df), p = %.4g two-tailed (fails below %g) %s\n",
             d.chi_square, d.p_value, a.chi_p_min, mark(a.uniform_judged, v.chi_square));
        line("Shannon entropy  : %.6f bits per byte\n", d.shannon);
        line("MCV min-entropy  : %.6f bits per byte (byte 0x%02x %llu times, %llu allowed) %s\n",
             d.mcv_min_entropy, d.mcv_byte, (unsigned long long)d.mcv_count,
             (unsigned long long)a.mcv_max_count, mark(true, v.mcv));
    }
    write_stdout(out);
}

// What a test counted, what an ideal source gives on average, and how many
// the verdict allows: the figures every counting test's object holds.
void json_tally(JsonWriter &w, const char *name, uint64_t n, double expected, uint64_t allowed)
{
    w.Key(name);
    w.Uint64(n);
    w.Key("expected");
    json_number(w, expected);
    w.Key("allowed");
    w.Uint64(allowed);
}

void json_count(JsonWriter &w, const char *key, uint64_t n, double expected, uint64_t allowed,
                bool judged, bool failed)
{
    w.Key(key);
    w.StartObject();
    json_tally(w, "failed_blocks", n, expected, allowed);
    w.Key("judged");
    w.Bool(judged);
    w.Key("failed");
    w.Bool(judged && failed);
    w.EndObject();
}

void print_json(const Context &ctx, const SampleRun &r, const char *reason)
{
    const entropy::Verdict &v = r.verdict;
    const entropy::Counts &c = v.counts;
    const entropy::Allowances &a = v.allow;
    const entropy::Distribution &d = v.dist;
    State state = reason != nullptr ? State::unknown : v.state;
    JsonWriter &w = json_document_begin();
    w.Key("command");
    w.String("entropy");
    w.Key("device");
    json_text(w, ctx.node);
    w.Key("source");
    if (r.opened)
        json_text(w, r.src.name);
    else
        w.Null();
    w.Key("card_hwrng");
    w.Bool(r.src.card);
    w.Key("verdict");
    w.String(state_name(state));
    w.Key("exit_status");
    w.Uint(unsigned(state));
    w.Key("reason");
    if (reason != nullptr)
        json_composed(w, reason);
    else
        w.Null();
    w.Key("requested_bytes");
    w.Uint64(r.requested);
    w.Key("tested_bytes");
    w.Uint64(c.bytes);
    w.Key("min_bytes");
    w.Uint64(entropy::MIN_BYTES);
    w.Key("end");
    if (r.opened)
        w.String(read_end_name(r.read.end));
    else
        w.Null();
    w.Key("min_entropy_claim_bits");
    json_number(w, c.h);
    w.Key("test_budget");
    json_number(w, entropy::TEST_BUDGET);

    w.Key("rct");
    w.StartObject();
    w.Key("cutoff");
    w.Uint(c.rct_cutoff);
    json_tally(w, "events", c.rct_events, a.rct_expected, a.rct);
    w.Key("failed");
    w.Bool(v.rct);
    w.EndObject();

    w.Key("apt");
    w.StartObject();
    w.Key("window");
    w.Uint(entropy::APT_WINDOW);
    w.Key("cutoff");
    w.Uint(c.apt_cutoff);
    w.Key("windows");
    w.Uint64(c.apt_windows);
    json_tally(w, "events", c.apt_events, a.apt_expected, a.apt);
    w.Key("failed");
    w.Bool(v.apt);
    w.EndObject();

    w.Key("fips");
    w.StartObject();
    w.Key("blocks");
    w.Uint64(c.fips.blocks);
    w.Key("failed_blocks");
    w.Uint64(c.fips.failed);
    json_count(w, "monobit", c.fips.monobit, a.monobit_expected, a.monobit, a.uniform_judged,
               v.monobit);
    json_count(w, "poker", c.fips.poker, a.poker_expected, a.poker, a.uniform_judged, v.poker);
    json_count(w, "runs", c.fips.runs, a.runs_expected, a.runs, a.uniform_judged, v.runs);
    json_count(w, "long_run", c.fips.long_run, a.long_run_expected, a.long_run, a.uniform_judged,
               v.long_run);
    json_count(w, "continuous_run", c.fips.continuous, a.continuous_expected, a.continuous,
               a.uniform_judged, v.continuous);
    w.EndObject();

    bool any = c.bytes > 0;
    w.Key("chi_square");
    w.StartObject();
    w.Key("value");
    json_number(w, any ? d.chi_square : NAN);
    w.Key("degrees_of_freedom");
    w.Uint(255);
    w.Key("p_value");
    json_number(w, any ? d.p_value : NAN);
    w.Key("p_lower");
    json_number(w, any ? d.p_lower : NAN);
    w.Key("p_upper");
    json_number(w, any ? d.p_upper : NAN);
    w.Key("p_min");
    json_number(w, a.chi_p_min);
    w.Key("judged");
    w.Bool(a.uniform_judged);
    w.Key("failed");
    w.Bool(v.chi_square);
    w.EndObject();

    w.Key("shannon_bits");
    json_number(w, any ? d.shannon : NAN);

    w.Key("mcv");
    w.StartObject();
    w.Key("byte");
    if (any)
        w.Uint(d.mcv_byte);
    else
        w.Null();
    w.Key("count");
    w.Uint64(d.mcv_count);
    w.Key("allowed");
    w.Uint64(a.mcv_max_count);
    w.Key("p_upper");
    json_number(w, any ? d.mcv_p_upper : NAN);
    w.Key("min_entropy_bits");
    json_number(w, any ? d.mcv_min_entropy : NAN);
    w.Key("failed");
    w.Bool(v.mcv);
    w.EndObject();
    json_document_end();
}

}  // namespace

int cmd_entropy(const Context &ctx, int argc, char **argv)
{
    SampleArgs args;
    std::string err, hint;
    const bool json = ctx.json();
    if (!parse_sample_args(argc, argv, args, err, hint))
        return unknown(json, err.substr(strlen("entropy: ")), hint);
    if (args.bytes < entropy::MIN_BYTES)
        return unknown(json,
                       "BYTES must be at least " + u64(entropy::MIN_BYTES) +
                           ", the smallest count the tests can judge",
                       "e.g. 1M (the default)");
    args.node = ctx.node.c_str();
    SampleRun r = sample_test(args);
    if (!r.opened) {
        if (json)
            print_json(ctx, r, r.why.c_str());
        return unknown(json, r.why, r.hint);
    }
    if (r.read.end == ReadEnd::error)
        errf("entropy: reading %s: %s\n", printable(r.src.name).c_str(), strerror(r.read.err));
    if (json)
        print_json(ctx, r, nullptr);
    else
        print_text(r, ctx.node);
    return int(r.verdict.state);
}
