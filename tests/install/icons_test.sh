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
if ! command -v convert > /dev/null; then
    [ -n "${CI:-}" ] && { echo "FAIL: ImageMagick not installed (tools/setup.sh test installs it)"; exit 1; }
    echo "ImageMagick not installed"
    exit 77
fi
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
# The scalable icon: its squares, one a sprite pixel, painted on the 10 x 10
# grid, are the ball's pixels, the key left out.
svg=$build/icons/scalable/apps/plimbo.svg
[ -s "$svg" ] || fail "no scalable icon"
grep -q 'viewBox="0 0 10 10"' "$svg" || fail "the scalable icon is not on the ball's grid"
sed -n 's/.*<rect x="\([0-9]*\)" y="\([0-9]*\)" width="\([0-9]*\)" height="1" fill="#\([0-9a-f]*\)".*/\1 \2 \3 \4/p' "$svg" |
    awk '{ for (i = 0; i < $3; i++) print $1 + i, $2, $4 }' | sort > "$tmp/svg"
convert "$source/graphics/graphics.bmp" -crop 10x10+0+0 +repage txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\):.*#\([0-9A-Fa-f]\{6\}\).*/\1 \2 \3/p' |
    tr 'A-F' 'a-f' | grep -v ' ff00ff$' | sort > "$tmp/sheet"
[ -s "$tmp/sheet" ] || fail "cannot read the ball from the sheet"
cmp -s "$tmp/svg" "$tmp/sheet" || fail "the scalable icon is not the ball"
echo "icons: $* pixels, sharp, and scalable"
