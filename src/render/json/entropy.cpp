// The entropy document: the verdict, where the bytes came from and how the
// read ended, and every test's counts, cutoffs and allowances.
#include "json_entropy.h"

#include "json.h"

#include <cmath>

namespace {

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

}  // namespace

void json_entropy(const SampleRun &r, const std::string &device, const char *reason)
{
    const entropy::Verdict &v = r.verdict;
    const entropy::Counts &c = v.counts;
    const entropy::Allowances &a = v.allow;
    const entropy::Distribution &d = v.dist;
    entropy::State state = reason != nullptr ? entropy::State::unknown : v.state;
    JsonWriter &w = json_document_begin();
    w.Key("command");
    w.String("entropy");
    w.Key("device");
    json_text(w, device);
    w.Key("source");
    if (r.opened)
        json_text(w, r.src.name);
    else
        w.Null();
    w.Key("card_hwrng");
    w.Bool(r.src.card);
    w.Key("verdict");
    w.String(entropy::state_name(state));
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
