// The control commands' documents.
#include "json_control.h"
#include "json.h"
#include "json_fragments.h"

#include "../../card/card.h"

namespace {

void writes_key(JsonWriter &w, const WriteList &l)
{
    w.Key("writes");
    w.StartArray();
    for (uint32_t i = 0; i < l.n; i++) {
        w.StartObject();
        w.Key("register");
        w.String(qrng_write_name(l.items[i].offset));
        w.Key("offset");
        w.Uint(l.items[i].offset);
        w.Key("value");
        w.Uint(l.items[i].value);
        w.EndObject();
    }
    w.EndArray();
}

void uint_key(JsonWriter &w, const char *key, uint32_t v)
{
    w.Key(key);
    w.Uint(v);
}

}  // namespace

void json_ctrl_rmw(const CtrlRmwReport &r, const char *device)
{
    JsonWriter &w = json_command_begin(r.command, device);
    uint_key(w, "ctrl_before", r.ctrl_before);
    writes_key(w, r.writes);
    uint_key(w, "ctrl", r.ctrl);
    json_ctrl_flags_key(w, r.ctrl);
    json_command_end();
}

void json_toggle(const ToggleReport &r, const char *device)
{
    JsonWriter &w = json_command_begin(r.command, device);
    uint_key(w, "ctrl_before", r.ctrl_before);
    uint_key(w, "bit", r.bit);
    w.Key("on");
    w.Bool(r.on);
    writes_key(w, r.writes);
    uint_key(w, "ctrl", r.ctrl);
    json_ctrl_flags_key(w, r.ctrl);
    json_command_end();
}

void json_setting(const SettingReport &r, const char *device)
{
    JsonWriter &w = json_command_begin(r.command, device);
    writes_key(w, r.writes);
    uint_key(w, "value", r.value);
    json_command_end();
}

void json_ratio(const RatioReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("ratio", device);
    w.Key("requested");
    if (r.requested_given)
        w.Uint(r.requested);
    else
        w.Null();
    w.Key("clamped");
    w.Bool(r.clamped);
    writes_key(w, r.writes);
    json_drbg_keys(w, r.drbg_info);
    json_command_end();
}

void json_spi(const SpiReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("spi", device);
    uint_key(w, "mask", r.mask);
    uint_key(w, "addr", r.addr);
    uint_key(w, "value", r.value);
    writes_key(w, r.writes);
    json_command_end();
}

void json_init(const InitReport &r, const char *device)
{
    JsonWriter &w = json_command_begin(r.command, device);
    uint_key(w, "mask", r.mask);
    uint_key(w, "standby", r.standby);
    writes_key(w, r.writes);
    w.Key("steps");
    w.StartArray();
    for (const InitStep &s : r.steps) {
        if (s.name[0] == '\0')  // not reached: the sequence ended before it
            break;
        w.StartObject();
        w.Key("name");
        w.String(s.name);
        uint_key(w, "ctrl", s.ctrl);
        uint_key(w, "sleep_ms", s.sleep_ms);
        w.EndObject();
    }
    w.EndArray();
    // As read, as the status document gives it; the outcome says whether it
    // was a plausible count.
    w.Key("num_sources");
    if (r.sources_read)
        w.Uint(uint32_t(r.num_sources));
    else
        w.Null();
    uint_key(w, "polls", r.polls);
    // The sources examined at the last poll; none before any poll.
    w.Key("rates");
    w.StartArray();
    uint32_t shown = r.polls == 0 || r.num_sources <= 0 ? 0 : uint32_t(r.num_sources);
    if (shown > MAX_SOURCES)
        shown = MAX_SOURCES;
    for (uint32_t i = 0; i < shown; i++) {
        w.StartObject();
        uint_key(w, "index", i);
        uint_key(w, "rate_level", rate_byte(r.rates, i));
        w.Key("at_rate");
        w.Bool(rate_byte(r.rates, i) >= RATE_AT);
        w.EndObject();
    }
    w.EndArray();
    w.Key("outcome");
    w.String(init_outcome_name(r.outcome));
    w.Key("settle_ms");
    if (r.outcome == InitOutcome::ready)
        w.Uint(uint32_t(r.settle_ms));
    else
        w.Null();
    json_command_end();
}
