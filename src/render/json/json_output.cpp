// health --sample: the "output" object of a card in the health document.
#include "json_health.h"

// Adds an "output" object to a card's object that the caller has already opened. When no sample
// was taken, the note becomes the reason and the results turn null, while the byte counts are
// still written.
void json_output_summary(JsonWriter &w, const OutputSummary &o)
{
    w.Key("output");
    w.StartObject();
    w.Key("sampled");
    w.Bool(o.sampled);
    w.Key("reason");
    if (o.sampled)
        w.Null();
    else
        json_composed(w, o.note);
    w.Key("source");
    if (o.sampled)
        json_text(w, o.source);
    else
        w.Null();
    w.Key("verdict");
    if (o.sampled)
        w.String(severity_name(o.verdict));
    else
        w.Null();
    w.Key("requested_bytes");
    w.Uint64(o.requested);
    w.Key("tested_bytes");
    w.Uint64(o.tested_bytes);
    w.Key("mcv_min_entropy_bits");
    // A sample that tested no bytes has no estimate, so null rather than a number.
    if (o.sampled && o.tested_bytes > 0)
        json_number(w, o.min_entropy_bits);
    else
        w.Null();
    w.EndObject();
}
