#!/bin/sh
# The functions every short report runs lie in the tool's .text.hot section
# (src/front/hot_text.ld, written by bench/hot_text.sh): a renamed or new
# function on that path that the list misses would silently scatter the
# report's code again, a page fault per place it lands.
#   hot_text_check.sh TOOL
set -eu
tool=$1
range=$(readelf -SW "$tool" | sed -n 's/.* \.text\.hot *PROGBITS *\([0-9a-f]*\) [0-9a-f]* \([0-9a-f]*\) .*/\1 \2/p')
[ -n "$range" ] || { echo "no .text.hot section in $tool"; exit 1; }
set -- $range
start=$((0x$1))
end=$((0x$1 + 0x$2))
status=0
for sym in main _Z7zt_mainiPPc _Z10run_statusRK7Request _Z13gather_statusv \
    _Z12print_statusRK12StatusReport _Z14read_fpga_tempv _Z7map_barPib; do
    addr=$(nm "$tool" | sed -n "s/^\([0-9a-f]*\) [Tt] $sym\$/\1/p" | head -n 1)
    if [ -z "$addr" ]; then
        echo "$sym: not in $tool"
        status=1
    elif [ $((0x$addr)) -lt $start ] || [ $((0x$addr)) -ge $end ]; then
        echo "$sym at 0x$addr, outside .text.hot: run bench/hot_text.sh and commit src/front/hot_text.ld"
        status=1
    fi
done
exit $status
