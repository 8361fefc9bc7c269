#!/usr/bin/env python3
"""Serves the web build on this machine only, for playing and for the tests.

usage: serve.py [DIR] [PORT]   (DIR defaults to build-web, PORT to 8000; 0
picks a free port). Prints the address once it listens; Ctrl+C stops it.

Only regular files inside DIR are served: no folder listing, no link that
leads out of it (nor a FILE.br or FILE.gz copy that does), no file or
folder whose name starts with a dot, no pipe or device (404 for all of them).
"""
import argparse
import email.utils
import functools
import http.server
import os
import stat
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    # Browsers compile WebAssembly while it downloads only when it comes
    # with its own type.
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".data": "application/octet-stream",
        ".webmanifest": "application/manifest+json",
    }

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        root = os.path.realpath(self.directory)
        real = os.path.realpath(path)
        asked = os.path.relpath(path, self.directory)
        if self.dotted(asked) or not self.inside(root, real):
            self.send_error(404)
            return None
        # Without blocking: a pipe put in the folder must not hang the server.
        try:
            fd = os.open(real, os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            self.send_error(404)
            return None
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            os.close(fd)
            self.send_error(404)
            return None
        f = os.fdopen(fd, "rb")
        encoding, packed = self.packed_copy(real, st)
        if packed is not None:
            f.close()
            f, st = packed
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(real))
        self.send_header("Vary", "Accept-Encoding")
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(st.st_size))
        self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))
        self.end_headers()
        return f

    @staticmethod
    def dotted(relative):
        """Whether a name on the way is a dot-file (.git, .env: what a build
        folder should never publish)."""
        return relative != "." and any(part.startswith(".") for part in relative.split(os.sep))

    @classmethod
    def inside(cls, root, real):
        """Whether the resolved path real lies in root, through no dot-file."""
        try:
            if os.path.commonpath([root, real]) != root:
                return False
        except ValueError:
            return False
        return not cls.dotted(os.path.relpath(real, root))

    def accepted(self):
        """The encodings the client takes (those of Accept-Encoding not at q=0)."""
        taken = set()
        for item in self.headers.get("Accept-Encoding", "").split(","):
            name, _, params = item.strip().partition(";")
            q = params.strip()
            if q.startswith("q="):
                try:
                    if float(q[2:]) <= 0:
                        continue
                except ValueError:
                    continue
            taken.add(name.strip().lower())
        return taken

    def packed_copy(self, real, st):
        """The build's FILE.br or FILE.gz beside real when the client takes
        that encoding and the copy is a regular file no older than the
        original: (encoding, (file, stat)), or ("", None)."""
        taken = self.accepted()
        root = os.path.realpath(self.directory)
        for encoding, suffix in (("br", ".br"), ("gzip", ".gz")):
            if encoding not in taken:
                continue
            # A copy that is a link out of the folder is not the build's.
            if not self.inside(root, os.path.realpath(real + suffix)):
                continue
            try:
                fd = os.open(real + suffix, os.O_RDONLY | os.O_NONBLOCK)
            except OSError:
                continue
            packed = os.fstat(fd)
            if not stat.S_ISREG(packed.st_mode) or packed.st_mtime < st.st_mtime:
                os.close(fd)
                continue
            return encoding, (os.fdopen(fd, "rb"), packed)
        return "", None

    def list_directory(self, path):
        self.send_error(404)
        return None

    def end_headers(self):
        # A rebuilt game is picked up by the next reload.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(
        description="Serves the web build on this machine only (127.0.0.1), for playing and for the tests.")
    parser.add_argument("folder", nargs="?", default="build-web", metavar="DIR",
                        help="the folder to serve (default: build-web)")
    parser.add_argument("port", nargs="?", default=8000, type=int, metavar="PORT",
                        help="the port to listen on (default: 8000; 0 picks a free one)")
    options = parser.parse_args()
    folder = options.folder
    port = options.port
    handler = functools.partial(Handler, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"Serving {folder} on http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
