#!/bin/sh
# An installed copy used as a player would: installed to a temporary prefix
# that is then made read-only, started from another folder with its own home,
# run headless. Checks the installed files, the per-user folder set up on the
# first run (and left alone on later ones), that writes land there and never
# in the installed copy, --dir, and the report when no folder can be made.
# usage: install_test.sh CMAKE BUILD_DIR
cmake=$1
build=$2
tmp=$(mktemp -d)
cleanup() { chmod -R u+w "$tmp" 2> /dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$tmp/err" ] && cat "$tmp/err"
    exit 1
}

prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$tmp/install.log" || fail "cmake --install"
for f in bin/plimbo share/plimbo/data/settings.ini share/plimbo/data/scores.dat \
    share/plimbo/graphics/palette.bmp share/plimbo/graphics/graphics.bmp \
    share/plimbo/graphics/bground2.bmp share/plimbo/graphics/lcomp.bmp \
    share/plimbo/graphics/timeup.bmp share/man/man6/plimbo.6 \
    share/applications/plimbo.desktop share/metainfo/org.example.plimbo.metainfo.xml \
    share/icons/hicolor/16x16/apps/plimbo.png share/icons/hicolor/24x24/apps/plimbo.png \
    share/icons/hicolor/32x32/apps/plimbo.png share/icons/hicolor/scalable/apps/plimbo.svg \
    share/icons/hicolor/48x48/apps/plimbo.png share/icons/hicolor/64x64/apps/plimbo.png \
    share/icons/hicolor/128x128/apps/plimbo.png share/icons/hicolor/256x256/apps/plimbo.png; do
    [ -s "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/plimbo" ] || fail "program not executable"
grep -q '^Exec=plimbo$' "$prefix/share/applications/plimbo.desktop" || fail "desktop entry"
version=$("$prefix/bin/plimbo" --version | sed -n 's/^plimbo //p')
grep -q "^\.TH PLIMBO 6 .* \"plimbo $version\"" "$prefix/share/man/man6/plimbo.6" ||
    fail "manual page does not name version $version"
grep -q "^\.I /.*/share/plimbo$" "$prefix/share/man/man6/plimbo.6" ||
    fail "manual page does not name the installed data folder"
# What desktops and software centres read, checked by their own tools when
# they are installed.
if command -v desktop-file-validate > /dev/null; then
    # Its warnings and hints count too: they exit 0.
    desktop-file-validate "$prefix/share/applications/plimbo.desktop" > "$tmp/err" 2>&1 &&
        [ ! -s "$tmp/err" ] || fail "desktop-file-validate"
fi
if command -v appstreamcli > /dev/null; then
    appstreamcli validate --no-net --pedantic \
        "$prefix/share/metainfo/org.example.plimbo.metainfo.xml" > "$tmp/err" 2>&1 ||
        fail "appstreamcli validate"
fi

# Root ignores permission bits: the runs then go through an unprivileged user,
# so that a write into the read-only copy would fail rather than pass unseen.
chmod -R a-w "$prefix"
chmod 755 "$tmp"
as_user=""
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
    as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
listing() { find "$prefix" -exec stat -c '%n %s %Y %a' {} + | sort; }
listing > "$tmp/before"

home=$tmp/home
elsewhere=$tmp/elsewhere
mkdir "$home" "$elsewhere"
[ -n "$as_user" ] && chown 65534:65534 "$home" "$elsewhere"
# Into One Screen, save a snapshot during play, end the game, quit.
cat > "$tmp/play.txt" << 'SCRIPT'
wait 100
tap Down
tap Enter
wait 200
tap Space
wait 500
tap Enter
wait 300
tap Esc
wait 300
tap Esc
wait 200
tap Esc
wait 200
SCRIPT
chmod 644 "$tmp/play.txt"

# run DIR ENV... -- ARGS...: the installed program started in DIR.
run() {
    dir=$1
    shift
    envs=""
    while [ "$1" != "--" ]; do
        envs="$envs $1"
        shift
    done
    shift
    (cd "$dir" && env -i PATH=/usr/bin:/bin $envs $as_user "$prefix/bin/plimbo" \
        --headless --seed 5 "$@") > /dev/null 2> "$tmp/err"
}

