// The metrics families, rendered from the gathered reports of each card.
// Families come in a fixed order; within a family, the cards in the order
// given. A card that is not up has only zt_kav_up and zt_kav_ready.
#include "metrics.h"

#include "../card/card.h"
#include "../text/text.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <tuple>

namespace {

// Characters, not pointers to them: no relocation at start-up.
constexpr std::array<char[2], MAX_SOURCES> source_label{{"0", "1", "2", "3", "4", "5", "6", "7"}};

// The view ends at the first NUL in the name array, so the name must be terminated, which
// card_metrics_name sees to. It borrows the card's memory and copies nothing.
std::string_view card_of(const CardMetrics &c) { return c.name.data(); }

// Appends one family: its header, then fn(card) for every card (only those
// up when only_up). A family without a sample is taken out again whole.
template <typename Fn>
void family(std::string &out, const CardMetrics *cards, size_t n, bool only_up,
            std::string_view name, std::string_view type, std::string_view help, Fn fn)
{
    // Both sizes are needed: header_end tells whether a sample followed the header, mark is where
    // the text is cut if none did. With 500 bytes in out and an 80-byte header, mark is 500 and
    // header_end 580; if the size is still 580 after the loop, out goes back to 500. With n = 0
    // the same happens.
    size_t mark = out.size();
    prom_family(out, name, type, help);
    size_t header_end = out.size();
    // With only_up, fn never sees a card that is down, so those callbacks may read c.snap without
    // a check of their own. The check matters because gather in serve.cpp clears up but leaves the
    // old snapshot in place.
    for (size_t i = 0; i < n; i++)
        if (cards[i].up || !only_up)
            fn(cards[i]);
    // fn appends to out through its capture, which cppcheck does not follow.
    // cppcheck-suppress knownConditionTrueFalse
    if (out.size() == header_end)
        out.resize(mark);
}

// True when at least one bit of mask is set. Two flags that must both be set need two calls, as in
// zt_kav_started; one call with the masks ORed together would be true with either.
bool bit(uint32_t word, uint32_t mask) { return (word & mask) != 0; }

// Zero-padded to eight digits, so 0x1a2b becomes "00001a2b". The buffer needs nine bytes with the
// NUL; snprintf cuts the text short in a smaller one.
void hex8(char *buf, size_t size, uint32_t v) { snprintf(buf, size, "%08x", v); }

}  // namespace

void card_metrics_name(CardMetrics &m, std::string_view path)
{
    path = base_name(path);
    // string_view::copy writes no terminator, so one byte is held back for the NUL set below. A
    // longer name is cut to size() - 1 characters.
    size_t len = path.copy(m.name.data(), m.name.size() - 1);
    m.name[len] = '\0';
}

