#!/bin/sh
# The window back end under a virtual X server: the test picture is shown
# scaled, keys typed with xdotool reach the key handler, Esc ends the program
# with status 0, and so does a request to quit (SIGTERM, as a window close).
# Losing the focus releases held keys; typed characters reach name entry.
# The window has its title, icon and minimum size, and odd sizes scale whole.
# A virtual game controller's buttons arrive as keys. Each step waits for
# what the window or the probe reports it has done (a picture shown at a
# size, a key seen), never for a guessed time.
probe=$1
XVFB_LIB=$(cd "$(dirname "$0")/../support" && pwd)/xvfb_lib.sh
export XVFB_LIB
. "$XVFB_LIB"
needs "the window smoke test" xvfb-run xdotool
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Where a per-user game folder would go, should an installed copy be found.
export PROBE=$probe DIR=$dir XDG_DATA_HOME=$dir/xdg LOGS="$dir/out.txt $dir/err.txt"
# The port's settings of this run only, and no sound device needed.
export XDG_CONFIG_HOME=$dir/config SDL_AUDIODRIVER=dummy PLIMBO_WINDOW_REPORT=1
in_xvfb 125 sh -c '
. "$XVFB_LIB"

"$PROBE" --scale 2 > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no window"
seen "$DIR/err.txt" "window: shown 640x480" || fail "no picture shown at 640x480"
xdotool windowfocus --sync "$wid" 2> /dev/null || xdotool windowfocus "$wid"
eval $(xdotool getwindowgeometry --shell "$wid")
[ "$WIDTH" = 640 ] && [ "$HEIGHT" = 480 ] || fail "window is ${WIDTH}x${HEIGHT}"
if command -v import > /dev/null; then
    import -window "$wid" "$DIR/shot.png"
    for spot in "100,100 #FF0000" "540,100 #00FF00" "100,380 #0000FF" "540,380 #FFFFFF"; do
        set -- $spot
        got=$(convert "$DIR/shot.png" -format "%[hex:p{$1}]" info: | cut -c1-6)
        [ "#$got" = "$2" ] || fail "pixel $1 is #$got, not $2"
    done
fi
# Title, icon and the smallest size the window may take.
if command -v xprop > /dev/null; then
    xprop -id "$wid" WM_NAME | grep -q "\"Plimbo\"" || fail "title"
    xprop -id "$wid" _NET_WM_ICON | grep -q "Icon (40 x 40)" || fail "no window icon"
    xprop -id "$wid" WM_NORMAL_HINTS | grep -q "minimum size: 320 by 240" || fail "no minimum size"
fi
# An odd size shows the picture at a whole multiple, centred; a window
# smaller than the picture shows all of it shrunk, not a part of it.
if command -v import > /dev/null; then
    for case in "1001 577 280,148 #FF0000 720,428 #FFFFFF 100,20 #000000" \
                "300 200 60,40 #FF0000 240,160 #FFFFFF 8,100 #000000"; do
        set -- $case
        xdotool windowmove "$wid" 0 0
        xdotool windowsize "$wid" $1 $2
        seen "$DIR/err.txt" "window: shown ${1}x$2" || fail "no picture shown at ${1}x$2"
        import -window "$wid" "$DIR/shot.png"
        size=$(convert "$DIR/shot.png" -format "%w %h" info:)
        [ "$size" = "$1 $2" ] || fail "window is $size, not $1 $2"
        shift 2
        while [ $# -gt 0 ]; do
            got=$(convert "$DIR/shot.png" -format "%[hex:p{$1}]" info: | cut -c1-6)
            [ "#$got" = "$2" ] || fail "at size $size, pixel $1 is #$got, not $2"
            shift 2
        done
    done
fi
xdotool key --delay 100 Up space
seen "$DIR/out.txt" "key 57 up" || fail "Space not seen"
xdotool key Escape
for i in $(seq 50); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
wait $pid
status=$?
[ $status -eq 0 ] || fail "status $status after Esc"
for want in "key 72 down" "key 72 up" "key 57 down" "key 57 up" "key 1 down"; do
    grep -q "$want" "$DIR/out.txt" || fail "missing: $want"
done

# Typed keys, while no key handler is installed.
PROBE_TYPED=1 "$PROBE" --scale 1 > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no typing window"
seen "$DIR/err.txt" "window: shown" || fail "no picture in the typing window"
xdotool windowfocus --sync "$wid" 2> /dev/null || xdotool windowfocus "$wid"
seen "$DIR/err.txt" "window: focus in" || fail "the typing window has no focus"
xdotool type --delay 100 aZ
xdotool key --delay 100 BackSpace Return Up Escape
for i in $(seq 50); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
wait $pid || fail "typing status"
sed "s/^[0-9]* //" "$DIR/out.txt" > "$DIR/typed.txt"
printf "ready\ntyped 61\ntyped 5a\ntyped 08\ntyped 0d\ntyped 00 48\ntyped 1b\n" > "$DIR/typed_want.txt"
grep -v "^typed\$" "$DIR/typed.txt" | diff "$DIR/typed_want.txt" - || fail "typed keys"

# A game controller plugged in while the window is up: its buttons arrive as
# their keys, A and D-pad up share the Up arrow until both are let go, and
# unplugging it with Back held releases Esc, which ends the probe.
PROBE_PAD=1 "$PROBE" --scale 1 > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no gamepad window"
xdotool windowfocus --sync "$wid" 2> /dev/null || xdotool windowfocus "$wid"
for i in $(seq 100); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
wait $pid || fail "gamepad status"
sed "s/^[0-9]* //; s/ base [0-9]*\$//" "$DIR/out.txt" > "$DIR/pad.txt"
printf "ready\nkey 72 down\nkey 72 up\nkey 57 down\nkey 57 up\nkey 28 down\nkey 28 up\nkey 80 down\nkey 80 up\nkey 1 down\nkey 1 up\n" > "$DIR/pad_want.txt"
diff "$DIR/pad_want.txt" "$DIR/pad.txt" || fail "gamepad keys"
# Up went only when the second of its two buttons was let go (the fourth step).
up=$(grep "key 72 up" "$DIR/out.txt" | cut -d" " -f1)
down=$(grep "key 72 down" "$DIR/out.txt" | cut -d" " -f1)
[ $((up - down)) -ge 375 ] || fail "Up released after $((up - down)) ms, with D-pad up still held"

# Focus moving to another window releases the keys held in the first.
"$PROBE" --scale 1 > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no second window"
first=$wid
seen "$DIR/err.txt" "window: shown" || fail "no picture in the first window"
xdotool windowfocus --sync "$first" 2> /dev/null || xdotool windowfocus "$first"
xdotool keydown Up
seen "$DIR/out.txt" "key 72 down" || fail "Up not pressed"
"$PROBE" --scale 1 > /dev/null 2> "$DIR/other.txt" &
other=$!
for i in $(seq 100); do
    wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | grep -v "^$first\$" | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || fail "no other window"
xdotool windowfocus --sync "$wid" 2> /dev/null || xdotool windowfocus "$wid"
seen "$DIR/err.txt" "window: focus out" || fail "the first window kept the focus"
seen "$DIR/out.txt" "key 72 up" || fail "Up still held after the focus left"
xdotool keyup Up
kill -TERM $other
kill -TERM $pid
for i in $(seq 50); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
wait $pid
status=$?
[ $status -eq 0 ] || fail "status $status after a quit request"
grep -q quit "$DIR/out.txt" || fail "quit handler not called"
echo "window smoke test passed"
'
