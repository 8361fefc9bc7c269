#!/bin/sh
# A game played in a window under a virtual X server, keys typed by xdotool
# at irregular moments, the focus lost for a while and the window closed,
# is recorded; played back headless it reproduces
# ("verified", the same score and last picture). Played back in a window it
# reproduces too, whatever keys are pressed meanwhile, and Esc ends such a
# playback.   usage: window_record.sh GAME SOURCE_DIR
game=$1
source=$2
XVFB_LIB=$(cd "$(dirname "$0")/../support" && pwd)/xvfb_lib.sh
export XVFB_LIB
. "$XVFB_LIB"
needs "the recorded window game test" xvfb-run xdotool
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
game_folder "$dir" "$source"
mkdir "$dir/tmp"
# Up to 60 s for the program to end by itself; then it is stopped.
export GAME=$game DIR=$dir TMPDIR=$dir/tmp LOGS="$dir/err.txt $dir/out.txt" ENDS_WITHIN=600
# The window says on standard error when it shows and has the focus: keys
# are typed from then on, not after a guessed time (the menu row they pick
# depends on every one of them arriving).
export PLIMBO_WINDOW_REPORT=1
cd "$dir"
in_xvfb 0 sh -c '
. "$XVFB_LIB"

"$GAME" --record "$DIR/game.plimbo-replay" > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no window"
focus "$DIR/err.txt"
key Down 0.15 0.27; key Return 0.13 0.41; key space 0.21 0.33
key Up 0.37 0.19; key Up 0.08 0.52; key Up 0.61 0.23; key Up 0.11 0.07; key Up 0.29 0.6
# The focus away for a while (play pauses: a lost focus is recorded too),
# back, P to carry on.
root=$(xwininfo -root 2> /dev/null | sed -n "s/.*Window id: \(0x[0-9a-f]*\).*/\1/p")
if [ -n "$root" ]; then
    xdotool windowfocus "$root" 2> /dev/null
    seen "$DIR/err.txt" "window: focus out" || fail "the window kept the focus"
    xdotool windowfocus --sync "$wid" 2> /dev/null || xdotool windowfocus "$wid" 2> /dev/null
    seen "$DIR/err.txt" "window: focus in" 2 || fail "the window did not take the focus back"
    key p 0.12 0.4
fi
# Closing the window (a quit request) ends the game wherever it has got to.
kill -TERM $pid
ended
status=$?
[ $status -eq 0 ] || fail "status $status after the recorded game"
cp "$DIR/data/scores.dat" "$DIR/scores-before.dat"

"$GAME" --headless --playback "$DIR/game.plimbo-replay" > "$DIR/out.txt" 2> "$DIR/err.txt"
status=$?
[ $status -eq 0 ] || fail "status $status from the headless playback"
grep -q "^verified: One Screen, score [0-9]*\$" "$DIR/out.txt" || fail "the headless playback did not verify"
verified=$(cat "$DIR/out.txt")

# In a window, at the recorded pace; the keys pressed here change nothing.
"$GAME" --playback "$DIR/game.plimbo-replay" > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no playback window"
focus "$DIR/err.txt"
key Up 0.3 0.2; key space 0.2 0.3; key Down 0.2 0.1; key Return 0.1 0.2
# The outcome stays over the last picture until a key.
seen "$DIR/out.txt" "verified" || fail "the playback in a window gave no outcome"
sleep 6  # past the few seconds it once closed after
kill -0 $pid 2> /dev/null || fail "the outcome closed by itself"
key space 0.2 0.1
ended
status=$?
[ $status -eq 0 ] || fail "status $status from the playback in a window"
[ "$(cat "$DIR/out.txt")" = "$verified" ] || fail "the playback in a window did not verify the same"

# Tab held plays four times as fast: the same outcome.
"$GAME" --playback "$DIR/game.plimbo-replay" > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no fast playback window"
focus "$DIR/err.txt"
xdotool keydown Tab
seen "$DIR/out.txt" "verified" || fail "the fast playback gave no outcome"
xdotool keyup Tab
key space 0.2 0.1
ended
status=$?
[ $status -eq 0 ] || fail "status $status from the fast playback"
[ "$(cat "$DIR/out.txt")" = "$verified" ] || fail "the fast playback did not verify the same"

"$GAME" --playback "$DIR/game.plimbo-replay" > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no second playback window"
focus "$DIR/err.txt"
key Escape 0.15 0.1
ended
status=$?
[ $status -eq 0 ] || fail "status $status after Esc in a playback"
grep -q "^playback stopped at " "$DIR/out.txt" || fail "Esc did not stop the playback"
[ -z "$(ls "$DIR/tmp" | grep plimbo)" ] || fail "a playback left its scratch folder behind"
cmp -s "$DIR/data/scores.dat" "$DIR/scores-before.dat" || fail "a playback changed the scores"
echo "recorded window game test passed: $verified"
'
