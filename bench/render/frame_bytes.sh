#!/bin/sh
# Bytes one playfield frame reads and writes, counted by valgrind's lackey
# (every load and store with its size): render_bench draws N and then 2N
# frames, and the difference of the totals divided by N leaves out the
# start-up. Accesses to the stack (spilled registers, call frames) are
# counted apart from those to the page, the pictures and the game state.
#   bench/render/frame_bytes.sh BUILD_DIR [N]
# then: render_bench --frame-bytes=READ+WRITTEN times a memcpy moving as much.
set -e
build=${1:-build}
n=${2:-10}
program=$build/bench/render/render_bench

# "stack|memory read|written bytes" totals of one run of $1 frames.
count() {
    valgrind --tool=lackey --trace-mem=yes --log-fd=3 "$program" --frames="$1" 3>&1 > /dev/null |
        awk '$1 == "L" || $1 == "S" || $1 == "M" {
                 split($2, a, ",")
                 # valgrind puts the main stack just below 0x2000000000
                 where = (length(a[1]) == 10 && substr(a[1], 1, 3) == "1ff") ? "stack" : "memory"
                 if ($1 != "S") read[where] += a[2]
                 if ($1 != "L") written[where] += a[2]
             }
             END { printf "%d %d %d %d\n", read["memory"], written["memory"], read["stack"], written["stack"] }'
}

set -- $(count "$n") $(count "$((2 * n))")
printf 'per frame: memory read %d written %d bytes; stack read %d written %d bytes\n' \
    $(( ($5 - $1) / n )) $(( ($6 - $2) / n )) $(( ($7 - $3) / n )) $(( ($8 - $4) / n ))
