#!/bin/sh
# Runs the tool's quick queries against a BAR file standing in for a card.
set -e
cd "$(dirname "$0")"
bar=$(mktemp /tmp/zt-kav-demo.XXXXXX)
trap 'rm -f "$bar"' EXIT
truncate -s 512K "$bar"
for cmd in rate ready ddr; do
    echo "\$ zt-kav -D $bar $cmd"
    build/zt-kav -D "$bar" $cmd || true
done
