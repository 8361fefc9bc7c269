#!/bin/sh
# The page idle at its title menu beside a blank page, for two web builds
# in turn: PAIRS pairs of tests/web/cost.mjs's first phase (SECONDS each),
# each pair's order at random. Prints each run's points above the blank
# page, the median and range for each build, and the load average.
#   bench/platform/page_idle.sh OLD_WEB_DIR NEW_WEB_DIR [SECONDS] [PAIRS]
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
seconds=${3:-20}
pairs=${4:-9}
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
run() {  # points of a core above the blank page
    PLIMBO_MEASURE_SECONDS=$seconds PLIMBO_MEASURE_PHASES=idle node "$root/tests/web/cost.mjs" "$1" |
        sed -n 's/.*the game \([0-9.]*\)% of a core, a blank page \([0-9.]*\)%.*/\1 \2/p' >> "$2"
}
spread() {
    awk '{ print $1 - $2 }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.1f points (%.1f to %.1f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $(seq "$pairs"); do
    if [ $(( $(od -An -N1 -tu1 /dev/urandom) % 2 )) -eq 0 ]; then
        run "$old" "$dir/old.txt"; run "$new" "$dir/new.txt"
    else
        run "$new" "$dir/new.txt"; run "$old" "$dir/old.txt"
    fi
done
echo "game, blank page (% of a core) per run: old $(tr '\n' ',' < "$dir/old.txt")| new $(tr '\n' ',' < "$dir/new.txt")"
echo "idle title menu above a blank page, ${seconds} s a run: old $(spread "$dir/old.txt"), new $(spread "$dir/new.txt")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
