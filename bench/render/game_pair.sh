#!/usr/bin/env bash
# A whole Classic game headless (virtual clock, seed 1: menu, Space, 251 time
# units, the time-up picture), played by two builds of the game side by side:
# PAIRS interleaved pairs, each side's CPU time (user + system, from the
# child's own rusage), then the instructions of one game of each under
# valgrind's callgrind, which no load disturbs. Prints the median of the
# per-pair ratios old / new (above 1.0: the new build is faster), their spread
# and the load average before and after; and, from a run of an empty script
# beside each game, the same ratio for the play alone, without the start-up
# that the libraries a build links make longer or shorter.
#
#   bench/render/game_pair.sh OLD_BUILD NEW_BUILD [PAIRS]    (default 15)
#
# e.g. a copy of an earlier commit built into a folder of its own:
#   git archive COMMIT | tar -x -C /tmp/old && cmake -S /tmp/old -B /tmp/old/build ...
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
old=$(cd "$1" && pwd)/plimbo
new=$(cd "$2" && pwd)/plimbo
pairs=${3:-15}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$root/tests/support/xvfb_lib.sh"
game_folder "$dir" "$root"
cd "$dir"
printf 'tap Enter\nwait 100\ntap Space\nwait 56000\n' > classic.txt
: > empty.txt
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$old" "$new" "$pairs" << 'PY'
import os, random, statistics, subprocess, sys
old, new, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def cpu(game, script="classic.txt"):
    p = subprocess.Popen([game, "--headless", "--script", script, "--seed", "1"],
                         stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit("%s ended with status %d" % (game, status))
    return (usage.ru_utime + usage.ru_stime) * 1000
for game in (old, new):  # warm the file cache and the dynamic loader
    cpu(game)
times = {old: [], new: []}
starts = {old: [], new: []}
ratios, plays = [], []
for _ in range(pairs):
    order = [old, new]
    random.shuffle(order)  # which side goes first, at random
    got = {game: cpu(game) for game in order}
    empty = {game: cpu(game, "empty.txt") for game in order}
    for game in order:
        times[game].append(got[game])
        starts[game].append(empty[game])
    ratios.append(got[old] / got[new])
    # The play alone: the game less a run of an empty script (start-up, the
    # title menu, the end), which no drawing or waiting change touches.
    if got[new] > empty[new]:
        plays.append((got[old] - empty[old]) / (got[new] - empty[new]))
def spread(v):
    return "%.1f (%.1f-%.1f)" % (statistics.median(v), min(v), max(v))
print("CPU ms per game, median (lowest-highest) of %d interleaved pairs:" % pairs)
print("  old %s, new %s" % (spread(times[old]), spread(times[new])))
print("  old / new %.2f (%.2f-%.2f), %d of %d pairs at 1.0 or below" % (
    statistics.median(ratios), min(ratios), max(ratios),
    sum(1 for r in ratios if r <= 1.0), pairs))
print("  an empty script (start-up and end): old %s, new %s" % (spread(starts[old]), spread(starts[new])))
if plays:
    print("  the play alone, old / new %.2f (%.2f-%.2f), %d pairs" % (
        statistics.median(plays), min(plays), max(plays), len(plays)))
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if command -v valgrind > /dev/null; then
    count() {  # $1 the game, $2 the script
        valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$1" --headless \
            --script "$2" --seed 1 > /dev/null 2> "$dir/cg.log"
        sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$dir/cg"
    }
    o=$(count "$old" classic.txt)
    n=$(count "$new" classic.txt)
    echo "instructions per game (callgrind): old $o, new $n, old / new $(python3 -c "print('%.2f' % ($o / $n))")"
    oe=$(count "$old" empty.txt)
    ne=$(count "$new" empty.txt)
    echo "instructions of an empty script: old $oe, new $ne; the play alone, old / new $(python3 -c "print('%.2f' % (($o - $oe) / ($n - $ne)))")"
fi
