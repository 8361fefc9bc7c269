#!/bin/sh
# Every signal that asks the program to end (TERM, INT, HUP, QUIT) is a quit
# request on the headless and the window back end alike, with no board, with
# a board address where nothing listens and with a board that takes the
# connection and never answers (the board client's worker is busy then): the
# probe, reading typed keys as name entry does, has its quit handler called
# and ends with status 0, its recording closed with the digest (it plays
# back verified). A second signal ends a shutdown that does not finish.
#   usage: signals_test.sh PROBE headless|window
probe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
backend=$2
support=$(cd "$(dirname "$0")/../support" && pwd)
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
board=
trap '[ -z "$board" ] || kill $board 2> /dev/null; rm -rf "$dir"' EXIT
python3 "$support/silent_board.py" "$dir/ports" &
board=$!
for i in $(seq 1200); do
    [ -s "$dir/ports" ] && break
    kill -0 $board 2> /dev/null || { echo "FAIL: the silent board did not start"; exit 1; }
    sleep 0.05
done
read silent refused < "$dir/ports" || { echo "FAIL: no silent board"; exit 1; }
export PROBE=$probe DIR=$dir BACKEND=$backend XDG_DATA_HOME=$dir/xdg
export SILENT=http://127.0.0.1:$silent REFUSED=http://127.0.0.1:$refused
# Typed, then a wait on the real clock far longer than any test: only a
# signal ends it early, and a run that reaches the end types the "z" that no
# row may see.
printf 'type ab\nwait 100000000\ntype z\n' > "$dir/long.txt"
# The probe's game folder is then the per-user one under XDG_DATA_HOME, never
# the folder the test was started from.
cd "$dir"

rows='
fail() { echo "FAIL: $*"; cat "$out" "$err"; kill -KILL $pid 2> /dev/null; exit 1; }
# start ROW [OPTION...]: the probe, its output in files of this row alone (a
# file left by the row before says it is ready before this one has begun).
start() {
    out=$DIR/$1.out
    err=$DIR/$1.err
    shift
    if [ "$BACKEND" = headless ]; then
        PROBE_TYPED=1 "$PROBE" --headless --realtime --script "$DIR/long.txt" "$@" > "$out" 2> "$err" &
        ready="typed 62"
    else
        PROBE_TYPED=1 "$PROBE" --scale 1 "$@" > "$out" 2> "$err" &
        ready="ready"
    fi
    pid=$!
    # Until the probe says it waits, for a key it will never get (a minute at
    # most, for a busy machine).
    for i in $(seq 1200); do
        grep -q "$ready" "$out" 2> /dev/null && return 0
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
for board in none refused silent; do
    case $board in
        none) options= ;;
        refused) options="--board $REFUSED" ;;
        silent) options="--board $SILENT" ;;
    esac
    for sig in TERM INT HUP QUIT; do
        recording=$DIR/$board-$sig.plimbo-replay
        start $board-$sig --record "$recording" $options
        kill -$sig $pid
        ended $sig
        status=$?
        [ $status -eq 0 ] || fail "status $status after SIG$sig (board: $board)"
        grep -q " quit$" "$out" || fail "SIG$sig: quit handler not called (board: $board)"
        ! grep -q "typed 7a" "$out" || fail "SIG$sig: the script ran to its end (board: $board)"
        PROBE_TYPED=1 "$PROBE" --headless --playback "$recording" > "$out" 2> "$err" ||
            fail "SIG$sig: the playback of the recording failed (board: $board)"
        grep -q "^verified" "$out" || fail "SIG$sig: the recording is not whole (board: $board)"
    done
done
# Sending a file runs no game to answer a quit request: a signal ends it at
# once, by its default action, while it waits for the board.
taken=$(cat "$DIR/ports.taken" 2> /dev/null | wc -l)
out=$DIR/submit.out
err=$DIR/submit.err
"$PROBE" --submit "$DIR/long.txt" --board $SILENT > "$out" 2> "$err" &
pid=$!
for i in $(seq 1200); do
    [ "$(cat "$DIR/ports.taken" 2> /dev/null | wc -l)" -gt "$taken" ] && break
    kill -0 $pid 2> /dev/null || fail "the sending ended before it reached the board"
    sleep 0.05
done
kill -TERM $pid
ended TERM
status=$?
[ $status -eq $((128 + 15)) ] || fail "status $status after SIGTERM while sending"
# The first signal starts the shutdown; the second, of any of them, ends it.
export PROBE_STUCK_QUIT=1
start stuck --board $SILENT
kill -TERM $pid
for i in $(seq 1200); do grep -q " quit$" "$out" && break; sleep 0.05; done
grep -q " quit$" "$out" || fail "no quit after the first signal"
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
