#include "front.h"

#include "../text/text.h"

int main(int argc, char **argv)
{
    std_streams_hold();
    return zt_main(argc, argv);
}
