#!/bin/sh
# Takes the software-centre screenshot from the game itself: a scripted
# Classic game with a fixed seed, the shown page cut to the play area and
# enlarged three times with square pixels (ImageMagick).
# usage: screenshot.sh PROGRAM SOURCE_DIR OUTPUT.png
set -eu
program=$1
source=$2
output=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/script" << SCRIPT
wait 100
tap Enter
wait 300
tap Space
wait 1200
press Up
wait 250
release Up
wait 350
screenshot $tmp/page.bmp
tap Esc
wait 300
tap Esc
wait 200
tap Esc
SCRIPT
(cd "$source" && "$program" --headless --seed 7 --script "$tmp/script")
convert "$tmp/page.bmp" -crop 320x240+0+0 +repage -sample 300% "$output"
