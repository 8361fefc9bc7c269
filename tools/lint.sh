#!/bin/sh
# The style and static checks CI runs, warnings as errors: clang-format over
# every C++ source and header of the project, then clang-tidy (.clang-tidy)
# over the sources of src/ in the compile database of a build folder.
#   usage: tools/lint.sh [BUILD_DIR]    (default build; configure it first)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
failed=0

files=$(git ls-files '*.cpp' '*.h' | grep -v '^tests/web/node_modules/')
# shellcheck disable=SC2086
clang-format --dry-run -Werror $files || failed=1

if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json (configure $build first)"
    exit 1
fi
jobs=$(nproc 2> /dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
run-clang-tidy -p "$build" -j "$jobs" -quiet "$PWD/src/" > "$build/clang-tidy.log" 2>&1 || true
if grep -qE '(warning|error): ' "$build/clang-tidy.log"; then
    grep -E '(warning|error): ' "$build/clang-tidy.log"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "lint: clean"
exit "$failed"
