#!/usr/bin/env python3
"""What refused bodies leave in the board's SQLite file.

Starts a board on a fresh SQLite file (trusting loopback as its proxy, so
X-Forwarded-For names two clients) and sends, from those two clients, 8 at a
time: COUNT bodies of 8 MiB of random bytes (refused before anything is
queued), then COUNT recordings of 7 MiB that are well framed (a real
header, pieces of key presses with their checksums, a digest) and so are
queued and played before they are refused. Prints the answers by status and
the size of the file (with its WAL) before and after each kind.

  junk_bodies.py [--build build] [--count 60]
"""
import argparse
import collections
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recordings  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MIB = 1 << 20


def piece(tag, payload):
    body = tag + recordings.varint(len(payload)) + payload
    return body + zlib.crc32(body).to_bytes(4, "little")


def framed(header_recording, seed):
    """7 MiB of key presses after a real header: structurally a recording."""
    real = recordings.with_seed(header_recording, seed)
    length, at = recordings.read_varint(real, 11)
    head = real[:at + length + 4]
    keys = b"\x03\x9e\x61\x03\x1e\x00" * (MIB // 6)  # 'a' pressed and released
    digest = piece(b"D", bytes(7) + b"\x00" + bytes(8) + b"\x00" + b"\x00")
    return head + b"".join(piece(b"E", keys) for _ in range(7)) + digest


def size(path):
    """The file and its WAL, MiB."""
    sizes = [os.path.getsize(p) / MIB if os.path.exists(p) else 0 for p in (path, path + "-wal")]
    return "%.1f MiB (%.1f + WAL %.1f)" % (sum(sizes), sizes[0], sizes[1])


def send_all(port, bodies, statuses):
    lock = threading.Lock()
    queue = list(enumerate(bodies))

    def sender():
        while True:
            with lock:
                if not queue:
                    return
                k, body = queue.pop()
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
            try:
                c.request("POST", "/api/runs", body=body,
                          headers={"X-Forwarded-For": "192.0.2.%d" % (1 + k % 2),
                                   "Content-Type": "application/octet-stream"})
                status = c.getresponse().status
            except OSError as e:
                status = type(e).__name__
            finally:
                c.close()
            with lock:
                statuses[status] += 1

    threads = [threading.Thread(target=sender) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--count", type=int, default=60)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    with tempfile.TemporaryDirectory() as folder:
        database = os.path.join(folder, "board.sqlite")
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        board = subprocess.Popen(
            [os.path.join(build, "plimbo-board"), "--port", str(port), "--database", database,
             "--web", folder, "--work-dir", folder, "--program", os.path.join(build, "plimbo"),
             "--game-dir", REPO, "--trusted-proxy", "127.0.0.1", "--no-access-log"],
            stdout=subprocess.PIPE, stderr=sys.stderr)
        board.stdout.readline()  # its address: it is up
        try:
            header = recordings.record(os.path.join(build, "tests", "e2e", "plimbo_test_level"), REPO,
                                       "one-screen")
            print("load: %s" % open("/proc/loadavg").read().strip())
            print("the file at start: %s" % size(database))
            # Twice the framed ones: the second round reuses what the first freed.
            kinds = [("random 8 MiB bodies", [os.urandom(8 * MIB) for _ in range(a.count)])]
            for round_ in range(2):
                kinds.append(("well-framed 7 MiB recordings",
                              [framed(header, 5000 + 1000 * round_ + k) for k in range(a.count)]))
            for name, bodies in kinds:
                statuses = collections.Counter()
                start = time.monotonic()
                send_all(port, bodies, statuses)
                print("%d %s in %.1f s: answers %s; the file: %s"
                      % (len(bodies), name, time.monotonic() - start, dict(statuses),
                         size(database)))
        finally:
            board.terminate()
            board.wait()


if __name__ == "__main__":
    main()
