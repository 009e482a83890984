#!/usr/bin/env python3
"""Times shell commands and prints each one's median.

Usage: median_times.py [--cold] RUNS NAME=COMMAND...

The commands take turns, run by run, so that a change in the machine's load
falls on all of them alike instead of on whichever ran at that moment. Two
warm-up rounds first fill the page and dentry caches; with --cold, the page
cache is instead dropped before every run (root only), and that is not timed.
Output: one line per command, "NAME MEDIAN_SECONDS MIN MAX".
"""
import statistics
import subprocess
import sys
import time


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as control:
        control.write("3\n")


def run(command, cold=False):
    if cold:
        drop_caches()
    started = time.perf_counter()
    subprocess.run(["sh", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - started


def main():
    args = sys.argv[1:]
    cold = args[0] == "--cold"
    if cold:
        args = args[1:]
    runs = int(args[0])
    commands = [arg.split("=", 1) for arg in args[1:]]
    if not cold:
        for _ in range(2):
            for _, command in commands:
                run(command)
    times = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, command in commands:
            times[name].append(run(command, cold))
    for name, _ in commands:
        t = times[name]
        print(f"{name} {statistics.median(t):.4f} {min(t):.4f} {max(t):.4f}")


if __name__ == "__main__":
    main()
