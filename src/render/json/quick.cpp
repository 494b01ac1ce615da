// The documents of the short reports: rate, ready, ddr, throughput and the
// temperature.
#include "json_rate.h"
#include "json_report.h"
#include "json_temp.h"
#include "json.h"
#include "json_fragments.h"

[[gnu::hot]] void json_rate(const RateReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("rate", device);
    w.Key("answering");
    w.Bool(r.answering);
    w.Key("num_sources");
    w.Uint(r.num_sources);
    json_sources_key(w, r.num_sources, r.rates, nullptr);
    json_command_end();
}

void json_ready(const ReadyReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("ready", device);
    w.Key("status_bits");
    w.Uint(r.status);
    json_status_flags_key(w, r.status);
    w.Key("answering");
    w.Bool(ready_answering(r));
    w.Key("ready");
    w.Bool(status_ready(r.status));
    json_command_end();
}

void json_ddr(const DdrReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("ddr", device);
    w.Key("answering");
    w.Bool(r.answering);
    w.Key("ddr_write_ptr_words");
    w.Uint(r.write_ptr);
    w.Key("ddr_write_ptr_mib");
    w.Uint(ptr_mb(r.write_ptr));
    json_command_end();
}

void json_throughput(const ThroughputReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("throughput", device);
    w.Key("window_s");
    json_number(w, r.secs);
    w.Key("elapsed_s");
    json_number(w, r.elapsed_s);
    w.Key("ddr_write_ptr_start_words");
    w.Uint(r.ptr0);
    w.Key("ddr_write_ptr_end_words");
    w.Uint(r.ptr1);
    w.Key("generated_bytes");
    w.Uint64(r.words * 4);
    double rate = throughput_mb_s(r);
    w.Key("output_rate_mb_s");
    json_number(w, rate);
    w.Key("output_rate_mbit_s");
    json_number(w, 8 * rate);
    json_command_end();
}

namespace {

void json_sysmon_dump(JsonWriter &w, const SysmonDump &d)
{
    w.StartObject();
    w.Key("design_version");
    json_hex(w, d.design, 8, true);
    w.Key("family_tag");
    w.Uint(d.tag_word >> 24);
    w.Key("family");
    if (!d.family_known)
        w.Null();
    else
        w.String(d.ultrascale ? "ultrascale" : "7series");
    w.Key("drp_window");
    if (d.family_known)
        w.Uint(sysmon_off(0, d.ultrascale));
    else
        w.Null();
    w.Key("registers");
    w.StartArray();
    for (size_t i = 0; d.family_known && i < SYSMON_DUMP_REGS.size(); i++) {
        w.StartObject();
        w.Key("drp");
        w.Uint(SYSMON_DUMP_REGS[i].drp);
        w.Key("name");
        w.String(SYSMON_DUMP_REGS[i].name);
        w.Key("offset");
        w.Uint(sysmon_off(SYSMON_DUMP_REGS[i].drp, d.ultrascale));
        w.Key("raw");
        w.Uint(d.raw[i]);
        w.EndObject();
    }
    w.EndArray();
    w.Key("sequencer_mode");
    if (d.family_known)
        w.Uint((d.cfg1 >> 12) & 0xFu);
    else
        w.Null();
    w.Key("other_window_offset");
    if (d.family_known)
        w.Uint(d.other_off);
    else
        w.Null();
    w.Key("other_window_temp_raw");
    if (d.family_known)
        w.Uint(d.other_word);
    else
        w.Null();
    w.EndObject();
}

}  // namespace

void json_temp(const TempReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("temperature", device);
    w.Key("answering");
    w.Bool(r.answering);
    json_temp_keys(w, r.reading);
    w.Key("sysmon");
    if (r.verbose)
        json_sysmon_dump(w, r.dump);
    else
        w.Null();
    json_command_end();
}
