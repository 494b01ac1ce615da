// The JSON documents of the rate measurements: the throughput window, and
// the monitor's lines.
#pragma once

#include "../../rate/monitor.h"
#include "../../rate/rate.h"

void json_throughput(const ThroughputReport &r, const char *device);

// The monitor's lines: one object per sample and the summary after Ctrl-C,
// each a document of its own, flushed. Nothing is allocated per line.
void json_monitor_sample(const MonRun &r, const MonSample &s);
void json_monitor_summary(const MonRun &r);
