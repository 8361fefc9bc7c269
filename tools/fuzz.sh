#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each of them
# on its corpus.
#
#   tools/fuzz.sh ci          every target for about 60 s (CI)
#   tools/fuzz.sh long N      every target for N seconds
#   tools/fuzz.sh build       build only
#
# Targets are found by name: every tests/fuzz/fuzz_<name>.cpp (except the
# shared helpers tests/fuzz/fuzz_*_common.cpp) is the target fuzz_<name>, and
# its seeds are in tests/fuzz/corpus/fuzz_<name>/. A new target needs nothing
# else. Seeds are only read; inputs the fuzzer finds go to
# build-fuzz/corpus/<target>/, crashes to build-fuzz/artifacts/<target>/.
#
# Environment: FUZZ_TARGETS (names to run, default all), FUZZ_JOBS (parallel targets, default 2), FUZZ_FORK (worker
# processes per target, default 1), FUZZ_MAX_LEN (default 32768), FUZZ_RUNS (stop
# after this many executions of a target, all its workers together, or at the
# time limit, whichever comes first).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-ci}
case "$mode" in
    ci) seconds=60 ;;
    long) seconds=${2:?"usage: tools/fuzz.sh long SECONDS"} ;;
    build) seconds=0 ;;
    *) echo "usage: tools/fuzz.sh ci | long SECONDS | build" >&2; exit 2 ;;
esac

build=build-fuzz
targets=()
for src in tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    case "$name" in *_common) continue ;; esac
    if [ -n "${FUZZ_TARGETS:-}" ]; then
        case " $FUZZ_TARGETS " in *" $name "*) ;; *) continue ;; esac
    fi
    targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in tests/fuzz" >&2
    exit 1
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
flags+=" -fsanitize-coverage-ignorelist=$PWD/tests/fuzz/coverage_ignore.txt"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLIMBO_FUZZ=ON -DPLIMBO_TESTS=OFF -DPLIMBO_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags" > "$build.configure.log" 2>&1 || {
    cat "$build.configure.log" >&2
    exit 1
}
rm -f "$build.configure.log"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
[ "$seconds" -gt 0 ] || exit 0

run_target() {
    local name=$1
    local seeds=tests/fuzz/corpus/$name
    local work=$build/corpus/$name
    local artifacts=$build/artifacts/$name
    mkdir -p "$work" "$artifacts" "$seeds"
    local fork=()
    [ "${FUZZ_FORK:-1}" -gt 1 ] && fork=(-fork="$FUZZ_FORK" -ignore_crashes=0)
    [ -n "${FUZZ_RUNS:-}" ] && fork+=(-runs="$FUZZ_RUNS")
    "$build/fuzz/$name" "${fork[@]}" -max_total_time="$seconds" -timeout=10 \
        -max_len="${FUZZ_MAX_LEN:-32768}" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work" "$seeds" > "$build/$name.log" 2>&1
}

status=0
pids=()
names=()
running=0
for name in "${targets[@]}"; do
    run_target "$name" &
    pids+=($!)
    names+=("$name")
    running=$((running + 1))
    if [ "$running" -ge "${FUZZ_JOBS:-2}" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        status=1
    fi
done

# One line per target: executions and outcome.
for name in "${targets[@]}"; do
    log=$build/$name.log
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -1 || true)
    [ -n "$runs" ] || runs=$(grep -Eo '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
    if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error:|SUMMARY: ' "$log"; then
        echo "$name: FAILED after ${runs:-?} executions, see $log and $build/artifacts/$name/"
        status=1
    else
        echo "$name: ${runs:-?} executions, no finding"
    fi
done
exit $status
