#!/bin/sh
# The game, headless, at the name prompt of a won One Screen game with "Bo"
# typed: each signal that asks it to end (TERM, INT, HUP, QUIT) ends it with
# status 0 and the score stored under "Bo".
#   usage: name_entry_signals.sh TEST_LEVEL_GAME SOURCE_DIR
game=$1
source=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Both tables empty: the floor level's score takes place 1.
: > "$dir/scores.dat"
for i in $(seq 20); do printf 'x\r\n0\r\n' >> "$dir/scores.dat"; done
# To the table, "Bo", then a wait only a signal cuts short; a run that goes
# on to the end would type a "z" as well.
cat > "$dir/script.txt" <<'SCRIPT'
wait 100
tap Down
tap Enter
wait 200
tap Space
wait 5000
tap Space
wait 4000
tap Space
wait 300
type Bo
screenshot typed.bmp
wait 100000000
type z
SCRIPT
fail() { echo "FAIL: $*"; cat "$run/err.txt"; kill -KILL $pid 2> /dev/null; exit 1; }
for sig in TERM INT HUP QUIT; do
    run=$dir/$sig
    mkdir -p "$run/graphics"
    cp "$source"/graphics/*.bmp "$run/graphics/"
    cp -r "$source/data" "$run/data"
    cp "$dir/scores.dat" "$run/data/scores.dat"
    (cd "$run" && exec env PLIMBO_TEST_LEVEL=floor "$game" --headless --seed 1 \
        --script "$dir/script.txt" > /dev/null 2> "$run/err.txt") &
    pid=$!
    # The picture is taken once "Bo" is in (a minute at most on a busy machine).
    for i in $(seq 1200); do
        [ -s "$run/typed.bmp" ] && break
        kill -0 $pid 2> /dev/null || fail "SIG$sig: ended before the name was typed"
        sleep 0.05
    done
    [ -s "$run/typed.bmp" ] || fail "SIG$sig: never at the name prompt"
    kill -$sig $pid
    for i in $(seq 1200); do kill -0 $pid 2> /dev/null || break; sleep 0.05; done
    kill -0 $pid 2> /dev/null && fail "SIG$sig: still running"
    wait $pid
    status=$?
    [ $status -eq 0 ] || fail "SIG$sig: status $status"
    tr -d '\r' < "$run/data/scores.dat" | sed -n 21p | grep -qx 'Bo *' ||
        fail "SIG$sig: One Screen place 1 is '$(tr -d '\r' < "$run/data/scores.dat" | sed -n 21p)'"
done
echo "every signal kept the name typed so far"
