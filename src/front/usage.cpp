// The usage text.
#include "front.h"

#include "../text/text.h"

#include <cstdio>
#include <cstdlib>

void usage(const char *prog)
{
    fflush(stdout);
    fprintf(stderr,
            "Usage: %s [-D <devnode|index>] <command> [args...]\n"
            "\n"
            "Board selection (multi-board hosts):\n"
            "  -D, --device X      %s\n"
            "                      e.g. -D 1  or  -D /dev/zt-olk1;\n"
            "                      may be given before or after the command\n"
            "\n"
            "Output:\n"
            "  -j, --json          One JSON document on standard output instead of\n"
            "                      the text (monitor: one per sample), anywhere on\n"
            "                      the line (schema: /usr/share/zt-kav/zt-kav.schema.json)\n"
            "\n"
            "KAV control:\n"
            "  init [mask] [standby]  Full bring-up: set mask+standby, enable/\n"
            "                      start/warm-up, set RNG mode (defaults:\n"
            "                      mask=0xFFFFFFFF, standby=10000)\n"
            "  enable              Set KAV_ENABLE\n"
            "  start               Set KAV_START\n"
            "  stop                Clear KAV_START + KAV_ENABLE\n"
            "\n"
            "Status:\n"
            "  list                Every card node present: index, node, whether\n"
            "                      it maps, variant, DNA, ready, temperature\n"
            "  version             Bitstream build, FPGA device DNA, softcore\n"
            "                      firmware identity\n"
            "  status              Full device status, including bytes read\n"
            "                      from the entropy device since module load\n"
            "  rate                Per-QRNG entropy rates\n"
            "  ready               Poll the aggregate READY bit (exit 0 when\n"
            "                      all unmasked sources are at rate)\n"
            "  temp [-v]           FPGA die temperature, plus the min/max the\n"
            "                      system monitor has latched since power-up\n"
            "                      (-v adds a raw system-monitor register dump)\n"
            "  ddr                 DDR write pointer\n"
            "  throughput [secs]   FPGA entropy generation rate (default 2 s)\n"
            "  monitor [secs]      Continuous status + throughput display\n"
            "                      (default 1 s interval; per-KAV raw rates from\n"
            "                      the filter counters; line-per-sample when piped)\n"
            "\n"
            "Feature toggles ([0|1] to force, or no arg to toggle):\n"
            "  drbg [0|1]          HMAC-DRBG post-processing (CTRL bit 3)\n"
            "  ratio [1..8]        DRBG generate ratio (no arg = read back):\n"
            "                      1 = full entropy, 4 = default/historical\n"
            "                      quality, 8 = max expansion\n"
            "  filter [0|1]        Repeated-phrase Bloom filter (CTRL bit 4)\n"
            "  zero [0|1]          Debug all-zero output (CTRL bit 30)\n"
            "  debug [0|1]         Debug mode, was -D on pelvo (CTRL bit 31)\n"
            "\n"
            "Low-level config:\n"
            "  modreset            Pulse CTRL.MODULE_RESET (pipeline + ring reset;\n"
            "                      reload zt_olk.ko afterwards)\n"
            "  mask <hex>          Set QRNG enable bitmask (e.g. 0x3f)\n"
            "  ctrl <hex>          Set control register\n"
            "  standby <cycles>    Set SPI standby cycles\n"
            "  spi <mask> <addr> <value>\n"
            "                      Send SPI command to QRNG chips\n",
            printable(prog).c_str(), zt_dev_help());
    exit(1);
}
