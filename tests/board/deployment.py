"""A board deployment on loopback for tests and measurements: a PostgreSQL
cluster of its own, board servers on it and Debian's nginx in front, each in
a temporary folder, on free ports of 127.0.0.1 only."""
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "bench", "board"))
from load import Cluster, free_port  # noqa: E402,F401

NGINX = "/usr/sbin/nginx"

NGINX_CONF = """
daemon off;
master_process on;
worker_processes 2;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {folder}/body;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
    upstream plimbo_board {{
{servers}
        keepalive 16;
        keepalive_timeout 10s;
    }}
    server {{
        listen 127.0.0.1:{port};
        client_max_body_size 8m;
        location / {{
            proxy_pass http://plimbo_board;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header Host $host;
            proxy_set_header X-Forwarded-For $remote_addr;
            proxy_read_timeout 130s;
            # A board that went away mid-request is a retry, not a fault.
            error_page 502 504 = @retry;
        }}
        location @retry {{
            add_header Retry-After 1 always;
            return 503 '{{"error":"the board is restarting; try again"}}';
        }}
    }}
}}
"""


def missing():
    """What this machine lacks for a deployment, or None."""
    if not os.path.exists(NGINX):
        return "Debian's nginx is not installed"
    if not any(os.path.exists("/usr/lib/postgresql/%s/bin/initdb" % v)
               for v in ("17", "16", "15", "14", "13")):
        return "Debian's postgresql is not installed"
    return None


class Nginx:
    def __init__(self, folder, board_ports):
        self.dir = os.path.join(folder, "nginx")
        os.makedirs(self.dir, exist_ok=True)
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o755)
        self.port = free_port()
        servers = "\n".join("        server 127.0.0.1:%d max_fails=0;" % p for p in board_ports)
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(folder=self.dir, servers=servers, port=self.port))
        self.proc = subprocess.Popen([NGINX, "-p", self.dir, "-c", conf, "-e",
                                      os.path.join(self.dir, "error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Ready once its pid file is written, after it has bound its port.
        pid = os.path.join(self.dir, "nginx.pid")
        while not os.path.exists(pid):
            if self.proc.poll() is not None:
                with open(os.path.join(self.dir, "error.log")) as f:
                    sys.exit("nginx did not start: " + f.read())
            time.sleep(0.01)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


class BoardServer:
    def __init__(self, build, database, folder, *options, port=0):
        self.build, self.database, self.folder, self.options = build, database, folder, options
        self.port = port
        self.start()

    def start(self):
        work = os.path.join(self.folder, "work-%d" % free_port())
        os.makedirs(work)
        args = [os.path.join(self.build, "plimbo-board"), "--port", str(self.port),
                "--database", self.database,
                "--program", os.path.join(self.build, "tests/e2e/plimbo_test_level"),
                "--playback-env", "PLIMBO_TEST_LEVEL=floor", "--game-dir", REPO,
                "--web", "/nonexistent", "--work-dir", work, "--memory-mb", "0",
                "--trusted-proxy", "127.0.0.1", "--no-access-log", *self.options]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.proc.kill()
            sys.exit("the board did not start: %r" % line)
        self.port = int(m.group(1))

    def stop(self, sig=15):
        self.proc.send_signal(sig)
        self.proc.wait(timeout=120)


def cleanup(folder):
    shutil.rmtree(folder, ignore_errors=True)
