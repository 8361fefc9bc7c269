#!/usr/bin/env bash
# The playfield frame of two builds of render_bench side by side: ROUNDS
# interleaved rounds (the side that goes first chosen at random each
# round), each side's CPU time per frame from one run of its benchmark, the
# per-round ratio old / new (above 1.0: the new build is faster) with its
# median and spread, the load average before and after, and the
# instructions per frame of each under callgrind, which no load disturbs.
#
#   bench/render/frame_pair.sh OLD_RENDER_BENCH NEW_RENDER_BENCH [ROUNDS [NAME]]
# (default 9 rounds of "Playfield frame"; NAME "Playfield frame, all new" for
# the frame that can keep nothing of the one before, whose instructions
# are then left to count_instructions.sh)
#
# e.g. the program of an earlier commit built into a folder of its own:
#   git archive COMMIT | tar -x -C /tmp/old && cmake -S /tmp/old -B /tmp/old/build ...
set -euo pipefail
old=$1
new=$2
rounds=${3:-9}
name=${4:-Playfield frame}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$old" "$new" "$rounds" "$name" << 'PY'
import json, random, re, statistics, subprocess, sys, tempfile
old, new, rounds, name = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
def frame(program):
    # The program prints its own table after the run, so the figures come
    # from the file it writes.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, "--benchmark_filter=^" + re.sub(r"([][(){}.*+?^$|\\])", r"\\\1", name) + "/ours$",
                        "--benchmark_repetitions=1", "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL)
        report = json.load(open(out.name))
    runs = [b for b in report["benchmarks"] if b.get("run_type") == "iteration"]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[runs[0]["time_unit"]]
    return runs[0]["cpu_time"] * scale
for program in (old, new):  # warm the file cache and the dynamic loader
    frame(program)
times = {old: [], new: []}
ratios = []
for _ in range(rounds):
    order = [old, new]
    random.shuffle(order)
    got = {program: frame(program) for program in order}
    for program in order:
        times[program].append(got[program])
    ratios.append(got[old] / got[new])
def spread(v):
    return "%.2f (%.2f-%.2f)" % (statistics.median(v), min(v), max(v))
print("CPU us per frame, median (lowest-highest) of %d interleaved rounds:" % rounds)
print("  old %s, new %s" % (spread(times[old]), spread(times[new])))
print("  old / new %s, %d of %d rounds at 1.0 or below" % (
    spread(ratios), sum(1 for r in ratios if r <= 1.0), rounds))
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$name" = "Playfield frame" ] && command -v valgrind > /dev/null; then
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    # Instructions of N and 2N frames; the difference over N leaves out the
    # start-up and the set-up.
    count() {
        valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$1" --frames="$2" > /dev/null 2> "$dir/log"
        sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$dir/cg"
    }
    per_frame() {
        local one two
        one=$(count "$1" 200)
        two=$(count "$1" 400)
        echo $(((two - one) / 200))
    }
    o=$(per_frame "$old")
    n=$(per_frame "$new")
    echo "instructions per frame (callgrind): old $o, new $n, old / new $(python3 -c "print('%.2f' % ($o / $n))")"
fi
