#!/bin/sh
# Builds the web version for the browser tests.
#   usage: build_web.sh SOURCE_DIR BUILD_DIR WERROR(ON|OFF)
# Without Emscripten the browser tests are skipped, except in CI, which must
# have it (tools/setup.sh test installs it).
src=$1
out=$2
werror=${3:-OFF}
if ! command -v emcmake > /dev/null; then
    if [ -n "${CI:-}" ]; then
        echo "FAIL: emscripten is not installed (tools/setup.sh test installs it)"
        exit 1
    fi
    echo "emscripten not installed: skipping the web build and the browser tests"
    exit 77
fi
# emcc's JavaScript optimizer needs Debian's acorn module, which a Node.js
# that is not Debian's own does not find by itself.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
# Built for speed (-O3): with Asyncify only where the game sleeps
# (web/CMakeLists.txt) it is smaller than -Os with Asyncify everywhere.
emcmake cmake -S "$src" -B "$out" -DCMAKE_BUILD_TYPE=Release -DPLIMBO_WERROR="$werror" > "$out.log" 2>&1 ||
    { cat "$out.log"; exit 1; }
cmake --build "$out" -j "$(nproc 2> /dev/null || echo 2)"
