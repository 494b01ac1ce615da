#!/usr/bin/env bash
# "status" against the bare C program that does the same work
# (bare_report.c, as in run.sh part 1), and "-j status" against "status":
# the three timed in one alternation with bench_timer on a still simulated
# card. Prints a Markdown table and the two ratios of the medians.
#
#   bench/status_floor.sh [BUILD_DIR] [RUNS]     (defaults: build, 300)
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_init "${1:-}"
runs=${2:-300}

bench_cc bench_timer bare_report
shim=$(bench_alloc_shim)
# The card of run.sh part 1: running, six sources, firmware not reporting.
# Named as a card's node is named, and given as a path of a node's length
# (/dev/zt-olk0 is 12 bytes): a temporary folder's longer path would cost
# the tool a heap allocation for the node's name that a real node does not.
"$sim" --static --running --core0 silent --core1 silent "$work/zt-olk0" >/dev/null
cd "$work"
card=./zt-olk0

# The bare program's shape: the reads of "status" by window (QRNG block,
# system information, system monitor, bus guard), its lines and bytes, and
# the sysfs file it tries.
lines=$("$tool" -D "$card" status | wc -l)
bytes=$("$tool" -D "$card" status | wc -c)
sysfs=/sys/class/misc/$(basename "$card")/entropy_bytes
bare=("$work/bare_report" "$card" 22 1 3 2 "$lines" "$bytes" "$sysfs")

"$work/bench_timer" -n "$runs" -w 10 -- status "$tool" -D "$card" status \
    -- bare_status "${bare[@]}" -- json_status "$tool" -D "$card" -j status >"$work/times"
echo "- date: $(bench_when), $runs runs each"
echo "- load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| command | median ms | p10–p90 ms | CPU ms | page faults | bytes out |"
echo "|---|---|---|---|---|---|"
for name in bare_status status json_status; do
    line=$(grep "^$name " "$work/times")
    case $name in
    bare_status) label="bare C program"; out=$("${bare[@]}" | wc -c) ;;
    status) label="status"; out=$bytes ;;
    json_status) label="-j status"; out=$("$tool" -D "$card" -j status | wc -c) ;;
    esac
    echo "| $label | $(ms "$(field "$line" median_us)") |" \
        "$(ms "$(field "$line" p10_us)")–$(ms "$(field "$line" p90_us)") |" \
        "$(ms "$(field "$line" cpu_median_us)") | $(field "$line" minflt) | $out |"
done
s=$(field "$(grep '^status ' "$work/times")" median_us)
b=$(field "$(grep '^bare_status ' "$work/times")" median_us)
j=$(field "$(grep '^json_status ' "$work/times")" median_us)
echo
awk -v s="$s" -v b="$b" -v j="$j" 'BEGIN {
    printf "status / bare: %.3f×; -j status / status: %.3f×\n", s / b, j / s }'
# Heap allocations in one run, the tool started by its full path as above
# (the C++ runtime's emergency pool and standard output's buffer are two).
allocs() { BENCH_OUT="$work/allocs" LD_PRELOAD=$shim "$tool" "$@" >/dev/null; cut -d' ' -f2 "$work/allocs"; }
echo "heap allocations per run: status $(allocs -D "$card" status), -j status $(allocs -D "$card" -j status)"
