// The metrics families, rendered from each card's snapshot. The families are
// one table of name, type, help and value function, in the order they are
// written; within a family, the cards in the order given. A card that is not
// up has only zt_kav_up and zt_kav_ready here (and, when the desired state
// names it but its node is absent, its health verdict).
#include "prom.h"

#include "../../card/card.h"
#include "../../health/health.h"
#include "../../text/text.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <tuple>

namespace {

// Characters, not pointers to them: no relocation at start-up.
constexpr std::array<char[2], MAX_SOURCES> source_label{{"0", "1", "2", "3", "4", "5", "6", "7"}};

bool bit(uint32_t word, uint32_t mask) { return (word & mask) != 0; }

// Where a value function puts one card's samples of its family.
struct Emit {
    // The buffer and both names are borrowed from the caller, so an Emit must not be kept beyond
    // the value function call it is built for.
    std::string &out;
    std::string_view name;
    std::string_view card;

    // Integer samples, also used for flags: a bool argument converts to 0 or 1.
    void u(uint64_t v, std::initializer_list<PromLabel> labels = {})
    {
        prom_sample_u(out, name, card, labels, v);
    }
    // Takes no extra labels, so a family written through it can have just one series per card.
    void d(double v) { prom_sample(out, name, card, {}, v); }
    // One sample per source the card covers, labelled by its index.
    template <typename Fn>
    void per_source(const CardMetrics &c, Fn value)
    {
        // The limit comes from shown_sources rather than the raw count the card reports. As i also
        // indexes source_label, that limit must not exceed MAX_SOURCES.
        for (uint32_t i = 0; i < shown_sources(c.snap.status.num_sources); i++)
            u(uint64_t(value(c.snap.status, i)), {{"source", source_label[i]}});
    }
    // One sample per soft core that has(core), labelled by its name.
    template <typename Has, typename Fn>
    void per_core(const CardMetrics &c, Has has, Fn value)
    {
        // A core refused by has() gets no series at all, which differs from a series with value 0;
        // the caller picks which of the two a reader sees.
        for (const CoreReport &core : c.snap.version.cores)
            if (has(core))
                u(uint64_t(value(core)), {{"core", core.name}});
    }
};

// One row of the table below. The value function may append no sample, one or several for a card;
// if it appends none for any card, render_metrics removes the header too.
struct Family {
    const char *name;
    const char *type;
    const char *help;
    bool every_card;  // cards that are down too (otherwise only those up)
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // must come through e and c.
    void (*value)(Emit &e, const CardMetrics &c);
};

const StatusReport &st(const CardMetrics &c) { return c.snap.status; }
// The filter for per_core when a core should have a series even if it is absent or silent.
bool any_core(const CoreReport &) { return true; }

// The identity is carried wholly by the labels and the value is a constant 1, so other series of
// the same card can be joined to it by query.
void build_info(Emit &e, const CardMetrics &c)
{
    const VersionReport &v = c.snap.version;
    // The labels hold views of these buffers, so they must live until e.u returns. dna starts as
    // an empty string, which leaves its label empty unless the DNA state is ok.
    char commit[16], date[32], design[16], hw[16], dna[32] = "";
    snprintf(commit, sizeof commit, "%08x", v.commit);
    build_stamp(v.date, v.time, true, date, sizeof date);
    snprintf(design, sizeof design, "0x%08x", v.design);
    snprintf(hw, sizeof hw, "0x%08x", st(c).hw_version);
    if (v.dna.state == DnaState::ok) {
        // The prefix goes in by hand and dna_hex continues from the third character, which leaves
        // it 30 of the 32 bytes, terminator included.
        dna[0] = '0';
        dna[1] = 'x';
        dna_hex(v.dna, dna + 2);
    }
    // Bit 1 of the flags is dirty and bit 0 is release: flags of 2 give dirty "1" and build_type
    // "debug".
    e.u(1, {{"variant", v.variant},
            {"commit", commit},
            {"dirty", bit(v.flags, 2) ? "1" : "0"},
            {"build_type", bit(v.flags, 1) ? "release" : "debug"},
            {"date", date},
            {"dna", dna},
            {"design_version", design},
            {"hw_version", hw}});
}

// Each feature gets a sample whether its bit is set or clear, so a feature that is switched off
// reads 0 and its series does not vanish.
void feature_enabled(Emit &e, const CardMetrics &c)
{
    constexpr std::array<std::pair<const char *, uint32_t>, 4> features{{
        {"drbg", DRBG_EN},
        {"filter", FILTER_EN},
        {"debug_zero", DEBUG_ZERO},
        {"debug", DEBUG},
    }};
    for (const auto &[label, mask] : features)
        e.u(bit(st(c).ctrl, mask), {{"feature", label}});
}

// Compares what the card reports with the desired state, setting by setting. A setting the desired
// state leaves out gets no series, so 0 means "given and equal", not "not given".
void setting_drift(Emit &e, const CardMetrics &c)
{
    if (!c.desired)
        return;
    const Desired &d = *c.desired;
    uint32_t ctrl = st(c).ctrl;
    if (d.ratio)
        e.u(*d.ratio != drbg_info_fields(st(c).drbg_info).ratio, {{"setting", "ratio"}});
    // The table holds pointers to the optionals in d, which belongs to the card's metrics and
    // outlives this call. The third column is the control bit that reports the setting back.
    const std::array<std::tuple<const char *, const std::optional<bool> *, uint32_t>, 4> bits{{
        {"drbg", &d.drbg, DRBG_EN},
        {"filter", &d.filter, FILTER_EN},
        {"zero", &d.zero, DEBUG_ZERO},
        {"debug", &d.debug, DEBUG},
    }};
    // The first star reaches the optional and the second its value, so *want asks whether the
    // setting was given. With drbg given as false and DRBG_EN set, false != true yields 1.
    for (const auto &[key, want, mask] : bits)
        if (*want)
            e.u(**want != bit(ctrl, mask), {{"setting", key}});
}

// One series per reporting core; others are skipped, since the version and commit are decoded from
// words that count only when core_reports accepts the core.
void firmware_info(Emit &e, const CardMetrics &c)
{
    for (const CoreReport &core : c.snap.version.cores) {
        if (!core_reports(core))
            continue;
        // Both texts fit: the longest version is "255.255", and the commit is masked to 28 bits,
        // so it has seven digits.
        char version[16], commit[16];
        snprintf(version, sizeof version, "%u.%u", (core.id >> 8) & 0xFF, core.id & 0xFF);
        snprintf(commit, sizeof commit, "%07x", core.git & 0x0FFFFFFF);
        e.u(1, {{"core", core.name},
                {"version", version},
                {"commit", commit},
                {"dirty", bit(core.git, 0x80000000u) ? "1" : "0"}});
    }
}

// Without a known liveness result nothing is written, since 0 would claim that the core had
// stopped.
void softcore_alive(Emit &e, const CardMetrics &c)
{
    if (!c.live.known)
        return;
    const std::array<CoreReport, 2> &cores = c.snap.version.cores;
    // The index ties beating[k] to cores[k], so both must keep the same core order. A core whose
    // heartbeat moved but which is trapped still reads 0.
    for (size_t k = 0; k < cores.size(); k++)
        if (core_reports(cores[k]))
            e.u(c.live.beating[k] && !cores[k].trapped, {{"core", cores[k].name}});
}

// The families, in the order they are written.
constexpr Family families[] = {
    {"zt_kav_up", "gauge", "1 when the card's node maps and its registers answer, 0 otherwise.",
     true, [](Emit &e, const CardMetrics &c) { e.u(c.up); }},
    {"zt_kav_ready", "gauge",
     "Aggregate READY bit (STATUS bit 31): every unmasked source at rate; 0 when down.", true,
     [](Emit &e, const CardMetrics &c) { e.u(c.up && status_ready(st(c).status)); }},
    {"zt_kav_build_info", "gauge",
     "Bitstream identity: variant, build commit, build date (UTC), device DNA; value 1.", false,
     build_info},
    {"zt_kav_temperature_celsius", "gauge", "FPGA die temperature from the system monitor.", false,
     [](Emit &e, const CardMetrics &c) {
         // An invalid reading gives no sample, as a 0 would look like a real temperature.
         if (st(c).temp.valid)
             e.d(st(c).temp.current_c);
     }},
    {"zt_kav_temperature_min_celsius", "gauge",
     "Lowest FPGA die temperature latched since power-up.", false,
     [](Emit &e, const CardMetrics &c) {
         // The extremes have a validity flag of their own, so the current temperature can be shown
         // without them.
         if (st(c).temp.valid && st(c).temp.minmax_valid)
             e.d(st(c).temp.min_c);
     }},
    {"zt_kav_temperature_max_celsius", "gauge",
     "Highest FPGA die temperature latched since power-up.", false,
     [](Emit &e, const CardMetrics &c) {
         if (st(c).temp.valid && st(c).temp.minmax_valid)
             e.d(st(c).temp.max_c);
     }},
    {"zt_kav_temperature_warn_celsius", "gauge",
     "Die temperature at which health warns: the desired state's temp_warn, else 85.", false,
     [](Emit &e, const CardMetrics &c) {
         // The desired state is tested before its temp_warn is read, and the default applies if
         // either is missing. The help text spells that default out, so the constant and the text
         // must change together.
         e.d(c.desired && c.desired->temp_warn ? *c.desired->temp_warn : TEMP_WARN_DEFAULT_C);
     }},
    {"zt_kav_temperature_crit_celsius", "gauge",
     "Die temperature health finds critical: the desired state's temp_crit, else 95.", false,
     [](Emit &e, const CardMetrics &c) {
         // Falls back as the warning limit does, and its help text also repeats the default as a
         // number.
         e.d(c.desired && c.desired->temp_crit ? *c.desired->temp_crit : TEMP_CRIT_DEFAULT_C);
     }},
    {"zt_kav_generated_bytes_total", "counter",
     "Bytes the card wrote into its DDR ring. The service mode counts every pass over "
     "the ring from its start; a one-shot run shows the position in the current pass.",
     false,
     [](Emit &e, const CardMetrics &c) {
         // Takes the accumulated total if the card is being counted, otherwise the position in the
         // ring. The modulo makes a pointer equal to the ring's length count as 0, and the
         // widening comes before the multiplication by 4 so that the byte figure cannot overflow
         // 32 bits.
         e.u(c.counted ? c.generated_bytes : uint64_t(st(c).write_ptr % DDR_RING_WORDS) * 4);
     }},
    {"zt_kav_ddr_write_ptr_bytes", "gauge",
     "DDR ring write pointer (DDR_WRITE_PTR) as a byte offset into the ring.", false,
     [](Emit &e, const CardMetrics &c) { e.u(uint64_t(st(c).write_ptr) * 4); }},
    {"zt_kav_num_sources", "gauge", "QRNG sources the card detected (NUM_SOURCES).", false,
     [](Emit &e, const CardMetrics &c) { e.u(st(c).num_sources); }},
    {"zt_kav_enabled", "gauge", "KAV_ENABLE: the entropy source is enabled.", false,
     [](Emit &e, const CardMetrics &c) { e.u(bit(st(c).ctrl, KAV_ENABLE)); }},
    {"zt_kav_started", "gauge", "KAV_ENABLE and KAV_START both set: generation is started.", false,
     [](Emit &e, const CardMetrics &c) {
         // KAV_START alone is not enough: with KAV_ENABLE clear the value is 0.
         e.u(bit(st(c).ctrl, KAV_ENABLE) && bit(st(c).ctrl, KAV_START));
     }},
    {"zt_kav_module_reset", "gauge", "MODULE_RESET: the pipeline and ring are held in reset.",
     false, [](Emit &e, const CardMetrics &c) { e.u(bit(st(c).ctrl, MODULE_RESET)); }},
    {"zt_kav_feature_enabled", "gauge",
     "Feature bits of the control register: drbg, filter, debug_zero, debug.", false,
     feature_enabled},
    {"zt_kav_source_rate_level", "gauge", "Rate level of the source on the card's 0 to 255 scale.",
     false,
     [](Emit &e, const CardMetrics &c) {
         e.per_source(c, [](const StatusReport &s, uint32_t i) { return rate_byte(s.rates, i); });
     }},
    {"zt_kav_source_at_rate", "gauge", "1 when the source's rate level is 230 or more.", false,
     [](Emit &e, const CardMetrics &c) {
         // The comparison includes the threshold itself, so a level equal to RATE_AT reads 1. The
         // help text gives the threshold as a number and must follow the constant.
         e.per_source(
             c, [](const StatusReport &s, uint32_t i) { return rate_byte(s.rates, i) >= RATE_AT; });
     }},
    {"zt_kav_source_queried_blocks_total", "counter",
     "16-byte blocks queried from the source (QUERY_COUNT, 32 bits, wraps).", false,
     [](Emit &e, const CardMetrics &c) {
         e.per_source(c, [](const StatusReport &s, uint32_t i) { return s.counters[i].queried; });
     }},
    {"zt_kav_source_filtered_blocks_total", "counter",
     "Blocks of the source removed by the repeated-phrase filter (FILT_COUNT).", false,
     [](Emit &e, const CardMetrics &c) {
         e.per_source(c, [](const StatusReport &s, uint32_t i) { return s.counters[i].filtered; });
     }},
    {"zt_kav_drbg_ratio", "gauge", "DRBG generate ratio (entropy density 1/ratio); 0: off.", false,
     [](Emit &e, const CardMetrics &c) { e.u(drbg_info_fields(st(c).drbg_info).ratio); }},
    {"zt_kav_drbg_shared_cores", "gauge", "Shared DRBG cores.", false,
     [](Emit &e, const CardMetrics &c) { e.u(drbg_info_fields(st(c).drbg_info).cores); }},
    // In bytes, the base unit Prometheus asks for.
    {"zt_kav_drbg_seed_bytes", "gauge", "DRBG seed width in bytes.", false,
     [](Emit &e, const CardMetrics &c) { e.u(drbg_info_fields(st(c).drbg_info).seed_bits / 8); }},
    {"zt_kav_setting_drift", "gauge",
     "1 for each setting the card reports back that differs from its desired state "
     "(/etc/zt-kav/zt-kav.conf), 0 for each that matches; only settings the file gives.",
     false, setting_drift},
    {"zt_kav_host_read_bytes_total", "counter",
     "Bytes host programs read through the driver (sysfs entropy_bytes).", false,
     [](Emit &e, const CardMetrics &c) {
         // No host figures means no sample, which keeps "unknown" apart from a true count of 0.
         if (st(c).host.present)
             e.u(st(c).host.bytes);
     }},
    {"zt_kav_host_backend_info", "gauge",
     "The driver's entropy backend (sysfs entropy_backend); value 1.", false,
     [](Emit &e, const CardMetrics &c) {
         if (st(c).host.present && st(c).host.backend_known)
             e.u(1, {{"backend", st(c).host.backend}});
     }},
    {"zt_kav_bus_guard_present", "gauge", "1 when the bitstream has the host bus guard.", false,
     [](Emit &e, const CardMetrics &c) { e.u(st(c).guard.present); }},
    {"zt_kav_bus_guard_bad_accesses_total", "counter",
     "Bad host accesses the bus guard counted, by kind: unmapped (unmapped address or "
     "error) and no_response; 16 bits each, cleared by a write.",
     false,
     [](Emit &e, const CardMetrics &c) {
         const GuardReport &g = st(c).guard;
         // A bitstring without the guard gets no counters here; zt_kav_bus_guard_present tells
         // that case from a guard that has counted nothing.
         if (!g.present)
             return;
         e.u(g.unmapped, {{"kind", "unmapped"}});
         e.u(g.no_response, {{"kind", "no_response"}});
     }},
    {"zt_kav_softcore_present", "gauge", "1 when the soft core is fitted.", false,
     [](Emit &e, const CardMetrics &c) {
         // Uses any_core so that a core that is not fitted shows as 0.
         e.per_core(c, any_core, [](const CoreReport &k) { return k.present; });
     }},
    {"zt_kav_softcore_trapped", "gauge", "1 when the soft core is trapped.", false,
     [](Emit &e, const CardMetrics &c) {
         // The trapped flag counts only for a core that is present; an absent one reads 0 whatever
         // its flag says.
         e.per_core(c, any_core, [](const CoreReport &k) { return k.present && k.trapped; });
     }},
    {"zt_kav_softcore_reporting", "gauge",
     "1 when the soft core's firmware reports its identity and heartbeat.", false,
     [](Emit &e, const CardMetrics &c) { e.per_core(c, any_core, core_reports); }},
    {"zt_kav_softcore_firmware_info", "gauge",
     "Firmware identity of a reporting soft core: version and commit; value 1.", false,
     firmware_info},
    {"zt_kav_softcore_heartbeat", "gauge",
     "The reporting firmware's heartbeat counter (advances while it runs).", false,
     [](Emit &e, const CardMetrics &c) {
         // Filtered by core_reports, so a silent core has no heartbeat series where any_core would
         // have published a meaningless number.
         e.per_core(c, core_reports, [](const CoreReport &k) { return k.hb1; });
     }},
    {"zt_kav_softcore_alive", "gauge",
     "1 when the heartbeat moved since the previous write and the core is not "
     "trapped (service mode only).",
     false, softcore_alive},
};

}  // namespace

