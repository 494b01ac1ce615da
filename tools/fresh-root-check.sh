#!/bin/sh
# The README's commands on a fresh Debian 12: builds a minimal root with
# mmdebstrap from this machine's apt sources (git and sudo added), clones
# this repository's committed state into it as an ordinary user with sudo
# rights, and runs the README's first command there (and, with --all, the
# second), printing how long each took. Run as root; the root folder is
# removed at the end unless --keep is given.
# Usage: tools/fresh-root-check.sh [--all] [--keep] [ROOT_DIR]
set -eu
all=false
keep=false
while [ $# -gt 0 ]; do
    case $1 in
    --all) all=true ;;
    --keep) keep=true ;;
    *) break ;;
    esac
    shift
done
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/var/tmp/zt-fresh-root}
[ "$(id -u)" -eq 0 ] || { echo "fresh-root-check: run as root" >&2; exit 1; }
[ ! -e "$root" ] || { echo "fresh-root-check: $root exists" >&2; exit 1; }
$keep || trap 'rm -rf "$root"' EXIT

first=$(sed -n '/^```sh$/{n;p;q}' "$repo/README.md")
second=$(sed -n '/^```sh$/{n;n;p;q}' "$repo/README.md")
elapsed() { echo "$(($(date +%s) - $1)) s"; }

t=$(date +%s)
mmdebstrap --quiet --variant=minbase --include=git,sudo,ca-certificates bookworm "$root"
echo "fresh-root-check: mmdebstrap: $(elapsed "$t")"

cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" useradd -m -s /bin/bash dev
echo 'dev ALL=(ALL) NOPASSWD:ALL' >"$root/etc/sudoers.d/dev"
git clone -q "$repo" "$root/home/dev/zt-kav"
chroot "$root" chown -R dev:dev /home/dev/zt-kav

# Runs a command line as dev in the root, with /proc, /dev, /sys and a
# /tmp of its own.
as_dev() {
    unshare --mount --fork --propagation private sh -c '
        r=$1; shift
        mount -t proc proc "$r/proc"
        mount --rbind /dev "$r/dev"
        mount --rbind /sys "$r/sys"
        mount -t tmpfs -o mode=1777 tmp "$r/tmp"
        exec chroot "$r" su - dev -c "$1"' sh "$root" "cd zt-kav && $1"
}

t=$(date +%s)
echo "fresh-root-check: first command: $first"
as_dev "$first"
echo "fresh-root-check: first command: $(elapsed "$t")"
if $all; then
    t=$(date +%s)
    echo "fresh-root-check: second command: $second"
    as_dev "$second"
    echo "fresh-root-check: second command: $(elapsed "$t")"
fi
