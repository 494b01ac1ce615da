// The "health" document: the host's verdict and exit status, then per card
// its verdict, the temperature limits applied and every finding.
#include "json_health.h"

#include "json.h"

// Renders a finished health report as one JSON document, from the host's verdict down through each
// card to its findings. Nothing is measured here; the host verdict is computed from the report,
// the rest is copied out of it. Every array and object opened in the loops must be closed in the
// same pass, before json_document_end closes the outer object and flushes.
void json_health(const HealthReport &r)
{
    JsonWriter &w = json_document_begin();
    w.Key("command");
    w.String("health");
    Severity verdict = health_verdict(r);
    w.Key("verdict");
    w.String(severity_name(verdict));
    w.Key("exit_status");
    // The same Severity as a number, so the name and the exit status cannot disagree.
    w.Uint(unsigned(verdict));
    w.Key("reason");
    // Only a report without cards has a reason; "cards" is then an empty array.
    if (r.cards.empty())
        json_text(w, r.none_reason);
    else
        w.Null();
    w.Key("cards");
    w.StartArray();
    for (const CardVerdict &c : r.cards) {
        w.StartObject();
        w.Key("device");
        json_text(w, c.node);
        w.Key("card");
        json_text(w, c.name);
        w.Key("verdict");
        w.String(severity_name(c.verdict));
        w.Key("temperature_c");
        if (c.temp_valid)
            json_number(w, c.temp_c);
        else
            w.Null();
        w.Key("temp_warn_c");
        json_number(w, c.temp_warn);
        w.Key("temp_crit_c");
        json_number(w, c.temp_crit);
        w.Key("findings");
        w.StartArray();
        for (const Finding &f : c.findings) {
            w.StartObject();
            w.Key("check");
            w.String(f.check);
            w.Key("severity");
            w.String(severity_name(f.severity));
            w.Key("message");
            json_text(w, f.message);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    json_document_end();
}
