// The warning every report gives for a card that is not answering.
#include "card.h"

#include "../text/text.h"

#include <cstdarg>
#include <cstdio>

int warn_not_answering(const char *node, const char *why, ...)
{
    char reason[160];
    va_list ap;
    va_start(ap, why);
    vsnprintf(reason, sizeof reason, why, ap);
    va_end(ap);
    errf("warning: %s is not answering (%s)\n", printable(node).c_str(), reason);
    return 1;
}
