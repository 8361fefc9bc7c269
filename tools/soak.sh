#!/usr/bin/env bash
# Random games through the real program: each run starts the game headless on
# a script of random keys (menu moves, jumps held and let go, Space, Enter,
# Esc, letters and Backspace) in virtual time with its own seed, in a scratch
# copy of graphics/ and data/. Every run must end with status 0 and leave a
# scores file of 40 well-formed lines. Build the game with -DPLIMBO_SANITIZE=ON
# to run it under the sanitizers.
#
#   tools/soak.sh BINARY RUNS [FIRST_SEED]
set -euo pipefail
cd "$(dirname "$0")/.."

binary=$(realpath "$1")
runs=$2
seed=${3:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/plimbo-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One script: about 150 s of virtual time, a random key every 10..1500 ms.
script() {
    local t=0 r
    echo "wait 100"
    while [ "$t" -lt 150000 ]; do
        r=$((RANDOM % 100))
        if [ "$r" -lt 40 ]; then
            echo "press Up"; echo "wait $((1 + RANDOM % 900))"; echo "release Up"
        elif [ "$r" -lt 60 ]; then echo "tap Space"
        elif [ "$r" -lt 66 ]; then echo "tap Down"
        elif [ "$r" -lt 70 ]; then echo "tap Enter"
        elif [ "$r" -lt 71 ]; then echo "tap Esc"
        elif [ "$r" -lt 85 ]; then echo "type $(printf '%s' ABCDEFGHIJKLMNOPQRSTUVWXYZ | cut -c$((1 + RANDOM % 26)))"
        elif [ "$r" -lt 87 ]; then echo "tap Backspace"
        fi
        r=$((10 + RANDOM % 1500))
        echo "wait $r"
        t=$((t + r))
    done
}

failures=0
for ((i = 0; i < runs; i++)); do
    s=$((seed + i))
    dir="$work/run"
    rm -rf "$dir"
    mkdir -p "$dir/graphics"
    cp graphics/*.bmp "$dir/graphics/"
    cp -r data "$dir/data"
    RANDOM=$s
    script > "$dir/script.txt"
    status=0
    (cd "$dir" && "$binary" --headless --script script.txt --seed "$s" > out.txt 2> err.txt) || status=$?
    lines=$(grep -c $'\r$' "$dir/data/scores.dat" || true)
    names=$(sed -n '1~2p' "$dir/data/scores.dat" | grep -c $'^.\{8\}\r$' || true)
    scores=$(sed -n '2~2p' "$dir/data/scores.dat" | grep -cE $'^[ -][0-9]+ \r$' || true)
    if [ "$status" -ne 0 ] || [ "$lines" -ne 40 ] || [ "$names" -ne 20 ] || [ "$scores" -ne 20 ] ||
        [ -s "$dir/err.txt" ]; then
        echo "run $i (seed $s): status $status, scores file $lines lines ($names names, $scores scores)"
        cat "$dir/err.txt"
        cp "$dir/script.txt" "$work/../plimbo-soak-failed-$s.txt" || true
        failures=$((failures + 1))
    fi
done
echo "soak: $runs runs from seed $seed: $((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
