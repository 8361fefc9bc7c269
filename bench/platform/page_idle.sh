#!/bin/sh
# The page beside the least a page can do, for two web builds in turn:
# PAIRS pairs of one phase of tests/web/cost.mjs (SECONDS each), each
# pair's order at random, and the load average.
#   bench/platform/page_idle.sh OLD_WEB_DIR NEW_WEB_DIR [SECONDS] [PAIRS]
# The idle title menu beside a blank page (the default): each run's points
# of a core above the blank page, the median and range for each build.
# With PLIMBO_MEASURE_PHASES=play, Classic played beside the bare page at
# the game's picture rate: each run's CPU a picture against the bare page's
# (x), and its time units and physics steps against 4.661 and 50 a second.
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
seconds=${3:-20}
pairs=${4:-9}
phase=${PLIMBO_MEASURE_PHASES:-idle}
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
run() {  # one line a run: idle: the game's and the blank page's % of a core;
         # play: x a picture, time units %, physics steps %
    PLIMBO_MEASURE_SECONDS=$seconds PLIMBO_MEASURE_PHASES=$phase node "$root/tests/web/cost.mjs" "$1" > "$dir/out.txt"
    if [ "$phase" = idle ]; then
        sed -n 's/.*the game \([0-9.]*\)% of a core, a blank page \([0-9.]*\)%.*/\1 \2/p' "$dir/out.txt" >> "$2"
    else
        x=$(sed -n 's/.* \([0-9.]*\) x a picture.*/\1/p' "$dir/out.txt")
        units=$(sed -n 's/^ *time units .*: \(-*[0-9.]*\)%).*/\1/p' "$dir/out.txt")
        steps=$(sed -n 's/^ *physics steps .*: \(-*[0-9.]*\)%).*/\1/p' "$dir/out.txt")
        echo "$x $units $steps" >> "$2"
        sed -n 's/^== playing Classic[^:]*: //p' "$dir/out.txt" >> "$2.lines"
    fi
}
spread() {  # column $2 of file $1 (an awk expression): median (least to most)
    awk "{ print $2 }" "$1" | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.2f (%.2f to %.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $(seq "$pairs"); do
    if [ $(( $(od -An -N1 -tu1 /dev/urandom) % 2 )) -eq 0 ]; then
        run "$old" "$dir/old.txt"; run "$new" "$dir/new.txt"
    else
        run "$new" "$dir/new.txt"; run "$old" "$dir/old.txt"
    fi
done
echo "per run: old $(tr '\n' ',' < "$dir/old.txt")| new $(tr '\n' ',' < "$dir/new.txt")"
if [ "$phase" = idle ]; then
    echo "idle title menu above a blank page, points of a core, ${seconds} s a run: old $(spread "$dir/old.txt" '$1 - $2'), new $(spread "$dir/new.txt" '$1 - $2')"
else
    for b in old new; do
        sed "s/^/$b: /" "$dir/$b.txt.lines"
    done
    for b in old new; do
        echo "$b: CPU a picture $(spread "$dir/$b.txt" '$1') x the bare page's; time units $(spread "$dir/$b.txt" '$2') %, physics steps $(spread "$dir/$b.txt" '$3') % from nominal"
    done
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