// Keeps the last part of the path as the card label. The copy stops one short of the array, so a
// long name is cut and there is always room for the terminator that readers of name.data() rely
// on.
void card_metrics_name(CardMetrics &m, std::string_view path)
{
    path = base_name(path);
    size_t len = path.copy(m.name.data(), m.name.size() - 1);
    m.name[len] = '\0';
}

// Walks the families outside and the cards inside, because the text format wants all samples of
// one family together under its header. Text already in out is kept, and the health and output
// families follow the table.
void render_metrics(std::string &out, const CardMetrics *cards, size_t n)
{
    for (const Family &f : families) {
        // A family without a sample is taken out again whole.
        size_t mark = out.size();
        prom_family(out, f.name, f.type, f.help);
        // The size after the header shows whether any card added a sample: if it is unchanged
        // after the loop, the buffer is cut back to mark, dropping the header just written.
        size_t header_end = out.size();
        for (size_t i = 0; i < n; i++) {
            // A card that is down is passed over except in the families marked every_card, whose
            // value functions must therefore cope with a card that has no snapshot.
            if (!cards[i].up && !f.every_card)
                continue;
            Emit e{out, f.name, cards[i].name.data()};
            f.value(e, cards[i]);
        }
        if (out.size() == header_end)
            out.resize(mark);
    }
    render_health_metrics(out, cards, n);
    render_output_metrics(out, cards, n);
}
