#!/bin/sh
# Scripted headless runs of the probe: timing of script commands on the
# virtual clock, byte-identical repeats, the end of the script as a quit,
# script and option errors with status 2.
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Where a per-user game folder would go, should an installed copy be found.
export XDG_DATA_HOME="$dir/xdg"
# The window run below reads the settings of this test, not the user's.
export XDG_CONFIG_HOME="$dir/config"
fail() { echo "FAIL: $*"; exit 1; }

cat > "$dir/keys.txt" <<'SCRIPT'
# press and release, 50 ms apart
wait 100
press Up
wait 50
release up
tap Space        # press, 50 ms, release, 50 ms
screenshot SHOT
press Esc
wait 20
SCRIPT
sed -i "s|SHOT|$dir/shot.bmp|" "$dir/keys.txt"
"$probe" --headless --script "$dir/keys.txt" > "$dir/out1.txt" || fail "status $?"
cat > "$dir/want.txt" <<'WANT'
ready
100 key 72 down base 10
150 key 57 down base 15
150 key 72 up base 15
200 key 57 up base 20
250 key 1 down base 25
270 quit
WANT
diff "$dir/want.txt" "$dir/out1.txt" || fail "key timeline"
[ "$(cat "$dir/shot.bmp")" = "250 ms, keys held:" ] || fail "screenshot: $(cat "$dir/shot.bmp")"
"$probe" --headless --script "$dir/keys.txt" > "$dir/out2.txt"
cmp "$dir/out1.txt" "$dir/out2.txt" || fail "repeat differs"

# Typed keys while no key handler is installed.
printf 'type aZ\ntap Backspace\ntap Enter\ntap Up\ntap Esc\n' > "$dir/typed.txt"
PROBE_TYPED=1 "$probe" --headless --script "$dir/typed.txt" > "$dir/typed_out.txt" || fail "typed status"
cat > "$dir/typed_want.txt" <<'WANT'
ready
1 typed 61
100 typed 5a
200 typed 08
300 typed 0d
400 typed 00 48
500 typed 1b
WANT
diff "$dir/typed_want.txt" "$dir/typed_out.txt" || fail "typed keys"

# No script: ends at once through the quit handler.
[ "$("$probe" --headless | tail -1)" = "1 quit" ] || fail "no script"

# Script errors stop the run before anything happens.
printf 'wait 10\n\npress Jump\n' > "$dir/bad.txt"
"$probe" --headless --script "$dir/bad.txt" > "$dir/bad_out.txt" 2> "$dir/bad_err.txt"
[ $? -eq 2 ] || fail "bad script status"
grep -q 'line 3: unknown key "Jump"' "$dir/bad_err.txt" || fail "bad script message"
[ ! -s "$dir/bad_out.txt" ] || fail "bad script ran"
"$probe" --headless --script "$dir/missing.txt" 2> /dev/null
[ $? -eq 2 ] || fail "missing script status"

# Options.
"$probe" --help | grep -q -- '--script FILE' || fail "help"
"$probe" --frobnicate 2> "$dir/opt_err.txt"
[ $? -eq 2 ] || fail "unknown option status"
grep -q 'unknown option --frobnicate' "$dir/opt_err.txt" || fail "unknown option message"
grep -q 'usage:' "$dir/opt_err.txt" || fail "usage after error"

# --stats: one line on standard error at the end.
printf 'wait 2000\n' > "$dir/wait.txt"
"$probe" --headless --script "$dir/wait.txt" --stats 2> "$dir/stats.txt" > /dev/null
# Virtual time makes every rate exact: 200 base ticks in 2 s, 13 ticks of
# timer 1 (its first on the 15th base tick), 19 of timer 2.
sed 's/cpu [0-9.]* s/cpu C s/' "$dir/stats.txt" > "$dir/stats_line.txt"
echo 'stats: elapsed 2.000 s, cpu C s, frames 0.000/s, base 100.000/s, timer1 6.500/s, timer2 9.500/s, fine 4660.500/s' \
    | cmp -s - "$dir/stats_line.txt" || fail "stats: $(cat "$dir/stats.txt")"
# A window that cannot open: no display, and the fatal report says why.
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$probe" > /dev/null 2> "$dir/nodisplay.txt"
[ $? -eq 255 ] || fail "no display: status"
[ "$(head -1 "$dir/nodisplay.txt")" = "VESA not supported" ] || fail "no display: message"
[ "$(wc -l < "$dir/nodisplay.txt")" -eq 2 ] || fail "no display: detail $(cat "$dir/nodisplay.txt")"
# With no video driver named, SDL's invisible "offscreen" one is no way out:
# the same report, not a game running unseen (the timeout only bounds a fault).
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 "$probe" > /dev/null \
    2> "$dir/nodisplay2.txt"
[ $? -eq 255 ] || fail "no display, no driver named: status"
grep -qx "VESA not supported" "$dir/nodisplay2.txt" || fail "no display, no driver named: message"
echo "headless tests passed"
