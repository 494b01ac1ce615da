// The JSON switch: -j or --json anywhere in the argument vector.
#include "front.h"

#include "../commands/commands.h"

#include <cstring>

void json_take_opt(int &argc, char **argv)
{
    int w = 1;
    for (int r = 1; r < argc; r++) {
        if (strcmp(argv[r], "-j") == 0 || strcmp(argv[r], "--json") == 0)
            g_json = true;
        else
            argv[w++] = argv[r];
    }
    argc = w;
    argv[w] = nullptr;
}
