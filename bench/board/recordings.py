#!/usr/bin/env python3
"""Real recordings for the board's measurements, in any number.

Records one game with the game's test level (the floor level, where the ball
rolls to the goal unaided and the name is typed into the table), then writes
copies that differ only in the seed of their header, each with its piece
checksum made again: on the floor level the seed changes nothing of the game,
so every copy verifies to the same score and is a run of its own (other
bytes). Usage: recordings.py GAME SOURCE_DIR OUT_DIR COUNT [classic|one-screen]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

SCRIPTS = {
    "one-screen": "wait 100\ntap Down\ntap Enter\nwait 200\ntap Space\nwait 5000\ntap Space\n"
                  "wait 4000\ntap Space\nwait 300\ntype aCE\ntap Enter\nwait 300\ntap Space\n"
                  "wait 200\n",
    "classic": "wait 100\ntap Enter\nwait 200\ntap Space\nwait 33000\ntap Space\nwait 6000\n"
               "tap Space\nwait 300\ntype Bo\ntap Enter\nwait 300\ntap Space\nwait 200\n",
}


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def read_varint(data, at):
    n = shift = 0
    while True:
        b = data[at]
        at += 1
        n |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return n, at


def with_seed(recording, seed):
    """The recording with another seed in its header piece."""
    head = recording[:10]  # magic and format version
    tag = recording[10:11]
    assert tag == b"H"
    length, at = read_varint(recording, 11)
    payload = recording[at:at + length]
    rest = recording[at + length + 4:]
    text, p = read_varint(payload, 0)  # program version
    p += text
    _, after = read_varint(payload, p)
    payload = payload[:p] + varint(seed) + payload[after:]
    body = tag + varint(len(payload)) + payload
    return head + body + zlib.crc32(body).to_bytes(4, "little") + rest


def record(game, source, mode):
    folder = tempfile.mkdtemp()
    try:
        shutil.copytree(os.path.join(source, "data"), os.path.join(folder, "data"))
        os.symlink(os.path.join(source, "graphics"), os.path.join(folder, "graphics"))
        low = "".join("Low     \r\n %d \r\n" % (10 - k % 10) for k in range(20))
        with open(os.path.join(folder, "data", "scores.dat"), "w", newline="") as f:
            f.write(low)
        with open(os.path.join(folder, "script.txt"), "w") as f:
            f.write(SCRIPTS[mode])
        env = dict(os.environ, PLIMBO_TEST_LEVEL="floor", TMPDIR=folder)
        subprocess.run([game, "--headless", "--seed", "1", "--script", "script.txt",
                        "--record", "game.rec"], cwd=folder, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "game.rec"), "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(folder)


def main():
    game, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    out, count = sys.argv[3], int(sys.argv[4])
    mode = sys.argv[5] if len(sys.argv) > 5 else "one-screen"
    os.makedirs(out, exist_ok=True)
    original = record(game, source, mode)
    for k in range(count):
        with open(os.path.join(out, "%s-%05d.plimbo-replay" % (mode, k)), "wb") as f:
            f.write(with_seed(original, 1000 + k))


if __name__ == "__main__":
    main()
