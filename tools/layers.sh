#!/bin/sh
# The layer check: a file under src/ may include headers of its own layer and
# of the layers below it, never one above. docs/layout.md draws the map.
# Usage: layers.sh   (from anywhere; exits 1 naming each include that points up)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top/src"

# The layer of each folder: 0 and 1 are the building blocks, 2 the card's
# reports, actions and their renderers, 3 the application.
layer() {
    case $1 in
    text) echo 0 ;;
    args | card) echo 1 ;;
    seam | config | audit | control | report | temp | rate | health | metrics | render | \
        entropy | sample | assess) echo 2 ;;
    commands | app) echo 3 ;;
    *) echo "" ;;
    esac
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
status=0
for dir in */; do
    dir=${dir%/}
    own=$(layer "$dir")
    if [ -z "$own" ]; then
        echo "src/$dir: no layer; add it to tools/layers.sh and docs/layout.md"
        status=1
        continue
    fi
    # The files of the folder and of the folders inside it (render/json, ...).
    find "$dir" -type f | sort | while IFS= read -r f; do
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' "$f" | while IFS= read -r line; do
            inc=$(printf '%s\n' "$line" | sed 's|[^"]*"\([^"]*\)".*|\1|')
            # The folder under src/ the include resolves to.
            path=$(realpath -m --relative-to=. "$(dirname "$f")/$inc")
            target=${path%%/*}
            their=$(layer "$target")
            if [ -z "$their" ] || [ "$their" -gt "$own" ]; then
                echo "src/$f:${line%%:*}: includes src/$target (layer ${their:-none}) from layer $own"
                echo x >>"$tmp"
            fi
        done
    done
done
[ -s "$tmp" ] && status=1
exit $status
