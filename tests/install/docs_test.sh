#!/bin/sh
# The README and the manual page name every option that --help lists, and
# all three give the same gamepad mapping.
# usage: docs_test.sh PROGRAM SOURCE_DIR
program=$1
source=$2
fail() { echo "FAIL: $*"; exit 1; }
help=$("$program" --help) || fail "--help status $?"
man=$(sed 's/\\-/-/g' "$source/dist/plimbo.6")
options=$(printf '%s\n' "$help" | grep -o '^  --[a-z-]*' | sort -u)
[ -n "$options" ] || fail "no options in --help"
for option in $options; do
    grep -q -- "\`$option" "$source/README.md" || fail "README lacks $option"
    printf '%s\n' "$man" | grep -q -- "^\.B[IR]* $option" || fail "manual page lacks $option"
done
# The options the README and the manual page list are the ones --help knows.
for option in $(grep -o '^| `--[a-z-]*' "$source/README.md" | cut -c4-); do
    printf '%s\n' "$options" | grep -qx -- "  $option" || fail "README lists unknown $option"
done
mapping='D-pad as the arrow keys, A as Up (jump), Start as Space,'
printf '%s\n' "$help" | grep -qF -- "$mapping" || fail "--help lacks the gamepad mapping"
tr '\n' ' ' < "$source/dist/plimbo.6" | grep -qF 'The D-pad acts as the arrow keys, A as Up (jump), Start as Space, Back as Esc and X as Enter' ||
    fail "manual page lacks the gamepad mapping"
for row in '| Up | D-pad up or A |' '| Enter | X |' '| Space | Start |' '| Esc | Back |'; do
    grep -qF -- "$row" "$source/README.md" || fail "README lacks $row"
done
echo "documentation agrees with --help"
