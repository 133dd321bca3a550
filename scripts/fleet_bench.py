#!/usr/bin/env python3
"""loopctl on a fleet of simulated detectors, each on a pseudo-terminal of
its own: `params set` with read-back on one detector, on all of them at
once, and on all of them one after the other (--jobs 1). For each run: wall
time, loopctl's CPU time (user + system) and peak RSS, and per detector.
Last, all at once with the last detector silent: it must end with the
time-out status (4) and the others succeed.

usage: fleet_bench.py LOOPCTL DETECTOR_SIM [DETECTORS] [REPEATS]
"""
import json
import os
import subprocess
import sys
import tempfile
import time


def start_sims(sim, n, extra=()):
    procs, ports = [], []
    for _ in range(n):
        p = subprocess.Popen([sim, "--no-events", *extra], stdout=subprocess.PIPE, text=True)
        procs.append(p)
        ports.append(p.stdout.readline().strip())
    return procs, ports


def run(loopctl, args):
    """One loopctl run: (exit status, wall s, cpu s, peak RSS KiB, stdout)."""
    t0 = time.monotonic()
    p = subprocess.Popen([loopctl] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = "", ""
    # wait4 gives this child's own CPU time and peak RSS.
    out = p.stdout.read()
    err = p.stderr.read()
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss, out, err


def main():
    loopctl, sim = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    procs, ports = start_sims(sim, n)
    silent_procs, silent = start_sims(sim, 1, ["--silent"])
    procs += silent_procs
    try:
        with tempfile.TemporaryDirectory() as d:
            params = os.path.join(d, "p.json")
            with open(params, "w") as f:
                json.dump({"general": {"offset": 40, "range": 12},
                           "loop_pairs": {"L3+L4": {"lane_no": 6, "speeding_th_kmh": 90}}}, f)
            listing = os.path.join(d, "ports.txt")
            with open(listing, "w") as f:
                f.write("\n".join(ports) + "\n")
            with_silent = os.path.join(d, "silent.txt")
            with open(with_silent, "w") as f:
                f.write("\n".join(ports[:-1] + silent) + "\n")
            cases = [
                ("1 detector", ["--port", ports[0]], 1),
                (f"{n} detectors, all at once", ["--ports", listing], n),
                (f"{n} detectors, --jobs 1", ["--ports", listing, "--jobs", "1"], n),
            ]
            rows = []
            for name, args, count in cases:
                best = None
                for _ in range(repeats):
                    code, wall, cpu, rss, out, err = run(loopctl, args + ["params", "set", params])
                    if code != 0:
                        sys.exit(f"{name}: loopctl exit {code}\n{err}")
                    if count > 1 and f"{count} of {count} detectors: ok" not in out:
                        sys.exit(f"{name}: no summary of {count} detectors\n{out}")
                    r = (wall, cpu, rss)
                    best = r if best is None or r[0] < best[0] else best
                rows.append((name, count) + best)
            code, wall, cpu, rss, out, err = run(loopctl, ["--ports", with_silent, "params", "set", params])
            silent_ok = code == 4 and f"{n - 1} of {n} detectors: ok" in out and f"{silent[0]}: time-out" in err
            silent_row = (f"{n} detectors, the last silent: exit {code}, "
                          f"{out.strip().splitlines()[-1] if out.strip() else 'no summary'}", n, wall, cpu, rss)
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            p.wait()

    one_wall, one_cpu, one_rss = rows[0][2], rows[0][3], rows[0][4]
    print(f"loopctl params set with read-back, best of {repeats} runs")
    print("| Run | Wall | vs 1 detector | CPU (user+sys) | CPU per detector | Peak RSS | RSS growth per detector |")
    print("|---|---|---|---|---|---|---|")
    for name, count, wall, cpu, rss in rows + [silent_row]:
        growth = "" if count == 1 else f"{(rss - one_rss) / 1024 / (count - 1):.2f} MB"
        print(f"| {name} | {wall:.2f} s | {wall / one_wall:.2f} x | {cpu:.3f} s | {cpu / count * 1000:.1f} ms "
              f"| {rss / 1024:.1f} MB | {growth} |")
    conc = rows[1]
    ok_time = conc[2] < 2 * one_wall
    ok_mem = (conc[4] - one_rss) / 1024 / (conc[1] - 1) < 2
    print(f"goal: all at once < 2 x one detector: {'met' if ok_time else 'MISSED'} ({conc[2] / one_wall:.2f} x); "
          f"memory < 2 MB per detector: {'met' if ok_mem else 'MISSED'}; "
          f"the silent one timed out and the others succeeded: {'yes' if silent_ok else 'NO'}")


if __name__ == "__main__":
    main()
