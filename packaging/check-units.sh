#!/bin/sh
# Checks the shipped systemd units, one instance of each template with the
# tool's path pointing at the built binary: `systemd-analyze verify` has
# nothing to say, and the offline security review rates the exposure 2.0 or
# better.
# Usage: check-units.sh ZT_KAV_BIN
set -eu
tool=$1
command -v systemd-analyze >/dev/null 2>&1 || { echo "skipped: systemd-analyze not installed"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for template in "$here"/systemd/*@.service; do
    name=$(basename "$template" .service)
    unit="$work/${name}0.service"
    sed "s|^ExecStart=/usr/bin/zt-kav |ExecStart=$tool |" "$template" >"$unit"
    if ! grep -q "^ExecStart=$tool " "$unit"; then
        echo "$name: no ExecStart=/usr/bin/zt-kav line"
        status=1
        continue
    fi
    if ! systemd-analyze verify --man=no "$unit" >"$work/verify" 2>&1 || [ -s "$work/verify" ]; then
        cat "$work/verify"
        echo "$name: systemd-analyze verify complains"
        status=1
    fi
    # The threshold counts tenths: 20 is an exposure of 2.0.
    if ! systemd-analyze security --offline=true --threshold=20 "$unit" >"$work/security" 2>&1; then
        cat "$work/security"
        echo "$name: exposure above 2.0"
        status=1
    fi
    tail -n 1 "$work/security"
done
exit $status
