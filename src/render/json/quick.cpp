// The documents of the one-register queries: rate, ready, ddr.
#include "json_report.h"
#include "json.h"
#include "json_fragments.h"

// Answers three small queries, each with a document of its own. json_command_begin opens the
// object with the command and device, the function adds its keys, and json_command_end closes and
// flushes it, so no path may return in between.
[[gnu::hot]] void json_rate(const RateReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("rate", device);
    w.Key("answering");
    w.Bool(r.answering);
    w.Key("num_sources");
    w.Uint(r.num_sources);
    // Null counters: the sources carry index, rate_level and at_rate only.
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
