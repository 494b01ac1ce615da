// Whole report commands against a card whose registers come from the input.
// The first byte picks the command; the rest feeds the register reads.
#include "fuzz_card.h"

#include "commands/commands.h"

#include <cstdio>

// Run with -close_fd_mask=3: the reports go nowhere, libFuzzer keeps its own
// copy of standard error for what it finds.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    unsigned pick = data[0];
    fuzz_card_load(data + 1, size - 1, 1 + pick / 16 % 4);
    Request plain;
    Request verbose;
    verbose.verbose = true;
    Request interval;
    interval.secs = 0.01;
    switch (pick % 11) {
    case 0: (void)run_status(plain); break;
    case 1: (void)run_version(plain); break;
    case 2: (void)run_temp(plain); break;
    case 3: (void)run_temp(verbose); break;
    case 4: (void)run_rate(plain); break;
    case 5: (void)run_ready(plain); break;
    case 6: (void)run_ddr(plain); break;
    case 7: (void)run_monitor(interval); break;
    case 8: (void)run_throughput(interval); break;
    case 9: monitor_run(0.01, true); break;
    case 10:
        // JSON lines: silent samples, non-finite rates and odd counts must
        // still give valid documents.
        g_json = true;
        monitor_run(0.01, true);
        g_json = false;
        break;
    }
    fflush(stdout);
    return 0;
}
