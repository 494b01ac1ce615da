// The monitor's JSON lines: one object per sample, the summary at the end.
#include "json_rate.h"
#include "json.h"
#include "json_fragments.h"

#include "../../card/card.h"

#include <cstdio>
#include <ctime>

const char *rfc3339_utc(timespec t, char *buf, size_t size)
{
    tm u{};
    gmtime_r(&t.tv_sec, &u);
    snprintf(buf, size, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", u.tm_year + 1900, u.tm_mon + 1,
             u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec, int(t.tv_nsec / 1000000));
    return buf;
}

namespace {

void time_key(JsonWriter &w, timespec t)
{
    char buf[48];
    w.Key("time");
    w.String(rfc3339_utc(t, buf, sizeof buf));
}

// The average output rate since the start; null before any time counted.
void avg_key(JsonWriter &w, const MonRun &r)
{
    w.Key("output_rate_avg_mb_s");
    if (r.total_s > 0)
        json_number(w, mon_avg(r));
    else
        w.Null();
}

// The bytes host programs read since the driver was loaded, as last read;
// null when the driver has no counter. Answering or not, a sample has it.
void host_key(JsonWriter &w, const MonRun &r)
{
    w.Key("host_read_bytes");
    if (r.host_ok)
        w.Uint64(r.host_bytes);
    else
        w.Null();
}

// The keys whose values only an answering sample has.
void answering_keys(JsonWriter &w, const MonRun &r, const MonSample &s)
{
    w.Key("ctrl");
    w.Uint(s.ctrl);
    json_ctrl_flags_key(w, s.ctrl);
    w.Key("toggles");
    w.StartObject();
    w.Key("drbg");
    w.Bool((s.ctrl & DRBG_EN) != 0);
    w.Key("filter");
    w.Bool((s.ctrl & FILTER_EN) != 0);
    w.Key("debug_zero");
    w.Bool((s.ctrl & DEBUG_ZERO) != 0);
    w.Key("debug");
    w.Bool((s.ctrl & DEBUG) != 0);
    w.EndObject();
    json_drbg_keys(w, s.drbg_info);
    json_temp_keys(w, s.temp);
    host_key(w, r);
    w.Key("raw_total_mb_s");
    json_number(w, s.raw_total);
    w.Key("sources");
    w.StartArray();
    for (uint32_t i = 0; i < r.n; i++) {
        w.StartObject();
        w.Key("index");
        w.Uint(i);
        w.Key("rate_level");
        w.Uint(rate_byte(s.rates, i));
        w.Key("at_rate");
        w.Bool(rate_byte(s.rates, i) >= RATE_AT);
        w.Key("raw_mb_s");
        json_number(w, s.raw[i]);
        w.Key("filtered_blocks_per_s");
        json_number(w, double(s.filtered_rise[i]) / s.dt);
        w.Key("filtered_blocks");
        w.Uint(s.filtered[i]);
        w.Key("queried_blocks");
        w.Uint(s.queried[i]);
        // Cumulative, from the counters themselves; nothing queried, no ratio.
        w.Key("filtered_pct");
        if (s.queried[i] != 0)
            json_number(w, 100.0 * s.filtered[i] / s.queried[i]);
        else
            w.Null();
        w.EndObject();
    }
    w.EndArray();
}

// A card not answering gave nothing past STATUS: those keys are null.
void silent_keys(JsonWriter &w, const MonRun &r)
{
    for (const char *key : {"ctrl", "ctrl_flags", "toggles", "drbg_info", "drbg", "temperature_c",
                            "temperature_min_c", "temperature_max_c"}) {
        w.Key(key);
        w.Null();
    }
    host_key(w, r);
    w.Key("raw_total_mb_s");
    w.Null();
    w.Key("sources");
    w.Null();
}

}  // namespace

void json_monitor_sample(const MonRun &r, const MonSample &s)
{
    bool answering = !mon_silent(s.status, s.ptr);
    JsonWriter &w = json_command_begin("monitor", r.node);
    w.Key("type");
    w.String("sample");
    w.Key("sample");
    w.Uint(r.samples);
    time_key(w, s.wall);
    w.Key("interval_s");
    json_number(w, r.interval);
    w.Key("elapsed_s");
    json_number(w, s.dt);
    w.Key("answering");
    w.Bool(answering);
    w.Key("ddr_write_ptr_words");
    w.Uint(s.ptr);
    w.Key("output_rate_mb_s");
    if (answering)
        json_number(w, s.out_rate);
    else
        w.Null();
    // The rate is null then: the pointer went back further than a pass over
    // the ring explains.
    w.Key("module_reset");
    w.Bool(answering && s.module_reset);
    avg_key(w, r);
    w.Key("status_bits");
    w.Uint(s.status);
    json_status_flags_key(w, s.status);
    w.Key("ready");
    w.Bool(status_ready(s.status));
    if (answering)
        answering_keys(w, r, s);
    else
        silent_keys(w, r);
    json_command_end();
}

void json_monitor_summary(const MonRun &r)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    JsonWriter &w = json_command_begin("monitor", r.node);
    w.Key("type");
    w.String("summary");
    time_key(w, now);
    w.Key("samples");
    w.Uint(r.samples);
    w.Key("generated_bytes");
    w.Uint64(r.total_bytes);
    w.Key("elapsed_s");
    json_number(w, r.total_s);
    // The run's averages under the samples' own keys; null before any
    // answering sample.
    w.Key("output_rate_mb_s");
    if (r.total_s > 0)
        json_number(w, mon_avg(r));
    else
        w.Null();
    w.Key("raw_total_mb_s");
    if (r.total_s > 0)
        json_number(w, r.raw_bytes / r.total_s / 1e6);
    else
        w.Null();
    // Ended by SIGINT or SIGTERM, or by the card's mapping going away.
    w.Key("outcome");
    w.String(r.mapping_gone ? "mapping_gone" : "stopped");
    json_command_end();
}
