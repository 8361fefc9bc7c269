#!/bin/sh
# The version is set once, in the build (project VERSION); the program, the
# Debian changelog's newest entry and the newest AppStream release must all
# name it, or a package would ship under one version and report another.
# usage: versions_test.sh VERSION PROGRAM SOURCE_DIR
version=$1
program=$2
source=$3
fail() { echo "FAIL: $*"; exit 1; }
[ -n "$version" ] || fail "no version given"
said=$("$program" --version) || fail "--version status $?"
[ "$said" = "plimbo $version" ] || fail "--version says '$said', the build says $version"
changelog=$(sed -n '1s/^plimbo (\([^)]*\)).*/\1/p' "$source/debian/changelog")
[ "$changelog" = "$version" ] || fail "debian/changelog's newest entry is '$changelog', not $version"
release=$(grep -o '<release version="[^"]*"' "$source/dist/"*.metainfo.xml | head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the newest AppStream release is '$release', not $version"
echo "version $version everywhere"
