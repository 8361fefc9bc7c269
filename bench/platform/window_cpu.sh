#!/bin/sh
# The window's CPU beside a bare SDL2 program, both under one Xvfb at the
# same time: the game at --scale 1..4 playing Classic with the ball rolling
# (One Screen reaches its goal within seconds and then waits on its end
# screen, which now costs nothing, so its runs measured the end screen), and
# bench_platform_bare_present showing a changing 320 x 240 picture at the
# same scale. Each pair is two runs: first beside a bare
# program presenting 60 times a second (the "always 60" figure), then beside
# one presenting at the rate the game itself presented in the first run, the
# fair comparison. Each side's CPU comes from /proc/PID/stat over the same
# interval; per presented frame is that CPU divided by the frames each side
# presents a second (the game's over its time of play, from --stats; the
# bare program's from its own line). Nine pairs per scale, then the median and the spread
# (lowest to highest) of each figure, and the load average; then the peak
# resident memory of each side (VmHWM from /proc/PID/status at the end of the
# measured interval) over the runs at that scale.
#   bench/platform/window_cpu.sh BUILD_DIR [SECONDS] [PAIRS]
build=${1:-build}
seconds=${2:-10}
pairs=${3:-9}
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

# One run beside a bare program at $2 frames/s: prints "game% bare%
# game-frames/s game-ms-per-frame bare-ms-per-frame game-MB bare-MB" (CPU ms
# per frame, peak resident memory).
pair() {
    xvfb-run -a -n $((300 + $$ % 400)) -s "-screen 0 1600x1200x24" sh -c '
    cpu() { awk "{print \$14 + \$15}" /proc/$1/stat; }
    peak() { awk "/^VmHWM:/ {print \$2}" /proc/$1/status; }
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
    for key in Return space; do
        xdotool keydown $key; sleep 0.1; xdotool keyup $key; sleep 0.3
    done
    "$BARE" '"$1"' '"$2"' $((SECONDS_ + 3)) > "$DIR/bare.txt" &
    b=$!
    sleep 2
    g0=$(cpu $g); b0=$(cpu $b); t0=$(date +%s.%N)
    sleep "$SECONDS_"
    g1=$(cpu $g); b1=$(cpu $b); t1=$(date +%s.%N)
    gk=$(peak $g); bk=$(peak $b)
    wait $b
    kill -TERM $g; wait $g
    # Frames the game presents per second of play (--stats: frames and play
    # ms, both per second of the run; the measured interval lies within play),
    # and the rate of the bare program over its run, from its own line.
    game=$(sed -n "s/.*frames \([0-9.]*\)\/s.*play ms \([0-9.]*\)\/s.*/\1 \2/p" "$DIR/stats.txt")
    bare=$(sed -n "s/.*frames \([0-9.]*\)\/s.*/\1/p" "$DIR/bare.txt")
    echo "$g0 $g1 $b0 $b1 $t0 $t1 $game $bare $gk $bk" | awk -v tick="$TICK" "{
        t = \$6 - \$5
        g = (\$2 - \$1) / tick / t * 100; b = (\$4 - \$3) / tick / t * 100
        # A run whose keys never reached the game (no play in half of it) is
        # no measurement.
        if (\$8 < 500) exit 1
        rate = \$7 / (\$8 / 1000)
        gm = rate > 0 ? g * 10 / rate : 0
        bm = \$9 > 0 ? b * 10 / \$9 : 0
        printf \"%.2f %.2f %.2f %.4f %.4f %.1f %.1f\\n\", g, b, rate, gm, bm, \$10 / 1024, \$11 / 1024 }"
    '
}

# Median and spread of one column of numbers.
summary() {
    sort -n | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "scale | game %CPU | bare at 60/s %CPU | game / bare at 60/s (always-60 figure) | game frames/s | bare at the game's rate %CPU | game / bare at its rate | game CPU ms per presented frame | bare CPU ms per presented frame | per presented frame, game / bare"
for scale in 1 2 3 4; do
    : > "$dir/rows.txt"
    for n in $(seq "$pairs"); do
        first=$(pair $scale 60) || { echo "pair $n at x$scale failed" >&2; continue; }
        rate=$(echo "$first" | awk '{ print ($3 > 0 ? $3 : 1) }')
        second=$(pair $scale "$rate") || { echo "pair $n at x$scale failed" >&2; continue; }
        # columns: 1 game% 2 bare60% 3 fps 4 ms/frame 5 bare ms/frame 6 game MB 7 bare MB
        # | 8 game% 9 bareRate% 10 fps 11 game ms/frame 12 bare ms/frame 13 game MB
        # 14 bare MB | 15 the rate asked
        echo "$first $second $rate" >> "$dir/rows.txt"
    done
    g=$(awk '{print $8}' "$dir/rows.txt" | summary)
    b60=$(awk '{print $2}' "$dir/rows.txt" | summary)
    r60=$(awk '$2 > 0 {print $1 / $2}' "$dir/rows.txt" | summary)
    f=$(awk '{print $10}' "$dir/rows.txt" | summary)
    br=$(awk '{print $9}' "$dir/rows.txt" | summary)
    rr=$(awk '$9 > 0 {print $8 / $9}' "$dir/rows.txt" | summary)
    gf=$(awk '{print $11}' "$dir/rows.txt" | summary)
    bf=$(awk '{print $12}' "$dir/rows.txt" | summary)
    pf=$(awk '$12 > 0 {print $11 / $12}' "$dir/rows.txt" | summary)
    echo "x$scale | $g | $b60 | $r60 | $f | $br | $rr | $gf | $bf | $pf"
    # Both runs of a pair count for memory: the bare program's peak does not
    # depend on its rate, nor the game's on its neighbour's.
    gm=$(awk '{print $6; print $13}' "$dir/rows.txt" | summary)
    bm=$(awk '{print $7; print $14}' "$dir/rows.txt" | summary)
    dm=$(awk '{print $6 - $7; print $13 - $14}' "$dir/rows.txt" | summary)
    echo "x$scale peak resident MB (VmHWM), $(wc -l < "$dir/rows.txt") pairs: game $gm, bare $bm, game - bare $dm"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
