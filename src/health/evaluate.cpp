// The checks: one gathered card, its limits and desired state in, its
// verdict and findings out. Touches no card.
#include "health.h"

#include "../text/text.h"

#include <cstdio>

namespace {

std::string fmt_c(double c)
{
    char buf[40];
    return std::string(fixed_text(c, 1, buf, sizeof buf)) + " C";
}

// "Q1=120 Q3=0" for the sources whose bit is set.
std::string source_list(uint64_t rates, uint32_t bits)
{
    std::string s;
    for (uint32_t i = 0; i < MAX_SOURCES; i++) {
        if (!((bits >> i) & 1))
            continue;
        char buf[24];
        snprintf(buf, sizeof buf, "%sQ%u=%u", s.empty() ? "" : " ", i, rate_byte(rates, i));
        s += buf;
    }
    return s;
}

struct Checks {
    std::vector<Finding> &out;
    void add(const char *name, Severity s, std::string message)
    {
        out.push_back({name, s, std::move(message)});
    }
};

// The block, the readiness and the sources. Which sources the mask enables
// cannot be read back (QRNG_MASK is write-only): the desired state's mask
// says it when it has one; otherwise a source is taken as enabled when its
// rate is not 0 (a masked source reads 0), and READY speaks for the rest.
void check_block_and_sources(Checks &c, const StatusReport &r, const Desired *d, CardVerdict &v)
{
    uint32_t n = shown_sources(r.num_sources);
    uint32_t covered = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    uint32_t nonzero = 0, at_rate = 0;
    for (uint32_t i = 0; i < n; i++) {
        unsigned b = rate_byte(r.rates, i);
        nonzero |= b != 0 ? 1u << i : 0;
        at_rate |= b >= RATE_AT ? 1u << i : 0;
    }
    v.counted_sources = true;
    v.sources = n;
    v.sources_at_rate = uint32_t(__builtin_popcount(at_rate));

    if (!(r.ctrl & KAV_ENABLE)) {
        c.add(check::block, Severity::critical, "KAV block not enabled");
        return;
    }
    if (!(r.ctrl & KAV_START)) {
        c.add(check::block, Severity::critical, "KAV block not started");
        return;
    }
    if (r.ctrl & MODULE_RESET) {
        c.add(check::block, Severity::critical, "KAV block held in reset");
        return;
    }
    bool mask_known = d != nullptr && d->mask.has_value();
    uint32_t enabled = mask_known ? *d->mask & covered : nonzero;
    bool ready = status_ready(r.status);
    if (n == 0) {
        c.add(check::sources, Severity::critical, "no QRNG source detected");
        return;
    }
    if (r.num_sources > MAX_SOURCES) {
        char buf[96];
        snprintf(buf, sizeof buf, "implausible source count %u (a card has at most %u)",
                 r.num_sources, MAX_SOURCES);
        c.add(check::sources, Severity::critical, buf);
        return;
    }
    if (enabled == 0) {
        c.add(check::sources, Severity::critical,
              mask_known ? "no source enabled by the desired mask"
                         : "every source at rate 0: " + source_list(r.rates, covered));
        return;
    }
    uint32_t below = enabled & ~at_rate;
    // READY: every unmasked source is at rate; but not when no source reads
    // at rate at all, where READY contradicts every rate the card shows.
    if (!mask_known && ready && at_rate != 0)
        below = 0;
    if (below == enabled) {
        c.add(check::sources, Severity::critical,
              std::string("every enabled source below rate") +
                  (ready && !mask_known ? " though READY is set: " : ": ") +
                  source_list(r.rates, below));
        return;
    }
    if (below != 0) {
        c.add(check::sources, Severity::warning,
              std::string(__builtin_popcount(below) == 1 ? "source" : "sources") +
                  " below rate: " + source_list(r.rates, below));
        return;
    }
    if (!ready)
        c.add(check::block, Severity::critical, "KAV block not ready");
}

// The limits applied: the command line's, then the desired state's, then the
// defaults.
void set_limits(CardVerdict &v, const HealthLimits &limits, const Desired *d)
{
    v.temp_warn = limits.temp_warn               ? *limits.temp_warn
                  : d != nullptr && d->temp_warn ? *d->temp_warn
                                                 : TEMP_WARN_DEFAULT_C;
    v.temp_crit = limits.temp_crit               ? *limits.temp_crit
                  : d != nullptr && d->temp_crit ? *d->temp_crit
                                                 : TEMP_CRIT_DEFAULT_C;
}

}  // namespace

