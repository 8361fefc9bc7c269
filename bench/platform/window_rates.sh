#!/usr/bin/env bash
# The whole game's rates on the real clock, again and again, so that a rate
# off its nominal value can be told from the machine's load: the rows of
# docs/performance.md "Whole game" in rounds, each round's order the reverse
# of the one before, and each window row once more "crowded" (the game, its
# X server and a busy loop all held to one core with taskset), the two in
# turn. A busy loop on the game's own core is what a loaded machine does to
# it, at the cost of one core; nothing else here keeps more than one busy.
#
#   bench/platform/window_rates.sh BUILD_DIR [ROUNDS] [SECONDS] [OTHER_BUILD]
#
# ROUNDS defaults to 5, SECONDS (the long rows) to 60; the ball-always-
# moving rows last 25 s (the floor level reaches its goal soon after). The
# headless rows run beside a window row of the same length: they cost a
# quarter of a percent of a core. Prints each run as it ends (the load
# average at its start, the rates over the time of play from --stats, the
# passes, CPU and frames presented a second), then per row the median and the
# range of each rate, and the load average before and after.
#
# A rate taken over a run can be no closer to nominal than one count in the
# run: in 25 s one time unit is 0.86 %, one animation tick 0.57 %, one
# gravity tick 0.40 %, one physics step 0.08 %. So each run also says how
# far each count is from the nominal count for its time of play. A count
# that lost nothing is within a count of it, and may be one more: a time
# unit counts only once a whole one has gone by (-1 to 0); the play loop's
# first pass counts one physics step and one tick of each timer for the
# time before play began whenever the counts stood above nothing then (-1
# to +2). A count more short than that lost some to late passes.
#
# With OTHER_BUILD, every row runs on both builds in turn, the order of the
# two alternating from round to round, and the second build's rows are
# named with "/2". ROWS (environment) chooses the rows: some of "vsync"
# (with the headless row beside it), "no-vsync", "no-vsync-crowded",
# "moving" (with headless-moving), "moving-crowded"; all by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
seconds=${3:-60}
games=("$build/tests/e2e/plimbo_test_level")
[ -n "${4:-}" ] && games+=("$(cd "$4" && pwd)/tests/e2e/plimbo_test_level")
level_game=${games[0]}
tag=
for tool in xvfb-run xdotool taskset python3; do
    command -v $tool > /dev/null || { echo "$tool is needed"; exit 2; }
