#!/usr/bin/env python3
"""A bounded load on the board, on loopback only.

Starts a store (a SQLite file, or a PostgreSQL cluster of its own in a
temporary folder) and SERVERS board servers on free ports, then for SECONDS:
CLIENTS submitters, each asking for a session and submitting a distinct real
recording with it, one after another (one in ten is cut short, which the
board must refuse), and READERS connections of wrk reading the One Screen
table. With --nginx, Debian's nginx (its own config in the temporary folder,
a loopback port, the block of docs/board.md) stands in front of the servers
and both the submitters and wrk go through it. Reports accepted submissions a
second, p50/p99 of a submission and of a table read from its own timestamps
(wrk's for the reads), each server's peak resident memory and the CPU it
and nginx's workers used (their own, not the playbacks', which are
processes of their own), and checks that nothing was
lost: every accepted run is stored and every refused one is not. --json adds
one line of the same figures for load_pairs.py.

  load.py [--database sqlite|postgresql] [--servers N] [--workers N]
          [--clients 32] [--readers 200] [--seconds 30] [--nginx]
          [--build build] [--json]
"""
import argparse
import http.client
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recordings  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


class Cluster:
    """PostgreSQL in a temporary folder, as nobody when we are root."""

    def __init__(self, folder):
        self.dir = folder
        bins = [b for b in ("17", "16", "15", "14", "13")
                if os.path.exists("/usr/lib/postgresql/%s/bin/initdb" % b)]
        if not bins:
            sys.exit("PostgreSQL is not installed (Debian's postgresql)")
        self.bin = "/usr/lib/postgresql/%s/bin" % bins[0]
        self.prefix = []
        if os.geteuid() == 0:
            os.chown(folder, 65534, 65534)
            self.prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        data = os.path.join(folder, "data")
        subprocess.run(self.prefix + [self.bin + "/initdb", "-D", data, "-U", "board",
                                      "--auth=trust", "-E", "UTF8", "--no-instructions"],
                       check=True, stdout=subprocess.DEVNULL)
        self.port = free_port()
        subprocess.run(self.prefix + [self.bin + "/pg_ctl", "-D", data, "-l",
                                      os.path.join(folder, "log"), "-o",
                                      "-p %d -k %s -c listen_addresses=127.0.0.1 "
                                      "-c max_connections=200" % (self.port, folder),
                                      "-w", "start"], check=True, stdout=subprocess.DEVNULL)
        self.url = "postgresql://board@127.0.0.1:%d/postgres" % self.port

    def count_runs(self):
        out = subprocess.run([self.bin + "/psql", self.url, "-tAc", "SELECT COUNT(*) FROM runs"],
                             check=True, capture_output=True, text=True).stdout
        return int(out.strip())

    def stop(self):
        subprocess.run(self.prefix + [self.bin + "/pg_ctl", "-D", os.path.join(self.dir, "data"),
                                      "-m", "fast", "-w", "stop"], stdout=subprocess.DEVNULL)


