# Shell functions the window tests and measuring scripts share, for POSIX sh.
# A script sources this file once for itself and again inside the shell it
# runs under xvfb-run (export XVFB_LIB to its path for that).
#
# Outside the virtual X server:
#   needs WHAT TOOL...    exit 77 (skipped) unless every TOOL is installed;
#                         with CI set, exit 1: CI installs every tool
#   game_folder DIR SRC   a copy of SRC's graphics and data in DIR
#   in_xvfb OFFSET CMD... CMD under a new virtual X server
# Inside it, with pid the program under test and LOGS the files it writes:
#   fail MESSAGE          say why, show LOGS, stop the program, exit 1
#   window                until a window named Plimbo is up, its id in wid
#   focus FILE            with the program's reports in FILE: until its
#                         picture is on the screen, then gives the window
#                         the focus and waits until the window has it
#   ended [WHEN]          until the program ends (ENDS_WITHIN tenths of a
#                         second, 300 unless set), its status as ours
#   key KEY HOLD GAP      KEY held HOLD seconds, then GAP seconds' rest
#   press KEY...          each KEY held for a while, as a player would
#   holds_x PID           whether process PID has a connection to the X
#                         server of its own (ss of iproute2)
#   seen FILE TEXT [N]    until FILE has N (1 unless set) lines holding TEXT
#                         (a minute at most): with PLIMBO_WINDOW_REPORT set
#                         the window writes "window: shown WxH" and
#                         "window: focus in/out" on standard error

needs() {
    what=$1
    shift
    for tool in "$@"; do
        command -v "$tool" > /dev/null && continue
        names=
        while [ $# -gt 1 ]; do names="$names${names:+, }$1"; shift; done
        if [ -n "${CI:-}" ]; then
            echo "FAIL: $names or $1 not installed (tools/setup.sh test installs them)"
            exit 1
        fi
        echo "$names or $1 not installed: skipping $what"
        exit 77
    done
}

game_folder() {
    mkdir -p "$1/graphics"
    cp "$2"/graphics/*.bmp "$1/graphics/"
    cp -r "$2/data" "$1/data"
}

# Other tests start virtual X servers at the same time; each searching for a
# free display from a number of its own keeps two searches from picking the
# same one. Left to itself, the server resets each time its last client
# leaves, and a client that connects meanwhile (the next program, or xdotool
# between two of them) is turned away; a desktop's server never does that.
in_xvfb() {
    offset=$1
    shift
    xvfb-run -a -n $((200 + ($$ + offset) % 500)) -s "-screen 0 1280x1024x24 -noreset" "$@"
}

fail() {
    echo "FAIL: $*"
    # shellcheck disable=SC2086 # LOGS is a list of files
    cat $LOGS 2> /dev/null
    kill $pid 2> /dev/null
    exit 1
}

# A program that has ended will not open its window.
window() {
    for i in $(seq 600); do
        wid=$(xdotool search --name "^Plimbo\$" 2> /dev/null | head -1)
        [ -n "$wid" ] && return 0
        kill -0 $pid 2> /dev/null || { wait $pid; fail "ended with status $? before its window"; }
        sleep 0.1
    done
    return 1
}

# Keys typed before the window has the focus go to no one, and the window
# takes it only once it is on the screen.
focus() {
    seen "$1" "window: shown" || fail "the window never showed a picture"
    xdotool windowfocus --sync "$wid" 2> /dev/null || xdotool windowfocus "$wid" 2> /dev/null
    seen "$1" "window: focus in" || fail "the window never had the focus"
}

ended() {
    for i in $(seq "${ENDS_WITHIN:-300}"); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
    kill -0 $pid 2> /dev/null && { kill -KILL $pid; wait $pid; fail "the game did not end${1:+ $1}"; }
    wait $pid
}

# Held at least a poll long, or the game would not see it.
key() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; sleep "$3"; }

press() {
    for k in "$@"; do key "$k" 0.15 0.25; done
}

# What the program reports it has done, rather than a guess of how long it
# takes: false after a minute without it, or once the program has ended.
seen() {
    for i in $(seq 600); do
        [ "$(grep -c -F -- "$2" "$1" 2> /dev/null)" -ge "${3:-1}" ] && return 0
        kill -0 $pid 2> /dev/null || { [ "$(grep -c -F -- "$2" "$1" 2> /dev/null)" -ge "${3:-1}" ]; return; }
        sleep 0.1
    done
    return 1
}

# The server's end of each connection is named after the display's socket;
# PID's end is one of their peers.
holds_x() {
    ss -xp | awk -v me="pid=$1," '
        $5 ~ /\/tmp\/\.X11-unix\/X/ { server[$8] = 1 }
        index($0, me) { mine[$6] = 1 }
        END { for (end in mine) if (end in server) found = 1; exit !found }'
}
