// The "list" command: every zt-olk<N> node present, each mapped read-only in
// turn, with what identifies the card and its state at a glance.
#include "report.h"

#include "../card/card.h"
#include "../text/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char *NODE_PREFIX = "zt-olk";

// N of a node named zt-olk<N> (decimal, no leading zero but for 0 itself).
bool node_index(std::string_view name, uint32_t &n)
{
    std::string_view prefix = NODE_PREFIX;
    if (!name.starts_with(prefix))
        return false;
    std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0'))
        return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, 10);
    return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

ListEntry gather_list_entry(const std::string &node)
{
    ListEntry e;
    e.node = node;
    e.has_index = node_index(base_name(node), e.index);
    OpenError err;
    std::optional<Card> opened = card_open(node, CardMode::read_only, err);
    if (!opened) {
        e.error = err.line;
        return e;
    }
    const Card &card = *opened;
    e.maps = true;
    // A node whose mapping goes away while it is read (a file truncated, a
    // card unplugged) ends its own reading only: the listing goes on with
    // the next node. Only fixed-size fields are filled inside the guard.
    auto read = [&e, &card] {
        uint32_t hi = card.rd_sys(VARIANT_HI);
        uint32_t lo = card.rd_sys(VARIANT_LO);
        variant_str(hi, lo, e.variant);
        e.dna = gather_dna(card);
        e.status = card.rd(STATUS);
        e.temp = read_fpga_temp(card);
    };
    e.mapping_gone = !bus_guarded_call(read);
    e.answering = !e.mapping_gone && !all_ones(e.status);
    return e;
}

ListReport gather_list(const std::string &chosen)
{
    ListReport r;
    std::vector<std::string> nodes = card_nodes();
    if (!chosen.empty()) {
        // A node the option names that is not there is reported as missing,
        // with the nodes that are; anything else is tried.
        if (access(chosen.c_str(), F_OK) != 0) {
            r.missing = chosen;
            r.present = std::move(nodes);
            return r;
        }
        r.cards.push_back(gather_list_entry(chosen));
        return r;
    }
    for (const std::string &n : nodes)
        r.cards.push_back(gather_list_entry(n));
    return r;
}

int list_exit(const ListReport &r)
{
    if (!r.cards.empty()) {
        int status = 0;
        for (const ListEntry &e : r.cards) {
            if (!e.maps || e.answering)
                continue;
            if (e.mapping_gone)
                errf("warning: %s stopped answering (its register mapping is gone)\n",
                     printable(e.node).c_str());
            else
                warn_not_answering(e.node.c_str(), "STATUS", e.status);
            status = 1;
        }
        return status;
    }
    if (r.missing.empty()) {
        errf("no card found: no %s/%s<N> node is present\n", dev_dir(), NODE_PREFIX);
        errf("%s\n", missing_node_hint().c_str());
        return 1;
    }
    errf("no card at %s\n", printable(r.missing).c_str());
    if (r.present.empty()) {
        errf("hint: no %s/%s<N> node is present\n", dev_dir(), NODE_PREFIX);
        return 1;
    }
    std::string names;
    for (const std::string &p : r.present) {
        if (!names.empty())
            names += ", ";
        names += printable(p);
    }
    errf("hint: cards present: %s\n", names.c_str());
    return 1;
}
