#!/bin/sh
# The window's CPU beside a bare SDL2 program, both under one Xvfb at the
# same time: the game at --scale 1..4 playing One Screen with the ball
# rolling, and bench_platform_bare_present showing a changing 320 x 240
# picture at the same scale, 60 times a second. Each side's CPU comes from
# /proc/PID/stat over the same interval; five pairs per scale, then the
# median and the spread (lowest to highest) of each side and of the ratio.
#   bench/platform/window_cpu.sh BUILD_DIR [SECONDS] [PAIRS]
build=${1:-build}
seconds=${2:-10}
pairs=${3:-5}
game=$(cd "$build" && pwd)/plimbo
bare=$(cd "$build" && pwd)/bench/platform/bench_platform_bare_present
source=$(cd "$(dirname "$0")/../.." && pwd)
for tool in xvfb-run xdotool; do
    command -v $tool > /dev/null || { echo "$tool is needed"; exit 2; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$source/tests/support/xvfb_lib.sh"
game_folder "$dir/game" "$source"
# The bare window opens beside the game's and takes the focus: the game must
# not pause for that. Sound off, as the bare program makes none.
printf '[game]\npause_on_focus_loss = no\n[sound]\nenabled = no\n' > "$dir/plimbo.ini"
export GAME=$game BARE=$bare DIR=$dir SECONDS_=$seconds
tick=$(getconf CLK_TCK)
export TICK=$tick

# One pair: prints "game% bare% game-frames/s".
pair() {
    xvfb-run -a -n $((300 + $$ % 400)) -s "-screen 0 1600x1200x24" sh -c '
    cpu() { awk "{print \$14 + \$15}" /proc/$1/stat; }
    cd "$DIR/game"
    "$GAME" --config "$DIR/plimbo.ini" --scale '"$1"' --stats > /dev/null 2> "$DIR/stats.txt" &
    g=$!
    for i in $(seq 300); do
        wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | head -1)
        [ -n "$wid" ] && break
        sleep 0.1
    done
    [ -n "$wid" ] || { echo "no window" >&2; kill $g; exit 1; }
    sleep 1
    xdotool windowfocus "$wid"
    for key in Down Return space; do
        xdotool keydown $key; sleep 0.1; xdotool keyup $key; sleep 0.3
    done
    "$BARE" '"$1"' 60 $((SECONDS_ + 10)) > /dev/null &
    b=$!
    sleep 2
    g0=$(cpu $g); b0=$(cpu $b); t0=$(date +%s.%N)
    sleep "$SECONDS_"
    g1=$(cpu $g); b1=$(cpu $b); t1=$(date +%s.%N)
    kill -TERM $g; wait $g
    kill $b 2> /dev/null; wait $b 2> /dev/null
    fps=$(sed -n "s/.*frames \([0-9.]*\)\/s.*/\1/p" "$DIR/stats.txt")
    echo "$g0 $g1 $b0 $b1 $t0 $t1 $fps" | awk -v tick="$TICK" "{
        t = \$6 - \$5
        printf \"%.2f %.2f %s\n\", (\$2 - \$1) / tick / t * 100, (\$4 - \$3) / tick / t * 100, \$7 }"
    '
}

# Median and spread of one column of numbers.
summary() {
    sort -n | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}

echo "scale  game %CPU median (spread)  bare %CPU median (spread)  game/bare median (spread)  game frames/s"
for scale in 1 2 3 4; do
    : > "$dir/rows.txt"
    for n in $(seq "$pairs"); do
        pair $scale >> "$dir/rows.txt" || echo "pair $n at x$scale failed" >&2
    done
    g=$(awk '{print $1}' "$dir/rows.txt" | summary)
    b=$(awk '{print $2}' "$dir/rows.txt" | summary)
    r=$(awk '$2 > 0 {print $1 / $2}' "$dir/rows.txt" | summary)
    f=$(awk '{print $3}' "$dir/rows.txt" | summary)
    echo "x$scale    $g    $b    $r    $f"
done
