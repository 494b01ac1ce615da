#include "front.h"

int main(int argc, char **argv) { return zt_main(argc, argv); }
