#!/bin/sh
# The layering rules that the compiler does not check:
#  - every file of src/ includes (with quotes) only what its folder may: the
#    table in Allowed below; a file of a folder without a rule fails;
#  - only the window back end (src/backends/window) includes SDL, and only
#    the browser back end (src/backends/web) includes Emscripten's headers;
#  - a back end includes of the machine and the port only
#    backends/services.h, and of the back ends only its own folder;
#  - the archives given before "--" use no SDL at all, so a build without
#    SDL (a browser) can link them;
#  - no two files of all the archives given call each other in a loop.
# Calls are read from the object files themselves (nm): each object's
# undefined symbols, resolved to the object that defines them.
# Usage: layering_check.sh SOURCE_DIR NO_SDL_ARCHIVE... -- OTHER_ARCHIVE...
set -u
src=$1
shift
failed=0

# The game's rules core: the standard library and its own headers only.
core="state random level movement pickups physics bonus events"

# Allowed FILE INCLUDE: whether FILE (a path under src/) may include INCLUDE.
Allowed() {
    file=$1
    inc=$2
    dir=${file%/*}
    base=${file##*/}
    case $file in
        game/*)
            for c in $core; do
                case $base in
                    "$c.cpp" | "$c.h")
                        for d in $core; do
                            [ "$inc" = "game/$d.h" ] && return 0
                        done
                        return 1
                        ;;
                esac
            done
            case $inc in
                game/* | graphics/* | images/* | input/*) return 0 ;;
                machine/platform.h | machine/files.h | machine/scan_codes.h) return 0 ;;
                port/port.h | port/sound/sound.h | port/record/record.h | port/contract.h) return 0 ;;
            esac
            ;;
        images/*)
            case $inc in
                images/* | graphics/* | machine/platform.h | machine/files.h) return 0 ;;
            esac
            ;;
        graphics/*)
            case $inc in graphics/* | machine/platform.h) return 0 ;; esac
            ;;
        input/*)
            case $inc in input/* | machine/platform.h) return 0 ;; esac
            ;;
        machine/*)
            case $inc in machine/*) return 0 ;; esac
            ;;
        port/record/record_reader.cpp | port/record/record_writer.cpp | \
            port/record/record_verdict.* | port/record/record_format*.h | port/record/record.h)
            # The recording format and the verdict: the checksum and nothing
            # else, so that they are tested, fuzzed and read by the board alone.
            case $inc in
                port/record/record_format.h | port/record/record_format_items.h) return 0 ;;
                port/record/record_verdict.h | port/record/record.h | machine/crc32.h) return 0 ;;
            esac
            ;;
        port/record/*)
            # The recorder and the player, over the format, the settings and
            # the texts over the picture.
            case $inc in
                port/record/* | port/overlay/* | port/settings/* | port/sound/*) return 0 ;;
                port/board_client/board.h | machine/*) return 0 ;;
            esac
            ;;
        port/overlay/*)
            case $inc in
                port/overlay/* | port/settings/* | port/sound/*) return 0 ;;
                port/board_client/board.h | machine/*) return 0 ;;
            esac
            ;;
        port/settings/*)
            # record.h: the daily level in force answers the game's question
            # declared there (PlatformDailyGameSeed).
            case $inc in
                port/settings/* | port/sound/* | port/board_client/board.h) return 0 ;;
                port/record/record.h | machine/*) return 0 ;;
            esac
            ;;
        port/sound/*)
            case $inc in port/sound/* | machine/*) return 0 ;; esac
            ;;
        port/board_client/board.*)
            # The board as the port sees it: beneath everything of the port.
            case $inc in port/board_client/board.h | machine/*) return 0 ;; esac
            ;;
        port/*)
            # The port's core and the board client above it all; program
            # entry serves a board's playbacks when asked to.
            case $inc in port/* | machine/* | sandbox/fork_server.h) return 0 ;; esac
            ;;
        sandbox/*)
            # A playback's sandbox and the server that forks one: the
            # system's headers, nothing of the game or the board.
            case $inc in sandbox/*) return 0 ;; esac
            ;;
        board/*)
            # The board server: its own files, the daily seed and the
            # recording format's constants; it runs the game to verify a
            # run and links none of it.
            case $inc in board/* | sandbox/* | port/settings/daily_seed.h | port/record/record_format.h | port/record/record_format_items.h) return 0 ;; esac
            ;;
        backends/services.h)
            case $inc in machine/* | port/*) return 0 ;; esac
            ;;
        backends/*/*)
            case $inc in
                backends/services.h | "$dir"/*) return 0 ;;
                */*) return 1 ;;
            esac
            # A header beside the file, by its name (the browser's ini.h).
            [ -n "$(find "$src/src/$dir" -name "$inc")" ] && return 0
            ;;
        backends/*)
            case $inc in backends/services.h) return 0 ;; esac
            ;;
        main.cpp)
            case $inc in game/game_main.h | port/entry.h) return 0 ;; esac
            ;;
    esac
    return 1
}

for path in $(find "$src/src" -name '*.cpp' -o -name '*.h' | sort); do
    file=${path#"$src/src/"}
    bad=$(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$path" |
        while read -r inc; do
            Allowed "$file" "$inc" || echo "$inc"
        done)
    if [ -n "$bad" ]; then
        echo "src/$file includes what its folder may not (see tests/platform/layering_check.sh):"
        echo "$bad"
        failed=1
    fi
done

found=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]SDL' "$src/src" | grep -v "^$src/src/backends/window/")
if [ -n "$found" ]; then
    echo "SDL included outside src/backends/window:"
    echo "$found"
    failed=1
fi
found=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<emscripten' "$src/src" | grep -v "^$src/src/backends/web/")
if [ -n "$found" ]; then
    echo "Emscripten included outside src/backends/web:"
    echo "$found"
    failed=1
fi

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
        # "lib/libplimbo_game.a[keys.cpp.o]:" as "plimbo_game/keys.cpp.o":
        # two libraries may each have a file of the same name.
        obj = $1
        sub(/:$/, "", obj)
        sub(/\]$/, "", obj)
        sub(/^.*\/lib/, "", obj)
        sub(/\.a\[/, "/", obj)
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
