#!/usr/bin/env python3
"""loopctl on a fleet of simulated detectors on the network: one
detector_sim serving N detectors on raw TCP ports (tcp://127.0.0.1:PORT),
and loopctl `version`, then `params get`, on 1 detector and on N at once.
For each run: wall time against one detector, loopctl's CPU time, its peak
RSS in all and per detector, and its threads at their most (sampled from
/proc/PID/status every 5 ms, and the peak RSS from wait4).

usage: net_fleet_bench.py LOOPCTL DETECTOR_SIM [N ...]   (default 1 64 1000)
"""
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time


def start_fleet(sim, n):
    p = subprocess.Popen([sim, "--tcp", "127.0.0.1:0", "--detectors", str(n), "--no-events"],
                         stdout=subprocess.PIPE, text=True)
    urls = [p.stdout.readline().strip() for _ in range(n)]
    if not all(urls):
        p.kill()
        sys.exit(f"detector_sim did not serve {n} detectors")
    return p, urls


def sample(pid, peak, stop):
    """Peak threads and VmRSS (KiB) of `pid` until `stop` is set."""
    path = f"/proc/{pid}/status"
    while not stop.is_set():
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith("Threads:"):
                        peak["threads"] = max(peak["threads"], int(line.split()[1]))
                    elif line.startswith("VmRSS:"):
                        peak["rss"] = max(peak["rss"], int(line.split()[1]))
        except (FileNotFoundError, ProcessLookupError, ValueError):
            pass
        time.sleep(0.005)


def run(loopctl, args):
    """One loopctl run: (exit status, wall s, cpu s, peak RSS KiB, peak threads, stdout, stderr)."""
    t0 = time.monotonic()
    p = subprocess.Popen([loopctl] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    peak = {"threads": 0, "rss": 0}
    stop = threading.Event()
    watcher = threading.Thread(target=sample, args=(p.pid, peak, stop))
    watcher.start()
    out = p.stdout.read()
    err = p.stderr.read()
    stop.set()
    _, status, ru = os.wait4(p.pid, 0)
    watcher.join()
    wall = time.monotonic() - t0
    return os.waitstatus_to_exitcode(status), wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss, peak["threads"], out, err


def main():
    loopctl, sim = sys.argv[1], sys.argv[2]
    sizes = [int(a) for a in sys.argv[3:]] or [1, 64, 1000]
    # A thousand connections and the simulator's thousand listeners need
    # more open files than a shell usually allows.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    rows = []
    for n in sizes:
        proc, urls = start_fleet(sim, n)
        try:
            with tempfile.TemporaryDirectory() as d:
                listing = os.path.join(d, "ports.txt")
                with open(listing, "w") as f:
                    f.write("\n".join(urls) + "\n")
                for command in (["version"], ["params", "get"]):
                    code, wall, cpu, rss, threads, out, err = run(loopctl, ["--ports", listing] + command)
                    if code != 0 or f"{n} of {n} detectors: ok" not in out:
                        sys.exit(f"{n} detectors, {' '.join(command)}: loopctl exit {code}\n{err[-2000:]}")
                    rows.append((" ".join(command), n, wall, cpu, rss, threads))
        finally:
            proc.terminate()
            proc.wait()

    one = {r[0]: r for r in rows if r[1] == 1}
    print("loopctl on detectors on the network (detector_sim --tcp, raw TCP on loopback)")
    print("| Command | Detectors | Wall | vs 1 detector | CPU (user+sys) | Peak RSS | Peak RSS per detector "
          "| RSS growth per detector | Peak threads |")
    print("|---|---|---|---|---|---|---|---|---|")
    for command, n, wall, cpu, rss, threads in rows:
        base = one.get(command)
        vs = f"{wall / base[2]:.2f} x" if base else ""
        growth = f"{(rss - base[4]) / 1024 / (n - 1):.3f} MB" if base and n > 1 else ""
        print(f"| {command} | {n} | {wall:.2f} s | {vs} | {cpu:.2f} s | {rss / 1024:.1f} MB "
              f"| {rss / 1024 / n:.3f} MB | {growth} | {threads} |")


if __name__ == "__main__":
    main()
