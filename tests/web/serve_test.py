#!/usr/bin/env python3
"""The local server serves only regular files inside its folder: a link
out of it (a FILE.br or FILE.gz copy too), a dot-file, a folder (no
listing), a pipe and a way up all answer 404. --help prints the usage and
serves nothing."""
import os
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

serve = os.path.join(os.path.dirname(__file__), "..", "..", "web", "serve.py")
failed = 0


def fail(text):
    global failed
    print("FAIL: " + text)
    failed += 1


try:
    usage = subprocess.run([sys.executable, serve, "--help"], capture_output=True, text=True, timeout=60)
    if usage.returncode != 0 or not usage.stdout.startswith("usage: serve.py"):
        fail(f"--help: status {usage.returncode}, {usage.stdout!r}")
except subprocess.TimeoutExpired:
    fail("--help: still running after a minute (serving, not printing the usage)")

with tempfile.TemporaryDirectory() as tmp:
    site = os.path.join(tmp, "site")
    os.makedirs(os.path.join(site, "sub"))
    os.makedirs(os.path.join(site, ".git"))
    for name, text in [("site/index.html", "page"), ("site/sub/a.txt", "inside"), ("site/.env", "key"),
                       ("site/.git/config", "remote"), ("site/sub/b.txt", "plain"), ("secret.txt", "x")]:
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text)
    # Copies beside a file that lead out of the folder, newer than it, as a
    # build's own copies would be.
    stamp = os.stat(os.path.join(site, "index.html")).st_mtime + 10
    os.utime(os.path.join(tmp, "secret.txt"), (stamp, stamp))
    os.symlink("../secret.txt", os.path.join(site, "index.html.br"))
    os.symlink("../../secret.txt", os.path.join(site, "sub", "b.txt.gz"))
    os.symlink("../secret.txt", os.path.join(site, "out.txt"))
    os.symlink("/etc", os.path.join(site, "etc"))
    os.mkfifo(os.path.join(site, "pipe"))
    server = subprocess.Popen([sys.executable, serve, site, "0"], stdout=subprocess.PIPE, text=True)
    try:
        url = server.stdout.readline().split(" on ")[1].strip()
        cases = [("", 200, "page"), ("index.html", 200, "page"), ("sub/a.txt", 200, "inside"),
                 ("out.txt", 404, None), ("etc/passwd", 404, None), ("etc/", 404, None),
                 ("sub/", 404, None), ("pipe", 404, None), ("%2e%2e/secret.txt", 404, None),
                 (".env", 404, None), (".git/config", 404, None), ("sub/../.env", 404, None),
                 ("sub/b.txt", 200, "plain")]
        for path, status, body in cases:
            request = urllib.request.Request(url + path, headers={"Accept-Encoding": "br, gzip"})
            try:
                with urllib.request.urlopen(request, timeout=30) as r:
                    got, text = r.status, r.read().decode()
                    encoding = r.headers.get("Content-Encoding")
            except urllib.error.HTTPError as e:
                got, text, encoding = e.code, None, None
            if got != status or (body is not None and text != body) or encoding is not None:
                fail(f"/{path}: {got} {text!r} {encoding}, expected {status} {body!r}")
    finally:
        server.kill()
        server.wait()
sys.exit(1 if failed else 0)
