// Pieces several documents share: temperature, bus guard, DRBG.
#include "json_fragments.h"

void json_temp_keys(JsonWriter &w, const TempReading &t)
{
    w.Key("temperature_c");
    if (t.valid)
        json_number(w, t.current_c);
    else
        w.Null();
    w.Key("temperature_min_c");
    if (t.valid && t.minmax_valid)
        json_number(w, t.min_c);
    else
        w.Null();
    w.Key("temperature_max_c");
    if (t.valid && t.minmax_valid)
        json_number(w, t.max_c);
    else
        w.Null();
}

void json_guard_key(JsonWriter &w, const GuardReport &g)
{
    w.Key("bus_guard");
    w.StartObject();
    w.Key("present");
    w.Bool(g.present);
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
    if (g.last_read)
        w.Uint(g.last_addr);
    else
        w.Null();
    w.EndObject();
}

void json_drbg_keys(JsonWriter &w, uint32_t info)
{
    w.Key("drbg_info");
    w.Uint(info);
    w.Key("drbg");
    DrbgInfo d = drbg_info_fields(info);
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
