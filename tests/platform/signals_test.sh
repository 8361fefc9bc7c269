#!/bin/sh
# Every signal that asks the program to end (TERM, INT, HUP, QUIT) is a quit
# request on the headless and the window back end alike: the probe, reading
# typed keys as name entry does, has its quit handler called and ends with
# status 0. A second signal ends a shutdown that does not finish.
#   usage: signals_test.sh PROBE headless|window
probe=$1
backend=$2
if [ "$backend" = window ]; then
    if ! command -v xvfb-run > /dev/null; then
        if [ -n "${CI:-}" ]; then
            echo "FAIL: xvfb-run not installed (tools/setup.sh test installs it)"
            exit 1
        fi
        echo "xvfb-run not installed: skipping the window rows"
        exit 77
    fi
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export PROBE=$probe DIR=$dir BACKEND=$backend XDG_DATA_HOME=$dir/xdg
# Typed, then a wait far longer than any test: only a signal ends it early,
# and a run that reaches the end types the "z" that no row may see.
printf 'type ab\nwait 100000000\ntype z\n' > "$dir/long.txt"

rows='
fail() { echo "FAIL: $*"; cat "$DIR/out.txt" "$DIR/err.txt"; kill -KILL $pid 2> /dev/null; exit 1; }
start() {
    if [ "$BACKEND" = headless ]; then
        PROBE_TYPED=1 "$PROBE" --headless --script "$DIR/long.txt" > "$DIR/out.txt" 2> "$DIR/err.txt" &
        ready="typed 62"
    else
        PROBE_TYPED=1 "$PROBE" --scale 1 > "$DIR/out.txt" 2> "$DIR/err.txt" &
        ready="ready"
    fi
    pid=$!
    # Until the probe says it is there (a minute at most, for a busy machine).
    for i in $(seq 1200); do
        grep -q "$ready" "$DIR/out.txt" && return 0
        kill -0 $pid 2> /dev/null || fail "ended before it was ready"
        sleep 0.05
    done
    fail "not ready"
}
ended() {
    for i in $(seq 1200); do kill -0 $pid 2> /dev/null || break; sleep 0.05; done
    kill -0 $pid 2> /dev/null && fail "still running after SIG$1"
    wait $pid
}
for sig in TERM INT HUP QUIT; do
    start
    kill -$sig $pid
    ended $sig
    status=$?
    [ $status -eq 0 ] || fail "status $status after SIG$sig"
    grep -q " quit$" "$DIR/out.txt" || fail "SIG$sig: quit handler not called"
    ! grep -q "typed 7a" "$DIR/out.txt" || fail "SIG$sig: the script ran to its end"
done
# The first signal starts the shutdown; the second, of any of them, ends it.
export PROBE_STUCK_QUIT=1
start
kill -TERM $pid
for i in $(seq 1200); do grep -q " quit$" "$DIR/out.txt" && break; sleep 0.05; done
kill -HUP $pid
ended HUP
status=$?
[ $status -eq $((128 + 1)) ] || fail "status $status after a second signal"
echo "signal rows passed on the $BACKEND back end"
'
if [ "$backend" = window ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "$rows"
else
    sh -c "$rows"
fi
