#!/usr/bin/env python3
"""How long the window takes to show the board's answer over the table screen.

Plays one game to a table in the window back end under Xvfb (keys typed by
xdotool), with a stand-in board on 127.0.0.1 that answers the run a second
after it came, then grabs the screen (ImageMagick's import) until the
picture changes: the time from the answer leaving the board to the first
grab that shows it. A grab takes some milliseconds, so the figure is an
upper bound at that resolution. The game's keys are typed at guessed times:
this is a measuring script, not a test.

  usage: bench/board/answer_shown.py BUILD_DIR [RUNS]
"""
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

build = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(os.path.dirname(here))
binary = os.path.join(build, "tests", "e2e", "plimbo_test_level")

# The keys of one game of One Screen on the floor level, to its table, as
# xdotool types them into the window (the window back end reads no script).
KEYS = [(0.5, "Down"), (0.1, "Return"), (0.3, "space"), (5.0, "space"), (4.0, "space"),
        (0.5, "type:Al"), (0.1, "Return")]

answered = {}


class Board(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        if self.path.startswith("/api/runs"):
            # The picture before the answer, taken before it is sent, so no
            # grab that straddles the answer's arrival is taken for it.
            time.sleep(1.0)
            answered["before"] = grab(self.server.display)
            body = json.dumps({"rank": 12, "pace": "checked"}).encode()
        else:
            body = json.dumps({"token": "t1"}).encode()
        self.send_response(201)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if self.path.startswith("/api/runs"):
            answered["at"] = time.monotonic()


def grab(display):
    out = subprocess.run(["import", "-display", display, "-window", "root", "rgb:-"],
                         capture_output=True, check=True).stdout
    return hashlib.sha1(out).hexdigest()


def one_run(display):
    answered.clear()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Board)
    server.display = display
    threading.Thread(target=server.serve_forever, daemon=True).start()
    folder = tempfile.mkdtemp()
    game = None
    try:
        shutil.copytree(os.path.join(top, "data"), os.path.join(folder, "data"))
        os.makedirs(os.path.join(folder, "graphics"))
        for name in os.listdir(os.path.join(top, "graphics")):
            if name.lower().endswith(".bmp"):
                shutil.copy(os.path.join(top, "graphics", name), os.path.join(folder, "graphics"))
        with open(os.path.join(folder, "data", "scores.dat"), "w", newline="") as f:
            f.write("Low     \r\n 1 \r\n" * 20)
        env = dict(os.environ, DISPLAY=display, PLIMBO_TEST_LEVEL="floor", SDL_AUDIODRIVER="dummy")
        game = subprocess.Popen(
            [binary, "--scale", "1", "--seed", "3", "--no-sound", "--board",
             "http://127.0.0.1:%d" % server.server_address[1]],
            cwd=folder, env=env, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "search", "--sync", "--name", "Plimbo"], env=env,
                       stdout=subprocess.DEVNULL, check=True)
        for pause, key in KEYS:
            time.sleep(pause)
            if key.startswith("type:"):
                subprocess.run(["xdotool", "type", key[5:]], env=env, check=True)
            else:
                subprocess.run(["xdotool", "key", key], env=env, check=True)
        deadline = time.monotonic() + 20
        while "at" not in answered and time.monotonic() < deadline:
            time.sleep(0.001)
        if "at" not in answered:
            return None
        before = answered["before"]
        while time.monotonic() < deadline + 20:
            # The end of the grab that shows it: an upper bound.
            if grab(display) != before:
                return time.monotonic() - answered["at"]
        return None
    finally:
        if game is not None:
            game.terminate()
            game.wait()
        server.shutdown()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    # Xvfb writes the display's number once it takes clients.
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24"],
                            pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = ":" + f.readline().strip()
    try:
        figures = [one_run(display) for _ in range(runs)]
    finally:
        xvfb.terminate()
    for f in figures:
        print("answer shown after %s" % ("never" if f is None else "%.0f ms" % (f * 1000)))


main()
