#!/bin/sh
# The game in a window under a virtual X server, with a board set (an address
# where nothing listens, and a board that takes the connection and never
# answers, so the client's thread is busy), at the name prompt of a won One
# Screen game with "Bo" typed: each signal that asks it to end (TERM, INT,
# HUP, QUIT) ends it with status 0, the score stored under "Bo" and the
# recording closed with its digest (it plays back verified). Each step waits
# for what the window reports.   usage: window_name_entry_signals.sh GAME SOURCE_DIR
game=$1
source=$2
XVFB_LIB=$(cd "$(dirname "$0")/../support" && pwd)/xvfb_lib.sh
export XVFB_LIB
. "$XVFB_LIB"
needs "the window signal rows" xvfb-run xdotool python3
dir=$(mktemp -d)
board=
trap '[ -z "$board" ] || kill $board 2> /dev/null; rm -rf "$dir"' EXIT
python3 "$source/tests/support/silent_board.py" "$dir/ports" &
board=$!
for i in $(seq 600); do
    [ -s "$dir/ports" ] && break
    sleep 0.1
done
read silent refused < "$dir/ports" || { echo "FAIL: no silent board"; exit 1; }
# Both tables empty: the floor level's score takes place 1.
: > "$dir/scores.dat"
for i in $(seq 20); do printf 'x\r\n0\r\n' >> "$dir/scores.dat"; done
export GAME=$game SOURCE=$source DIR=$dir SILENT=http://127.0.0.1:$silent
export REFUSED=http://127.0.0.1:$refused PLIMBO_WINDOW_REPORT=1 SDL_AUDIODRIVER=dummy
in_xvfb 300 sh -c '
. "$XVFB_LIB"
for where in refused silent; do
    [ $where = refused ] && url=$REFUSED || url=$SILENT
    for sig in TERM INT HUP QUIT; do
        row="SIG$sig (board: $where)"
        run=$DIR/$where-$sig
        game_folder "$run" "$SOURCE"
        cp "$DIR/scores.dat" "$run/data/scores.dat"
        LOGS=$run/err.txt
        (cd "$run" && exec env PLIMBO_TEST_LEVEL=floor XDG_CONFIG_HOME=$run/config \
            XDG_DATA_HOME=$run/xdg "$GAME" --seed 1 --board "$url" \
            --record "$run/game.plimbo-replay" > /dev/null 2> "$run/err.txt") &
        pid=$!
        window || fail "$row: no window"
        # Keys are typed until the menu takes them as keys, then again at
        # the name prompt.
        seen "$run/err.txt" "window: typing off" || fail "$row: no menu"
        focus "$run/err.txt"
        press Down Return
        # Space starts the ball and passes the screens after the goal, as
        # often as it takes to reach the prompt.
        for i in $(seq 200); do
            [ "$(grep -c "window: typing on" "$run/err.txt")" -ge 2 ] && break
            kill -0 $pid 2> /dev/null || fail "$row: ended before the name prompt"
            key space 0.1 0.2
        done
        [ "$(grep -c "window: typing on" "$run/err.txt")" -ge 2 ] || fail "$row: no name prompt"
        # A Space that came after the prompt opened typed a blank: gone.
        xdotool key --delay 50 BackSpace BackSpace BackSpace
        xdotool type --delay 100 Bo
        seen "$run/err.txt" "window: typed o" || fail "$row: the name did not reach the game"
        kill -$sig $pid
        ended "after SIG$sig"
        status=$?
        [ $status -eq 0 ] || fail "$row: status $status"
        name=$(tr -d "\r" < "$run/data/scores.dat" | sed -n 21p)
        echo "$name" | grep -qx "Bo *" || fail "$row: One Screen place 1 is \"$name\""
        (cd "$run" && env PLIMBO_TEST_LEVEL=floor "$GAME" --headless \
            --playback "$run/game.plimbo-replay" > "$run/out.txt" 2>> "$run/err.txt") ||
            fail "$row: the playback of the recording failed: $(cat "$run/out.txt")"
        grep -q "^verified" "$run/out.txt" || fail "$row: the recording is not whole"
    done
done
echo "every signal kept the name typed so far and closed the recording, in a window"
'
