// The warning every report gives for a card that is not answering.
#include "card.h"

#include "../text/text.h"

int warn_not_answering(const char *node, const char *reg, uint32_t value)
{
    errf("warning: %s is not answering (%s reads 0x%08x)\n", printable(node).c_str(), reg, value);
    return 1;
}
