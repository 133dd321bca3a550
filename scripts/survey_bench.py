#!/usr/bin/env python3
"""loopctl survey on a fleet of simulated detectors: one detector, then all
of them at once, each round into a fresh history file. For each: wall time,
loopctl's CPU time and peak RSS, per detector, and the ratio to one.

  --via pty  one simulator per detector, each on a pseudo-terminal (default)
  --via tcp  one simulator serving every detector over raw TCP on loopback

usage: survey_bench.py LOOPCTL DETECTOR_SIM DETECTORS [--via pty|tcp] [REPEATS]
"""
import os
import socket
import subprocess
import sys
import tempfile
import time


def free_port_range(n):
    """A first port with n free ports after it on loopback (best effort)."""
    for first in range(20000, 60000 - n, n + 7):
        ok = True
        for p in (first, first + n - 1):
            s = socket.socket()
            try:
                s.bind(("127.0.0.1", p))
            except OSError:
                ok = False
            finally:
                s.close()
        if ok:
            return first
    raise RuntimeError("no free port range")


def start(sim, n, via):
    if via == "tcp":
        first = free_port_range(n)
        p = subprocess.Popen([sim, "--no-events", "--tcp", f"127.0.0.1:{first}", "--detectors", str(n)],
                             stdout=subprocess.PIPE, text=True)
        p.stdout.readline()  # the first line says it listens
        return [p], [f"tcp://127.0.0.1:{first + i}" for i in range(n)]
    procs, ports = [], []
    for _ in range(n):
        p = subprocess.Popen([sim, "--no-events"], stdout=subprocess.PIPE, text=True)
        procs.append(p)
        ports.append(p.stdout.readline().strip())
    return procs, ports


def run(loopctl, args):
    t0 = time.monotonic()
    p = subprocess.Popen([loopctl] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    err = p.stderr.read()
    _, status, ru = os.wait4(p.pid, 0)
    return os.waitstatus_to_exitcode(status), time.monotonic() - t0, ru.ru_utime + ru.ru_stime, ru.ru_maxrss, err


def main():
    args = sys.argv[1:]
    via = "pty"
    if "--via" in args:
        i = args.index("--via")
        via = args[i + 1]
        del args[i:i + 2]
    loopctl, sim, n = args[0], args[1], int(args[2])
    repeats = int(args[3]) if len(args) > 3 else 3
    procs, ports = start(sim, n, via)
    try:
        with tempfile.TemporaryDirectory() as d:
            listed = os.path.join(d, "ports.txt")
            with open(listed, "w") as f:
                for i, p in enumerate(ports):
                    f.write(f"{p}  cabinet-{i}\n")
            one = os.path.join(d, "one.txt")
            with open(one, "w") as f:
                f.write(f"{ports[0]}  cabinet-0\n")
            results = {}
            for name, plist in (("1 detector", one), (f"{n} detectors", listed)):
                best = None
                for r in range(repeats):
                    db = os.path.join(d, f"h{r}-{len(name)}.sqlite")
                    code, wall, cpu, rss, err = run(loopctl, ["--ports", plist, "survey", "--db", db])
                    if code != 0:
                        print(f"{name}: exit {code}\n{err}", file=sys.stderr)
                        sys.exit(1)
                    if best is None or wall < best[0]:
                        best = (wall, cpu, rss)
                results[name] = best
            wall1 = results["1 detector"][0]
            rss1 = results["1 detector"][2]
            print(f"loopctl survey via {via}, best of {repeats}")
            print(f"{'run':<16}{'wall s':>9}{'x one':>8}{'CPU s':>8}{'peak RSS MiB':>14}{'MiB/detector':>14}")
            for name, (wall, cpu, rss) in results.items():
                count = 1 if name == "1 detector" else n
                per = (rss - rss1) / 1024 / (count - 1) if count > 1 else rss / 1024
                print(f"{name:<16}{wall:>9.2f}{wall / wall1:>8.2f}{cpu:>8.2f}{rss / 1024:>14.1f}{per:>14.3f}")
            print("(MiB/detector: the growth of peak RSS over one detector, per added detector)")
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            p.wait()


if __name__ == "__main__":
    main()
