// Placeholders until the temperature commands land.
#include "temp.h"

TempReading read_fpga_temp() { return {}; }
int cmd_temp(int, char **) { return 1; }
