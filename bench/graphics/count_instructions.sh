#!/bin/sh
# Instructions per iteration of every pair of a paired benchmark program,
# counted by valgrind's callgrind: figures that a busy machine cannot
# disturb, beside the CPU times. Each benchmark runs alone for N and for 2N
# iterations; the difference of the two totals divided by N leaves out the
# start-up and the set-up of the benchmark.
#   bench/graphics/count_instructions.sh PROGRAM [N]
# e.g. build/bench/graphics/graphics_bench, build/bench/images/images_bench,
# build/bench/render/render_bench. Instructions in the kernel (the file
# system under a save) are not counted.
set -e
program=$1
n=${2:-200}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Every benchmark name the program has, in its order.
"$program" --benchmark_list_tests=true --iterations=1 |
    sed -n 's|/iterations:1$||p' > "$dir/names"

total() {  # total instructions of one benchmark run for $2 iterations
    valgrind --tool=callgrind --callgrind-out-file="$dir/out" \
        "$program" --benchmark_filter="^$1/iterations:" --iterations="$2" > /dev/null 2> "$dir/log"
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$dir/out"
}

# A name as a regular expression (the names hold blanks, "x", "(" and ".").
quote() {
    printf '%s' "$1" | sed 's/[][().*+?^$|\\]/\\&/g'
}

printf '| benchmark | instructions per iteration |\n|---|---:|\n'
while IFS= read -r name; do
    pattern=$(quote "$name")
    one=$(total "$pattern" "$n")
    two=$(total "$pattern" "$((2 * n))")
    printf '| %s | %s |\n' "$name" "$(( (two - one) / n ))"
done < "$dir/names"
