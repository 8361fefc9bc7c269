#!/usr/bin/env bash
# The whole game's figures (docs/performance.md, "Whole game"). Not a test:
# it takes about four minutes and prints what it measured.
#
#   tests/e2e/measure.sh [BUILD_DIR]    (default build)
#
# 1. Real clock, 60 s of play with --stats: headless, and in a window under
#    Xvfb with vsync on and off. The game's counters only run while playing,
#    so their rates are also given over the time of play ("play ms" counts
#    it), besides the rates over the whole run that --stats prints. One run
#    each: bench/platform/window_rates.sh runs these rows in rounds, with
#    the counts beside the nominal counts, for figures that hold.
# 2. CPU of those runs, and of a bare SDL2 program presenting at the same
#    size and rate under the same Xvfb.
# 3. A full Classic game in virtual time and start-up with an empty script,
#    wall and CPU time and instructions under callgrind, and the peak
#    resident memory of a headless game.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
game=$build/plimbo
level_game=$build/tests/e2e/plimbo_test_level
bare=$build/bench/platform/bench_platform_bare_present
seconds=${PLIMBO_MEASURE_SECONDS:-60}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$root/tests/support/xvfb_lib.sh"
game_folder "$dir" "$root"
cd "$dir"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Rates over the time of play from a --stats line: counter / (play ms / 1000).
over_play() {
    python3 -c '
import re, sys
line = sys.stdin.read()
rates = dict((k.strip(), float(v)) for k, v in re.findall(r"([a-z0-9 ]+) ([0-9.]+)/s", line))
elapsed = float(re.search(r"elapsed ([0-9.]+) s", line).group(1))
cpu = float(re.search(r"cpu ([0-9.]+) s", line).group(1))
play = rates["play ms"] / 1000
if play == 0:
    sys.exit("  no play: the keys did not reach the game")
print("  over the run:  " + ", ".join("%s %.3f/s" % (k, rates[k]) for k in
      ("physics steps", "animation ticks", "gravity ticks", "time units", "passes", "frames drawn")))
print("  over the play (%.2f%% of %.1f s): " % (100 * play, elapsed) + ", ".join(
      "%s %.3f/s" % (k, rates[k] / play) for k in
      ("physics steps", "animation ticks", "gravity ticks", "time units")))
print("  CPU %.3f s = %.2f%% of one core" % (cpu, 100 * cpu / elapsed))
'
}

# Classic on the random level of seed 1, with 300 time units so that the
# game lasts the whole measurement. Enter chooses, Space starts at once.
cat > realtime.txt << SCRIPT
press Enter
wait 5
press Space
release Enter
wait 100
release Space
wait $((seconds * 1000 - 105))
SCRIPT

echo "== headless, real clock, ${seconds} s"
PLIMBO_TEST_LEVEL=long "$level_game" --headless --realtime --script realtime.txt --seed 1 \
    --stats 2> headless.txt
over_play < headless.txt
echo "== headless, real clock, the ball always moving, 25 s"
sed "s/^wait $((seconds * 1000 - 105))\$/wait 24895/" realtime.txt > moving.txt
PLIMBO_TEST_LEVEL=floor "$level_game" --headless --realtime --script moving.txt --seed 1 \
    --stats 2> headless.txt
over_play < headless.txt

# In a window under Xvfb: LEVEL, SECONDS, extra options; prints the figures
# and leaves the presented frame rate in $presented.
window_run() {
    export LEVEL_GAME=$level_game LEVEL=$1 SECONDS_TO_PLAY=$2 FLAG=${3:-}
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        PLIMBO_TEST_LEVEL=$LEVEL "$LEVEL_GAME" --scale 3 --seed 1 --stats $FLAG 2> window.txt &
        pid=$!
        for i in $(seq 100); do
            wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | head -1)
            [ -n "$wid" ] && break
            sleep 0.1
        done
        sleep 0.5
        xdotool windowfocus "$wid" 2> /dev/null || true
        for key in Return space; do
            xdotool keydown $key; sleep 0.1; xdotool keyup $key
        done
        sleep "$SECONDS_TO_PLAY"
        kill -TERM $pid
        wait $pid'
    over_play < window.txt || true
    presented=$(sed -n "s/.*frames \([0-9.]*\)\/s.*/\1/p" window.txt)
    echo "  presented $presented frames/s"
}

bare_run() {
    if [ -x "$bare" ]; then
        echo "== bare SDL2 program under Xvfb, 320 x 240 at scale 3, $1 frames/s, $2 s"
        export BARE=$bare FPS=$1 SECONDS_TO_PLAY=$2
        xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '"$BARE" 3 "$FPS" "$SECONDS_TO_PLAY"' \
            | sed "s/^/  /"
    fi
}

if command -v xvfb-run > /dev/null && command -v xdotool > /dev/null; then
    for vsync in on off; do
        echo "== window under Xvfb, --scale 3, vsync $vsync, ${seconds} s"
        flag=""
        [ $vsync = off ] && flag=--no-vsync
        window_run long "$seconds" $flag
    done
    bare_run "$presented" "$seconds"
    # The ball rolling without a stop (the floor level): a new frame every
    # physics step, the most the game ever presents. 25 s, before the goal.
    echo "== window under Xvfb, --scale 3, vsync on, the ball always moving, 25 s"
    window_run floor 25
    bare_run "$presented" 25
else
    echo "== window runs skipped: xvfb-run or xdotool missing"
fi

printf 'tap Enter\nwait 100\ntap Space\nwait 56000\n' > classic.txt
: > empty.txt
python3 - "$game" << 'PY'
import os, statistics, subprocess, sys, time
game = sys.argv[1]
def run(args, runs):
    # Wall time and the child's own CPU time (user + system, from its rusage),
    # which a busy machine blurs far less.
    walls, cpus = [], []
    for i in range(runs):
        t = time.perf_counter()
        p = subprocess.Popen([game, "--headless"] + args)
        _, status, usage = os.wait4(p.pid, 0)
        walls.append(time.perf_counter() - t)
        if status != 0:
            sys.exit("the game ended with status %d" % status)
        cpus.append(usage.ru_utime + usage.ru_stime)
    return "wall median %.1f ms (%.1f-%.1f), CPU median %.1f ms (%.1f-%.1f)" % (
        statistics.median(walls) * 1000, min(walls) * 1000, max(walls) * 1000,
        statistics.median(cpus) * 1000, min(cpus) * 1000, max(cpus) * 1000)
print("== a full Classic game in virtual time (56.3 s of game time), 15 runs")
print("  " + run(["--script", "classic.txt", "--seed", "1"], 15))
print("== start-up with an empty script, 30 runs")
print("  " + run(["--script", "empty.txt"], 30))
PY
if command -v valgrind > /dev/null; then
    for script in classic empty; do
        valgrind --tool=callgrind --callgrind-out-file=cg.out "$game" --headless \
            --script $script.txt --seed 1 > /dev/null 2> cg.log
        echo "== instructions (callgrind), $script script: $(sed -n 's/^summary: *\([0-9]*\).*/\1/p' cg.out)"
    done
fi
echo "== peak resident memory of a headless Classic game"
/usr/bin/time -v "$game" --headless --script classic.txt --seed 1 2>&1 \
    | grep "Maximum resident" | sed "s/^\s*/  /"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
