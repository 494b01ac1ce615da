// "apply" as text: one line per setting that differed, and the card's
// outcome.
#include "text.h"

#include "../../text/text.h"

#include <cstdio>
#include <string>

// Prints the differences first, then the outcome. The per-setting lines carry the node name only
// if named is set, whereas the outcome lines carry it regardless.
void print_apply(const ApplyReport &r, bool named)
{
    std::string node = printable(r.name);
    std::string pre = named ? node + ": " : "";
    for (const SettingDiff &c : r.changes) {
        if (r.check)
            printf("%s%s: %s, desired %s\n", pre.c_str(), c.key, c.have.c_str(), c.want.c_str());
        else
            printf("%s%s: %s -> %s\n", pre.c_str(), c.key, c.have.c_str(), c.want.c_str());
    }
    // With init set the output ends at the differences, without notes or an outcome.
    if (r.init)
        return;
    if (r.mask_given)
        printf("%smask: not read back from the card; written by the bring-up (apply --init)\n",
               pre.c_str());
    if (r.standby_given)
        printf("%sstandby: not read back from the card; written by the bring-up (apply --init)\n",
               pre.c_str());
    // The order matters: no given setting also means no differences, which would otherwise read as
    // a match. Changes made outside check mode get no closing line.
    if (!r.any_setting)
        printf("%s: no desired state given; nothing to do\n", node.c_str());
    else if (r.changes.empty())
        printf("%s: matches its desired state; nothing changed\n", node.c_str());
    else if (r.check)
        printf("%s: differs from its desired state\n", node.c_str());
}
