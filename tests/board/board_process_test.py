#!/usr/bin/env python3
"""plimbo-board as a program: its access log, refusals a plain client reads,
its signals, and an orderly stop that answers every waiting submission and
leaves no playback behind.

  board_process_test.py BOARD TEST_LEVEL_GAME SOURCE_DIR
"""
import http.client
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

BOARD, GAME, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "bench", "board"))
import recordings  # noqa: E402

failures = []
started = []  # every board, so a test that fails midway leaves none running


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


class Board:
    def __init__(self, folder, *options):
        self.proc = subprocess.Popen(
            [BOARD, "--port", "0", "--database", os.path.join(folder, "board.sqlite"),
             "--program", GAME, "--game-dir", SOURCE, "--work-dir", folder,
             "--playback-env", "PLIMBO_TEST_LEVEL=floor", "--web", os.path.join(folder, "none"),
             "--memory-mb", "0", *options],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        started.append(self.proc)
        first = self.proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", first)
        if not m:
            sys.exit("the board did not start: %r" % first)
        self.port = int(m.group(1))
        self.url = "http://127.0.0.1:%d" % self.port

    def lines_until(self, pattern):
        """Access lines up to the first matching pattern (the log is the event)."""
        got = []
        for line in self.proc.stdout:
            got.append(line)
            if re.search(pattern, line):
                break
        return got

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        rest = self.proc.stdout.read()
        return self.proc.wait(timeout=120), rest


def thread_masks(pid):
    masks = []
    for task in os.listdir("/proc/%d/task" % pid):
        if int(task) == pid:
            continue  # the main thread, in sigwait, which unblocks them while it waits
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.startswith("SigBlk:"):
                    masks.append(int(line.split()[1], 16))
    return masks


def children(pid):
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found  # gone meanwhile
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return found


def descendants(pid):
    """Its children and theirs: a playback is forked by the board's playback server."""
    found = children(pid)
    for child in list(found):
        found += descendants(child)
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def main():
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)  # the playbacks run as a user of their own
        # Access lines and the refusals a plain client (urllib) must read.
        board = Board(folder, "--max-recording", "65536")
        with urllib.request.urlopen(board.url + "/api/health") as r:
            check(r.status == 200, "health answers")
        line = board.lines_until(r"/api/health")[-1]
        check(re.search(r'^\S+Z 127\.0\.0\.1 "GET /api/health" 200 \d+ \d+ms$', line.strip())
              is not None, "an access line has time, client, request, status, bytes, duration: "
              + line)
        for method, path, body, status in (("POST", "/api/runs", 9 << 20, 413),
                                           ("PUT", "/api/runs", 7 * 1024, 405),
                                           ("POST", "/api/sessions", 5 * 1024, 413)):
            request = urllib.request.Request(board.url + path, data=b"x" * body, method=method)
            try:
                urllib.request.urlopen(request, timeout=60)
                got = 200
            except urllib.error.HTTPError as e:
                got = e.code
            except OSError as e:
                got = repr(e)
            check(got == status, "%s %s of %d bytes: %s, not %s" % (method, path, body, got,
                                                                     status))
        board.lines_until(r'"POST /api/sessions" 413')
        # Every other thread has the stop signals blocked: they reach only
        # the thread that waits for them.
        stop_bits = (1 << (signal.SIGTERM - 1)) | (1 << (signal.SIGINT - 1))
        masks = thread_masks(board.proc.pid)
        check(len(masks) > 2 and all(m & stop_bits == stop_bits for m in masks),
              "every other thread blocks SIGTERM and SIGINT: %s" % [hex(m) for m in masks])
        status, _ = board.stop(signal.SIGINT)
        check(status == 0, "SIGINT: an orderly stop, status %s" % status)

        # Nobody reads its standard output past the first line: the pipe
        # fills, and answers go on all the same (access lines are dropped).
        board = Board(folder)
        c = http.client.HTTPConnection("127.0.0.1", board.port, timeout=60)
        answered = 0
        for _ in range(3000):  # far more lines than a pipe holds
            c.request("GET", "/api/no-such-thing")
            r = c.getresponse()
            r.read()
            answered += r.status == 404
        c.close()
        check(answered == 3000, "answers with nobody reading the log: %d of 3000" % answered)
        board.proc.send_signal(signal.SIGTERM)
        status = board.proc.wait(timeout=120)
        check(status == 0, "a stop with a full log pipe: status %s" % status)

        # A stop with submissions waiting: each is answered with its verdict
        # or a 503 that says when to come back; no playback outlives the board.
        runs = [recordings.with_seed(recordings.record(GAME, SOURCE, "classic"), 7000 + k)
                for k in range(4)]
        board = Board(folder, "--workers", "1", "--no-access-log")
        connections = []
        for body in runs:
            c = http.client.HTTPConnection("127.0.0.1", board.port, timeout=120)
            c.request("POST", "/api/runs", body=body)  # sent whole; the answer is awaited
            connections.append(c)
        answers = [None] * len(runs)

        def wait(k):
            try:
                r = connections[k].getresponse()
                answers[k] = (r.status, r.getheader("Retry-After"), r.read())
            except OSError as e:
                answers[k] = (repr(e), None, b"")

        threads = [threading.Thread(target=wait, args=(k,)) for k in range(len(runs))]
        for t in threads:
            t.start()
        # The playbacks run one at a time: once one is playing (a child of
        # the worker's playback server), stop.
        while not [p for p in children(board.proc.pid) if children(p)]:
            if all(a is not None for a in answers):
                break
            threading.Event().wait(0.01)
        kids = descendants(board.proc.pid)
        status, out = board.stop()
        for t in threads:
            t.join()
        check(status == 0, "SIGTERM: an orderly stop, status %s" % status)
        check(out == "", "no access lines with --no-access-log: %r" % out)
        for k, (code, retry, body) in enumerate(answers):
            check(code in (200, 201) or (code == 503 and retry is not None),
                  "submission %d answered with its verdict or 503 and Retry-After: %s %s %r"
                  % (k, code, retry, body[:200]))
        check(not [p for p in kids if alive(p)], "no playback left running: %s" % kids)
    if failures:
        sys.exit("%d failure(s)" % len(failures))
    print("board process: all passed")


if __name__ == "__main__":
    try:
        main()
    finally:
        for p in started:
            if p.poll() is None:
                p.kill()
                p.wait()
