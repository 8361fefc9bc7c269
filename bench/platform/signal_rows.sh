#!/bin/sh
# The signal rows many times over, several at once, while every core is kept
# busy: how often they fail on a loaded machine (the figure must be 0).
#   usage: bench/platform/signal_rows.sh BUILD_DIR RUNS [AT_ONCE] [headless|window]
# For the sanitizer build: bench/platform/signal_rows.sh build-asan 500 20
# The load is stress-ng --cpu 0 (one busy worker per core) for the whole run.
build=$1
runs=$2
atonce=${3:-8}
backend=${4:-headless}
here=$(cd "$(dirname "$0")" && pwd)
test=$here/../../tests/platform/signals_test.sh
probe=$(cd "$build" && pwd)/tests/platform/platform_probe
command -v stress-ng > /dev/null || { echo "stress-ng not installed (apt-get install stress-ng)"; exit 2; }
logs=$(mktemp -d)
stress-ng --cpu 0 --quiet &
stress=$!
trap 'kill $stress 2> /dev/null; rm -rf "$logs"' EXIT
start=$(date +%s)
# AT_ONCE lanes, each running its share of the runs one after another.
pids=
lane=0
while [ $lane -lt "$atonce" ]; do
    (
        i=$lane
        while [ $i -lt "$runs" ]; do
            sh "$test" "$probe" "$backend" > "$logs/$i.log" 2>&1 || echo "$i" >> "$logs/failed"
            cut -d' ' -f1 /proc/loadavg >> "$logs/load"
            i=$((i + atonce))
        done
    ) &
    pids="$pids $!"
    lane=$((lane + 1))
done
# shellcheck disable=SC2086 # a list of process ids
wait $pids
kill $stress 2> /dev/null
failed=$(cat "$logs/failed" 2> /dev/null | wc -l)
load=$(sort -n "$logs/load" | awk '{a[NR] = $1} END {print a[1] "-" a[NR]}')
echo "signal rows ($backend): $runs runs, $atonce at once, $failed failed, $(($(date +%s) - start)) s, 1-min load $load on $(nproc) cores"
for f in $(cat "$logs/failed" 2> /dev/null); do
    echo "--- run $f"
    head -20 "$logs/$f.log"
done
[ "$failed" -eq 0 ]
