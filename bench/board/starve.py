#!/usr/bin/env python3
"""One client flooding the board with costly recordings, another sending good runs.

Starts a board on a fresh SQLite file (one worker, the default bounds,
trusting loopback as its proxy so X-Forwarded-For names the clients). For
SECONDS, client A sends, 8 at a time, distinct recordings that are well
framed but hold a day of menu waits (seconds of CPU each to play, then
refused), and client B sends one good run (a real game of the test level)
every 3 s. Prints A's answers by status and B's answers and times: B's
runs should be taken however A floods.

  starve.py [--build build] [--seconds 60]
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


def piece(tag, payload):
    body = tag + recordings.varint(len(payload)) + payload
    return body + zlib.crc32(body).to_bytes(4, "little")


def menu_day(real, seed):
    """A real header, then a day of 1 ms waits on the menu, and a digest."""
    real = recordings.with_seed(real, seed)
    length, at = recordings.read_varint(real, 11)
    payload = real[at:at + length]
    p = 0
    for field in ("version", "seed", "backend", "time", "reading"):
        n, p2 = recordings.read_varint(payload, p)
        if field in ("version", "backend"):
            p2 += n
        if field == "reading":
            start = n
        p = p2
    waits = 86_000_000
    first = start // 1000 + 1  # µs: the first reading after the start's
    events = (b"\x01\x02" + recordings.varint(first) + recordings.varint(1000) +
              b"\x02" + recordings.varint(waits - 2))
    digest = bytes(7) + b"\x00" + bytes(8) + recordings.varint(waits) + b"\x00"
    return real[:at + length + 4] + piece(b"E", events) + piece(b"D", digest)


def post(port, body, client):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    start = time.monotonic()
    try:
        c.request("POST", "/api/runs", body=body, headers={"X-Forwarded-For": client})
        r = c.getresponse()
        r.read()
        status = r.status
    except OSError as e:
        status = type(e).__name__
    finally:
        c.close()
    return status, time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=int, default=60)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    game = os.path.join(build, "tests", "e2e", "plimbo_test_level")
    with tempfile.TemporaryDirectory() as folder:
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        board = subprocess.Popen(
            [os.path.join(build, "plimbo-board"), "--port", str(port), "--database",
             os.path.join(folder, "board.sqlite"), "--web", folder, "--work-dir", folder,
             "--program", game, "--playback-env", "PLIMBO_TEST_LEVEL=floor", "--game-dir", REPO,
             "--trusted-proxy", "127.0.0.1", "--submissions-per-minute", "0",
             "--no-access-log"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        board.stdout.readline()
        try:
            real = recordings.record(game, REPO, "one-screen")
            print("load: %s" % open("/proc/loadavg").read().strip())
            end = time.monotonic() + a.seconds
            flood = collections.Counter()
            good = []
            lock = threading.Lock()
            seeds = iter(range(10000, 10 ** 6))

            def attacker():
                while time.monotonic() < end:
                    with lock:
                        seed = next(seeds)
                    status, _ = post(port, menu_day(real, seed), "192.0.2.66")
                    with lock:
                        flood[status] += 1
                    if status == 503:
                        time.sleep(0.2)  # a bounded flood: a refusal is retried at once, nearly

            def victim():
                k = 0
                while time.monotonic() < end:
                    status, took = post(port, recordings.with_seed(real, 500 + k), "192.0.2.7")
                    good.append((status, took))
                    k += 1
                    time.sleep(max(0.0, 3 - took))

            threads = [threading.Thread(target=attacker) for _ in range(8)]
            threads.append(threading.Thread(target=victim))
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            times = sorted(t for _, t in good)
            print("client A (a day of menu waits each): %s" % dict(flood))
            print("client B (good runs): %s; time p50 %.1f s, max %.1f s"
                  % (dict(collections.Counter(s for s, _ in good)), times[len(times) // 2],
                     times[-1]))
        finally:
            board.terminate()
            board.wait()


if __name__ == "__main__":
    main()
