#!/bin/sh
# Instructions of one submission's store work at each size, counted by
# callgrind: figures a busy machine cannot blur, beside board_store_bench's
# times. Only the submissions count (the store's filling and opening run
# uninstrumented, which still takes minutes for a million runs); the sizes
# run side by side, each a process of its own. Instructions in the kernel
# (the write-ahead log's writes, its checkpoints) are not counted: the
# bench's system calls and bytes a submission stand for them.
#   bench/board/store_instructions.sh [BENCH] [STORE] [SIZES] [ROUNDS]
# e.g. bench/board/store_instructions.sh build/bench/board/board_store_bench sqlite 0,100000,1000000 3
set -e
bench=${1:-build/bench/board/board_store_bench}
store=${2:-sqlite}
sizes=${3:-0,100000,1000000}
rounds=${4:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

for size in $(echo "$sizes" | tr ',' ' '); do
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*Submit*' \
        --callgrind-out-file="$dir/$size.out" \
        "$bench" "$store" --sizes "$size" --rounds "$rounds" > "$dir/$size.log" 2>&1 &
done
wait

printf '| Store | Runs before | instructions a submission (%s × 100) |\n|---|---|---:|\n' "$rounds"
for size in $(echo "$sizes" | tr ',' ' '); do
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$dir/$size.out")
    if [ -z "$total" ]; then
        cat "$dir/$size.log" >&2
        exit 1
    fi
    printf '| %s | %s | %s |\n' "$store" "$size" "$((total / (rounds * 100)))"
done
