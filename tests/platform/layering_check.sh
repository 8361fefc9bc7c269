#!/bin/sh
# The layering rules that the compiler does not check:
#  - only the window back end (src/backends/window) includes SDL;
#  - a back end includes of the machine and the port only
#    backends/services.h, and of the back ends only its own folder;
#  - the machine, the port and the headless back end use no SDL at all, so a
#    build without SDL (a browser) can link them;
#  - no two files of these call each other in a loop.
# Calls are read from the object files themselves (nm): each object's
# undefined symbols, resolved to the object that defines them.
# Usage: layering_check.sh SOURCE_DIR NO_SDL_ARCHIVE... -- OTHER_ARCHIVE...
set -u
src=$1
shift
failed=0

found=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]SDL' "$src/src" | grep -v "^$src/src/backends/window/")
if [ -n "$found" ]; then
    echo "SDL included outside src/backends/window:"
    echo "$found"
    failed=1
fi

# Each quoted include of a back end's file: the services header, a header of
# its own folder by path, or a header beside it by name.
for file in $(find "$src/src/backends" -name '*.cpp' -o -name '*.h'); do
    [ "$file" = "$src/src/backends/services.h" ] && continue
    dir=${file%/*}
    own=${dir#"$src/src/"}
    [ "$own" = backends ] && own=backends/none
    bad=$(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file" |
        while read -r inc; do
            case $inc in
                backends/services.h | "$own"/*) ;;
                */*) echo "$inc" ;;
                *) [ -n "$(find "$dir" -name "$inc")" ] || echo "$inc" ;;
            esac
        done)
    if [ -n "$bad" ]; then
        echo "${file#"$src/"} includes what a back end may not (use backends/services.h):"
        echo "$bad"
        failed=1
    fi
done

noSdl=""
all=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    noSdl="$noSdl $1"
    shift
done
[ $# -gt 0 ] && shift
all="$noSdl $*"

# shellcheck disable=SC2086
uses=$(nm -A -P $noSdl | awk '$3 == "U" && $2 ~ /^SDL_/ { sub(/:$/, "", $1); print $1 ": " $2 }')
if [ -n "$uses" ]; then
    echo "SDL used by a part that must build without it:"
    echo "$uses"
    failed=1
fi

# shellcheck disable=SC2086
cycle=$(nm -A -P $all | awk '
    {
        obj = $1
        sub(/:$/, "", obj)
        sub(/^.*\[/, "", obj)
        sub(/\]$/, "", obj)
        objs[obj] = 1
        if ($3 == "U") {
            wanted[obj, $2] = 1
            names[$2] = 1
        } else if ($3 ~ /^[TDBR]$/) {
            definer[$2] = obj
        }
    }
    END {
        for (key in wanted) {
            split(key, part, SUBSEP)
            from = part[1]
            to = definer[part[2]]
            if (to != "" && to != from && !((from, to) in edge)) {
                edge[from, to] = 1
                out[from] = out[from] " " to
            }
        }
        for (o in objs)
            if (!(o in state) && Visit(o))
                exit
    }
    # Depth first; a grey node met again closes a loop.
    function Visit(o,    n, list, i, j, path) {
        state[o] = 1
        stack[++depth] = o
        n = split(out[o], list, " ")
        for (i = 1; i <= n; i++) {
            if (!(list[i] in state)) {
                if (Visit(list[i]))
                    return 1
            } else if (state[list[i]] == 1) {
                path = list[i]
                for (j = depth; j >= 1 && stack[j] != list[i]; j--)
                    path = stack[j] " -> " path
                print list[i] " -> " path
                return 1
            }
        }
        state[o] = 2
        depth--
        return 0
    }')
if [ -n "$cycle" ]; then
    echo "files call each other in a loop:"
    echo "$cycle"
    failed=1
fi

[ "$failed" -eq 0 ] && echo "layering holds"
exit "$failed"
