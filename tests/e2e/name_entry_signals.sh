#!/bin/sh
# The game, headless, at the name prompt of a won One Screen game with "Bo"
# typed: each signal that asks it to end (TERM, INT, HUP, QUIT) ends it with
# status 0, the score stored under "Bo" and its recording closed with the
# digest (it plays back verified). The same with a board address where
# nothing listens and with a board that takes the connection and never
# answers, whose client thread is busy when the signal comes.
#   usage: name_entry_signals.sh TEST_LEVEL_GAME SOURCE_DIR
game=$1
source=$2
dir=$(mktemp -d)
board=
trap '[ -z "$board" ] || kill $board 2> /dev/null; rm -rf "$dir"' EXIT
python3 "$source/tests/support/silent_board.py" "$dir/ports" &
board=$!
for i in $(seq 1200); do
    [ -s "$dir/ports" ] && break
    kill -0 $board 2> /dev/null || { echo "FAIL: the silent board did not start"; exit 1; }
    sleep 0.05
done
read silent refused < "$dir/ports" || { echo "FAIL: no silent board"; exit 1; }
# Both tables empty: the floor level's score takes place 1.
: > "$dir/scores.dat"
for i in $(seq 20); do printf 'x\r\n0\r\n' >> "$dir/scores.dat"; done
# To the table, "Bo", then a wait of 12 years on the game's clock, which
# outlasts any test (hours of the fastest machine's time): only a signal cuts
# it short; a run that went on to the end would type a "z" as well.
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
SCRIPT
for i in $(seq 100); do echo "wait 4000000000" >> "$dir/script.txt"; done
echo "type z" >> "$dir/script.txt"
fail() { echo "FAIL: $*"; cat "$run/err.txt"; kill -KILL $pid 2> /dev/null; exit 1; }
for where in none refused silent; do
    case $where in
        none) options= ;;
        refused) options="--board http://127.0.0.1:$refused" ;;
        silent) options="--board http://127.0.0.1:$silent" ;;
    esac
    for sig in TERM INT HUP QUIT; do
        row="SIG$sig (board: $where)"
        run=$dir/$where-$sig
        mkdir -p "$run/graphics"
        cp "$source"/graphics/*.bmp "$run/graphics/"
        cp -r "$source/data" "$run/data"
        cp "$dir/scores.dat" "$run/data/scores.dat"
        # shellcheck disable=SC2086 # options is a list of words
        (cd "$run" && exec env PLIMBO_TEST_LEVEL=floor "$game" --headless --seed 1 \
            --script "$dir/script.txt" --record "$run/game.plimbo-replay" $options \
            > /dev/null 2> "$run/err.txt") &
        pid=$!
        # The picture is taken once "Bo" is in (a minute at most on a busy machine).
        for i in $(seq 1200); do
            [ -s "$run/typed.bmp" ] && break
            kill -0 $pid 2> /dev/null || fail "$row: ended before the name was typed"
            sleep 0.05
        done
        [ -s "$run/typed.bmp" ] || fail "$row: never at the name prompt"
        kill -$sig $pid
        for i in $(seq 1200); do kill -0 $pid 2> /dev/null || break; sleep 0.05; done
        kill -0 $pid 2> /dev/null && fail "$row: still running"
        wait $pid
        status=$?
        [ $status -eq 0 ] || fail "$row: status $status"
        tr -d '\r' < "$run/data/scores.dat" | sed -n 21p | grep -qx 'Bo *' ||
            fail "$row: One Screen place 1 is '$(tr -d '\r' < "$run/data/scores.dat" | sed -n 21p)'"
        verdict=$(cd "$run" && env PLIMBO_TEST_LEVEL=floor "$game" --headless \
            --playback "$run/game.plimbo-replay" --verdict-json 2>> "$run/err.txt")
        status=$?
        [ $status -eq 0 ] || fail "$row: the recording's playback ended with status $status: $verdict"
        echo "$verdict" | grep -q '"verified":true' || fail "$row: the recording is not whole: $verdict"
    done
done
echo "every signal kept the name typed so far and closed the recording"
