#!/bin/sh
# Verifications per CPU second of this build beside another's, in turn:
#   bench/board/verify_ab.sh BUILD OTHER_BUILD [PAIRS]
# runs BUILD's board_verify_bench (the game started per recording, and
# plimbo-headless both forked by its playback server, as a board runs it,
# and started per recording) and then OTHER_BUILD's (the game;
# plimbo-headless where it has one), PAIRS times (9 by default), and prints
# for each recording the median and range of the playbacks' CPU
# (child_cpu_ms: the children's and, forked, the server's share) on each
# side, the median and range of the pairs' ratios against this build's
# headless program as the board runs it, and the load.
set -eu
build=$1
other=$2
pairs=${3:-9}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for k in $(seq "$pairs"); do
    for side in now other; do
        [ "$side" = now ] && dir=$build || dir=$other
        "$dir/bench/board/board_verify_bench" --benchmark_min_time=1 2>/dev/null |
            grep '^Verifications' | sed "s/^/$side /" >> "$out"
    done
done
python3 - "$out" <<'PY'
import re, statistics, sys

runs = {}
loads = []
for line in open(sys.argv[1]):
    side, name = line.split()[:2]
    bench = name.split("/")[1]
    runs.setdefault((side, bench), []).append(
        float(re.search(r"child_cpu_ms=([\d.]+)", line).group(1)))
    load = re.search(r"load1=([\d.]+)", line)  # older builds do not say it
    if load:
        loads.append(float(load.group(1)))


def shown(xs):
    m = statistics.median(xs)
    return "%.2f ms (%.2f-%.2f): %.1f/s" % (m, min(xs), max(xs), 1000 / m)


for bench in ("ClassicWonFloor", "OneScreenWonFloor", "OneScreenTimeUpRandomLevel"):
    other = runs[("other", bench)]
    game = runs[("now", bench)]
    headless = runs[("now", bench + "Headless")]
    started = runs.get(("now", bench + "HeadlessExec"))
    ratios = [o / h for o, h in zip(other, headless)]
    print("%s: other %s | game %s | headless %s%s | other/headless %.2f (%.2f-%.2f), %d pairs"
          % (bench, shown(other), shown(game), shown(headless),
             " | headless started %s" % shown(started) if started else "",
             statistics.median(ratios), min(ratios), max(ratios), len(ratios)))
print("load average %.1f to %.1f" % (min(loads), max(loads)))
PY
