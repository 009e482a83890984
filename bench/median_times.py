#!/usr/bin/env python3
"""Times shell commands and prints each one's median and peak memory.

Usage: median_times.py [--cold] [--warmups=N] RUNS NAME=COMMAND...

The commands take turns, run by run, so that a change in the machine's load
falls on all of them alike instead of on whichever ran at that moment. Two
warm-up rounds first fill the page and dentry caches (--warmups=N sets how
many); with --cold, the page cache is instead dropped before every run (root
only), and that is not timed.
Output: one line per command, "NAME MEDIAN_SECONDS MIN MAX MAXRSS_KIB", the
last the largest maximum resident set size over its runs, as GNU time
(/usr/bin/time, Debian package "time") reports it, or 0 without GNU time.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

# GNU time, forked from a small process: a child forked from Python would
# carry Python's resident size into its own peak.
PEAK_FILE = os.path.join(tempfile.gettempdir(), f"median_times.{os.getpid()}.rss")


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as control:
        control.write("3\n")


def run(command, cold=False):
    if cold:
        drop_caches()
    started = time.perf_counter()
    measure = ["/usr/bin/time", "-f", "%M", "-o", PEAK_FILE] if os.path.exists("/usr/bin/time") else []
    subprocess.run(measure + ["sh", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False)
    elapsed = time.perf_counter() - started
    if not measure:
        return elapsed, 0
    with open(PEAK_FILE) as report:
        peak = int(report.read().split()[-1])
    return elapsed, peak


def main():
    args = sys.argv[1:]
    cold = args[0] == "--cold"
    if cold:
        args = args[1:]
    warmups = 0 if cold else 2
    if args[0].startswith("--warmups="):
        warmups = int(args[0].split("=", 1)[1])
        args = args[1:]
    runs = int(args[0])
    commands = [arg.split("=", 1) for arg in args[1:]]
    for _ in range(warmups):
        for _, command in commands:
            run(command, cold)
    times = {name: [] for name, _ in commands}
    peaks = {name: 0 for name, _ in commands}
    for _ in range(runs):
        for name, command in commands:
            elapsed, peak = run(command, cold)
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
    for name, _ in commands:
        t = times[name]
        print(f"{name} {statistics.median(t):.4f} {min(t):.4f} {max(t):.4f} {peaks[name]}")


if __name__ == "__main__":
    try:
        main()
    finally:
        if os.path.exists(PEAK_FILE):
            os.remove(PEAK_FILE)