# First run: the per-user folder under ~/.local/share is made and used.
run "$elsewhere" HOME="$home" -- --script "$tmp/play.txt" || fail "first run: status $?"
user=$home/.local/share/plimbo
cmp -s "$user/data/settings.ini" "$prefix/share/plimbo/data/settings.ini" || fail "settings.ini"
cmp -s "$user/data/scores.dat" "$prefix/share/plimbo/data/scores.dat" || fail "scores.dat"
[ "$(readlink "$user/graphics")" = "$prefix/share/plimbo/graphics" ] || fail "artwork link"
[ -s "$user/snapshot.bmp" ] || fail "no snapshot in the per-user folder"
[ -z "$(ls -A "$elsewhere")" ] || fail "wrote into the starting folder: $(ls -A "$elsewhere")"

# Second run: the user's scores stay as they are.
sed 's/^Ace     /Mine    /' "$user/data/scores.dat" > "$tmp/mine.dat"
cp "$tmp/mine.dat" "$user/data/scores.dat"
run "$elsewhere" HOME="$home" -- --script "$tmp/play.txt" || fail "second run: status $?"
cmp -s "$user/data/scores.dat" "$tmp/mine.dat" || fail "second run replaced the scores"

# $XDG_DATA_HOME comes first; --dir names the folder outright.
run "$elsewhere" HOME="$home" XDG_DATA_HOME="$home/xdg" -- --script "$tmp/play.txt" ||
    fail "XDG_DATA_HOME run: status $?"
[ -s "$home/xdg/plimbo/data/scores.dat" ] || fail "no folder under XDG_DATA_HOME"
run "$elsewhere" HOME="$home" -- --dir "$home/named" --script "$tmp/play.txt" ||
    fail "--dir run: status $?"
[ -s "$home/named/data/scores.dat" ] && [ -s "$home/named/snapshot.bmp" ] || fail "--dir folder"

# Started in a game folder, it stays there and makes no per-user folder.
game=$home/copy
mkdir -p "$game/data"
cp "$prefix/share/plimbo/data/"* "$game/data/"
ln -s "$prefix/share/plimbo/graphics" "$game/graphics"
[ -n "$as_user" ] && chown -R 65534:65534 "$game"
run "$game" HOME="$home/other" -- --script "$tmp/play.txt" || fail "game folder run: status $?"
[ -s "$game/snapshot.bmp" ] || fail "no snapshot in the game folder"
[ ! -e "$home/other" ] || fail "made a per-user folder though started in a game folder"

# Files named on the command line relative to the folder it was started in
# (a download folder) are those files, though the game works in the
# per-user folder.
downloads=$home/Downloads
mkdir "$downloads"
cp "$tmp/play.txt" "$downloads/s.txt"
printf 'wait 500\ntap M\nwait 200\n' > "$downloads/mute.txt"
printf '; mine\n[sound]\nenabled = yes\n' > "$downloads/my.ini"
[ -n "$as_user" ] && chown -R 65534:65534 "$downloads"
run "$downloads" HOME="$home" -- --script s.txt --record game.rec || fail "relative --script/--record: status $?"
[ -s "$downloads/game.rec" ] || fail "--record game.rec not written in the starting folder"
[ ! -e "$user/game.rec" ] || fail "--record game.rec written into the game folder"
(cd "$downloads" && env -i PATH=/usr/bin:/bin HOME="$home" $as_user "$prefix/bin/plimbo" \
    --headless --playback game.rec > "$tmp/out" 2> "$tmp/err") || fail "relative --playback: status $?"
grep -q '^verified: ' "$tmp/out" || fail "relative --playback: $(cat "$tmp/out")"
run "$downloads" HOME="$home" -- --config my.ini --script mute.txt || fail "relative --config: status $?"
[ "$(cat "$downloads/my.ini")" = "$(printf '; mine\n[sound]\nenabled = no')" ] ||
    fail "relative --config: $(cat "$downloads/my.ini")"

# No folder can be made: the fatal report and status 255.
run "$elsewhere" -- --script "$tmp/play.txt"
status=$?
[ $status -eq 255 ] || fail "without HOME: status $status"
grep -q '^Cannot set up the game folder$' "$tmp/err" || fail "without HOME: message"
chmod a-w "$home"
run "$elsewhere" HOME="$home" XDG_DATA_HOME="$home/new" -- --script "$tmp/play.txt"
status=$?
chmod u+w "$home"
if [ -n "$as_user" ] || [ "$(id -u)" != 0 ]; then
    [ $status -eq 255 ] || fail "unwritable home: status $status"
    grep -q "cannot create $home/new/plimbo/data" "$tmp/err" || fail "unwritable home: detail"
fi

listing > "$tmp/after"
diff "$tmp/before" "$tmp/after" > /dev/null || fail "the installed copy changed: $(diff "$tmp/before" "$tmp/after")"
echo "installed copy: all checks passed${as_user:+ (as an unprivileged user)}"
