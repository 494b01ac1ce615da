#!/bin/sh
# The tool against a simulated card: starts build/zt-kav-sim, brings the card
# up and reads it back with each report, showing after every command the
# register writes the card saw, then stops the card. Builds nothing: run
#   cmake --preset default && cmake --build --preset default
# first.
set -eu
cd "$(dirname "$0")"
tool=build/zt-kav
sim=build/zt-kav-sim
for b in "$tool" "$sim"; do
    if [ ! -x "$b" ]; then
        echo "demo: $b is missing; build first: cmake --preset default && cmake --build --preset default" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zt-kav-demo.XXXXXX")
simpid=
stop_card() {
    if [ -n "$simpid" ]; then
        kill -TERM "$simpid" 2>/dev/null || true
        wait "$simpid" 2>/dev/null || true
        simpid=
    fi
    rm -rf "$work"
}
trap stop_card EXIT
trap 'exit 130' INT TERM

# The simulator prints the card's path once the card is ready to use.
"$sim" --log "$work/card.log" >"$work/sim.out" 2>"$work/sim.err" &
simpid=$!
node=
waited=0
while [ -z "$node" ]; do
    if ! kill -0 "$simpid" 2>/dev/null; then
        echo "demo: the simulated card did not start:" >&2
        cat "$work/sim.err" >&2
        exit 1
    fi
    if [ "$waited" -ge 1000 ]; then
        echo "demo: the simulated card printed no path within 10 s" >&2
        exit 1
    fi
    sleep 0.01
    waited=$((waited + 1))
    node=$(head -n 1 "$work/sim.out")
done
echo "Simulated card at $node (zt-kav-sim, pid $simpid)"

# The card's write log since the last call, indented under the command.
shown=0
show_writes() {
    sleep 0.05
    total=$(wc -l <"$work/card.log")
    if [ "$total" -gt "$shown" ]; then
        echo "  -- what the card saw:"
        head -n "$total" "$work/card.log" | tail -n "$((total - shown))" | sed 's/^/     /'
        shown=$total
    fi
}

run() {
    echo
    echo "\$ zt-kav -D $node $*"
    "$tool" -D "$node" "$@" || echo "(exit status $?)"
    show_writes
}

run ready
run init
run status
run version
run temp -v
run throughput 1
echo
echo "\$ zt-kav -D $node monitor | cat      # line mode, stopped with SIGINT after 3.5 s"
timeout -s INT 3.5 "$tool" -D "$node" monitor | cat
show_writes

stop_card
echo
echo "Simulated card stopped."
