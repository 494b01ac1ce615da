// The apply document, in the shape configuration-management tools expect:
// "changed" and the list of changes.
#include "json_apply.h"
#include "json.h"

#include "../../card/card.h"

namespace {

// The settings that differed, and those the card cannot report.
void changes(JsonWriter &w, const ApplyReport &r)
{
    w.Key("changes");
    w.StartArray();
    for (const SettingDiff &c : r.changes) {
        w.StartObject();
        w.Key("setting");
        w.String(c.key);
        w.Key("from");
        w.String(c.have.c_str());
        w.Key("to");
        w.String(c.want.c_str());
        w.EndObject();
    }
    w.EndArray();
    w.Key("not_read_back");
    w.StartArray();
    if (r.mask_given)
        w.String("mask");
    if (r.standby_given)
        w.String("standby");
    w.EndArray();
}

}  // namespace

void json_apply(const ApplyReport &r, const char *device, const char *config_path)
{
    JsonWriter &w = json_command_begin("apply", device);
    w.Key("config");
    json_text(w, config_path);
    w.Key("check");
    w.Bool(r.check);
    // Checking: whether an apply would change the card.
    w.Key("changed");
    w.Bool(!r.changes.empty() || (r.init && !r.check));
    changes(w, r);
    w.Key("init_outcome");
    if (r.init)
        w.String(init_outcome_name(r.bringup.outcome));
    else
        w.Null();
    json_command_end();
}

void json_apply_cards(const std::vector<CardApply> &cards, bool check, const char *config_path)
{
    bool any = false;
    for (const CardApply &c : cards)
        any = any || !c.report.changes.empty();
    JsonWriter &w = json_document_begin();
    w.Key("command");
    w.String("apply");
    w.Key("config");
    json_text(w, config_path);
    w.Key("check");
    w.Bool(check);
    w.Key("changed");
    w.Bool(any);
    w.Key("cards");
    w.StartArray();
    for (const CardApply &c : cards) {
        w.StartObject();
        w.Key("device");
        json_text(w, c.node.c_str());
        w.Key("changed");
        w.Bool(!c.report.changes.empty());
        changes(w, c.report);
        w.EndObject();
    }
    w.EndArray();
    json_document_end();
}
