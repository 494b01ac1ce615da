// Health: whether each card is fit to serve entropy, as one verdict per card
// with the findings behind it.
//
// The gather reads every card once, read-only and without the writers' lock,
// into a plain structure (the heartbeats twice, one shared wait apart for all
// cards); evaluate() is a pure function of that structure, the temperature
// limits and the card's desired state; the renderers print the verdicts as
// monitoring-plugin text (render/text), JSON (render/json) or metrics
// (render/prom).
#pragma once

#include "../config/config.h"
#include "../report/report.h"
#include "../report/snapshot.h"
#include "../temp/temp.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Monitoring-plugin states; the value is the exit status.
enum class Severity : uint8_t { ok = 0, warning = 1, critical = 2, unknown = 3 };
// "OK", "WARNING", "CRITICAL", "UNKNOWN".
const char *severity_name(Severity s);
// The worse of two: OK < UNKNOWN < WARNING < CRITICAL. A card that cannot be
// read is worse than a healthy one, but a card known to be unfit is worse
// than one that cannot be judged.
Severity severity_worse(Severity a, Severity b);

// ---- Gathered ----------------------------------------------------------------
struct HealthReading {
    std::string node;  // path as selected
    std::string name;  // its file name: the card's label
    bool maps = false;
    std::string error;  // why the node cannot be read
    std::string hint;   // and a hint line for it, or empty
    CardSnapshot snap;  // when it maps
    Liveness live;      // the snapshot's pulse against one read a wait later
};

// Takes each node's snapshot, then the pulse of each again after one wait of
// HEARTBEAT_MS shared by all cards (only when a heartbeat wants it); every
// node is mapped read-only for the length of the gather.
std::vector<HealthReading> gather_health(const std::vector<std::string> &nodes);

// ---- Evaluated -----------------------------------------------------------------
// Limits from the command line; absent ones come from the desired state,
// then the defaults.
struct HealthLimits {
    std::optional<double> temp_warn;
    std::optional<double> temp_crit;
};
constexpr double TEMP_WARN_DEFAULT_C = 85.0;
constexpr double TEMP_CRIT_DEFAULT_C = 95.0;

// The stable check names, in the order findings are listed.
namespace check {
constexpr const char *node = "node";
constexpr const char *answering = "answering";
constexpr const char *block = "block";
constexpr const char *zero_output = "zero_output";
constexpr const char *debug = "debug";
constexpr const char *drbg = "drbg";
constexpr const char *filter = "filter";
constexpr const char *sources = "sources";
constexpr const char *temperature = "temperature";
constexpr const char *core_trapped = "core_trapped";
constexpr const char *heartbeat = "heartbeat";
constexpr const char *bus_guard = "bus_guard";
constexpr const char *drift = "drift";
// health --sample: the card's output bytes (health/output.h).
constexpr const char *output_sample = "output_sample";
constexpr const char *output_rct = "output_rct";
constexpr const char *output_apt = "output_apt";
constexpr const char *output_fips = "output_fips";
constexpr const char *output_distribution = "output_distribution";
}  // namespace check
constexpr std::array<const char *, 18> HEALTH_CHECKS{
    check::node,         check::answering,     check::block,
    check::zero_output,  check::debug,         check::drbg,
    check::filter,       check::sources,       check::temperature,
    check::core_trapped, check::heartbeat,     check::bus_guard,
    check::drift,        check::output_sample, check::output_rct,
    check::output_apt,   check::output_fips,   check::output_distribution};

struct Finding {
    const char *check = "";
    Severity severity = Severity::ok;
    std::string message;
};

// health --sample: what the test of a card's output bytes gave, for the
// renderers (health/output.h makes it and the findings behind it).
struct OutputSummary {
    // The card's bytes were asked for: the hardware RNG device serves it
    // (whether they could be read, the findings say).
    bool sampled = false;
    std::string note;    // not sampled: why
    std::string source;  // the device read
    Severity verdict = Severity::unknown;
    uint64_t requested = 0;
    uint64_t tested_bytes = 0;
    uint64_t rct_events = 0, rct_allowed = 0;
    uint64_t apt_events = 0, apt_allowed = 0, apt_windows = 0;
    uint64_t fips_failed = 0, fips_blocks = 0;
    double min_entropy_bits = 0;  // MCV estimate, when tested_bytes > 0
};

struct CardVerdict {
    std::string node;
    std::string name;
    Severity verdict = Severity::ok;
    std::vector<Finding> findings;  // in the order of HEALTH_CHECKS
    // For the performance data: what was measured and the limits applied.
    bool temp_valid = false;
    double temp_c = 0.0;
    double temp_warn = TEMP_WARN_DEFAULT_C;
    double temp_crit = TEMP_CRIT_DEFAULT_C;
    bool counted_sources = false;  // the card answered: the two counts below hold
    uint32_t sources_at_rate = 0;
    uint32_t sources = 0;  // covered sources
    bool guard_present = false;
    uint32_t bad_accesses = 0;
    // With --sample only.
    std::optional<OutputSummary> output;
};

// desired: the card's desired state, or null when it has none. A node that
// did not map is UNKNOWN; otherwise its snapshot and liveness are judged.
CardVerdict evaluate(const HealthReading &r, const HealthLimits &limits, const Desired *desired);
// A card the desired state names whose node is absent: CRITICAL (check
// node), with the limits it would be judged by, as for a present card.
CardVerdict evaluate_absent(const std::string &node, const HealthLimits &limits,
                            const Desired *desired);
// The checks of one snapshot into v (its node and name left as they are).
void evaluate_snapshot(const CardSnapshot &s, const Liveness &live, const HealthLimits &limits,
                       const Desired *desired, CardVerdict &v);
// The worst finding of a card's: its verdict.
Severity worst_of(const std::vector<Finding> &f);

struct HealthReport {
    std::vector<CardVerdict> cards;
    // With no card to judge: why (then the verdict is UNKNOWN).
    std::string none_reason;
};
Severity health_verdict(const HealthReport &r);
// The exit status of the run: the verdict's value.
int health_exit(const HealthReport &r);
