// Placeholder until the simulated card lands.
#include <cstdio>

int main()
{
    fputs("zt-kav-sim: not built yet\n", stderr);
    return 1;
}
