#!/usr/bin/env python3
"""Faults under load, on loopback only: two boards on one PostgreSQL cluster
of its own behind Debian's nginx; SUBMITTERS clients (each from its own
address of 127.0.0.0/8) submit distinct real recordings through nginx for
SECONDS, one in ten cut short (which the board must refuse), while one board
is killed with SIGKILL and started again and PostgreSQL is restarted once.
A client retries what it is told to retry (a 5xx with Retry-After, or a
reset or refused connection), after the time it is told; anything else is a
fault. Then checks: every submission got an answer or only retryable errors
until it was answered, every accepted run is stored once and readable, and
no refused run is stored.

  fault.py [--submitters 32] [--seconds 60] [--build build]
"""
import argparse
import hashlib
import http.client
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "board"))
import deployment  # noqa: E402
import recordings  # noqa: E402

RETRIES = 30
GRACE = 30  # retries stop this long after the run's end


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--submitters", type=int, default=32)
    a.add_argument("--seconds", type=float, default=60)
    a.add_argument("--build", default=os.path.join(REPO, "build"))
    o = a.parse_args()
    why = deployment.missing()
    if why:
        sys.exit(why)
    build = os.path.abspath(o.build)
    folder = tempfile.mkdtemp(prefix="board-fault-")
    os.chmod(folder, 0o755)
    cluster = nginx = None
    boards = []
    try:
        original = recordings.record(os.path.join(build, "tests/e2e/plimbo_test_level"), REPO,
                                     "one-screen")
        cluster = deployment.Cluster(folder)
        options = ("--submissions-per-minute", "0", "--sessions-per-minute", "0",
                   "--workers", "2")
        for _ in range(2):
            boards.append(deployment.BoardServer(build, cluster.url, folder, *options))
        nginx = deployment.Nginx(folder, [b.port for b in boards])

        lock = threading.Lock()
        counter = [0]
        outcomes = []   # (bad, final status or "gave up", retries, id, sha256)
        retried = {}    # what was retried, by kind
        faults = []     # answers that were neither an answer nor retryable
        deadline = time.monotonic() + o.seconds

        def note(kind):
            with lock:
                retried[kind] = retried.get(kind, 0) + 1

        def submitter(k):
            source = "127.0.1.%d" % (k + 1)
            while time.monotonic() < deadline:
                with lock:
                    n = counter[0]
                    counter[0] += 1
                body = recordings.with_seed(original, 200000 + n)
                bad = n % 10 == 9
                if bad:
                    body = body[:len(body) // 2]
                digest = hashlib.sha256(body).hexdigest()
                final, run_id, tries = "gave up", None, 0
                while tries < RETRIES and time.monotonic() < deadline + GRACE:
                    tries += 1
                    try:
                        c = http.client.HTTPConnection("127.0.0.1", nginx.port, timeout=150,
                                                       source_address=(source, 0))
                        c.request("POST", "/api/runs", body=body,
                                  headers={"Content-Type": "application/octet-stream"})
                        r = c.getresponse()
                        data = r.read()
                        c.close()
                    except OSError as e:
                        note(type(e).__name__)
                        time.sleep(0.5)
                        continue
                    retry = r.getheader("Retry-After")
                    if r.status in (200, 201, 400, 413, 422):
                        final = r.status
                        if r.status in (200, 201):
                            run_id = json.loads(data)["id"]
                        break
                    if r.status >= 500 and retry is not None:
                        note("%d with Retry-After" % r.status)
                        time.sleep(min(float(retry), 2.0))
                        continue
                    with lock:
                        faults.append((r.status, data[:200]))
                    final = r.status
                    break
                with lock:
                    outcomes.append((bad, final, tries - 1, run_id, digest))

        threads = [threading.Thread(target=submitter, args=(k,)) for k in range(o.submitters)]
        began = time.monotonic()
        for t in threads:
            t.start()
        events = []
        # The faults, a third and two thirds of the way through.
        time.sleep(o.seconds / 3)
        victim = boards[0]
        victim.proc.kill()
        victim.proc.wait()
        events.append("%.1f s: board on port %d killed (SIGKILL)" % (time.monotonic() - began,
                                                                       victim.port))
        print(events[-1], flush=True)
        victim.start()  # the same port again
        events.append("%.1f s: board started again" % (time.monotonic() - began))
        print(events[-1], flush=True)
        time.sleep(max(0.0, began + 2 * o.seconds / 3 - time.monotonic()))
        subprocess.run(cluster.prefix + [cluster.bin + "/pg_ctl", "-D",
                                         os.path.join(cluster.dir, "data"), "-m", "fast", "-w",
                                         "restart"], stdout=subprocess.DEVNULL, check=True)
        events.append("%.1f s: PostgreSQL restarted" % (time.monotonic() - began))
        print(events[-1], flush=True)
        for t in threads:
            t.join()
        elapsed = time.monotonic() - began
        load = os.getloadavg()

        accepted = [x for x in outcomes if x[1] in (200, 201)]
        refused = [x for x in outcomes if x[1] in (400, 413, 422)]
        # Told to retry until the end: a retryable error, not a fault, but
        # no answer either (a job a killed board had taken is retaken late).
        unanswered = [x for x in outcomes if x[1] == "gave up"]
        wrong = [x for x in accepted if x[0]] + [x for x in refused if not x[0]]
        out = subprocess.run([cluster.bin + "/psql", cluster.url, "-tAc", "SELECT hash FROM runs"],
                             check=True, capture_output=True, text=True).stdout.split()
        stored = set(out)
        accepted_hashes = {x[4] for x in accepted}
        missing = accepted_hashes - stored
        twice = len(out) - len(stored)
        refused_stored = {x[4] for x in refused} & stored
        stored_unanswered = stored - accepted_hashes
        unreadable = 0
        c = http.client.HTTPConnection("127.0.0.1", nginx.port, timeout=30)
        for x in accepted:
            c.request("GET", "/api/runs/" + x[3])
            resp = c.getresponse()
            resp.read()
            unreadable += resp.status != 200
        print("2 boards x 2 workers on PostgreSQL behind nginx, %d submitters, %.0f s"
              % (o.submitters, elapsed))
        for e in events:
            print("  " + e)
        print("submissions: %d, %d accepted, %d refused, %d still told to retry %d s after "
              "the end, %d faults %s" % (len(outcomes), len(accepted), len(refused),
                                         len(unanswered), GRACE, len(faults),
                                         sorted({f[0] for f in faults})))
        print("retried: %s (%d submissions retried at least once)"
              % (", ".join("%s %d" % kv for kv in sorted(retried.items())) or "nothing",
                 sum(1 for x in outcomes if x[2] > 0)))
        ok = not (missing or twice or refused_stored or unreadable or wrong or faults)
        print("nothing lost: %s (stored %d, accepted %d, accepted not stored %d, stored "
              "twice %d, refused but stored %d, stored but never answered %d, accepted not "
              "readable %d, wrongly judged %d)"
              % ("yes" if ok else "NO", len(stored), len(accepted_hashes), len(missing), twice,
                 len(refused_stored), len(stored_unanswered), unreadable, len(wrong)))
        if faults:
            print("faults:", faults[:5])
        print("load average %.2f %.2f %.2f" % load)
    finally:
        if nginx:
            nginx.stop()
        for b in boards:
            if b.proc.poll() is None:
                b.stop()
        if cluster:
            cluster.stop()
        deployment.cleanup(folder)


if __name__ == "__main__":
    main()
