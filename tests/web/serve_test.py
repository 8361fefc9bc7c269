#!/usr/bin/env python3
"""The local server serves only regular files inside its folder: a link
out of it, a folder (no listing), a pipe and a way up all answer 404."""
import os
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

serve = os.path.join(os.path.dirname(__file__), "..", "..", "web", "serve.py")
with tempfile.TemporaryDirectory() as tmp:
    site = os.path.join(tmp, "site")
    os.makedirs(os.path.join(site, "sub"))
    for name, text in [("site/index.html", "page"), ("site/sub/a.txt", "inside"), ("secret.txt", "x")]:
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text)
    os.symlink("../secret.txt", os.path.join(site, "out.txt"))
    os.symlink("/etc", os.path.join(site, "etc"))
    os.mkfifo(os.path.join(site, "pipe"))
    server = subprocess.Popen([sys.executable, serve, site, "0"], stdout=subprocess.PIPE, text=True)
    try:
        url = server.stdout.readline().split(" on ")[1].strip()
        cases = [("", 200, "page"), ("index.html", 200, "page"), ("sub/a.txt", 200, "inside"),
                 ("out.txt", 404, None), ("etc/passwd", 404, None), ("etc/", 404, None),
                 ("sub/", 404, None), ("pipe", 404, None), ("%2e%2e/secret.txt", 404, None)]
        failed = 0
        for path, status, body in cases:
            try:
                with urllib.request.urlopen(url + path, timeout=30) as r:
                    got, text = r.status, r.read().decode()
            except urllib.error.HTTPError as e:
                got, text = e.code, None
            if got != status or (body is not None and text != body):
                print(f"FAIL: /{path}: {got} {text!r}, expected {status} {body!r}")
                failed += 1
    finally:
        server.kill()
        server.wait()
sys.exit(1 if failed else 0)
