// The "status" document.
#include "json_report.h"
#include "json.h"
#include "json_fragments.h"

// Writes the full card report as a single flat document, mixing raw register words with their
// decoded forms. The shared fragment functions add their own keys to the object that
// json_command_begin opened, so they must run before json_command_end.
[[gnu::hot]] void json_status(const StatusReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("status", device);
    w.Key("answering");
    w.Bool(r.answering);
    w.Key("hw_version");
    w.Uint(r.hw_version);
    json_temp_keys(w, r.temp);
    w.Key("ctrl");
    w.Uint(r.ctrl);
    json_ctrl_flags_key(w, r.ctrl);
    w.Key("num_sources");
    w.Uint(r.num_sources);
    w.Key("status_bits");
    w.Uint(r.status);
    json_status_flags_key(w, r.status);
    w.Key("ready");
    w.Bool(status_ready(r.status));
    w.Key("ddr_write_ptr_words");
    w.Uint(r.write_ptr);
    w.Key("ddr_write_ptr_mib");
    w.Uint(ptr_mb(r.write_ptr));
    w.Key("host_read_bytes");
    if (r.host.present)
        w.Uint64(r.host.bytes);
    else
        w.Null();
    w.Key("host_backend");
    // The host's byte count can be known while its backend is not, so this needs both flags.
    if (r.host.present && r.host.backend_known)
        json_text(w, r.host.backend);
    else
        w.Null();
    w.Key("host_lock");
    w.Uint(r.host_lock);
    w.Key("checksum");
    w.Uint(r.checksum);
    json_guard_key(w, r.guard);
    json_drbg_keys(w, r.drbg_info);
    // Passing the counters adds the filter counts to each source, unlike the rate document.
    json_sources_key(w, r.num_sources, r.rates, r.counters.data());
    json_command_end();
}
