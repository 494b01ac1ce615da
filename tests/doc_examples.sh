#!/bin/bash
# Runs every jq example of the README and the man page against a live
# simulated card, as written, and fails when one exits non-zero, prints
# nothing, or prints a null.
#
#   doc_examples.sh ZT_KAV ZT_KAV_SIM SOURCE_DIR
#
# The examples name the card as a user would (-D 1, or no -D for the first
# card); a zt-kav placed first on PATH runs the built tool on the simulated
# card instead, whatever -D they give. `monitor` runs until Ctrl-C: it is
# sent SIGINT once its first sample has come through the pipeline, so its
# output ends with the summary.
# Exit status 77 (skipped) without jq.
set -u

tool=$1
sim=$2
src=$3

command -v jq >/dev/null || {
    echo "jq not found"
    exit 77
}

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The examples: README lines in sh blocks, man page lines between .nf and
# .fi (with the roff escapes for '-' undone), that pipe zt-kav into jq.
extract() {
    awk '/^```sh/ { on = 1; next } /^```/ { on = 0 } on && /^zt-kav .*\| *jq /' "$src/README.md"
    awk '/^\.nf/ { on = 1; next } /^\.fi/ { on = 0 } on && /^zt-kav .*\| *jq /' \
        "$src/packaging/man/zt-kav.8" | sed 's/\\-/-/g'
}
mapfile -t examples < <(extract)
if [ "${#examples[@]}" -lt 2 ]; then
    echo "found ${#examples[@]} jq examples; the extraction no longer matches the documents"
    exit 1
fi

# The live card; the simulator prints the node's path once it is made.
"$sim" --running --log /dev/null "$work/card" >"$work/sim.out" &
sim_pid=$!
until [ -s "$work/sim.out" ]; do
    kill -0 "$sim_pid" 2>/dev/null || {
        echo "simulator ended before making the card"
        exit 1
    }
    sleep 0.05
done

mkdir "$work/bin"
cat >"$work/bin/zt-kav" <<EOF
#!/bin/bash
# The built tool on the simulated card: any device option is dropped.
args=()
while [ \$# -gt 0 ]; do
    case \$1 in
    -D | --device) shift ;;
    -D* | --device=*) ;;
    *) args+=("\$1") ;;
    esac
    shift
done
for a in "\${args[@]}"; do
    [ "\$a" = monitor ] && echo \$\$ >"$work/monitor.pid"
done
exec "$tool" -D "$work/card" "\${args[@]}"
EOF
chmod +x "$work/bin/zt-kav"

failed=0
for ex in "${examples[@]}"; do
    out=$work/out
    rm -f "$work/monitor.pid"
    : >"$out"
    PATH=$work/bin:$PATH bash -o pipefail -c "$ex" >"$out" 2>"$work/err" &
    pid=$!
    case $ex in
    *" monitor"*)
        # Waits for the first sample through jq, then stops the monitor as
        # Ctrl-C would.
        while [ ! -s "$out" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
        [ -s "$work/monitor.pid" ] && kill -INT "$(cat "$work/monitor.pid")"
        ;;
    esac
    wait "$pid"
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL (status $status): $ex"
        cat "$work/err"
        failed=1
    elif [ ! -s "$out" ]; then
        echo "FAIL (no output): $ex"
        failed=1
    elif grep -qw null "$out"; then
        echo "FAIL (prints null): $ex"
        failed=1
    else
        echo "ok: $ex"
    fi
    sed 's/^/    /' "$out"
done
exit "$failed"
