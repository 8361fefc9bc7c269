#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the game and then either starts it
# (play) or runs every test (test). Run from anywhere; it works in the
# repository root, where graphics/ and data/ live.
#
#   tools/setup.sh play [game options]   build and start build/plimbo
#   tools/setup.sh test                  build and run the whole test suite
#   tools/setup.sh deb                   build build-deb/plimbo_VERSION_ARCH.deb
#   tools/setup.sh web                   build the browser version into build-web/
#                                        and serve it on http://127.0.0.1:8000/
#   tools/setup.sh board [options]       build the game, the browser version and
#                                        plimbo-board, and serve game and board on
#                                        http://127.0.0.1:8080/ (SQLite in the
#                                        per-user data folder; --database
#                                        postgresql://... for PostgreSQL)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-play}
shift || true

packages=(build-essential cmake pkg-config libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev libinih-dev libpng-dev)
# The game's board client: HTTP through libcurl.
packages+=(libcurl4-openssl-dev)
# The board server (src/board): HTTP, JSON, both databases, SHA-256.
packages+=(libmicrohttpd-dev nlohmann-json3-dev libsqlite3-dev libpq-dev libssl-dev)
if [ "$mode" = test ]; then
    # The window smoke test, the independent BMP decoder, fault injection and fuzzing.
    packages+=(xvfb xauth xdotool x11-utils imagemagick strace clang clang-format clang-tidy libclang-rt-14-dev util-linux)
    # The checks of the installed desktop entry and AppStream metadata.
    packages+=(desktop-file-utils appstream)
    # ss, which the port window test reads the program's X connection with.
    packages+=(iproute2)
fi
if [ "$mode" = test ]; then
    # The board's tests start a PostgreSQL cluster of their own, and an
    # nginx in front of two boards; the board's load measurement reads with wrk.
    packages+=(postgresql nginx wrk)
fi
if [ "$mode" = deb ]; then
    packages+=(debhelper devscripts dpkg-dev lintian appstream desktop-file-utils git)
fi
if [ "$mode" = test ] || [ "$mode" = web ] || [ "$mode" = board ]; then
    # The browser version; its tests run in headless Chromium through
    # playwright-core from npm. A Node.js from elsewhere than Debian brings
    # its own npm and must not be replaced.
    # brotli: the .br copies of the page's files beside the .gz ones.
    packages+=(emscripten python3 brotli)
    [ "$mode" != test ] || packages+=(chromium)
    command -v node > /dev/null || packages+=(nodejs)
    [ "$mode" != test ] || command -v npm > /dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
fi

# The package is built from a copy of its own.
[ "$mode" != deb ] || exec tools/build_deb.sh

jobs=$(nproc 2>/dev/null || echo 2)
build=${PLIMBO_BUILD_DIR:-build}
# CI treats every compiler warning as an error; a player's newer compiler may
# warn where ours does not, and that must not stop the build.
werror=OFF
[ -z "${CI:-}" ] || werror=ON

if [ "$mode" = web ] || [ "$mode" = board ]; then
    # emcc's JavaScript optimizer needs Debian's acorn module, which a Node.js
    # that is not Debian's own does not find by itself.
    export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
    # Built for speed (-O3): with Asyncify only where the game sleeps
    # (web/CMakeLists.txt) it is smaller than -Os with Asyncify everywhere.
    emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DPLIMBO_WERROR=$werror
    cmake --build build-web -j "$jobs"
    if [ "$mode" = web ]; then
        echo "Open http://127.0.0.1:8000/ in a browser; Ctrl+C stops the server."
        exec python3 web/serve.py build-web 8000
    fi
fi

# The board server is required where it is tested or served.
board=AUTO
[ "$mode" != test ] && [ "$mode" != board ] || board=ON
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIMBO_WERROR=$werror \
    -DPLIMBO_BOARD=$board ${PLIMBO_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"

case "$mode" in
    play)
        exec "$build/plimbo" "$@"
        ;;
    test)
        # The browser tests' driver, exactly as the lock file says.
        npm ci --prefix tests/web --no-audit --no-fund
        ctest --test-dir "$build" --output-on-failure -j "$jobs"
        ;;
    board)
        echo "Open http://127.0.0.1:8080/ in a browser; Ctrl+C stops the server."
        exec "$build/plimbo-board" --listen 127.0.0.1 --port 8080 --web build-web "$@"
        ;;
    *)
        echo "usage: tools/setup.sh play|test|deb|web|board" >&2
        exit 2
        ;;
esac
