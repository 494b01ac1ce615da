// The "throughput" report as text: what the window wrote, and the rate.
#include "text.h"

#include "../../text/text.h"

#include <cstdio>

void print_throughput(const ThroughputReport &r)
{
    double bytes = throughput_bytes(r);
    double rate = throughput_mb_s(r);
    char a[40], b[40];
    printf("wrote %s MB in %s s\n", fixed_text(bytes / 1e6, 2, a, sizeof a),
           fixed_text(r.elapsed_s, 2, b, sizeof b));
    printf("FPGA generation throughput: %s MB/s (%s Mbit/s)\n", fixed_text(rate, 2, a, sizeof a),
           fixed_text(8 * rate, 1, b, sizeof b));
}
