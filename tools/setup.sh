#!/bin/sh
# Installs the Debian packages that building and testing zt-kav needs (the
# list is tools/packages.txt), those not installed yet; through sudo unless
# run as root. Works on a fresh Debian 12 that has git and sudo.
set -eu
list="$(dirname "$0")/packages.txt"
missing=
for p in $(sed 's/#.*//' "$list"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        missing="$missing $p"
done
[ -n "$missing" ] || exit 0
as_root=
[ "$(id -u)" -eq 0 ] || as_root=sudo
echo "setup: installing$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
