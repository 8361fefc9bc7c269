#!/usr/bin/env python3
"""Two score boards that never answer, on 127.0.0.1, for the signal tests.

Writes "SILENT REFUSED" to PORTFILE once listening: SILENT takes every
connection and then says nothing, holding it open until this program is
killed; REFUSED was free a moment ago and has no listener, so connecting to
it is refused. Each connection taken adds a line to PORTFILE.taken, for a
test to wait on.   usage: silent_board.py PORTFILE
"""
import os
import socket
import sys

refused = socket.socket()
refused.bind(("127.0.0.1", 0))
refused_port = refused.getsockname()[1]
refused.close()

silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(64)
# Written whole under another name and renamed: a reader never sees half.
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(f"{silent.getsockname()[1]} {refused_port}\n")
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
while True:
    connection, _ = silent.accept()
    held.append(connection)
    with open(sys.argv[1] + ".taken", "a") as f:
        f.write("taken\n")
    if len(held) > 256:  # bounded, should a client keep coming back
        held.pop(0).close()
