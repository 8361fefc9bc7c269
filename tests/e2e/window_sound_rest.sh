#!/bin/sh
# The sound device rests while nothing is heard: at the title menu, left
# alone, it closes after a spell of silence; a key that makes a sound opens
# it again, the sound is heard in the first buffer the device plays (so it
# comes at most one buffer later than it would have from a device that had
# never rested), it is captured, and after it the device rests again. The
# delay of each first sound is printed; how long it is depends on the load,
# so it is not held to a time.   usage: window_sound_rest.sh GAME SOURCE_DIR
game=$1
source=$2
XVFB_LIB=$(cd "$(dirname "$0")/../support" && pwd)/xvfb_lib.sh
export XVFB_LIB
. "$XVFB_LIB"
needs "the sound rest test" xvfb-run xdotool
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
game_folder "$dir" "$source"
export GAME=$game DIR=$dir XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/xdg LOGS=$dir/err.txt
cd "$dir"
in_xvfb 260 sh -c '
. "$XVFB_LIB"
# Bytes of the capture holding a sample other than silence.
loud() { od -An -v -tu1 "$DIR/audio.raw" | tr -s " " "\n" | grep -cv "^0*$"; }
PLIMBO_WINDOW_REPORT=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$DIR/audio.raw" "$GAME" \
    > /dev/null 2> "$DIR/err.txt" &
pid=$!
window || fail "no window"
focus "$DIR/err.txt"
seen "$DIR/err.txt" "window: sound paused" || fail "the silent menu kept the sound device open"
[ "$(loud)" -eq 0 ] || fail "sound before anything happened"
# Twice: a rest that follows a resumed sound ends as the first did.
for round in 1 2; do
    press Down
    seen "$DIR/err.txt" "window: sound resumed" $round || fail "no sound after a rest (round $round)"
    line=$(grep "window: sound resumed" "$DIR/err.txt" | sed -n "${round}p")
    echo "$line"
    case $line in
    *"heard in its first buffer"*) ;;
    *) fail "the first sound after a rest came late: $line" ;;
    esac
    seen "$DIR/err.txt" "window: sound paused" $((round + 1)) ||
        fail "the device did not rest after the sound (round $round)"
    # Closed, the device has written all it played since it opened again.
    [ "$(loud)" -gt 1000 ] || fail "the sound after a rest was not played (round $round)"
done
press Escape
ended
status=$?
[ $status -eq 0 ] || fail "status $status"
echo "sound rest test passed"
'
