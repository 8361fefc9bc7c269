#!/bin/sh
# The platform's figures: timer rates on the real clock over SECONDS, the CPU
# of a headless real-clock run of the poll probe over SECONDS and its
# instructions under callgrind (a 20 s run less a 10 s one), and the probe's
# window under Xvfb beside a bare SDL2 program presenting the same size, both
# at once under one X server so that load falls on both alike, PAIRS pairs of
# 10 s. Each side's CPU comes from /proc/PID/stat over the same interval; per
# presented frame is that CPU divided by the frames each side presented a
# second. Prints the median and range of each figure and the load average
# before and after.
#   bench/platform/measure.sh BUILD_DIR [SECONDS] [PAIRS]
build=${1:-build}
seconds=${2:-60}
pairs=${3:-9}
bin=$(cd "$build" && pwd)/bench/platform
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'wait %d\n' "$((seconds * 1000))" > "$dir/wait.txt"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== timer rates, real clock, ${seconds} s"
"$bin/bench_platform_timer_rates" --headless --realtime --script "$dir/wait.txt" --stats

echo "== headless, real clock, ${seconds} s"
"$bin/bench_platform_poll" --headless --realtime --script "$dir/wait.txt" --stats

if command -v valgrind > /dev/null; then
    # 10 s and 20 s: the difference is 10 s of polling without the start-up.
    echo "== headless, real clock, 10 s and 20 s under callgrind: instructions"
    for s in 10 20; do
        printf 'wait %d\n' "$((s * 1000))" > "$dir/wait$s.txt"
        valgrind --tool=callgrind --callgrind-out-file="$dir/cg$s" "$bin/bench_platform_poll" \
            --headless --realtime --script "$dir/wait$s.txt" --stats 2> "$dir/cg.log"
        grep "passes" "$dir/cg.log"
    done
    i10=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$dir/cg10")
    i20=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$dir/cg20")
    echo "  $i10 and $i20 instructions: $(( (i20 - i10) / 10 )) a second of polling"
fi

command -v xvfb-run > /dev/null || { echo "xvfb-run is needed for the window"; exit 0; }
echo "== window under Xvfb at --scale 3 beside the bare SDL2 program at 50 frames/s, $pairs pairs of 10 s"
tick=$(getconf CLK_TCK)
export BIN=$bin DIR=$dir TICK=$tick
: > "$dir/rows.txt"
for n in $(seq "$pairs"); do
    xvfb-run -a -n $((300 + ($$ + n) % 400)) -s "-screen 0 2048x1024x24" sh -c '
    cpu() { awk "{print \$14 + \$15}" /proc/$1/stat; }
    "$BIN/bench_platform_poll" --scale 3 --stats 2> "$DIR/window.txt" &
    p=$!
    "$BIN/bench_platform_bare_present" 3 50 14 > "$DIR/bare.txt" &
    b=$!
    sleep 2
    p0=$(cpu $p); b0=$(cpu $b); t0=$(date +%s.%N)
    sleep 10
    p1=$(cpu $p); b1=$(cpu $b); t1=$(date +%s.%N)
    wait $b
    kill -TERM $p; wait $p
    pf=$(sed -n "s/.*frames \([0-9.]*\)\/s.*/\1/p" "$DIR/window.txt")
    bf=$(sed -n "s/.*frames \([0-9.]*\)\/s.*/\1/p" "$DIR/bare.txt")
    echo "$p0 $p1 $b0 $b1 $t0 $t1 $pf $bf" | awk -v tick="$TICK" "{
        t = \$6 - \$5
        p = (\$2 - \$1) / tick / t * 100; b = (\$4 - \$3) / tick / t * 100
        printf \"%.2f %.2f %.2f %.2f %.4f %.4f\\n\", p, b, \$7, \$8, p * 10 / \$7, b * 10 / \$8 }"
    ' >> "$dir/rows.txt" || echo "pair $n failed" >&2
done
summary() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}
echo "  probe % of a core $(awk '{print $1}' "$dir/rows.txt" | summary), frames/s $(awk '{print $3}' "$dir/rows.txt" | summary)"
echo "  bare % of a core $(awk '{print $2}' "$dir/rows.txt" | summary), frames/s $(awk '{print $4}' "$dir/rows.txt" | summary)"
echo "  probe / bare $(awk '$2 > 0 {print $1 / $2}' "$dir/rows.txt" | summary)"
echo "  CPU ms per presented frame: probe $(awk '{print $5}' "$dir/rows.txt" | summary), bare $(awk '{print $6}' "$dir/rows.txt" | summary)"
echo "  per presented frame, probe / bare $(awk '$6 > 0 {print $5 / $6}' "$dir/rows.txt" | summary), $(wc -l < "$dir/rows.txt") pairs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
