#!/usr/bin/env bash
# How long a recording takes to watch in a window at its own pace and with
# Tab held (four times as fast), under Xvfb. Not a test: it prints what it
# measured (docs/performance.md, "Recorded games").
#
#   bench/record/fast_playback.sh [BUILD_DIR] [RUNS]    (default build, 9)
#
# The recording is a One Screen game headless on the real clock, about
# 12 s of play; each playback is timed from its start to its verdict on
# standard output (the outcome then stays on the picture until a key), at
# its pace and with Tab held in turn, RUNS pairs; then the median and range
# of each and of the per-pair ratio fast / paced, and the load average.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-9}
game=$build/plimbo
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$root/tests/support/xvfb_lib.sh"
needs "the fast playback measurement" xvfb-run xdotool
game_folder "$dir" "$root"
cd "$dir"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'wait 100\ntap Down\ntap Enter\nwait 200\ntap Space\nwait 12000\ntap Esc\nwait 300\ntap Esc\nwait 300\n' > s.txt
"$game" --headless --realtime --seed 1 --script s.txt --record game.rec
export GAME=$game DIR=$dir RUNS=$runs
in_xvfb 0 bash -c '
. "$XVFB_LIB" 2> /dev/null || true
watch() {  # $1: hold Tab or not; prints the seconds to the verdict
    rm -f "$DIR/out.txt"
    start=$(date +%s.%N)
    "$GAME" --playback "$DIR/game.rec" > "$DIR/out.txt" 2> /dev/null &
    pid=$!
    if [ "$1" = fast ]; then
        for i in $(seq 300); do
            wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | head -1)
            [ -n "$wid" ] && break
            sleep 0.05
        done
        xdotool windowfocus "$wid" 2> /dev/null; xdotool keydown Tab
        held=$(date +%s.%N)
    fi
    until grep -q "^verified" "$DIR/out.txt" 2> /dev/null; do
        kill -0 $pid 2> /dev/null || break
        sleep 0.02
    done
    end=$(date +%s.%N)
    [ "$1" = fast ] && xdotool keyup Tab
    xdotool key Escape 2> /dev/null || true
    kill $pid 2> /dev/null || true
    wait $pid 2> /dev/null || true
    grep -q "^verified" "$DIR/out.txt" || { echo "did not verify"; exit 1; }
    if [ "$1" = fast ]; then echo "$(echo "$end - $start" | bc) (Tab from $(echo "$held - $start" | bc))"; else echo "$end - $start" | bc; fi
}
: > "$DIR/rows.txt"
for r in $(seq "$RUNS"); do
    paced=$(watch paced) || exit 1
    fast=$(watch fast) || exit 1
    echo "paced $paced s, Tab held $fast s"
    echo "$paced ${fast%% *}" >> "$DIR/rows.txt"
done
spread() {
    sort -g | awk "{ v[NR] = \$1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf \"%.2f (%.2f-%.2f)\", m, v[1], v[NR] }"
}
echo "paced $(awk "{print \$1}" "$DIR/rows.txt" | spread) s, Tab held $(awk "{print \$2}" "$DIR/rows.txt" | spread) s, Tab held / paced $(awk "{print \$2 / \$1}" "$DIR/rows.txt" | spread), $RUNS pairs"
'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
