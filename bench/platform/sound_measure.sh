#!/bin/sh
# What sound costs and how soon it is heard, in a window under Xvfb. Not a
# test: it prints what it measured.
#   bench/platform/sound_measure.sh BUILD_DIR [SECONDS] [PAIRS]
# 1. CPU of the game playing Classic for SECONDS (a jump every 0.7 s, each
#    with its sound) with sound on, SDL's disk driver standing in for a sound
#    card, and the same with --no-sound, PAIRS pairs (9 unless set), the
#    order of each pair at random, each pair followed by the bare SDL2
#    program presenting at the same size and at the pair's mean rate; the
#    median and range of each and of the per-pair ratios.
# 2. The menu left alone, with sound on and off: what the sound device's
#    thread costs by itself.
# 3. From the menu, 40 presses of Down: the time from each key event queued
#    by the window (the marker moves as the key is let go) to the mix call
#    that starts its sound (--stats), plus the device buffer that follows.
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
pairs=${3:-9}
root=$(cd "$(dirname "$0")/../.." && pwd)
export XVFB_LIB=$root/tests/support/xvfb_lib.sh
. "$XVFB_LIB"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
game_folder "$dir" "$root"
cd "$dir"
export GAME=$build/plimbo BARE=$build/bench/platform/bench_platform_bare_present
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
export DIR=$dir SECONDS_=$seconds PAIRS=$pairs XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/xdg LOGS=$dir/run.txt
in_xvfb 375 sh -c '
. "$XVFB_LIB"
tap() { key "$1" 0.1 "${2:-0.2}"; }
cpu() {
    sed -n "s/.*elapsed \([0-9.]*\) s, cpu \([0-9.]*\) s, frames \([0-9.]*\)\/s.*/\1 \2 \3/p" "$1" |
        awk "{ printf \"elapsed %.1f s, cpu %.2f s = %.1f%% of a core, %s frames/s\n\", \$1, \$2, 100 * \$2 / \$1, \$3 }"
}
# "percent frames/s" of a --stats line or the line of the bare program.
share() {
    sed -n "s/.*elapsed \([0-9.]*\) s, cpu \([0-9.]*\) s, frames \([0-9.]*\)\/s.*/\1 \2 \3/p" "$1" |
        awk "{ printf \"%.3f %.3f\n\", 100 * \$2 / \$1, \$3 }"
}
spread() {
    sort -g | awk "{ v[NR] = \$1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf \"%.3f (%.3f-%.3f)\", m, v[1], v[NR] }"
}
play() {
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$DIR/audio.raw "$GAME" --seed 1 --stats "$@" \
        > /dev/null 2> "$DIR/run.txt" &
    pid=$!
    window || fail "no window"
    sleep 0.5
    xdotool windowfocus "$wid" 2> /dev/null
    tap Return 0.5
    tap space
    end=$(($(date +%s) + SECONDS_))
    while [ "$(date +%s)" -lt "$end" ]; do tap Up 0.6; done
    tap Escape 0.5; tap Escape 0.5; tap Escape
    wait $pid
}
echo "== Classic for $SECONDS_ s, a jump every 0.7 s: sound on (disk driver) and --no-sound, $PAIRS pairs"
: > "$DIR/rows.txt"
for n in $(seq "$PAIRS"); do
    if [ $(( $(od -An -N1 -tu1 /dev/urandom) % 2 )) -eq 0 ]; then
        play; on=$(share "$DIR/run.txt"); cp "$DIR/run.txt" "$DIR/on.txt"
        play --no-sound; off=$(share "$DIR/run.txt")
    else
        play --no-sound; off=$(share "$DIR/run.txt")
        play; on=$(share "$DIR/run.txt"); cp "$DIR/run.txt" "$DIR/on.txt"
    fi
    fps=$(echo "$on $off" | awk "{ printf \"%.2f\", (\$2 + \$4) / 2 }")
    "$BARE" 3 "$fps" "$SECONDS_" > "$DIR/bare.txt"
    bare=$(share "$DIR/bare.txt")
    echo "  pair $n: sound on $on, --no-sound $off, bare $bare (% of a core, frames/s)"
    echo "$on $off $bare" >> "$DIR/rows.txt"
done
echo "  sound on % of a core $(awk "{print \$1}" "$DIR/rows.txt" | spread), frames/s $(awk "{print \$2}" "$DIR/rows.txt" | spread)"
echo "  --no-sound % of a core $(awk "{print \$3}" "$DIR/rows.txt" | spread), frames/s $(awk "{print \$4}" "$DIR/rows.txt" | spread)"
echo "  bare % of a core $(awk "{print \$5}" "$DIR/rows.txt" | spread), frames/s $(awk "{print \$6}" "$DIR/rows.txt" | spread)"
echo "  sound on / --no-sound $(awk "\$3 > 0 {print \$1 / \$3}" "$DIR/rows.txt" | spread)"
echo "  --no-sound / bare $(awk "\$5 > 0 {print \$3 / \$5}" "$DIR/rows.txt" | spread)"
# Per presented frame (CPU over frames a second): the path of the ball, and so
# the rate of new pictures, differs from run to run.
echo "  per presented frame, sound on / --no-sound $(awk "\$3 > 0 {print (\$1 / \$2) / (\$3 / \$4)}" "$DIR/rows.txt" | spread)"
echo "  per presented frame, --no-sound / bare $(awk "\$5 > 0 {print (\$3 / \$4) / (\$5 / \$6)}" "$DIR/rows.txt" | spread)"
echo "  the last run with sound:"
sed -n "s/.*; \(sounds:.*\)/  \1/p" "$DIR/on.txt"
idle() {
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$DIR/audio.raw timeout -s TERM "$SECONDS_" \
        "$GAME" --stats "$@" > /dev/null 2> "$DIR/run.txt"
}
echo "== the menu left alone for $SECONDS_ s: sound on, then --no-sound"
idle
cpu "$DIR/run.txt"
idle --no-sound
cpu "$DIR/run.txt"
echo "== 40 presses of Down at the menu, sound on"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$DIR/audio.raw "$GAME" --stats > /dev/null 2> "$DIR/run.txt" &
pid=$!
window || fail "no window"
sleep 0.5
xdotool windowfocus "$wid" 2> /dev/null
for i in $(seq 40); do tap Down 0.15; done
tap Escape
wait $pid
sed -n "s/.*; \(sounds:.*\)/  \1/p" "$DIR/run.txt"
'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
