#!/bin/sh
# The platform's figures: timer rates on the real clock over 60 s, the CPU of
# a headless real-clock run, and the CPU of a window under Xvfb beside a bare
# SDL2 program presenting the same size at the same rate.
#   bench/platform/measure.sh BUILD_DIR [SECONDS]
build=${1:-build}
seconds=${2:-60}
bin=$build/bench/platform
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'wait %d\n' "$((seconds * 1000))" > "$dir/wait.txt"

echo "== timer rates, real clock, ${seconds} s"
"$bin/bench_platform_timer_rates" --headless --realtime --script "$dir/wait.txt" --stats

echo "== headless, real clock, ${seconds} s"
"$bin/bench_platform_poll" --headless --realtime --script "$dir/wait.txt" --stats

echo "== window under Xvfb at --scale 3, ${seconds} s, then the bare SDL2 program"
export BIN=$bin SECONDS_=$seconds DIR=$dir
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
timeout -s TERM "$SECONDS_" "$BIN/bench_platform_poll" --scale 3 --stats 2> "$DIR/window.txt"
cat "$DIR/window.txt"
fps=$(sed -n "s/.*frames \([0-9.]*\)\/s.*/\1/p" "$DIR/window.txt")
"$BIN/bench_platform_bare_present" 3 "$fps" "$SECONDS_"
'
