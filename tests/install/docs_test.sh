#!/bin/sh
# The manual page's OPTIONS section and the README's option table are exactly
# what the option table (which --help is made from) generates, and --help,
# the manual page and the README give the same gamepad mapping.
# usage: docs_test.sh PROGRAM OPTIONS_DOC SOURCE_DIR
program=$1
options_doc=$2
source=$3
fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$scratch"' EXIT
"$options_doc" --man > "$scratch/man.want" || fail "plimbo_options_doc --man status $?"
"$options_doc" --readme > "$scratch/readme.want" || fail "plimbo_options_doc --readme status $?"
# From ".SH OPTIONS" up to the next section; from the table's header row to
# its last row.
sed -n '/^\.SH OPTIONS$/,/^\.SH /p' "$source/dist/plimbo.6" | sed '$d' > "$scratch/man.have"
awk '/^\| Option \| Does \|$/ { on = 1 } on && !/^\|/ { exit } on' "$source/README.md" \
    > "$scratch/readme.have"
for doc in man readme; do
    if ! diff -u "$scratch/$doc.have" "$scratch/$doc.want"; then
        fail "the $doc option list differs from the option table (src/port/settings/options_table.cpp);" \
            "paste the output of plimbo_options_doc --$doc in its place"
    fi
done
help=$("$program" --help) || fail "--help status $?"
mapping='D-pad as the arrow keys, A as Up (jump), Start as Space,'
printf '%s\n' "$help" | grep -qF -- "$mapping" || fail "--help lacks the gamepad mapping"
tr '\n' ' ' < "$source/dist/plimbo.6" | grep -qF 'The D-pad acts as the arrow keys, A as Up (jump), Start as Space, Back as Esc and X as Enter' ||
    fail "manual page lacks the gamepad mapping"
for row in '| Up | D-pad up or A |' '| Enter | X |' '| Space | Start |' '| Esc | Back |'; do
    grep -qF -- "$row" "$source/README.md" || fail "README lacks $row"
done
echo "documentation agrees with the option table"
