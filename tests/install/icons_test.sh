#!/bin/sh
# Every icon is the ball of the sprite sheet, enlarged by a whole factor with
# each sprite pixel a square block, centred on a transparent square: decoded
# by an independent reader and compared pixel for pixel with the sheet's ball
# enlarged by the same factor. Skipped (77) without ImageMagick.
# usage: icons_test.sh BUILD_DIR SOURCE_DIR SIZE...
build=$1
source=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }
command -v convert > /dev/null || { echo "ImageMagick not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Fully transparent pixels compare equal whatever colour they carry.
pixels() { convert "$@" -alpha on -background black -alpha background rgba:-; }
for size in "$@"; do
    icon=$build/icons/${size}x$size/apps/plimbo.png
    [ -s "$icon" ] || fail "no $size x $size icon"
    [ "$(identify -format '%w %h' "$icon")" = "$size $size" ] || fail "$icon is not $size x $size"
    ball=$((size / 10 * 10))
    pixels "$icon" > "$tmp/icon" || fail "cannot decode $icon"
    pixels "$source/graphics/graphics.bmp" -crop 10x10+0+0 +repage -transparent '#FF00FF' \
        -sample "${ball}x$ball" -background none -gravity center -extent "${size}x$size" \
        > "$tmp/ball" || fail "cannot draw the reference"
    cmp -s "$tmp/icon" "$tmp/ball" || fail "the $size x $size icon is not the ball at $((size / 10)) x"
done
echo "icons: $* pixels, sharp"
