#!/bin/sh
# How soon the first sound after a rest of the sound device is mixed: in a
# window under Xvfb, SDL's disk driver standing in for a sound card, the
# title menu is left until the device rests, then Down is pressed (its
# sound reopens the device), ROUNDS times. Prints each delay the window
# reports (from the sound being queued to the first mix of the reopened
# device), their median and range, whether each was heard in the first
# buffer, and the load average. Not a test: it prints what it measured.
#   bench/platform/sound_rest.sh BUILD_DIR [ROUNDS]
build=$(cd "${1:-build}" && pwd)
rounds=${2:-9}
root=$(cd "$(dirname "$0")/../.." && pwd)
export XVFB_LIB=$root/tests/support/xvfb_lib.sh
. "$XVFB_LIB"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
game_folder "$dir" "$root"
cd "$dir"
export GAME=$build/plimbo DIR=$dir ROUNDS=$rounds XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/xdg LOGS=$dir/err.txt
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
in_xvfb 377 sh -c '
. "$XVFB_LIB"
PLIMBO_WINDOW_REPORT=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$GAME" \
    > /dev/null 2> "$DIR/err.txt" &
pid=$!
window || fail "no window"
focus "$DIR/err.txt"
for n in $(seq "$ROUNDS"); do
    seen "$DIR/err.txt" "window: sound paused" "$n" || fail "no rest"
    press Down
    seen "$DIR/err.txt" "window: sound resumed" "$n" || fail "no sound"
done
press Escape
ended
grep "window: sound resumed" "$DIR/err.txt"
sed -n "s/.*, \([0-9.]*\) ms after.*/\1/p" "$DIR/err.txt" | sort -g |
    awk "{ v[NR] = \$1 } END { printf \"first mix after a rest: median %.1f ms (%.1f-%.1f), %d rounds\n\", v[int((NR + 1) / 2)], v[1], v[NR], NR }"
echo "heard in the first buffer: $(grep -c "heard in its first buffer" "$DIR/err.txt") of $ROUNDS"
'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
