// The "temperature" document: the reading with its latched extremes, and
// with -v the system monitor's registers.
#include "json_temp.h"
#include "json.h"
#include "json_fragments.h"

namespace {

// Writes an object as the value of a key the caller has just written. The family decides the
// register offsets, so without it everything that depends on them is null or empty; the design
// word and tag are still given.
void json_sysmon_dump(JsonWriter &w, const SysmonDump &d)
{
    w.StartObject();
    w.Key("design_version");
    json_hex(w, d.design, 8, true);
    w.Key("family_tag");
    // The top byte of the word: 0x12345678 gives 18 (0x12).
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
    // With an unknown family the loop does not start and "registers" is an empty array, not null.
    for (size_t i = 0; d.family_known && i < SYSMON_DUMP_REGS.size(); i++) {
        w.StartObject();
        w.Key("drp");
        w.Uint(SYSMON_DUMP_REGS[i].drp);
        w.Key("name");
        w.String(SYSMON_DUMP_REGS[i].name);
        w.Key("offset");
        w.Uint(sysmon_off(SYSMON_DUMP_REGS[i].drp, d.ultrascale));
        w.Key("raw");
        // raw runs parallel to SYSMON_DUMP_REGS, so both must keep the same order.
        w.Uint(d.raw[i]);
        w.EndObject();
    }
    w.EndArray();
    w.Key("sequencer_mode");
    // Bits 12 to 15: a cfg1 of 0x2000 gives 2.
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
    // The key is present without -v too, as null.
    if (r.verbose)
        json_sysmon_dump(w, r.dump);
    else
        w.Null();
    json_command_end();
}
