#!/bin/sh
# The game in a window under a virtual X server: keys typed with xdotool
# choose One Screen, start the ball and end the game, the replay prompt and
# the menu give way to Esc, and the program ends with status 0; a quit
# request (SIGTERM, as a window close) in the middle of a game ends it with
# status 0 as well.   usage: window_game.sh GAME SOURCE_DIR
game=$1
source=$2
XVFB_LIB=$(cd "$(dirname "$0")/../support" && pwd)/xvfb_lib.sh
export XVFB_LIB
. "$XVFB_LIB"
needs "the game window test" xvfb-run xdotool
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
game_folder "$dir" "$source"
export GAME=$game DIR=$dir LOGS=$dir/err.txt
# The port's settings and screenshots of this run only, and no sound device.
export XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/xdg SDL_AUDIODRIVER=dummy
# What the window has done, for the script to wait on.
export PLIMBO_WINDOW_REPORT=1
cd "$dir"
in_xvfb 0 sh -c '
. "$XVFB_LIB"
steps() { sed -n "s/.*physics steps \([0-9.]*\)\/s.*/\1/p" "$DIR/err.txt"; }

"$GAME" --stats > /dev/null 2> "$DIR/err.txt" &
pid=$!
window || fail "no window"
focus "$DIR/err.txt"
press Down Return space
sleep 1.5
press Escape Escape Escape
ended "after Esc at the menu"
status=$?
[ $status -eq 0 ] || fail "status $status after Esc at the menu"
[ "$(steps)" != "" ] && [ "$(steps)" != "0.000" ] || fail "no physics steps: the game did not run"

# Emptied here, not only by the redirection in the child, which may come
# after the reports of the first game were taken for those of the second.
: > "$DIR/err.txt"
"$GAME" --stats > /dev/null 2> "$DIR/err.txt" &
pid=$!
window || fail "no second window"
focus "$DIR/err.txt"
press Return space
sleep 1
kill -TERM $pid
ended "after a quit request"
status=$?
[ $status -eq 0 ] || fail "status $status after a quit request during play"
[ "$(steps)" != "0.000" ] || fail "no physics steps in the second game"
echo "game window test passed"
'
