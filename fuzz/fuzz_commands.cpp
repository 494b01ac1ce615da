// Whole report commands against a card whose registers come from the input.
// The first byte picks the command; the rest feeds the register reads.
#include "fuzz_card.h"

#include "json/json.h"
#include "rate/rate.h"
#include "report/report.h"
#include "temp/temp.h"

#include <cstdio>

// Run with -close_fd_mask=3: the reports go nowhere, libFuzzer keeps its own
// copy of standard error for what it finds.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    unsigned pick = data[0];
    fuzz_card_load(data + 1, size - 1, 1 + pick / 16 % 4);
    char v[] = "-v";
    char interval[] = "0.01";
    char *temp_args[] = {v, nullptr};
    char *mon_args[] = {interval, nullptr};
    switch (pick % 11) {
    case 0: cmd_status(); break;
    case 1: cmd_version(); break;
    case 2: cmd_temp(0, temp_args + 1); break;
    case 3: cmd_temp(1, temp_args); break;
    case 4: cmd_rate(); break;
    case 5: (void)cmd_ready(); break;
    case 6: cmd_ddr(); break;
    case 7: cmd_monitor(1, mon_args); break;
    case 8: cmd_throughput(1, mon_args); break;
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
