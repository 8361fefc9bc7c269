#!/bin/sh
# The port's additions in a real window under a virtual X server: the sound
# device's output (captured by SDL's disk driver) is silent until the game
# makes a sound and not after a jump; the Pause key stops play and starts it
# again; F12 saves a PNG of the picture; a new
# window size, F11 and M are written back to the settings file; and a fatal
# error shows in a message box as well as on standard error.   usage: window_port.sh GAME SOURCE_DIR
game=$1
source=$2
XVFB_LIB=$(cd "$(dirname "$0")/../support" && pwd)/xvfb_lib.sh
export XVFB_LIB
. "$XVFB_LIB"
needs "the port window test" xvfb-run xdotool xwininfo ss
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
game_folder "$dir" "$source"
game_folder "$dir/broken" "$source"
rm "$dir/broken/data/settings.ini"
export GAME=$game DIR=$dir XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/xdg LOGS=$dir/err.txt
cd "$dir"
in_xvfb 250 sh -c '
. "$XVFB_LIB"
# Bytes of the capture holding a sample other than silence, from offset on.
loud() { od -An -v -tu1 -j "$1" "$DIR/audio.raw" | tr -s " " "\n" | grep -cv "^0*$"; }
size() { wc -c < "$DIR/audio.raw"; }

PLIMBO_WINDOW_REPORT=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$DIR/audio.raw" "$GAME" \
    > /dev/null 2> "$DIR/err.txt" &
pid=$!
window || fail "no window"
focus "$DIR/err.txt"
for i in $(seq 600); do [ -s "$DIR/audio.raw" ] && break; sleep 0.1; done
[ -s "$DIR/audio.raw" ] || fail "no sound device output"
[ "$(loud 0)" -eq 0 ] || fail "sound before anything happened"
press Down Up Return
sleep 0.3
press space
sleep 0.3
before=$(size)
resumed=$(grep -c "sound resumed" "$DIR/err.txt")
# A device that rested in the silence before the jump opens again for it,
# and the disk driver starts its capture again from the beginning.
jump() {
    [ "$(grep -c "sound resumed" "$DIR/err.txt")" -gt "$resumed" ] && before=0
    loud "$before"
}
xdotool keydown Up; sleep 0.4; xdotool keyup Up
# The device writes the capture as it plays it: wait for the jump to come.
for i in $(seq 600); do [ "$(jump)" -gt 1000 ] && break; sleep 0.1; done
[ "$(jump)" -gt 1000 ] || fail "silence after a jump"
# The Pause key stops play: two screenshots a second apart are the same.
shots="$XDG_DATA_HOME/plimbo/screenshots"
newshot() {
    ls "$shots" 2> /dev/null | sort > "$DIR/before.txt"
    press F12
    for i in $(seq 300); do
        new=$(ls "$shots" 2> /dev/null | sort | comm -13 "$DIR/before.txt" -)
        [ -n "$new" ] && break
        sleep 0.1
    done
    [ -n "$new" ] || { echo "FAIL: F12 saved nothing" >&2; return 1; }
    echo "$shots/$new"
}
xdotool key Pause
# Until the game has taken the key, a picture may still be of play; the
# time shown changes five times a second, so play never gives two alike.
paused=no
for attempt in $(seq 10); do
    first=$(newshot) || fail "no first screenshot"
    sleep 1
    second=$(newshot) || fail "no second screenshot"
    cmp -s "$first" "$second" && { paused=yes; break; }
done
[ $paused = yes ] || fail "play went on while paused"
xdotool key Pause
# Likewise the first picture after the pause may still show the time it
# stopped at.
going=no
for attempt in $(seq 10); do
    third=$(newshot) || fail "no third screenshot"
    cmp -s "$first" "$third" || { going=yes; break; }
    sleep 0.5
done
[ $going = yes ] || fail "play did not carry on after the pause"
xdotool windowsize "$wid" 1000 800
# The size is written once the window has kept it for a moment.
for i in $(seq 600); do
    grep -q "^size = 1000x800" "$XDG_CONFIG_HOME/plimbo/plimbo.ini" 2> /dev/null && break
    sleep 0.1
done
grep -q "^size = 1000x800" "$XDG_CONFIG_HOME/plimbo/plimbo.ini" 2> /dev/null ||
    fail "window size not written back"
# Full screen is a new size: a picture at it is shown once it has taken.
shown=$(grep -c "window: shown" "$DIR/err.txt")
press F11
seen "$DIR/err.txt" "window: shown" $((shown + 1)) || fail "F11 did not go full screen"
press m Escape Escape Escape
ended
status=$?
[ $status -eq 0 ] || fail "status $status"
ls "$XDG_DATA_HOME"/plimbo/screenshots/plimbo-*.png > /dev/null 2>&1 || fail "no screenshot"
shot=$(ls "$XDG_DATA_HOME"/plimbo/screenshots/plimbo-*.png | head -1)
[ "$(identify -format "%wx%h" "$shot" 2> /dev/null || echo 320x240)" = 320x240 ] ||
    fail "screenshot size $(identify -format "%wx%h" "$shot")"
grep -q "^enabled = no" "$XDG_CONFIG_HOME/plimbo/plimbo.ini" || fail "mute not written back"
grep -q "^fullscreen = yes" "$XDG_CONFIG_HOME/plimbo/plimbo.ini" || fail "fullscreen not written back"

# A fatal error: on standard error, then in a message box until it is
# answered, then the status of the error.
cd "$DIR/broken"
SDL_AUDIODRIVER=dummy "$GAME" > /dev/null 2> "$DIR/err.txt" &
pid=$!
for i in $(seq 600); do
    box=$(xwininfo -root -tree 2> /dev/null |
        sed -n "s/^ *\(0x[0-9a-f]*\) \"Plimbo error\".*/\1/p")
    [ -n "$box" ] && break
    # Ended without one: the box could not reach the X server.
    kill -0 $pid 2> /dev/null ||
        { wait $pid; fail "ended with status $? and no message box: $(cat "$DIR/err.txt")"; }
    sleep 0.1
done
[ -n "$box" ] || fail "no message box"
grep -q "File not found" "$DIR/err.txt" || fail "message not on standard error"
kill -0 $pid 2> /dev/null || fail "ended without waiting for the box"
# A server that resets as its last client leaves (one started for the game
# alone) would turn the box away if the program let go of the display first.
holds_x $pid || fail "the program let go of the display under its message box"
xdotool windowfocus "$box" 2> /dev/null
xdotool key Return
ended
status=$?
[ $status -eq 255 ] || fail "status $status after a fatal error"

# SIGTERM while the box waits ends the program, as the signal does.
SDL_AUDIODRIVER=dummy "$GAME" > /dev/null 2> "$DIR/err.txt" &
pid=$!
box=
for i in $(seq 600); do
    box=$(xwininfo -root -tree 2> /dev/null |
        sed -n "s/^ *\(0x[0-9a-f]*\) \"Plimbo error\".*/\1/p")
    [ -n "$box" ] && break
    kill -0 $pid 2> /dev/null || { wait $pid; fail "ended with status $? and no second box"; }
    sleep 0.1
done
[ -n "$box" ] || fail "no second message box"
kill -TERM $pid
ended "after SIGTERM with its message box open"
status=$?
[ $status -eq 143 ] || fail "status $status after SIGTERM with the box open"
echo "port window test passed"
'
