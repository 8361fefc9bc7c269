#!/usr/bin/env bash
# The recorded games' figures (docs/performance.md, "Recorded games"). Not a
# test: it prints what it measured.
#
#   bench/record/measure.sh [BUILD_DIR] [SECONDS]    (default build, 60)
#
# 1. Headless, virtual clock: a full Classic and a full One Screen game
#    recorded; the file's size per minute of game time; playing it back
#    headless (median of 10), as a multiple of the game time.
# 2. The CPU a recording adds to the same headless game on the real clock.
# 3. In a window under Xvfb, real clock, SECONDS of play with jumps at
#    irregular moments, once with --record and once without: the file's size
#    per minute, the CPU of both runs, and the recording played back headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
game=$build/plimbo

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$root/tests/support/xvfb_lib.sh"
game_folder "$dir" "$root"
cd "$dir"

printf 'tap Enter\nwait 100\ntap Space\nwait 56000\n' > classic.txt
printf 'tap Down\ntap Enter\nwait 100\ntap Space\nwait 56000\n' > onescreen.txt

python3 - "$game" << 'PY'
import statistics, subprocess, sys, time
game = sys.argv[1]
for name, script, minutes in (("Classic", "classic.txt", 56.3 / 60), ("One Screen", "onescreen.txt", 56.4 / 60)):
    subprocess.run([game, "--headless", "--seed", "1", "--script", script, "--record", "game.rec"], check=True)
    size = len(open("game.rec", "rb").read())
    times = []
    for i in range(10):
        t = time.perf_counter()
        out = subprocess.run([game, "--headless", "--playback", "game.rec"], check=True,
                             capture_output=True, text=True).stdout.strip()
        times.append(time.perf_counter() - t)
    median = statistics.median(times)
    print("== %s, headless: %d bytes, %.0f bytes per minute of game time" % (name, size, size / minutes))
    print("  playback: %s; wall median %.1f ms, max %.1f ms = %.0f times real time"
          % (out, median * 1000, max(times) * 1000, minutes * 60 / median))
PY

# The recorder's own cost, with the game otherwise the same: a headless game
# on the real clock (Classic, 300 time units), with
# and without --record, three runs each.
printf 'tap Enter\nwait 100\ntap Space\nwait %d\n' "$((seconds * 1000))" > realtime.txt
for flag in "" "--record realtime.rec"; do
    for run in 1 2 3; do
        PLIMBO_TEST_LEVEL=long "$build/tests/e2e/plimbo_test_level" --headless --realtime --seed 1 \
            --script realtime.txt --stats $flag 2> realtime-stats.txt
        python3 -c '
import re, sys
line = open("realtime-stats.txt").read()
elapsed = float(re.search(r"elapsed ([0-9.]+) s", line).group(1))
cpu = float(re.search(r"cpu ([0-9.]+) s", line).group(1))
print("== headless, real clock, %s: CPU %.3f s in %.1f s = %.3f%% of one core"
      % (sys.argv[1] or "not recorded", cpu, elapsed, 100 * cpu / elapsed))
' "$flag"
    done
done
echo "  recording: $(stat -c %s realtime.rec) bytes"

if ! command -v xvfb-run > /dev/null || ! command -v xdotool > /dev/null; then
    echo "== window runs skipped: xvfb-run or xdotool missing"
    exit 0
fi

# MODE_KEYS (the menu keys), SECONDS, extra options: plays with jumps held for
# irregular times at irregular moments, ends with a quit request; prints the
# --stats line's CPU.
window_run() {
    export GAME=$game MODE_KEYS=$1 SECONDS_TO_PLAY=$2 FLAG=${3:-}
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        "$GAME" --scale 3 --seed 1 --stats $FLAG 2> window.txt &
        pid=$!
        for i in $(seq 100); do
            wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | head -1)
            [ -n "$wid" ] && break
            sleep 0.1
        done
        sleep 0.5
        xdotool windowfocus "$wid" 2> /dev/null || true
        for key in $MODE_KEYS space; do
            xdotool keydown $key; sleep 0.1; xdotool keyup $key; sleep 0.2
        done
        end=$(($(date +%s) + SECONDS_TO_PLAY))
        RANDOM=7
        while [ "$(date +%s)" -lt $end ]; do
            xdotool keydown Up; sleep 0.$((RANDOM % 6 + 1)); xdotool keyup Up
            sleep 0.$((RANDOM % 9 + 1))
        done
        kill -TERM $pid
        wait $pid'
    python3 -c '
import re, sys
line = open("window.txt").read()
elapsed = float(re.search(r"elapsed ([0-9.]+) s", line).group(1))
cpu = float(re.search(r"cpu ([0-9.]+) s", line).group(1))
print("  CPU %.2f s in %.1f s = %.2f%% of one core" % (cpu, elapsed, 100 * cpu / elapsed))
'
}

for mode in Classic "One Screen"; do
    keys=Return
    [ "$mode" = "One Screen" ] && keys="Down Return"
    echo "== $mode in a window under Xvfb, ${seconds} s, recorded"
    window_run "$keys" "$seconds" "--record window.rec"
    size=$(stat -c %s window.rec)
    echo "  $size bytes, $((size * 60 / seconds)) bytes per minute"
    start=$(date +%s.%N)
    "$game" --headless --playback window.rec | sed "s/^/  /"
    end=$(date +%s.%N)
    python3 -c "print('  headless playback %.1f ms, %.0f times real time' % (($end - $start) * 1000, $seconds / ($end - $start)))"
    echo "== $mode in a window under Xvfb, ${seconds} s, not recorded"
    window_run "$keys" "$seconds"
done
