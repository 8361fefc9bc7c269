#!/usr/bin/env python3
"""load.py straight and through nginx, in interleaved pairs, on loopback only.

For each of PAIRS rounds and each store set-up (SQLite 1 x 1, PostgreSQL
1 x 6, PostgreSQL 3 x 2), runs load.py once straight and once with --nginx,
one after the other, the order swapped every round so that neither path
always gets the quieter moment. One load run at a time. Prints, per set-up
and path, the median and range over the rounds of every figure, and the
per-round ratio of nginx to straight, as a Markdown table.

  load_pairs.py [--pairs 9] [--seconds 15] [--setups sqlite,pg1x6,pg3x2]
                [--build build] [--log FILE]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))

SETUPS = {
    "sqlite": ("SQLite, 1 × 1", ["--database", "sqlite"]),
    "pg1x6": ("PostgreSQL, 1 × 6", ["--database", "postgresql", "--servers", "1",
                                     "--workers", "6"]),
    "pg3x2": ("PostgreSQL, 3 × 2", ["--database", "postgresql", "--servers", "3",
                                     "--workers", "2"]),
}


def run(build, seconds, args, nginx, log):
    command = [sys.executable, os.path.join(HERE, "load.py"), "--build", build, "--seconds",
               str(seconds), "--json"] + args + (["--nginx"] if nginx else [])
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    if log:
        log.write("$ %s\n%s\n" % (" ".join(command[1:]), out))
        log.flush()
    return json.loads(out.strip().splitlines()[-1])


def spread(values, form):
    values = [v for v in values if v == v]  # no NaN
    if not values:
        return "—"
    return (form + " (" + form + "–" + form + ")") % (statistics.median(values), min(values),
                                                       max(values))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--pairs", type=int, default=9)
    a.add_argument("--seconds", type=float, default=15)
    a.add_argument("--setups", default="sqlite,pg1x6,pg3x2")
    a.add_argument("--build", default=os.path.join(REPO, "build"))
    a.add_argument("--log", help="append each run's own report here")
    o = a.parse_args()
    setups = o.setups.split(",")
    build = os.path.abspath(o.build)
    log = open(o.log, "a") if o.log else None
    figures = {(s, n): [] for s in setups for n in (False, True)}
    for k in range(o.pairs):
        for s in setups:
            for nginx in ((False, True) if k % 2 == 0 else (True, False)):
                f = run(build, o.seconds, SETUPS[s][1], nginx, log)
                figures[(s, nginx)].append(f)
                print("round %d %s %s: %.1f accepted/s, %.0f reads/s, load %.1f"
                      % (k + 1, s, "nginx" if nginx else "straight", f["accepted_per_s"],
                         f["reads_per_s"], f["load"]), file=sys.stderr, flush=True)

    print("Medians (range) of %d rounds of %g s each:\n" % (o.pairs, o.seconds))
    print("| Store, servers × workers | Path | Accepted/s | Submission p50 / p99 (ms) | "
          "Table reads/s | Table read p50 / p99 (ms) | Board's peak RSS (MB, each) | "
          "Boards' CPU (cores) | nginx's CPU (cores) | Nothing lost | Load average |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for s in setups:
        for nginx in (False, True):
            runs = figures[(s, nginx)]

            def col(key, form):
                return spread([r[key] for r in runs], form)

            lost = sum(1 for r in runs if not r["nothing_lost"] or r["other"])
            print("| %s | %s | %s | %s / %s | %s | %s / %s | %s | %s | %s | %s | %s |" % (
                SETUPS[s][0], "nginx" if nginx else "straight", col("accepted_per_s", "%.1f"),
                col("submission_p50_ms", "%.0f"), col("submission_p99_ms", "%.0f"),
                col("reads_per_s", "%.0f"), col("read_p50_ms", "%.1f"),
                col("read_p99_ms", "%.0f"),
                spread([max(r["rss_mb"]) for r in runs], "%.1f"),
                spread([sum(r["board_cpu"]) for r in runs], "%.2f"),
                spread([sum(r["nginx_cpu"]) for r in runs], "%.2f") if nginx else "—",
                "yes (%d runs)" % sum(r["accepted"] for r in runs) if not lost
                else "NO in %d rounds" % lost,
                spread([r["load"] for r in runs], "%.1f")))
    print("\nnginx / straight, per round:\n")
    print("| Store, servers × workers | Accepted/s | Table reads/s | Submission p50 |")
    print("|---|---|---|---|")
    for s in setups:
        pairs = list(zip(figures[(s, False)], figures[(s, True)]))

        def ratio(key):
            return spread([b[key] / a[key] for a, b in pairs if a[key]], "%.2f")

        print("| %s | %s | %s | %s |" % (SETUPS[s][0], ratio("accepted_per_s"),
                                         ratio("reads_per_s"), ratio("submission_p50_ms")))


if __name__ == "__main__":
    main()
