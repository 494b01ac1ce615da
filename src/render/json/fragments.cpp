// Pieces several documents share: temperature, bus guard, DRBG.
#include "json_fragments.h"

#include <array>
#include <cstdio>
#include <utility>

namespace {

// A flag's mask and name; the name is held, not pointed to, so that the
// tables stay read-only data the loader never relocates.
struct FlagName {
    // Compared for equality with one bit at a time, so an entry must have exactly one bit set; a
    // combined mask would match nothing.
    uint32_t mask;
    // Room for 15 characters and the terminator; a longer literal does not compile.
    char name[16];
};

// The names of the set bits of word, lowest first; a bit that names lacks
// as "bitN".
template <size_t N>
void flags_array(JsonWriter &w, uint32_t word, const std::array<FlagName, N> &names)
{
    w.StartArray();
    for (uint32_t bit = 0; bit < 32; bit++) {
        uint32_t mask = 1u << bit;
        if ((word & mask) == 0)
            continue;
        const char *name = nullptr;
        // Runs to the end without a break, so if two entries shared a mask the later name would be
        // written.
        for (const FlagName &f : names)
            if (f.mask == mask)
                name = f.name;
        if (name != nullptr) {
            w.String(name);
        } else {
            // The longest text is "bit31", five characters and the terminator, so eight bytes
            // cannot truncate it.
            char buf[8];
            int len = snprintf(buf, sizeof buf, "bit%u", bit);
            w.String(buf, rapidjson::SizeType(len));
        }
    }
    w.EndArray();
}

}  // namespace

// Writes the three keys whatever was read. The extremes need both flags, so a current value can
// stand beside null extremes, but not the reverse.
[[gnu::hot]] void json_temp_keys(JsonWriter &w, const TempReading &t)
{
    w.Key("temperature_c");
    if (t.valid)
        json_celsius(w, t.current_c);
    else
        w.Null();
    w.Key("temperature_min_c");
    if (t.valid && t.minmax_valid)
        json_celsius(w, t.min_c);
    else
        w.Null();
    w.Key("temperature_max_c");
    if (t.valid && t.minmax_valid)
        json_celsius(w, t.max_c);
    else
        w.Null();
}

[[gnu::hot]] void json_guard_key(JsonWriter &w, const GuardReport &g)
{
    w.Key("bus_guard");
    w.StartObject();
    w.Key("present");
    w.Bool(g.present);
    // Null tells a missing guard from one that counted nothing, which gives 0.
    auto count = [&](const char *key, uint32_t v) {
        w.Key(key);
        if (g.present)
            w.Uint(v);
        else
            w.Null();
    };
    count("bad_accesses", g.unmapped + g.no_response);
    count("unmapped", g.unmapped);
    count("no_response", g.no_response);
    w.Key("last_addr");
    // Hangs on last_read, not on present: a guard that is there but has no last address still
    // gives null.
    if (g.last_read)
        w.Uint(g.last_addr);
    else
        w.Null();
    w.EndObject();
}

[[gnu::hot]] void json_drbg_keys(JsonWriter &w, uint32_t info)
{
    w.Key("drbg_info");
    w.Uint(info);
    w.Key("drbg");
    DrbgInfo d = drbg_info_fields(info);
    // Leaves before StartObject, so no object stays open; the raw word is already written and
    // remains readable.
    if (d.ratio == 0) {
        w.Null();
        return;
    }
    w.StartObject();
    w.Key("ratio");
    w.Uint(d.ratio);
    w.Key("shared_cores");
    w.Uint(d.cores);
    w.Key("seed_bits");
    w.Uint(d.seed_bits);
    w.EndObject();
}

[[gnu::hot]] void json_ctrl_flags_key(JsonWriter &w, uint32_t ctrl)
{
    // The order of entries does not matter, as flags_array walks the bits: with DEBUG listed first
    // the output would be the same.
    static constexpr std::array<FlagName, 7> names{{
        {KAV_ENABLE, "enable"},
        {KAV_START, "start"},
        {MODULE_RESET, "module_reset"},
        {DRBG_EN, "drbg"},
        {FILTER_EN, "filter"},
        {DEBUG_ZERO, "debug_zero"},
        {DEBUG, "debug"},
    }};
    w.Key("ctrl_flags");
    flags_array(w, ctrl, names);
}

[[gnu::hot]] void json_status_flags_key(JsonWriter &w, uint32_t status)
{
    static constexpr std::array<FlagName, 1> names{{
        {STATUS_READY, "ready"},
    }};
    w.Key("status_flags");
    // Tested before the bits are named; otherwise an all-ones word would list bit0 to bit30 and
    // "ready" as if they were real flags.
    if (status == 0xFFFFFFFFu)
        w.Null();
    else
        flags_array(w, status, names);
}

[[gnu::hot]] void json_dna(JsonWriter &w, const DnaReport &d)
{
    if (d.state != DnaState::ok) {
        w.Null();
        return;
    }
    // After "0x", 38 bytes are left for the digits and the terminator that w.String needs to find
    // the end.
    char hex[40] = "0x";
    dna_hex(d, hex + 2);
    w.String(hex);
}

// When counters is not null it must hold at least shown_sources(num_sources) entries, because the
// loop indexes it by source. A null pointer leaves the three filter keys out instead of writing
// them as null.
[[gnu::hot]] void json_sources_key(JsonWriter &w, uint32_t num_sources, uint64_t rates,
                                   const SourceCounters *counters)
{
    w.Key("sources");
    w.StartArray();
    for (uint32_t i = 0; i < shown_sources(num_sources); i++) {
        unsigned rate = rate_byte(rates, i);
        w.StartObject();
        w.Key("index");
        w.Uint(i);
        w.Key("rate_level");
        w.Uint(rate);
        w.Key("at_rate");
        w.Bool(rate >= RATE_AT);
        if (counters != nullptr) {
            const SourceCounters &c = counters[i];
            w.Key("filtered_blocks");
            w.Uint(c.filtered);
            w.Key("queried_blocks");
            w.Uint(c.queried);
            w.Key("filtered_pct");
            // Guards the division. The 100.0 makes the arithmetic floating point: 5 filtered of
            // 200 queried gives 2.5, not 2.
            if (c.queried != 0)
                json_number(w, c.filtered * 100.0 / c.queried);
            else
                w.Null();
        }
        w.EndObject();
    }
    w.EndArray();
}
