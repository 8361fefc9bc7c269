#!/usr/bin/env python3
"""Two boards on one PostgreSQL behind Debian's nginx, all on loopback:
per-client rate limits with the addresses nginx forwards; a forged
X-Forwarded-For sent straight to a board changes nothing; a run submitted
through one server is read through the other. Clients take distinct
addresses of 127.0.0.0/8 as their source. Exit 77 (skipped) without nginx or
PostgreSQL.

  deployment_test.py BUILD_DIR
"""
import http.client
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deployment  # noqa: E402
import recordings  # noqa: E402  (beside load.py, on the path deployment set)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def ask(port, method, path, source="127.0.0.1", headers=None, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120,
                                   source_address=(source, 0))
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, data


def main():
    why = deployment.missing()
    if why:
        print("skipped:", why)
        sys.exit(77)
    build = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="board-deploy-")
    os.chmod(folder, 0o755)  # the playbacks run as a user of their own
    cluster = nginx = None
    boards = []
    try:
        cluster = deployment.Cluster(folder)
        for _ in range(2):
            boards.append(deployment.BoardServer(build, cluster.url, folder,
                                                 "--sessions-per-minute", "2"))
        nginx = deployment.Nginx(folder, [b.port for b in boards])

        # Through nginx each client has its budget (two a minute on each
        # board), whatever it writes into X-Forwarded-For itself.
        sessions = [ask(nginx.port, "POST", "/api/sessions", "127.0.0.2",
                        {"X-Forwarded-For": "198.51.100.%d" % k})[0] for k in range(6)]
        took = sessions.count(201)
        check(2 <= took <= 4 and sessions.count(429) == 6 - took,
              "one client through nginx gets at most its budget on each board: %s" % sessions)
        check(ask(nginx.port, "POST", "/api/sessions", "127.0.0.3")[0] == 201,
              "another client through nginx has a budget of its own")

        # Straight to a board, the header is not believed: a forged address
        # is no new client.
        direct = [ask(boards[0].port, "POST", "/api/sessions", "127.0.0.4",
                      {"X-Forwarded-For": "203.0.113.%d" % k})[0] for k in range(3)]
        check(direct == [201, 201, 429], "a forged X-Forwarded-For straight to a board: %s"
              % direct)

        # A run taken by one board is read through the other and through nginx.
        run = recordings.record(os.path.join(build, "tests/e2e/plimbo_test_level"),
                                deployment.REPO, "one-screen")
        status, body = ask(boards[0].port, "POST", "/api/runs", body=run)
        check(status == 201, "a run is taken: %s %r" % (status, body[:200]))
        if status == 201:
            run_id = json.loads(body)["id"]
            for port, where in ((boards[1].port, "the other board"), (nginx.port, "nginx")):
                got, replay = ask(port, "GET", "/api/runs/%s/replay" % run_id)
                check(got == 200 and replay == run, "the run read through %s: %s" % (where, got))
            got, _ = ask(nginx.port, "POST", "/api/runs", "127.0.0.5", body=run)
            check(got == 200, "the same run again, through nginx: the stored one (%s)" % got)
    finally:
        if nginx:
            nginx.stop()
        for b in boards:
            b.stop()
        if cluster:
            cluster.stop()
        deployment.cleanup(folder)
    if failures:
        sys.exit("%d failure(s)" % len(failures))
    print("deployment: all passed")


if __name__ == "__main__":
    main()