done
dir=$(mktemp -d)
hog=
cleanup() {
    [ -n "$hog" ] && kill "$hog" 2> /dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
. "$root/tests/support/xvfb_lib.sh"
game_folder "$dir/game" "$root"
# The last core, for the crowded runs.
core=$(($(nproc) - 1))

# Classic with 300 time units (the long level): one game the whole run;
# Enter chooses, Space starts at once.
script() {
    printf 'press Enter\nwait 5\npress Space\nrelease Enter\nwait 100\nrelease Space\nwait %d\n' \
        $(($1 * 1000 - 105))
}
script "$seconds" > "$dir/long.txt"
script 25 > "$dir/moving.txt"

headless() {  # LEVEL SCRIPT OUT
    (cd "$dir/game" && PLIMBO_TEST_LEVEL=$1 "$level_game" --headless --realtime \
        --script "$2" --seed 1 --stats 2> "$3")
}

# LEVEL SECONDS OUT CROWDED [FLAG]: a game in a window under a virtual X
# server, the keys typed once it has the focus, ended by SIGTERM.
windowed() {
    local pin=()
    if [ "$4" = yes ]; then
        pin=(taskset -c "$core")
        taskset -c "$core" sh -c 'while :; do :; done' &
        hog=$!
    fi
    export LEVEL_GAME=$level_game LEVEL=$1 PLAY=$2 OUT=$3 FLAG=${5:-} XVFB_LIB=$root/tests/support/xvfb_lib.sh
    (cd "$dir/game" && "${pin[@]}" xvfb-run -a -n $((300 + $$ % 400)) \
        -s "-screen 0 1280x1024x24 -noreset" bash -c '
        . "$XVFB_LIB"
        LOGS=$OUT
        PLIMBO_WINDOW_REPORT=1 PLIMBO_TEST_LEVEL=$LEVEL "$LEVEL_GAME" --scale 3 --seed 1 \
            --stats $FLAG 2> "$OUT" &
        pid=$!
        window || fail "no window"
        focus "$OUT"
        press Return space
        sleep "$PLAY"
        kill -TERM $pid
        wait $pid')
    if [ -n "$hog" ]; then
        kill "$hog"
        wait "$hog" 2> /dev/null || true
        hog=
    fi
}

# ROW LOAD OUT: one line of figures from a --stats line.
figures() {
    python3 - "$1$tag" "$2" "$3" >> "$dir/runs.txt" << 'PY'
import re, sys
row, load, path = sys.argv[1:]
line = [l for l in open(path) if l.startswith("stats:")][-1]
rate = dict((k.strip(), float(v)) for k, v in re.findall(r"([a-z0-9 ]+) ([0-9.]+)/s", line))
elapsed = float(re.search(r"elapsed ([0-9.]+) s", line).group(1))
cpu = float(re.search(r"cpu ([0-9.]+) s", line).group(1))
play = rate["play ms"] / 1000 * elapsed
if play < elapsed / 2:
    sys.exit("%s: no play, the keys did not reach the game" % row)
count = lambda k: rate[k] * elapsed
over = lambda k: count(k) / play
names = ("physics steps", "animation ticks", "gravity ticks", "time units")
nominal = (50.0, 7.0, 10.0, 1193182 / 256 / 1000)
print(row, load, "%.3f" % play, *("%.4f" % over(k) for k in names),
      *("%+.1f" % (count(k) - n * play) for k, n in zip(names, nominal)),
      "%.1f" % (count("passes") / elapsed), "%.2f" % (100 * cpu / elapsed),
      "%.1f" % rate["frames"])
PY
    tail -1 "$dir/runs.txt"
}

load() { cut -d' ' -f1 /proc/loadavg; }

# Each round: a window row with its headless neighbour where there is one.
run_row() {  # ROW
    local l
    l=$(load)
    case $1 in
    vsync)
        headless long "$dir/long.txt" "$dir/h.txt" &
        local h=$!
        windowed long "$seconds" "$dir/w.txt" no
        wait $h
        figures headless "$l" "$dir/h.txt"
        figures vsync "$l" "$dir/w.txt" ;;
    no-vsync) windowed long "$seconds" "$dir/w.txt" no --no-vsync
        figures no-vsync "$l" "$dir/w.txt" ;;
    no-vsync-crowded) windowed long "$seconds" "$dir/w.txt" yes --no-vsync
        figures no-vsync-crowded "$l" "$dir/w.txt" ;;
    moving)
        headless floor "$dir/moving.txt" "$dir/h.txt" &
        local h=$!
        windowed floor 25 "$dir/w.txt" no
        wait $h
        figures headless-moving "$l" "$dir/h.txt"
        figures moving "$l" "$dir/w.txt" ;;
    moving-crowded) windowed floor 25 "$dir/w.txt" yes
        figures moving-crowded "$l" "$dir/w.txt" ;;
    esac
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "row load play-s, physics animation gravity time-units: per s, then counted less nominal; passes/s cpu% frames/s"
: > "$dir/runs.txt"
read -r -a order <<< "${ROWS:-vsync no-vsync no-vsync-crowded moving moving-crowded}"
for n in $(seq "$rounds"); do
    rows=("${order[@]}")
    picks=(0 1)
    if [ $((n % 2)) = 0 ]; then
        rows=()
        for ((i = ${#order[@]} - 1; i >= 0; i--)); do rows+=("${order[i]}"); done
        picks=(1 0)
    fi
    for row in "${rows[@]}"; do
        for pick in "${picks[@]}"; do
            [ "$pick" -lt ${#games[@]} ] || continue
            level_game=${games[pick]}
            tag=$([ "$pick" = 1 ] && echo /2 || true)
            run_row "$row" || echo "$row$tag failed in round $n" >&2
        done
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$dir/runs.txt" << 'PY'
import statistics, sys
nominal = (50.0, 7.0, 10.0, 1193182 / 256 / 1000)
rows = {}
for line in open(sys.argv[1]):
    f = line.split()
    rows.setdefault(f[0], []).append([float(x) for x in f[1:]])
def cell(values, nom=None):
    m = statistics.median(values)
    s = "%.3f (%.3f-%.3f)" % (m, min(values), max(values))
    if nom:
        s += " %+.2f %%" % (100 * (m / nom - 1))
    return s
print("row | runs | load | physics steps | animation ticks | gravity ticks | time units"
      " | counted less nominal: physics, animation, gravity, time units | passes/s | CPU % | frames/s")
for row, runs in rows.items():
    col = lambda i: [r[i] for r in runs]
    counts = ", ".join("%+.1f (%+.1f to %+.1f)" % (statistics.median(col(i)), min(col(i)),
                       max(col(i))) for i in range(6, 10))
    print(" | ".join([row, str(len(runs)), cell(col(0))] +
                     [cell(col(2 + i), nominal[i]) for i in range(4)] +
                     [counts, cell(col(10)), cell(col(11)), cell(col(12))]))
PY
