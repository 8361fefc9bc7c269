#!/bin/sh
# The memory a board's playback needs as its recording grows: recordings of
# taps at the menu (made by the game from scripts of N taps), each played
# back as a board verifies (plimbo-headless --verdict-json --playback), its
# peak resident size read by /usr/bin/time. docs/board.md has the figures.
#   usage: bench/board/playback_memory.sh [BUILD_DIR]   (default build)
set -eu
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
repo=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/tmp"
cp "$repo/data/settings.ini" "$repo/data/scores.dat" "$work/data/"
ln -s "$repo/graphics" "$work/graphics"
cd "$work"
echo "taps recording_bytes peak_rss_kb cpu_s (load: $(cut -d" " -f1-3 /proc/loadavg))"
for taps in 8000 32000 64000; do
    awk -v n="$taps" 'BEGIN { print "wait 100"
        for (i = 0; i < n; i++) { print "tap " (i % 2 ? "Down" : "Up"); print "wait " 1 + (i * 7) % 13 } }' \
        > big.txt
    TMPDIR=tmp "$build/plimbo-headless" --headless --script big.txt --record big.rec > /dev/null 2>&1
    bytes=$(stat -c %s big.rec)
    line=$(TMPDIR=tmp /usr/bin/time -f "%M %U %S" "$build/plimbo-headless" --headless --verdict-json \
        --playback big.rec 2>&1 > /dev/null | tail -1)
    set -- $line
    echo "$taps $bytes $1 $(awk -v u="$2" -v s="$3" 'BEGIN { print u + s }')"
    rm -f big.rec
done
