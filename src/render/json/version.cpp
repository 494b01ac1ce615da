// The "version" document.
#include "json_report.h"
#include "json.h"
#include "json_fragments.h"

namespace {

// The switch has no default, so a compiler can warn about an enumerator that is not handled; ok
// leaves through the return at the end.
const char *dna_state_name(DnaState s)
{
    switch (s) {
    case DnaState::not_reported: return "not_reported";
    case DnaState::all_zero: return "all_zero";
    case DnaState::ok: break;
    }
    return "ok";
}

// As above, trapped takes the final return, and so would a value outside the enumeration.
const char *core_state_name(CoreState s)
{
    switch (s) {
    case CoreState::absent: return "absent";
    case CoreState::not_reporting: return "not_reporting";
    case CoreState::alive: return "alive";
    case CoreState::no_heartbeat: return "no_heartbeat";
    // Only gathers without the heartbeat sample (the metrics) have it; the
    // version document always samples.
    case CoreState::unsampled: return "unsampled";
    case CoreState::trapped: break;
    }
    return "trapped";
}

// Writes the same keys for each core whatever its state: a value that cannot be given becomes
// null, so a reader need not test for missing keys.
void json_core(JsonWriter &w, const CoreReport &c)
{
    bool reporting = core_reports(c);
    auto opt = [&](const char *key, bool have, uint32_t v) {
        w.Key(key);
        if (have)
            w.Uint(v);
        else
            w.Null();
    };
    // Identifiers, as the text shows them.
    auto hex = [&](const char *key, bool have, uint32_t v, int digits, bool prefix) {
        w.Key(key);
        if (have)
            json_hex(w, v, digits, prefix);
        else
            w.Null();
    };
    w.StartObject();
    w.Key("name");
    w.String(c.name);
    w.Key("present");
    w.Bool(c.present);
    w.Key("trapped");
    w.Bool(c.trapped);
    w.Key("state");
    w.String(core_state_name(c.state));
    // The identifier needs only a present core, while the fields decoded from it below need a
    // reporting one. A present but silent core therefore shows its raw firmware_id beside null
    // versions.
    hex("firmware_id", c.present, c.id, 8, true);
    // Major is bits 15 to 8 and minor bits 7 to 0: an id ending in 0x0203 gives 2 and 3.
    opt("fw_major", reporting, (c.id >> 8) & 0xFF);
    opt("fw_minor", reporting, c.id & 0xFF);
    // The low 28 bits are the seven commit digits and bit 31 is the dirty mark: 0x8abcdef1 gives
    // abcdef1 and true.
    hex("git_commit", reporting, c.git & 0x0FFFFFFF, 7, false);
    w.Key("git_dirty");
    if (reporting)
        w.Bool((c.git & 0x80000000u) != 0);
    else
        w.Null();
    opt("heartbeat", reporting, c.hb1);
    w.EndObject();
}

}  // namespace

[[gnu::hot]] void json_version(const VersionReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("version", device);
    w.Key("answering");
    w.Bool(r.answering);
    w.Key("design_version");
    json_hex(w, r.design, 8, true);
    w.Key("variant");
    if (r.variant[0] != '\0')
        json_text(w, r.variant);
    else
        w.Null();
    w.Key("variant_hi");
    w.Uint(r.variant_hi);
    w.Key("variant_lo");
    w.Uint(r.variant_lo);
    w.Key("bitstream_commit");
    json_hex(w, r.commit, 8, false);
    w.Key("bitstream_dirty");
    // Bit 1 marks a dirty build and bit 0 a release build, so flags of 3 set both members.
    w.Bool((r.flags & 2) != 0);
    w.Key("build_date");
    w.Uint(r.date);
    w.Key("build_time");
    w.Uint(r.time);
    w.Key("built_utc");
    // The raw date and time above are written in any case; only this readable form depends on
    // their being valid.
    if (build_stamp_valid(r.date, r.time)) {
        char built[32];
        w.String(build_stamp(r.date, r.time, true, built, sizeof built));
    } else {
        w.Null();
    }
    w.Key("build_flags");
    w.Uint(r.flags);
    w.Key("release_build");
    w.Bool((r.flags & 1) != 0);
    json_guard_key(w, r.guard);
    w.Key("dna_status");
    w.Uint(r.dna.status);
    w.Key("dna_state");
    w.String(dna_state_name(r.dna.state));
    w.Key("dna_width_bits");
    // An all-zero DNA still has its width written; only the unreported state makes it null.
    if (r.dna.state != DnaState::not_reported)
        w.Uint(r.dna.width);
    else
        w.Null();
    w.Key("dna");
    json_dna(w, r.dna);
    w.Key("core_flags");
    w.Uint(r.core_flags);
    w.Key("softcores");
    w.StartArray();
    for (const CoreReport &c : r.cores)
        json_core(w, c);
    w.EndArray();
    json_command_end();
}

// Opens the document with json_document_begin and writes the command key itself, as there is no
// device to name here.
void json_tool_version(const char *version)
{
    JsonWriter &w = json_document_begin();
    w.Key("command");
    w.String("--version");
    w.Key("program");
    w.String("zt-kav");
    w.Key("version");
    w.String(version);
    json_document_end();
}