const char *severity_name(Severity s)
{
    switch (s) {
    case Severity::ok: return "OK";
    case Severity::warning: return "WARNING";
    case Severity::critical: return "CRITICAL";
    case Severity::unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

Severity severity_worse(Severity a, Severity b)
{
    auto rank = [](Severity s) {
        switch (s) {
        case Severity::ok: return 0;
        case Severity::unknown: return 1;
        case Severity::warning: return 2;
        case Severity::critical: return 3;
        }
        return 1;
    };
    return rank(b) > rank(a) ? b : a;
}

Severity worst_of(const std::vector<Finding> &f)
{
    Severity s = Severity::ok;
    for (const Finding &x : f)
        s = severity_worse(s, x.severity);
    return s;
}

CardVerdict evaluate(const HealthReading &r, const HealthLimits &limits, const Desired *d)
{
    CardVerdict v;
    v.node = r.node;
    v.name = r.name;
    if (r.maps) {
        evaluate_snapshot(r.snap, r.live, limits, d, v);
        return v;
    }
    set_limits(v, limits, d);
    Checks c{v.findings};
    c.add(check::node, Severity::unknown, r.error.empty() ? "node cannot be read" : r.error);
    v.verdict = worst_of(v.findings);
    return v;
}

CardVerdict evaluate_absent(const std::string &node, const HealthLimits &limits, const Desired *d)
{
    CardVerdict v;
    v.node = node;
    v.name = std::string(base_name(node));
    set_limits(v, limits, d);
    Checks c{v.findings};
    c.add(check::node, Severity::critical,
          "no node: the card is named in the desired state but absent");
    v.verdict = worst_of(v.findings);
    return v;
}

void evaluate_snapshot(const CardSnapshot &snap, const Liveness &live, const HealthLimits &limits,
                       const Desired *d, CardVerdict &v)
{
    const StatusReport &r = snap.status;
    v.findings.clear();
    set_limits(v, limits, d);
    Checks c{v.findings};
    if (!snapshot_answers(snap)) {
        c.add(check::answering, Severity::critical, "card not answering: registers read all ones");
        v.verdict = worst_of(v.findings);
        return;
    }

    // The block first, so that its finding leads where it is the cause.
    std::vector<Finding> sources;
    Checks cs{sources};
    check_block_and_sources(cs, r, d, v);
    auto take = [&](std::string_view name) {
        for (Finding &f : sources)
            if (name == f.check)
                c.add(f.check, f.severity, f.message);
    };
    take(check::block);
    // Started, and the write pointer stood still over the wait: the card
    // writes nothing into its ring, whatever its registers say.
    if (live.known && pipeline_runs(r.ctrl) && !live.writing)
        c.add(check::block, Severity::critical,
              "DDR write pointer not moving: the card generates nothing");

    if (r.ctrl & DEBUG_ZERO)
        c.add(check::zero_output, Severity::critical,
              "zero-output mode on: host programs read all-zero bytes");
    if (r.ctrl & DEBUG)
        c.add(check::debug, Severity::warning, "debug mode on");
    if (!(r.ctrl & DRBG_EN) && !(d != nullptr && d->drbg == false))
        c.add(check::drbg, Severity::warning, "DRBG off");
    if (!(r.ctrl & FILTER_EN) && !(d != nullptr && d->filter == false))
        c.add(check::filter, Severity::warning, "repeated-phrase filter off");

    take(check::sources);

    v.temp_valid = r.temp.valid;
    v.temp_c = r.temp.current_c;
    if (v.temp_warn > v.temp_crit) {
        // Each limit was accepted where it was given; taken together (one
        // from the command line, one from the desired state, or from two
        // sections) they contradict, and no judgement of them would be right.
        c.add(check::temperature, Severity::unknown,
              "temperature limits contradict: warning " + fmt_c(v.temp_warn) + " above critical " +
                  fmt_c(v.temp_crit));
    } else if (r.temp.implausible && r.temp.current_c > TEMP_PLAUSIBLE_MAX_C) {
        // Beyond what the sensor shows on a working die: a sensor fault, or a
        // die hotter than any limit. Not less than the reading just below.
        c.add(check::temperature, Severity::critical,
              "temperature reads " + fmt_c(r.temp.current_c) +
                  ", above the plausible range: overheating or a sensor fault");
    } else if (r.temp.implausible) {
        c.add(check::temperature, Severity::warning,
              "temperature reads " + fmt_c(r.temp.current_c) +
                  ", below the plausible range: a sensor fault");
    } else if (r.temp.valid) {
        if (r.temp.current_c >= v.temp_crit)
            c.add(check::temperature, Severity::critical,
                  "temperature " + fmt_c(r.temp.current_c) + " at or above " + fmt_c(v.temp_crit));
        else if (r.temp.current_c >= v.temp_warn)
            c.add(check::temperature, Severity::warning,
                  "temperature " + fmt_c(r.temp.current_c) + " at or above " + fmt_c(v.temp_warn));
    } else if (snapshot_family_known(snap)) {
        c.add(check::temperature, Severity::warning, "no temperature from the system monitor");
    }

    const std::array<CoreReport, 2> &cores = snap.version.cores;
    for (size_t k = 0; k < cores.size(); k++)
        if (cores[k].present && cores[k].trapped)
            c.add(check::core_trapped, Severity::critical,
                  std::string("soft ") + SOFT_CORES[k].label + " trapped");
    for (size_t k = 0; k < cores.size(); k++)
        if (core_reports(cores[k]) && !cores[k].trapped && live.known && !live.beating[k])
            c.add(check::heartbeat, Severity::warning,
                  std::string("soft ") + SOFT_CORES[k].label + " heartbeat not advancing");

    v.guard_present = r.guard.present;
    v.bad_accesses = r.guard.unmapped + r.guard.no_response;
    if (r.guard.present && v.bad_accesses > 0) {
        char buf[96];
        snprintf(buf, sizeof buf, "bus guard counted %u bad access%s", v.bad_accesses,
                 v.bad_accesses == 1 ? "" : "es");
        c.add(check::bus_guard, Severity::warning, buf);
    }

    if (d != nullptr) {
        std::vector<SettingDiff> diffs = desired_drift(*d, r.ctrl, r.drbg_info);
        if (!diffs.empty()) {
            std::string m = "differs from desired state:";
            for (size_t i = 0; i < diffs.size(); i++)
                m += std::string(i == 0 ? " " : ", ") + diffs[i].key + " " + diffs[i].have +
                     " (want " + diffs[i].want + ")";
            c.add(check::drift, Severity::warning, m);
        }
    }
    v.verdict = worst_of(v.findings);
}

Severity health_verdict(const HealthReport &r)
{
    if (r.cards.empty())
        return Severity::unknown;
    Severity s = Severity::ok;
    for (const CardVerdict &c : r.cards)
        s = severity_worse(s, c.verdict);
    return s;
}

int health_exit(const HealthReport &r) { return int(health_verdict(r)); }
