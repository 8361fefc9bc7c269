#!/bin/sh
# The window back end under a virtual X server: the test picture is shown
# scaled, keys typed with xdotool reach the key handler, Esc ends the program
# with status 0, and so does a request to quit (SIGTERM, as a window close).
# Losing the focus releases held keys; typed characters reach name entry.
probe=$1
if ! command -v xvfb-run > /dev/null || ! command -v xdotool > /dev/null; then
    echo "xvfb-run or xdotool not installed: skipping the window smoke test"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export PROBE=$probe DIR=$dir
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
fail() { echo "FAIL: $*"; cat "$DIR/out.txt" "$DIR/err.txt"; kill $pid 2> /dev/null; exit 1; }
window() {
    for i in $(seq 100); do
        wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | head -1)
        [ -n "$wid" ] && return 0
        sleep 0.1
    done
    return 1
}

"$PROBE" --scale 2 > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no window"
sleep 1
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
xdotool key --delay 100 Up space
sleep 0.5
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
sleep 0.5
xdotool windowfocus --sync "$wid" 2> /dev/null || xdotool windowfocus "$wid"
xdotool type --delay 100 aZ
xdotool key --delay 100 BackSpace Return Up Escape
for i in $(seq 50); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
wait $pid || fail "typing status"
sed "s/^[0-9]* //" "$DIR/out.txt" > "$DIR/typed.txt"
printf "ready\ntyped 61\ntyped 5a\ntyped 08\ntyped 0d\ntyped 00 48\ntyped 1b\n" > "$DIR/typed_want.txt"
grep -v "^typed\$" "$DIR/typed.txt" | diff "$DIR/typed_want.txt" - || fail "typed keys"

# Focus moving to another window releases the keys held in the first.
"$PROBE" --scale 1 > "$DIR/out.txt" 2> "$DIR/err.txt" &
pid=$!
window || fail "no second window"
first=$wid
sleep 0.5
xdotool windowfocus --sync "$first" 2> /dev/null || xdotool windowfocus "$first"
xdotool keydown Up
sleep 0.3
"$PROBE" --scale 1 > /dev/null 2>&1 &
other=$!
for i in $(seq 100); do
    wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | grep -v "^$first\$" | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
done
xdotool windowfocus --sync "$wid" 2> /dev/null || xdotool windowfocus "$wid"
sleep 0.5
xdotool keyup Up
kill -TERM $other
grep -q "key 72 down" "$DIR/out.txt" || fail "Up not pressed"
grep -q "key 72 up" "$DIR/out.txt" || fail "Up still held after the focus left"
kill -TERM $pid
for i in $(seq 50); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
wait $pid
status=$?
[ $status -eq 0 ] || fail "status $status after a quit request"
grep -q quit "$DIR/out.txt" || fail "quit handler not called"
echo "window smoke test passed"
'
