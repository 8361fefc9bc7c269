#!/usr/bin/env bash
# Builds the Debian package in a copy of the source tree under build-deb/, so
# that the tree itself stays clean, and has lintian review it: any error or
# warning fails the build.
#
#   tools/build_deb.sh      writes build-deb/plimbo_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(plimbo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$changelog" ]; then
    echo "build_deb: CMakeLists.txt says $version, debian/changelog $changelog" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
out=build-deb
copy=$out/plimbo-$version
rm -rf "$copy"
mkdir -p "$copy"
# The source package is what the repository tracks, whatever else the tree
# holds by now (build folders, tests/web/node_modules after the tests, a
# player's snapshot): every order of the README's commands builds the same
# package. A tree that is not a checkout (an unpacked release) is taken
# whole but for what builds and tests leave in it.
if git -c safe.directory="$PWD" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -c safe.directory="$PWD" ls-files -z |
        tar -c --null --no-recursion --ignore-failed-read -T - 2> /dev/null | tar -x -C "$copy"
else
    tar -c --exclude='./build*' --exclude=./.git --exclude=./snapshot.bmp \
        --exclude=node_modules . | tar -x -C "$copy"
fi
rm -f "$out"/plimbo_"$version"[._]*
(cd "$copy" && dpkg-buildpackage -us -uc -j"$(nproc 2> /dev/null || echo 2)")
rm -rf "$copy"
lintian --fail-on error,warning --info "$out/plimbo_${version}_$arch.changes"
# The desktop entry and the AppStream metadata as the package installs them.
unpacked=$out/unpacked
rm -rf "$unpacked"
dpkg-deb -x "$out/plimbo_${version}_$arch.deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/plimbo.desktop"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
rm -rf "$unpacked"
echo "built $out/plimbo_${version}_$arch.deb"
