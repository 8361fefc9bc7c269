#!/bin/sh
# Every library this build found (a CMake package folder or a pkg-config
# library in the cache) comes from a Debian package that debian/control lists
# as a build dependency: on this machine everything is installed, so a
# missing one shows only when the package is built on a clean system.
# Google Test and Google Benchmark are left out: the package builds without
# the tests and benchmarks. Skipped (77) where dpkg does not know the files.
# usage: build_deps_test.sh BUILD_DIR SOURCE_DIR
build=$1
source=$2
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-query > /dev/null || { echo "no dpkg"; exit 77; }
cache=$build/CMakeCache.txt
[ -s "$cache" ] || fail "no $cache"
wanted=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source/debian/control" | sed '$d' |
    sed 's/^Build-Depends://; s/<[^>]*>//g' | tr ',' '\n' | sed 's/[[:space:]]*(.*//; s/[[:space:]]//g' | sed '/^$/d')
[ -n "$wanted" ] || fail "no Build-Depends in debian/control"
paths=$(sed -n -e '/^GTest_DIR\|^benchmark_DIR\|^GMock_DIR/d' \
    -e 's/^[A-Za-z0-9_]*_DIR:PATH=\(\/.*\)$/\1/p' \
    -e 's/^pkgcfg_lib_[A-Za-z0-9_]*:FILEPATH=\(\/.*\)$/\1/p' "$cache")
[ -n "$paths" ] || fail "no libraries found in $cache"
checked=0
for path in $paths; do
    case $path in "$build"*) continue ;; esac
    owner=$(dpkg-query -S "$path" 2> /dev/null | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] || { echo "not from a package, left out: $path"; continue; }
    printf '%s\n' "$wanted" | grep -qx -- "$owner" ||
        fail "$path comes from $owner, which debian/control's Build-Depends lacks"
    checked=$((checked + 1))
done
[ $checked -gt 0 ] || fail "no library could be traced to a package"
echo "build dependencies: $checked libraries, all listed"
