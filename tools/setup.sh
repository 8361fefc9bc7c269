#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the game and then either starts it
# (play) or runs every test (test). Run from anywhere; it works in the
# repository root, where graphics/ and data/ live.
#
#   tools/setup.sh play [game options]   build and start build/plimbo
#   tools/setup.sh test                  build and run the whole test suite
#   tools/setup.sh deb                   build build-deb/plimbo_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-play}
shift || true

packages=(build-essential cmake pkg-config libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev libinih-dev libpng-dev)
if [ "$mode" = test ]; then
    # The window smoke test, the independent BMP decoder, fault injection and fuzzing.
    packages+=(xvfb xauth xdotool x11-utils imagemagick strace clang libclang-rt-14-dev util-linux)
    # The checks of the installed desktop entry and AppStream metadata.
    packages+=(desktop-file-utils appstream)
fi
if [ "$mode" = deb ]; then
    packages+=(debhelper devscripts dpkg-dev lintian appstream desktop-file-utils)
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
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIMBO_WERROR=$werror ${PLIMBO_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"

case "$mode" in
    play)
        exec "$build/plimbo" "$@"
        ;;
    test)
        ctest --test-dir "$build" --output-on-failure -j "$jobs"
        ;;
    *)
        echo "usage: tools/setup.sh play|test|deb" >&2
        exit 2
        ;;
esac
