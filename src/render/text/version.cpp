// The "version" report as text: build identity, variant, bus guard, DNA and
// the soft cores.
#include "text.h"

#include "../../card/card.h"
#include "../../text/text.h"

#include <array>
#include <cstdio>

namespace {

char hex_digit(uint32_t v) { return "0123456789abcdef"[v & 0xF]; }

}  // namespace

[[gnu::hot]] void print_dna(const DnaReport &d)
{
    if (d.state == DnaState::not_reported) {
        puts(
            "Device DNA       : not reported (bitstream predates DNA readback, or capture failed)");
        return;
    }
    if (d.state == DnaState::all_zero) {
        puts("Device DNA       : unavailable (read back all-zero)");
        return;
    }
    const std::array<uint32_t, 3> &w = d.words;
    fputs("Device DNA       : 0x", stdout);
    if (d.width == 57) {
        // The 57-bit DNA left-aligned in 64 bits, as the capture port shifts
        // it out: the first 14 of its 16 digits, the last two shown as
        // dashes.
        uint64_t v = ((uint64_t(w[1]) << 32) | w[0]) << 7;
        for (int i = 0; i < 14; i++)
            putchar(hex_digit(uint32_t(v >> ((15 - i) * 4))));
        puts("-- (57-bit, DNA << 7)");
        return;
    }
    // Most significant digit first; a top digit above the width is printed
    // whole.
    uint32_t digits = (d.width + 3) >> 2;
    for (uint32_t i = 0; i < digits; i++) {
        uint32_t p = (digits - 1 - i) * 4;
        putchar(hex_digit(w[p >> 5] >> (p & 31)));
    }
    printf(" (%u-bit)\n", d.width);
}

[[gnu::hot]] void print_core(const CoreReport &c)
{
    switch (c.state) {
    case CoreState::absent: printf("  %-11s: absent\n", c.name); return;
    case CoreState::not_reporting:
        printf("  %-11s: present, firmware not reporting%s (0x%08x)\n", c.name,
               c.trapped ? " [TRAPPED]" : "", c.id);
        return;
    case CoreState::alive:
    case CoreState::no_heartbeat:
    case CoreState::unsampled:
    case CoreState::trapped: break;
    }
    const char *state = c.state == CoreState::trapped     ? "TRAPPED"
                        : c.state == CoreState::alive     ? "alive"
                        : c.state == CoreState::unsampled ? "reporting"
                                                          : "no heartbeat";
    printf("  %-11s: %-12s fw %u.%u  git %07x%s  (hb %u)\n", c.name, state, (c.id >> 8) & 0xFF,
           c.id & 0xFF, c.git & 0x0FFFFFFF, (c.git & 0x80000000u) != 0 ? "+dirty" : "", c.hb1);
}

[[gnu::hot]] void print_version(const VersionReport &r)
{
    printf("Design version   : 0x%08x\n", r.design);
    // The variant's bytes come from the card: escaped, never sent raw to a
    // terminal.
    printf("Board / variant  : %s\n",
           r.variant[0] != '\0' ? printable(r.variant).c_str() : "(unset)");
    printf("Bitstream commit : %08x%s\n", r.commit, (r.flags & 2) != 0 ? " +dirty" : "");
    char built[32];
    printf("Bitstream built  : %s\n", build_stamp(r.date, r.time, false, built, sizeof built));
    printf("Build type       : %s\n", (r.flags & 1) != 0 ? "release" : "debug");
    print_bus_guard(r.guard, true);
    print_dna(r.dna);
    puts("Softcores:");
    for (const CoreReport &c : r.cores)
        print_core(c);
}
