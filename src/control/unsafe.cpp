// The warning after a control command that leaves the output predictable or
// unchecked: one line on standard error saying what host programs now get;
// and the refusal of a read-modify-write of CTRL from a card not answering.
#include "control.h"

#include "../card/card.h"
#include "../text/text.h"

#include <string>

bool ctrl_usable(const Card &card, const char *command, uint32_t ctrl, bool writing)
{
    if (!all_ones(ctrl))
        return true;
    errf("%s: %s is not answering (CTRL reads 0xffffffff); nothing %s\n", command,
         printable(card.node()).c_str(), writing ? "written" : "compared");
    errf("hint: a card that has dropped off the bus reads all ones; see `zt-kav status` and the "
         "kernel log\n");
    return false;
}

void warn_unsafe(uint32_t ctrl, uint32_t touched, std::string_view card)
{
    struct Unsafe {
        uint32_t bit;
        bool when_set;  // unsafe when the bit is set (else when clear)
        const char *what;
    };
    static constexpr Unsafe unsafe[] = {
        {DEBUG_ZERO, true,
         "zero-output mode on: host programs now receive all-zero bytes, not entropy"},
        {DEBUG, true,
         "debug mode on: host programs now receive the output of a card in debug mode"},
        {DRBG_EN, false, "DRBG off: host programs now receive output without DRBG post-processing"},
        {FILTER_EN, false,
         "filter off: host programs now receive output not checked for repeated phrases"},
    };
    std::string line;
    for (const Unsafe &u : unsafe) {
        if (!(touched & u.bit) || ((ctrl & u.bit) != 0) != u.when_set)
            continue;
        line += (line.empty() ? "" : "; ") + std::string(u.what);
    }
    if (line.empty())
        return;
    if (card.empty())
        errf("warning: %s\n", line.c_str());
    else
        errf("warning: %s: %s\n", printable(card).c_str(), line.c_str());
}