// Appends to out without clearing it; write_file clears the buffer before each call. The values
// come from the reports already gathered in cards, so a caller gathers first. The order of the
// calls below is the order of the families in the text, and a new family takes its place by where
// its call stands.
void render_metrics(std::string &out, const CardMetrics *cards, size_t n)
{
    // For families with one sample per card that is up and no further label. The lambdas capture
    // by reference, which holds because family runs them before it returns.
    auto gauge = [&](std::string_view name, std::string_view help, auto value) {
        family(out, cards, n, true, name, "gauge", help, [&](const CardMetrics &c) {
            // A double holds integers exactly up to 2^53. The largest value passed here, a 32-bit
            // write pointer times 4, stays below 2^34.
            prom_sample(out, name, card_of(c), {}, double(value(c)));
        });
    };

    // only_up is false here, so a card that is down still gets a sample of 0 instead of vanishing
    // from the family.
    family(out, cards, n, false, "zt_kav_up", "gauge",
           "1 when the card's node maps and its registers answer, 0 otherwise.",
           [&](const CardMetrics &c) { prom_sample_u(out, "zt_kav_up", card_of(c), {}, c.up); });
    family(out, cards, n, false, "zt_kav_ready", "gauge",
           "Aggregate READY bit (STATUS bit 31): every unmasked source at rate; 0 when down.",
           [&](const CardMetrics &c) {
               // c.up is tested first: the snapshot of a card that went down may still carry the
               // READY bit of its last good gather.
               prom_sample_u(out, "zt_kav_ready", card_of(c), {},
                             c.up && status_ready(c.snap.status.status));
           });

    // The facts are carried as labels on a constant 1, since a sample's value can only be a
    // number.
    family(out, cards, n, true, "zt_kav_build_info", "gauge",
           "Bitstream identity: variant, build commit, build date (UTC), device DNA; value 1.",
           [&](const CardMetrics &c) {
               const VersionReport &v = c.snap.version;
               // The initialiser belongs to dna alone; the other buffers are filled
               // unconditionally below. They must live until prom_sample_u has taken the labels,
               // so they are declared in the callback itself.
               char commit[16], date[32], design[16], hw[16], dna[32] = "";
               hex8(commit, sizeof commit, v.commit);
               build_stamp(v.date, v.time, true, date, sizeof date);
               snprintf(design, sizeof design, "0x%08x", v.design);
               snprintf(hw, sizeof hw, "0x%08x", c.snap.status.hw_version);
               // The prefix is written by hand and dna_hex continues at offset 2. It is given no
               // size, so its digits and the NUL must fit the 30 bytes left. In any other state
               // the label keeps its initial value.
               if (v.dna.state == DnaState::ok) {
                   dna[0] = '0';
                   dna[1] = 'x';
                   dna_hex(v.dna, dna + 2);
               }
               // Bit 0 of flags selects release or debug and bit 1 marks a dirty build: flags 3
               // gives dirty "1" and build_type "release", flags 0 gives "0" and "debug".
               prom_sample_u(out, "zt_kav_build_info", card_of(c),
                             {{"variant", v.variant},
                              {"commit", commit},
                              {"dirty", bit(v.flags, 2) ? "1" : "0"},
                              {"build_type", bit(v.flags, 1) ? "release" : "debug"},
                              {"date", date},
                              {"dna", dna},
                              {"design_version", design},
                              {"hw_version", hw}},
                             1);
           });

    family(out, cards, n, true, "zt_kav_temperature_celsius", "gauge",
           "FPGA die temperature from the system monitor.", [&](const CardMetrics &c) {
               // An invalid reading gives no sample rather than a made-up 0 degrees; if no card
               // has a valid one, family drops the header too.
               if (c.snap.status.temp.valid)
                   prom_sample(out, "zt_kav_temperature_celsius", card_of(c), {},
                               c.snap.status.temp.current_c);
           });
    family(out, cards, n, true, "zt_kav_temperature_min_celsius", "gauge",
           "Lowest FPGA die temperature latched since power-up.", [&](const CardMetrics &c) {
               // The latched extremes have a validity flag of their own, so the current
               // temperature can be present while this family and the maximum are absent.
               if (c.snap.status.temp.valid && c.snap.status.temp.minmax_valid)
                   prom_sample(out, "zt_kav_temperature_min_celsius", card_of(c), {},
                               c.snap.status.temp.min_c);
           });
    family(out, cards, n, true, "zt_kav_temperature_max_celsius", "gauge",
           "Highest FPGA die temperature latched since power-up.", [&](const CardMetrics &c) {
               if (c.snap.status.temp.valid && c.snap.status.temp.minmax_valid)
                   prom_sample(out, "zt_kav_temperature_max_celsius", card_of(c), {},
                               c.snap.status.temp.max_c);
           });

    family(out, cards, n, true, "zt_kav_generated_bytes_total", "counter",
           "Bytes the card wrote into its DDR ring. The service mode counts every pass over "
           "the ring from its start; a one-shot run shows the position in the current pass.",
           [&](const CardMetrics &c) {
               // gather sets counted and generated_bytes. Without them the pointer, in 4-byte
               // words, is reduced to the ring: a pointer equal to DDR_RING_WORDS gives 0. The
               // cast precedes the multiplication so that the product is formed in 64 bits.
               uint64_t bytes = c.counted ? c.generated_bytes
                                          : uint64_t(c.snap.status.write_ptr % DDR_RING_WORDS) * 4;
               // Passed on as a 64-bit integer, not through gauge's double, because a running
               // total has no small upper bound.
               prom_sample_u(out, "zt_kav_generated_bytes_total", card_of(c), {}, bytes);
           });
    // The pointer is not reduced modulo the ring here, so a value outside it remains visible:
    // 0x1000 words show as 16384 bytes.
    gauge("zt_kav_ddr_write_ptr_bytes",
          "DDR ring write pointer (DDR_WRITE_PTR) as a byte offset into the ring.",
          [](const CardMetrics &c) { return uint64_t(c.snap.status.write_ptr) * 4; });

    gauge("zt_kav_num_sources", "QRNG sources the card detected (NUM_SOURCES).",
          [](const CardMetrics &c) { return c.snap.status.num_sources; });
    gauge("zt_kav_enabled", "KAV_ENABLE: the entropy source is enabled.",
          [](const CardMetrics &c) { return bit(c.snap.status.ctrl, KAV_ENABLE); });
    gauge("zt_kav_started", "KAV_ENABLE and KAV_START both set: generation is started.",
          [](const CardMetrics &c) {
              return bit(c.snap.status.ctrl, KAV_ENABLE) && bit(c.snap.status.ctrl, KAV_START);
          });
    gauge("zt_kav_module_reset", "MODULE_RESET: the pipeline and ring are held in reset.",
          [](const CardMetrics &c) { return bit(c.snap.status.ctrl, MODULE_RESET); });
    family(out, cards, n, true, "zt_kav_feature_enabled", "gauge",
           "Feature bits of the control register: drbg, filter, debug_zero, debug.",
           [&](const CardMetrics &c) {
               // Each feature gets a sample, 0 when its bit is clear. The labels differ from those
               // of zt_kav_setting_drift: DEBUG_ZERO is "debug_zero" here and "zero" there.
               constexpr std::array<std::pair<const char *, uint32_t>, 4> features{{
                   {"drbg", DRBG_EN},
                   {"filter", FILTER_EN},
                   {"debug_zero", DEBUG_ZERO},
                   {"debug", DEBUG},
               }};
               for (const auto &[label, mask] : features)
                   prom_sample_u(out, "zt_kav_feature_enabled", card_of(c), {{"feature", label}},
                                 bit(c.snap.status.ctrl, mask));
           });

    auto per_source = [&](std::string_view name, std::string_view type, std::string_view help,
                          auto value) {
        family(out, cards, n, true, name, type, help, [&](const CardMetrics &c) {
            // The index goes straight into source_label and, in the callbacks, into the counters,
            // so the bound from shown_sources must not exceed MAX_SOURCES.
            for (uint32_t i = 0; i < shown_sources(c.snap.status.num_sources); i++)
                prom_sample_u(out, name, card_of(c), {{"source", source_label[i]}},
                              uint64_t(value(c, i)));
        });
    };
    per_source("zt_kav_source_rate_level", "gauge",
               "Rate level of the source on the card's 0 to 255 scale.",
               [](const CardMetrics &c, uint32_t i) { return rate_byte(c.snap.status.rates, i); });
    per_source("zt_kav_source_at_rate", "gauge", "1 when the source's rate level is 230 or more.",
               [](const CardMetrics &c, uint32_t i) {
                   // The help text spells the limit out as 230, apart from RATE_AT; a change to
                   // one needs a change to the other.
                   return rate_byte(c.snap.status.rates, i) >= RATE_AT;
               });
    // The raw 32-bit count is exported as it is. When it wraps, Prometheus's rate() sees a drop
    // and treats it as a counter reset.
    per_source("zt_kav_source_queried_blocks_total", "counter",
               "16-byte blocks queried from the source (QUERY_COUNT, 32 bits, wraps).",
               [](const CardMetrics &c, uint32_t i) { return c.snap.status.counters[i].queried; });
    per_source("zt_kav_source_filtered_blocks_total", "counter",
               "Blocks of the source removed by the repeated-phrase filter (FILT_COUNT).",
               [](const CardMetrics &c, uint32_t i) { return c.snap.status.counters[i].filtered; });

    gauge("zt_kav_drbg_ratio", "DRBG generate ratio (entropy density 1/ratio); 0: off.",
          [](const CardMetrics &c) { return drbg_info_fields(c.snap.status.drbg_info).ratio; });
    gauge("zt_kav_drbg_shared_cores", "Shared DRBG cores.",
          [](const CardMetrics &c) { return drbg_info_fields(c.snap.status.drbg_info).cores; });
    // In bytes, the base unit Prometheus asks for.
    gauge("zt_kav_drbg_seed_bytes", "DRBG seed width in bytes.", [](const CardMetrics &c) {
        // Integer division: 384 bits give 48 bytes.
        return drbg_info_fields(c.snap.status.drbg_info).seed_bits / 8;
    });

    family(out, cards, n, true, "zt_kav_setting_drift", "gauge",
           "1 for each setting the card reports back that differs from its desired state "
           "(/etc/zt-kav/zt-kav.conf), 0 for each that matches; only settings the file gives.",
           [&](const CardMetrics &c) {
               // metrics_serve sets desired only when a configuration is present. Without one the
               // card has nothing to compare and gets no sample.
               if (!c.desired)
                   return;
               const Desired &d = *c.desired;
               uint32_t ctrl = c.snap.status.ctrl;
               // This tests whether a ratio is given, not whether it is non-zero: a desired 0 is
               // compared too, and gives 1 against a card running at 4.
               if (d.ratio)
                   prom_sample_u(out, "zt_kav_setting_drift", card_of(c), {{"setting", "ratio"}},
                                 *d.ratio != drbg_info_fields(c.snap.status.drbg_info).ratio);
               // The table holds pointers to the optionals inside *c.desired, so "not given" stays
               // distinct from "false". The ratio is handled apart because it comes from
               // drbg_info, not from a control bit.
               const std::array<std::tuple<const char *, const std::optional<bool> *, uint32_t>, 4>
                   bits{{{"drbg", &d.drbg, DRBG_EN},
                         {"filter", &d.filter, FILTER_EN},
                         {"zero", &d.zero, DEBUG_ZERO},
                         {"debug", &d.debug, DEBUG}}};
               // *want asks whether the setting is given, **want is its value. A filter desired
               // off while FILTER_EN is set gives 1; a filter not mentioned gives no sample.
               for (const auto &[key, want, mask] : bits)
                   if (*want)
                       prom_sample_u(out, "zt_kav_setting_drift", card_of(c), {{"setting", key}},
                                     **want != bit(ctrl, mask));
           });

    family(out, cards, n, true, "zt_kav_host_read_bytes_total", "counter",
           "Bytes host programs read through the driver (sysfs entropy_bytes).",
           [&](const CardMetrics &c) {
               if (c.snap.status.host.present)
                   prom_sample_u(out, "zt_kav_host_read_bytes_total", card_of(c), {},
                                 c.snap.status.host.bytes);
           });
    family(out, cards, n, true, "zt_kav_host_backend_info", "gauge",
           "The driver's entropy backend (sysfs entropy_backend); value 1.",
           [&](const CardMetrics &c) {
               // The backend name is used only when the host report is present and the name is
               // known; the byte count above needs just the first.
               if (c.snap.status.host.present && c.snap.status.host.backend_known)
                   prom_sample_u(out, "zt_kav_host_backend_info", card_of(c),
                                 {{"backend", c.snap.status.host.backend}}, 1);
           });

    // Written as 0 for a card without the guard, which explains why that card has no samples in
    // the next family.
    gauge("zt_kav_bus_guard_present", "1 when the bitstream has the host bus guard.",
          [](const CardMetrics &c) { return c.snap.status.guard.present; });
    family(out, cards, n, true, "zt_kav_bus_guard_bad_accesses_total", "counter",
           "Bad host accesses the bus guard counted, by kind: unmapped (unmapped address or "
           "error) and no_response; 16 bits each, cleared by a write.",
           [&](const CardMetrics &c) {
               const GuardReport &g = c.snap.status.guard;
               if (!g.present)
                   return;
               prom_sample_u(out, "zt_kav_bus_guard_bad_accesses_total", card_of(c),
                             {{"kind", "unmapped"}}, g.unmapped);
               prom_sample_u(out, "zt_kav_bus_guard_bad_accesses_total", card_of(c),
                             {{"kind", "no_response"}}, g.no_response);
           });

    // has(c, k) decides whether core k gets a sample at all, value(c, k) what it says. The index k
    // is the position in version.cores, and live.beating uses the same one.
    auto per_core = [&](std::string_view name, std::string_view type, std::string_view help,
                        auto has, auto value) {
        family(out, cards, n, true, name, type, help, [&](const CardMetrics &c) {
            for (size_t k = 0; k < c.snap.version.cores.size(); k++) {
                const CoreReport &core = c.snap.version.cores[k];
                if (has(c, k))
                    prom_sample_u(out, name, card_of(c), {{"core", core.name}},
                                  uint64_t(value(c, k)));
            }
        });
    };
    // Used where a missing core should read 0 rather than have no sample.
    auto always = [](const CardMetrics &, size_t) { return true; };
    auto reporting = [](const CardMetrics &c, size_t k) {
        return core_reports(c.snap.version.cores[k]);
    };
    per_core("zt_kav_softcore_present", "gauge", "1 when the soft core is fitted.", always,
             [](const CardMetrics &c, size_t k) { return c.snap.version.cores[k].present; });
    per_core("zt_kav_softcore_trapped", "gauge", "1 when the soft core is trapped.", always,
             [](const CardMetrics &c, size_t k) {
                 // The trapped flag counts only for a fitted core; one that is absent reads 0
                 // whatever the flag holds.
                 return c.snap.version.cores[k].present && c.snap.version.cores[k].trapped;
             });
    per_core("zt_kav_softcore_reporting", "gauge",
             "1 when the soft core's firmware reports its identity and heartbeat.", always,
             [&](const CardMetrics &c, size_t k) { return reporting(c, k); });
    family(out, cards, n, true, "zt_kav_softcore_firmware_info", "gauge",
           "Firmware identity of a reporting soft core: version and commit; value 1.",
           [&](const CardMetrics &c) {
               // The loop is written out because per_core offers only the core label, and this
               // family needs three more.
               for (size_t k = 0; k < c.snap.version.cores.size(); k++) {
                   if (!reporting(c, k))
                       continue;
                   const CoreReport &core = c.snap.version.cores[k];
                   char version[16], commit[16];
                   // Major is bits 15 to 8 and minor bits 7 to 0, so an id of 0x0203 gives "2.3";
                   // higher bits are ignored.
                   snprintf(version, sizeof version, "%u.%u", (core.id >> 8) & 0xFF,
                            core.id & 0xFF);
                   // The low 28 bits are seven hex digits of the commit and bit 31 is the dirty
                   // mark: 0x8abcdef1 gives commit "abcdef1" and dirty "1".
                   snprintf(commit, sizeof commit, "%07x", core.git & 0x0FFFFFFF);
                   prom_sample_u(out, "zt_kav_softcore_firmware_info", card_of(c),
                                 {{"core", core.name},
                                  {"version", version},
                                  {"commit", commit},
                                  {"dirty", bit(core.git, 0x80000000u) ? "1" : "0"}},
                                 1);
               }
           });
    // A core that does not report gets no sample, since a 0 could be taken for a real counter
    // value.
    per_core("zt_kav_softcore_heartbeat", "gauge",
             "The reporting firmware's heartbeat counter (advances while it runs).", reporting,
             [](const CardMetrics &c, size_t k) { return c.snap.version.cores[k].hb1; });
    // gather fills live only when it holds the pulse of an earlier gather. Until then the samples
    // are left out, so that "not measured" is not read as "stopped".
    per_core(
        "zt_kav_softcore_alive", "gauge",
        "1 when the heartbeat moved since the previous write and the core is not "
        "trapped (service mode only).",
        [&](const CardMetrics &c, size_t k) { return c.live.known && reporting(c, k); },
        [](const CardMetrics &c, size_t k) {
            // A core can trap after its heartbeat moved within the same interval; the trap wins
            // and gives 0.
            return c.live.beating[k] && !c.snap.version.cores[k].trapped;
        });

    // Called outside family with the whole list, cards that are down included, so neither the
    // only_up filter nor the removal of empty families above covers it.
    render_health_metrics(out, cards, n);
}
