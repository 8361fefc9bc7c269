#!/bin/sh
# What an idle game costs: the title menu left alone, in a window under Xvfb
# (sound off), in a window with sound on (SDL's disk driver standing in for
# a sound card, writing to /dev/null) and headless on the real clock, for
# two builds in turn (PAIRS interleaved pairs, the order of each pair at
# random). CPU of the game's process from /proc/PID/stat over SECONDS, as a
# share of one core, each run's and the median with the range, and the load
# average before and after. KINDS picks some of "window sound headless".
#   bench/platform/idle_cpu.sh OLD_BUILD NEW_BUILD [SECONDS] [PAIRS] [KINDS]
old=$(cd "$1" && pwd)/plimbo
new=$(cd "$2" && pwd)/plimbo
seconds=${3:-30}
pairs=${4:-3}
kinds=${5:-window sound headless}
source=$(cd "$(dirname "$0")/../.." && pwd)
command -v xvfb-run > /dev/null || { echo "xvfb-run is needed"; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$source/tests/support/xvfb_lib.sh"
game_folder "$dir/game" "$source"
printf '[sound]\nenabled = no\n' > "$dir/plimbo.ini"
printf '[sound]\nenabled = yes\n' > "$dir/sound.ini"
printf 'wait %s\n' $(( (seconds + 3) * 1000 )) > "$dir/game/idle.txt"
tick=$(getconf CLK_TCK)
export DIR=$dir SECONDS_=$seconds TICK=$tick

# CPU % of process $g over SECONDS_, after two seconds to settle (run with
# eval, here and inside the virtual X server's shell).
measure='sleep 2
    a=$(awk "{print \$14 + \$15}" /proc/$g/stat); t0=$(date +%s.%N)
    sleep "$SECONDS_"
    b=$(awk "{print \$14 + \$15}" /proc/$g/stat); t1=$(date +%s.%N)
    echo "$a $b $t0 $t1" | awk -v tick="$TICK" "{ printf \"%.3f\\n\", (\$2 - \$1) / tick / (\$4 - \$3) * 100 }"'
export MEASURE="$measure"

window() {  # the title menu in a window
    GAME=$1 xvfb-run -a -n $((300 + $$ % 400)) -s "-screen 0 1280x1024x24" sh -c '
    cd "$DIR/game"
    "$GAME" --config "$DIR/plimbo.ini" --scale 3 > /dev/null 2>&1 &
    g=$!
    eval "$MEASURE"
    kill -TERM $g; wait $g' 2> /dev/null
}

sound() {  # the title menu in a window, sound on
    GAME=$1 xvfb-run -a -n $((300 + $$ % 400)) -s "-screen 0 1280x1024x24" sh -c '
    cd "$DIR/game"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$GAME" --config "$DIR/sound.ini" --scale 3 > /dev/null 2>&1 &
    g=$!
    eval "$MEASURE"
    kill -TERM $g; wait $g' 2> /dev/null
}

# "median (lowest-highest)" of the numbers in a file, one a line.
spread() {
    sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.3f (%.3f-%.3f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

headless() {  # the title menu headless, real clock
    cd "$DIR/game"
    "$1" --headless --realtime --script idle.txt > /dev/null 2>&1 &
    g=$!
    eval "$measure"
    kill -TERM $g 2> /dev/null; wait $g 2> /dev/null
    cd - > /dev/null
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in $kinds; do
    : > "$dir/old.txt"; : > "$dir/new.txt"
    for n in $(seq "$pairs"); do
        if [ $(( $(od -An -N1 -tu1 /dev/urandom) % 2 )) -eq 0 ]; then
            $kind "$old" >> "$dir/old.txt"; $kind "$new" >> "$dir/new.txt"
        else
            $kind "$new" >> "$dir/new.txt"; $kind "$old" >> "$dir/old.txt"
        fi
    done
    echo "$kind, title menu left alone ${seconds} s, % of a core per run: old $(tr '\n' ' ' < "$dir/old.txt")| new $(tr '\n' ' ' < "$dir/new.txt")"
    echo "$kind, median (range): old $(spread "$dir/old.txt"), new $(spread "$dir/new.txt")"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
