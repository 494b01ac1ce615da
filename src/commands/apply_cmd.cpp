// apply [--check] [--init]: the card compared with its desired state (the
// file read whole before the card is opened) and brought to it.
#include "commands.h"

#include "../audit/audit.h"
#include "../card/card.h"
#include "../config/config.h"
#include "../control/control.h"
#include "../report/report.h"
#include "../render/json/json_apply.h"
#include "../render/text/text.h"
#include "../text/text.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>
#include <string_view>

namespace {

std::string change_list(const ApplyReport &r)
{
    std::string s;
    for (const SettingDiff &c : r.changes) {
        if (!s.empty())
            s += ", ";
        s += std::string(c.key) + " " + c.have + " -> " + c.want;
    }
    return s;
}

// apply without -D: every zt-olk<N> node present, in order of N, each opened
// read-write and locked as the dispatch does for one card, judged against its
// own section and left with its own audit entry. A card that stops answering
// partway ends its own part only.
int apply_every(const Context &ctx, const Request &req)
{
    std::vector<std::string> nodes = card_nodes();
    if (nodes.empty()) {
        errf("no card found: no %s/zt-olk<N> node is present\n", dev_dir());
        errf("%s\n", missing_node_hint().c_str());
        return 1;
    }
    bool named = nodes.size() > 1;
    std::vector<CardApply> cards;
    int status = 0;
    for (const std::string &node : nodes) {
        audit_next_card(node);
        OpenError err;
        std::optional<Card> card =
            card_open(node, req.check ? CardMode::read_only : CardMode::read_write, err);
        if (!card) {
            print_open_error(err);
            status = 1;
            continue;
        }
        if (!req.check)
            card->lock();
        Context one = ctx;
        one.node = node;
        one.card = &*card;
        Desired d = config_for(*ctx.desired, node.c_str());
        ApplyReport r;
        auto apply = [&] { r = apply_desired(*card, d, req.check, false, !ctx.json(), named); };
        bool answered = bus_guarded_call(apply);
        int card_status = !answered || r.refused || (req.check && !r.changes.empty()) ? 1 : 0;
        if (!answered) {
            audit_outcome("stopped_answering");
            mapping_gone(one);
        } else if (!req.check) {
            audit_describe(AuditKind::apply, "apply: " + change_list(r));
        }
        card.reset();  // unmapped and unlocked before the audit entry is sent
        if (!req.check && audit_changed_any())
            audit_finish(card_status);
        status = std::max(status, card_status);
        if (!answered || r.refused)
            continue;
        if (ctx.json())
            cards.push_back({node, r});
        else
            print_apply(r, named);
    }
    if (ctx.json())
        json_apply_cards(cards, req.check, ctx.desired->path.c_str());
    return status;
}

}  // namespace

int run_apply(const Context &ctx, const Request &req)
{
    if (req.every)
        return apply_every(ctx, req);
    Desired d = config_for(*ctx.desired, ctx.node.c_str());
    ApplyReport r = apply_desired(*ctx.card, d, req.check, req.init, !ctx.json());
    // Refused before any write; a card lost after the bring-up still has
    // the bring-up reported.
    if (r.bringup.refused || (r.refused && !req.init))
        return 1;
    if (req.init) {
        char what[96];
        snprintf(what, sizeof what, "init mask=0x%08x standby=%u: %s", r.bringup.mask,
                 r.bringup.standby, init_outcome_name(r.bringup.outcome));
        std::string s = what;
        if (!r.changes.empty())
            s += "; then " + change_list(r);
        audit_describe(AuditKind::init, s);
        audit_outcome(init_outcome_name(r.bringup.outcome));
    } else if (!req.check) {
        audit_describe(AuditKind::apply, "apply: " + change_list(r));
    }
    if (ctx.json()) {
        json_apply(r, ctx.node.c_str(), ctx.desired->path.c_str());
    } else {
        if (req.init)
            print_init(r.bringup);
        print_apply(r);
    }
    if (req.init)
        return r.refused ? 1 : r.init_status;
    return req.check && !r.changes.empty() ? 1 : 0;
}

int run_validate(const Context &ctx, const Request &)
{
    // The file must be there, the default one too: a template's check of a
    // file that is not there is no success.
    Config c;
    if (!config_load(ctx.config_path, true, c))
        return 1;
    std::string names;
    for (const ConfigSection &s : c.sections) {
        names += names.empty() ? " (sections: " : ", ";
        names += s.name;
    }
    if (!names.empty())
        names += ')';
    printf("%s: valid%s\n", printable(c.path).c_str(), names.c_str());
    return 0;
}
