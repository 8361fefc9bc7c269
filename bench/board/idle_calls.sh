#!/bin/sh
# What an idle board asks of its database: plimbo-board on a fresh SQLite
# file (or on PostgreSQL, given a connection string), left alone for a
# while under strace -c, which counts every system call of every thread.
# The file calls (pread64, pwrite64, fcntl, ...) are SQLite's; with
# PostgreSQL its socket's sendto/recvfrom.
#   usage: bench/board/idle_calls.sh [BUILD_DIR] [SECONDS] [DATABASE]
set -eu
build=${1:-build}
seconds=${2:-10}
dir=$(mktemp -d /tmp/board-idle-XXXXXX)
trap 'rm -rf "$dir"' EXIT
database=${3:-$dir/board.sqlite}
"$build/plimbo-board" --port 0 --database "$database" --web "$dir" --work-dir "$dir" \
    --no-access-log > "$dir/out.txt" 2> "$dir/err.txt" &
board=$!
# Started when it has printed its address (it then has every thread running).
while ! grep -q http "$dir/out.txt" 2> /dev/null; do
    kill -0 "$board" 2> /dev/null || { cat "$dir/err.txt"; exit 1; }
    sleep 0.1
done
sleep 8  # the first look of every worker, and the pool filling, are over
timeout -s INT "$seconds" strace -c -f -p "$board" -o "$dir/strace.txt" 2> /dev/null || true
kill "$board"
wait "$board" || true
echo "plimbo-board idle for $seconds s ($(uptime | sed 's/.*load/load/')):"
cat "$dir/strace.txt"
