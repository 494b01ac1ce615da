// The "list" document: its "cards" array holds one object per card.
#include "json_report.h"
#include "json_fragments.h"

namespace {

void json_entry(JsonWriter &w, const ListEntry &e)
{
    w.StartObject();
    w.Key("index");
    if (e.has_index)
        w.Uint(e.index);
    else
        w.Null();
    w.Key("device");
    json_text(w, e.node);
    w.Key("maps");
    w.Bool(e.maps);
    // Card values only from a node that mapped and was read to the end.
    bool read = e.maps && !e.mapping_gone;
    w.Key("error");
    if (!e.maps)
        json_composed(w, e.error);
    else if (e.mapping_gone)
        w.String("stopped answering (its register mapping is gone)");
    else
        w.Null();
    w.Key("answering");
    if (e.maps)
        w.Bool(e.answering);
    else
        w.Null();
    w.Key("variant");
    if (read && e.variant[0] != '\0')
        json_text(w, e.variant);
    else
        w.Null();
    w.Key("dna");
    if (read)
        json_dna(w, e.dna);
    else
        w.Null();
    w.Key("ready");
    if (read)
        w.Bool(status_ready(e.status));
    else
        w.Null();
    // A node that does not map has no temperature.
    json_temp_keys(w, read ? e.temp : TempReading{});
    w.EndObject();
}

}  // namespace

void json_list(const ListReport &r)
{
    JsonWriter &w = json_document_begin();
    w.Key("command");
    w.String("list");
    w.Key("cards");
    w.StartArray();
    for (const ListEntry &e : r.cards)
        json_entry(w, e);
    w.EndArray();
    json_document_end();
}
