#!/bin/sh
# The game in a window under a virtual X server: keys typed with xdotool
# choose One Screen, start the ball and end the game, the replay prompt and
# the menu give way to Esc, and the program ends with status 0; a quit
# request (SIGTERM, as a window close) in the middle of a game ends it with
# status 0 as well.   usage: window_game.sh GAME SOURCE_DIR
game=$1
source=$2
if ! command -v xvfb-run > /dev/null || ! command -v xdotool > /dev/null; then
    echo "xvfb-run or xdotool not installed: skipping the game window test"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/graphics"
cp "$source"/graphics/*.bmp "$dir/graphics/"
cp -r "$source/data" "$dir/data"
export GAME=$game DIR=$dir
# The port's settings and screenshots of this run only, and no sound device.
export XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/xdg SDL_AUDIODRIVER=dummy
cd "$dir"
# Other tests start virtual X servers at the same time; searching for a free
# display from a number of our own keeps two searches from picking the same.
xvfb-run -a -n $((200 + $$ % 500)) -s "-screen 0 1280x1024x24" sh -c '
fail() { echo "FAIL: $*"; cat "$DIR/err.txt"; kill $pid 2> /dev/null; exit 1; }
# Until the window is there; a game that has ended will not open one.
window() {
    for i in $(seq 300); do
        wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | head -1)
        [ -n "$wid" ] && return 0
        kill -0 $pid 2> /dev/null || { wait $pid; fail "ended with status $? before its window"; }
        sleep 0.1
    done
    return 1
}
ended() {
    for i in $(seq 100); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
    kill -0 $pid 2> /dev/null && { kill -KILL $pid; wait $pid; fail "the game did not end $1"; }
    wait $pid
}
# Each key held for a while, as a player would.
press() {
    for key in "$@"; do
        xdotool keydown "$key"; sleep 0.15; xdotool keyup "$key"; sleep 0.25
    done
}
steps() { sed -n "s/.*physics steps \([0-9.]*\)\/s.*/\1/p" "$DIR/err.txt"; }

"$GAME" --stats > /dev/null 2> "$DIR/err.txt" &
pid=$!
window || fail "no window"
sleep 0.5
xdotool windowfocus "$wid" 2> /dev/null
press Down Return space
sleep 1.5
press Escape Escape Escape
ended "after Esc at the menu"
status=$?
[ $status -eq 0 ] || fail "status $status after Esc at the menu"
[ "$(steps)" != "" ] && [ "$(steps)" != "0.000" ] || fail "no physics steps: the game did not run"

"$GAME" --stats > /dev/null 2> "$DIR/err.txt" &
pid=$!
window || fail "no second window"
sleep 0.5
xdotool windowfocus "$wid" 2> /dev/null
press Return space
sleep 1
kill -TERM $pid
ended "after a quit request"
status=$?
[ $status -eq 0 ] || fail "status $status after a quit request during play"
[ "$(steps)" != "0.000" ] || fail "no physics steps in the second game"
echo "game window test passed"
'