def peak_rss_mb(pid):
    """The process's peak resident size so far (the kernel's high-water mark)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def cpu_seconds(pid):
    """The process's own CPU so far, user and system, not its children's."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def start_server(build, database, workers, behind_proxy=False):
    args = [os.path.join(build, "plimbo-board"), "--port", "0", "--database", database,
            "--program", os.path.join(build, "tests/e2e/plimbo_test_level"),
            "--playback-env", "PLIMBO_TEST_LEVEL=floor", "--game-dir", REPO,
            "--web", "/nonexistent", "--workers", str(workers),
            "--submissions-per-minute", "0", "--sessions-per-minute", "0",
            "--table-reads-per-minute", "0",
            "--per-address-limit", "0", "--connection-limit", "2000",
            # Every submitter is 127.0.0.1 here: one client's share of the
            # queue and of the playbacks' CPU is the whole board.
            "--queue-limit", "1000", "--queue-per-client", "1000",
            "--cpu-per-client", "1000000",
            # Nobody reads the log from the pipe: a full pipe would stop the board.
            "--no-access-log"]
    if behind_proxy:
        args += ["--trusted-proxy", "127.0.0.1"]
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=None if os.environ.get("BOARD_LOAD_VERBOSE") else subprocess.DEVNULL, text=True)
    line = p.stdout.readline()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        p.kill()
        sys.exit("the server did not start: " + line)
    return p, int(m.group(1))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--database", default="sqlite", choices=["sqlite", "postgresql"])
    a.add_argument("--servers", type=int, default=1)
    a.add_argument("--workers", type=int, default=0)
    a.add_argument("--clients", type=int, default=32)
    a.add_argument("--readers", type=int, default=200)
    a.add_argument("--seconds", type=float, default=30)
    a.add_argument("--nginx", action="store_true",
                   help="put Debian's nginx in front; all traffic goes through it")
    a.add_argument("--build", default=os.path.join(REPO, "build"))
    a.add_argument("--json", action="store_true", help="end with one line of JSON figures")
    o = a.parse_args()
    if o.nginx:
        # Only here, as it imports this file for its cluster.
        sys.path.insert(0, os.path.join(REPO, "tests", "board"))
        import deployment
        if not os.path.exists(deployment.NGINX):
            sys.exit("Debian's nginx is not installed")
    build = os.path.abspath(o.build)
    workers = o.workers or (1 if o.database == "sqlite" else 2)

    folder = tempfile.mkdtemp(prefix="board-load-")
    cluster = nginx = None
    servers = []
    try:
        original = recordings.record(os.path.join(build, "tests/e2e/plimbo_test_level"), REPO,
                                     "one-screen")
        if o.database == "sqlite":
            database = os.path.join(folder, "board.sqlite")
        else:
            cluster = Cluster(folder)
            database = cluster.url
        for _ in range(o.servers):
            servers.append(start_server(build, database, workers, o.nginx))
        ports = [port for _, port in servers]
        if o.nginx:
            # Its workers run as nobody when we are root: they must reach its folder.
            os.chmod(folder, 0o755)
            nginx = deployment.Nginx(folder, ports)
            ports = [nginx.port]

        lock = threading.Lock()
        counter = [0]
        results = []  # (bad, status, seconds, id)
        deadline = time.monotonic() + o.seconds

        def submitter(k):
            c = http.client.HTTPConnection("127.0.0.1", ports[k % len(ports)], timeout=180)
            while time.monotonic() < deadline:
                with lock:
                    n = counter[0]
                    counter[0] += 1
                body = recordings.with_seed(original, 100000 + n)
                bad = n % 10 == 9
                if bad:
                    body = body[:len(body) // 2]
                start = time.monotonic()
                c.request("POST", "/api/sessions", body=b"")
                token = json.loads(c.getresponse().read())["token"]
                c.request("POST", "/api/runs?session=" + token, body=body,
                          headers={"Content-Type": "application/octet-stream"})
                r = c.getresponse()
                answer = json.loads(r.read())
                with lock:
                    results.append((bad, r.status, time.monotonic() - start,
                                    answer.get("id")))

        readers = []
        per = max(1, o.readers // len(ports))
        for port in ports:
            readers.append(subprocess.Popen(
                ["wrk", "-t2", "-c%d" % per, "-d%ds" % int(o.seconds), "--latency",
                 "http://127.0.0.1:%d/api/tables/one-screen" % port],
                stdout=subprocess.PIPE, text=True))
        threads = [threading.Thread(target=submitter, args=(k,)) for k in range(o.clients)]
        workers_of_nginx = []
        for _ in range(100):  # its workers are forked once it has bound its port
            workers_of_nginx = children(nginx.proc.pid) if nginx else []
            if not nginx or len(workers_of_nginx) >= 2:
                break
            time.sleep(0.05)
        watched = [p.pid for p, _ in servers] + workers_of_nginx
        cpu_before = [cpu_seconds(pid) for pid in watched]
        began = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.monotonic() - began
        reads = [r.communicate()[0] for r in readers]
        load = os.getloadavg()
        rss = [peak_rss_mb(p.pid) for p, _ in servers]
        busy = [(cpu_seconds(pid) - c) / elapsed for pid, c in zip(watched, cpu_before)]
        board_cpu, nginx_cpu = busy[:len(servers)], busy[len(servers):]

        accepted = [r for r in results if r[1] == 201]
        refused = [r for r in results if r[1] in (400, 422)]
        other = [r for r in results if r[1] not in (201, 400, 422)]
        lost = [r for r in accepted if r[0]] + [r for r in refused if not r[0]]
        # Every accepted run is there, and nothing else is.
        c = http.client.HTTPConnection("127.0.0.1", ports[0], timeout=30)
        missing = 0
        for r in accepted:
            c.request("GET", "/api/runs/" + r[3])
            resp = c.getresponse()
            resp.read()
            missing += resp.status != 200
        if cluster:
            stored = cluster.count_runs()
        else:
            stored = sqlite3.connect(database).execute("SELECT COUNT(*) FROM runs").fetchone()[0]

        def wrk_figure(text, what):
            m = re.search(r"^\s*%s\s+([\d.]+)(us|ms|s)\b" % re.escape(what), text, re.M)
            if not m:
                return float("nan")
            scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[m.group(2)]
            return float(m.group(1)) * scale

        def wrk_rate(text):
            m = re.search(r"Requests/sec:\s+([\d.]+)", text)
            return float(m.group(1)) if m else float("nan")

        def wrk_errors(text):
            # A proxy answers for a board it could not reach: those are not table reads.
            m = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", text)
            return int(m.group(1)) if m else 0

        times = [r[2] * 1000 for r in accepted]
        print("store %s, %d server(s) x %d workers%s, %d submitters, %d readers, %.0f s"
              % (o.database, o.servers, workers, " behind nginx" if nginx else "", o.clients,
                 per * len(ports), elapsed))
        print("submissions: %d accepted (%.1f/s), %d refused, %d other statuses %s"
              % (len(accepted), len(accepted) / elapsed, len(refused), len(other),
                 sorted({r[1] for r in other})))
        print("submission (session + run) p50 %.0f ms, p99 %.0f ms"
              % (percentile(times, 50), percentile(times, 99)))
        print("table reads: %.0f/s, p50 %.1f ms, p99 %.1f ms (wrk, per port: %s)"
              % (sum(wrk_rate(t) for t in reads), max(wrk_figure(t, "50%") for t in reads),
                 max(wrk_figure(t, "99%") for t in reads),
                 ", ".join("p50 %.1f p99 %.1f" % (wrk_figure(t, "50%"), wrk_figure(t, "99%"))
                           for t in reads)))
        if sum(wrk_errors(t) for t in reads):
            print("table reads not answered 200: %d" % sum(wrk_errors(t) for t in reads))
        print("nothing lost: %s (stored %d = accepted %d, %d accepted not found, %d wrongly "
              "judged)" % ("yes" if stored == len(accepted) and not missing and not lost else "NO",
                          stored, len(accepted), missing, len(lost)))
        print("board peak RSS: %s MB" % ", ".join("%.1f" % m for m in rss))
        print("CPU, cores busy: board %s%s" % (
            ", ".join("%.2f" % b for b in board_cpu),
            "; nginx workers " + ", ".join("%.2f" % b for b in nginx_cpu) if nginx else ""))
        print("load average %.2f %.2f %.2f" % load)
        if o.json:
            print(json.dumps({
                "accepted_per_s": len(accepted) / elapsed, "accepted": len(accepted),
                "other": len(other),
                "submission_p50_ms": percentile(times, 50),
                "submission_p99_ms": percentile(times, 99),
                "reads_per_s": sum(wrk_rate(t) for t in reads),
                "read_p50_ms": max(wrk_figure(t, "50%") for t in reads),
                "read_p99_ms": max(wrk_figure(t, "99%") for t in reads),
                "reads_not_200": sum(wrk_errors(t) for t in reads),
                "nothing_lost": stored == len(accepted) and not missing and not lost,
                "rss_mb": rss, "board_cpu": board_cpu, "nginx_cpu": nginx_cpu,
                "load": load[0]}))
    finally:
        if nginx:
            nginx.stop()
        for p, _ in servers:
            p.terminate()
            p.wait()
        if cluster:
            cluster.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
