#!/usr/bin/env bash
# The recorded games' figures (docs/performance.md, "Recorded games"). Not a
# test: it prints what it measured.
#
#   bench/record/measure.sh [BUILD_DIR] [SECONDS] [PAIRS]    (default build, 60, 9)
#
# 1. Headless, virtual clock: a full Classic and a full One Screen game
#    recorded; the file's size per minute of game time; playing it back
#    headless (median and range of 10: wall time, as a multiple of the game
#    time, and CPU time), and the instructions of one playback (callgrind).
# 2. The CPU a recording adds to the same headless game on the real clock:
#    PAIRS pairs of 20 s games with and without --record, the order of each
#    pair at random.
# 3. In a window under Xvfb, real clock, SECONDS of play with jumps at
#    irregular moments, once with --record and once without: the file's size
#    per minute, the CPU of both runs, and the recording played back headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
pairs=${3:-9}
game=$build/plimbo

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$root/tests/support/xvfb_lib.sh"
game_folder "$dir" "$root"
cd "$dir"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

printf 'tap Enter\nwait 100\ntap Space\nwait 56000\n' > classic.txt
printf 'tap Down\ntap Enter\nwait 100\ntap Space\nwait 56000\n' > onescreen.txt

python3 - "$game" << 'PY'
import os, re, statistics, subprocess, sys, time
game = sys.argv[1]
for name, script, minutes in (("Classic", "classic.txt", 56.3 / 60), ("One Screen", "onescreen.txt", 56.4 / 60)):
    subprocess.run([game, "--headless", "--seed", "1", "--script", script, "--record", "game.rec"], check=True)
    size = len(open("game.rec", "rb").read())
    times, cpus = [], []
    for i in range(10):
        t = time.perf_counter()
        p = subprocess.Popen([game, "--headless", "--playback", "game.rec"],
                             stdout=subprocess.PIPE, text=True)
        out = p.stdout.read().strip()
        _, status, usage = os.wait4(p.pid, 0)
        times.append(time.perf_counter() - t)
        cpus.append(usage.ru_utime + usage.ru_stime)
        if status != 0:
            sys.exit("the playback ended with status %d" % status)
    median = statistics.median(times)
    print("== %s, headless: %d bytes, %.0f bytes per minute of game time" % (name, size, size / minutes))
    print("  playback: %s; wall median %.1f ms (%.1f-%.1f) = %.0f times real time; CPU median %.1f ms (%.1f-%.1f)"
          % (out, median * 1000, min(times) * 1000, max(times) * 1000, minutes * 60 / median,
             statistics.median(cpus) * 1000, min(cpus) * 1000, max(cpus) * 1000))
    try:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=cg.out", game,
                        "--headless", "--playback", "game.rec"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total = re.search(r"^summary: *([0-9]+)", open("cg.out").read(), re.M).group(1)
        print("  instructions of one playback (callgrind): %s" % total)
    except FileNotFoundError:
        pass
PY

# The recorder's own cost, with the game otherwise the same: a headless game
# on the real clock (Classic, 300 time units, 20 s), with and without
# --record, in interleaved pairs.
printf 'tap Enter\nwait 100\ntap Space\nwait 20000\n' > realtime.txt
python3 - "$build/tests/e2e/plimbo_test_level" "$pairs" << 'PY'
import os, random, re, statistics, subprocess, sys
game, pairs = sys.argv[1], int(sys.argv[2])
def share(record):
    args = [game, "--headless", "--realtime", "--seed", "1", "--script", "realtime.txt", "--stats"]
    if record:
        args += ["--record", "realtime.rec"]
    line = subprocess.run(args, check=True, stderr=subprocess.PIPE, text=True,
                          env=dict(os.environ, PLIMBO_TEST_LEVEL="long")).stderr
    elapsed = float(re.search(r"elapsed ([0-9.]+) s", line).group(1))
    return 100 * float(re.search(r"cpu ([0-9.]+) s", line).group(1)) / elapsed
plain, recorded, diffs = [], [], []
for _ in range(pairs):
    order = [False, True]
    random.shuffle(order)
    got = {record: share(record) for record in order}
    plain.append(got[False])
    recorded.append(got[True])
    diffs.append(got[True] - got[False])
def spread(v):
    return "%.3f (%.3f-%.3f)" % (statistics.median(v), min(v), max(v))
print("== headless, real clock, 20 s, %d interleaved pairs, %% of a core: not recorded %s, recorded %s"
      % (pairs, spread(plain), spread(recorded)))
print("  recorded - not recorded, per pair: %s points" % spread(diffs))
print("  recording: %d bytes" % os.path.getsize("realtime.rec"))
PY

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
    python3 - "$game" "$seconds" << 'PY'
import os, subprocess, sys, time
t = time.perf_counter()
p = subprocess.Popen([sys.argv[1], "--headless", "--playback", "window.rec"],
                     stdout=subprocess.PIPE, text=True)
out = p.stdout.read().strip()
_, status, usage = os.wait4(p.pid, 0)
wall = time.perf_counter() - t
print("  %s\n  headless playback %.1f ms, %.0f times real time, CPU %.1f ms" % (
    out, wall * 1000, float(sys.argv[2]) / wall, (usage.ru_utime + usage.ru_stime) * 1000))
PY
    echo "== $mode in a window under Xvfb, ${seconds} s, not recorded"
    window_run "$keys" "$seconds"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
