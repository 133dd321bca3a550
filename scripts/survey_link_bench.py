#!/usr/bin/env python3
"""loopctl survey over slow, lossy links: 20 healthy detectors, a silent one
(it takes the connection and answers nothing) and one whose loop 3 went
dead since its baseline, all behind one wirefilter link in a network
namespace (tests/support/slow_link.sh), at each link profile in turn.

The baseline of every detector is taken first over a clean link; each
profile's round then starts from a copy of that history. For each profile:
the healthy detectors misjudged (any status but ok), what the silent
detector and the dead loop were called, the round's wall time, the retries
and the late answers the round reports (the sums of every "retries" and
"late" in its JSON, where it has them) and the round trip ping measured
across the link, idle and during the round. Linux only, as root.

usage: survey_link_bench.py LOOPCTL DETECTOR_SIM [--repeats N] [--profiles D+J/L,...]
  --repeats N     rounds per profile (default 1); ranges are shown over them
  --profiles ...  one-way delay+jitter in ms and loss in %, e.g. 500+150/3
                  (default: 0+0/0,150+50/1,300+100/2,500+150/3,1000+300/5)
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SLOW_LINK = os.path.join(HERE, "..", "tests", "support", "slow_link.sh")
DEFAULT_PROFILES = "0+0/0,150+50/1,300+100/2,500+150/3,1000+300/5"
HEALTHY = 20


def parse_profile(text):
    delay, loss = text.split("/")
    ms, jitter = delay.split("+")
    return int(ms), int(jitter), float(loss)


def link_up(tag, delay, jitter, loss):
    out = subprocess.run(["bash", SLOW_LINK, "up", tag, str(delay), str(jitter), f"{loss:g}", str(os.getpid())],
                         check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def link_down(tag):
    subprocess.run(["bash", SLOW_LINK, "down", tag], check=False)


def link_ping(tag, count):
    out = subprocess.run(["bash", SLOW_LINK, "ping", tag, str(count)], check=True, capture_output=True,
                         text=True).stdout
    facts = dict(line.split("=", 1) for line in out.split())
    return float(facts.get("rtt_avg_ms", "nan"))


def start_sims(sim, link, dead_loop):
    """The fleet, the silent detector and the one with loop 3: their
    processes and the labelled ports."""
    procs, ports = [], []

    def fleet(n, args, labels):
        p = subprocess.Popen(["ip", "netns", "exec", link["ns"], sim, "--no-events", "--tcp", f"{link['far']}:0",
                              "--detectors", str(n)] + args, stdout=subprocess.PIPE, text=True)
        procs.append(p)
        for label in labels:
            url = p.stdout.readline().strip()
            if not url.startswith("tcp://"):
                raise RuntimeError(f"detector_sim did not report {label}")
            ports.append((url, label))

    fleet(HEALTHY, [], [f"north-{i + 1}" for i in range(HEALTHY)])
    fleet(1, ["--silent"], ["silent-1"])
    fleet(1, ["--loop-count", "3=0"] if dead_loop else [], ["deadloop-1"])
    return procs, ports


def stop_sims(procs):
    for p in procs:
        p.terminate()
    for p in procs:
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def survey(loopctl, ports, db, workdir):
    listed = os.path.join(workdir, "ports.txt")
    with open(listed, "w") as f:
        for url, label in ports:
            f.write(f"{url}  {label}\n")
    t0 = time.monotonic()
    p = subprocess.run([loopctl, "--ports", listed, "--json", "survey", "--db", db], capture_output=True, text=True)
    took = time.monotonic() - t0
    try:
        detectors = {d["id"]: d for d in json.loads(p.stdout)}
    except (ValueError, KeyError, TypeError):
        raise RuntimeError(f"the survey printed no JSON (exit {p.returncode}): {p.stderr.strip()}")
    return detectors, took


def sum_of(key, value):
    """The sum of every `key` number in the JSON value; None when it has none."""
    found = None
    if isinstance(value, dict):
        items = value.items()
    elif isinstance(value, list):
        items = ((None, v) for v in value)
    else:
        return None
    for k, v in items:
        sub = v if k == key and isinstance(v, (int, float)) else sum_of(key, v)
        if sub is not None:
            found = (found or 0) + sub
    return found


def one_round(loopctl, sim, tag, profile, baseline_db, workdir):
    delay, jitter, loss = profile
    link = link_up(tag, delay, jitter, loss)
    procs = []
    try:
        procs, ports = start_sims(sim, link, dead_loop=True)
        idle_rtt = link_ping(tag, 10)
        db = os.path.join(workdir, "round.sqlite")
        shutil.copyfile(baseline_db, db)
        # The round trip while the round runs: it grows when the machine is busy.
        pinger = subprocess.Popen(["ping", "-q", "-n", "-i", "0.5", "-W", "10", link["far"]], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        detectors, took = survey(loopctl, ports, db, workdir)
        pinger.send_signal(signal.SIGINT)
        busy_rtt = float("nan")
        for line in pinger.communicate(timeout=30)[0].splitlines():
            if line.startswith(("rtt", "round-trip")):
                busy_rtt = float(line.split("=")[1].split("/")[1])
    finally:
        stop_sims(procs)
        link_down(tag)
    healthy = [detectors.get(f"north-{i + 1}", {}) for i in range(HEALTHY)]
    misjudged = [d.get("status", "missing") for d in healthy if d.get("status") != "ok"]
    silent = detectors.get("silent-1", {}).get("status", "missing")
    dead = detectors.get("deadloop-1", {})
    loops = dead.get("loops") or []
    dead_found = dead.get("status") == "fault" and len(loops) > 2 and loops[2].get("verdict") == "no_oscillation"
    return {
        "misjudged": misjudged,
        "silent": silent,
        "dead": "found" if dead_found else f"called {dead.get('status', 'missing')}",
        "time": took,
        "retries": sum_of("retries", list(detectors.values())),
        "late": sum_of("late", list(detectors.values())),
        "idle_rtt": idle_rtt,
        "busy_rtt": busy_rtt,
    }


def span(values, fmt):
    lo, hi = min(values), max(values)
    return fmt.format(lo) if fmt.format(lo) == fmt.format(hi) else f"{fmt.format(lo)}-{fmt.format(hi)}"


def rtt(ms):
    return f"{ms:.1f} ms" if ms < 100 else f"{ms / 1000:.2f} s"


def main():
    args = sys.argv[1:]
    repeats, profiles = 1, DEFAULT_PROFILES
    if "--repeats" in args:
        i = args.index("--repeats")
        repeats = int(args[i + 1])
        del args[i:i + 2]
    if "--profiles" in args:
        i = args.index("--profiles")
        profiles = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    if os.geteuid() != 0:
        sys.exit("survey_link_bench: the links are made in network namespaces, which need root")
    loopctl, sim = (os.path.abspath(a) for a in args)
    profiles = [parse_profile(p) for p in profiles.split(",")]

    with tempfile.TemporaryDirectory() as workdir:
        # Every detector's baseline, over a clean link: loop 3 of the last
        # one still oscillates.
        tag = f"b{os.getpid()}"
        link = link_up(tag, 0, 0, 0)
        procs = []
        try:
            procs, ports = start_sims(sim, link, dead_loop=False)
            baseline_db = os.path.join(workdir, "baseline.sqlite")
            base, _ = survey(loopctl, ports, baseline_db, workdir)
        finally:
            stop_sims(procs)
            link_down(tag)
        not_ok = {k: d["status"] for k, d in base.items() if d["status"] != "ok" and k != "silent-1"}
        if not_ok:
            sys.exit(f"survey_link_bench: the baseline round over a clean link was not clean: {not_ok}")

        print(f"| link (one way, loss) | round trip (ping, idle / during the round) | healthy misjudged (of {HEALTHY}) "
              "| silent detector | dead loop | round's time | retries | late answers |")
        print("|---|---|---|---|---|---|---|---|")
        for n, (delay, jitter, loss) in enumerate(profiles):
            runs = [one_round(loopctl, sim, f"s{os.getpid()}p{n}", (delay, jitter, loss), baseline_db, workdir)
                    for _ in range(repeats)]
            misjudged = span([len(r["misjudged"]) for r in runs], "{}")
            kinds = sorted({s for r in runs for s in r["misjudged"]})
            silent = "/".join(sorted({r["silent"] for r in runs}))
            found = sum(r["dead"] == "found" for r in runs)
            missed = sorted({r["dead"] for r in runs if r["dead"] != "found"})
            dead = ("found" if found == len(runs) else "missed" if not found else f"found in {found} of {len(runs)}") + (
                f" ({', '.join(missed)})" if missed else "")
            retries = [r["retries"] for r in runs if r["retries"] is not None]
            late = [r["late"] for r in runs if r["late"] is not None]
            link_text = f"{delay} ± {jitter} ms, {loss:g} %" if jitter else f"{delay} ms, {loss:g} %"
            print(f"| {link_text} "
                  f"| {rtt(min(r['idle_rtt'] for r in runs))} / {rtt(max(r['busy_rtt'] for r in runs))} "
                  f"| {misjudged}{' (' + ', '.join(kinds) + ')' if kinds else ''} "
                  f"| {silent} | {dead} | {span([r['time'] for r in runs], '{:.1f}')} s "
                  f"| {span(retries, '{:g}') if retries else 'not reported'} "
                  f"| {span(late, '{:g}') if late else 'not reported'} |", flush=True)


if __name__ == "__main__":
    main()
