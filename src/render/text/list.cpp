// The "list" report as text: one line per card.
#include "text.h"

#include "../../card/card.h"
#include "../../text/text.h"

#include <cstdio>

namespace {

// Prints the line from left to right and ends it early when the card cannot supply the rest: a
// node that does not map or has stopped answering gets its reason instead of the variant, DNA,
// readiness and temperature.
void print_entry(const ListEntry &e)
{
    // Both forms fill four columns for indexes up to three digits, which keeps the node names
    // aligned.
    if (e.has_index)
        printf("%-3u ", e.index);
    else
        fputs("-   ", stdout);
    printf("%s  ", printable(e.node).c_str());
    if (!e.maps) {
        printf("does not map (%s)\n", e.error.c_str());
        return;
    }
    if (e.mapping_gone) {
        puts("maps  stopped answering (its register mapping is gone)");
        return;
    }
    printf("maps  variant %s  ", e.variant[0] != '\0' ? printable(e.variant).c_str() : "(unset)");
    char hex[32];
    // The hex buffer is filled only in the ok state; the other states print fixed words and leave
    // it unread.
    switch (e.dna.state) {
    case DnaState::ok:
        dna_hex(e.dna, hex);
        printf("DNA %s  ", hex);
        break;
    case DnaState::all_zero: fputs("DNA all-zero  ", stdout); break;
    case DnaState::not_reported: fputs("DNA not reported  ", stdout); break;
    }
    fputs(status_ready(e.status) ? "ready      " : "not ready  ", stdout);
    if (e.temp.valid) {
        char c[32];
        printf("%s C\n", fixed_text(e.temp.current_c, 1, c, sizeof c));
    } else {
        puts("temperature n/a");
    }
}

}  // namespace

int print_list(const ListReport &r)
{
    for (const ListEntry &e : r.cards)
        print_entry(e);
    return list_exit(r);
}
