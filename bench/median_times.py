#!/usr/bin/env python3
"""Times shell commands with a warm cache and prints each one's median.

Usage: median_times.py RUNS NAME=COMMAND...

The commands take turns, run by run, so that a change in the machine's load
falls on all of them alike instead of on whichever ran at that moment. Two
warm-up rounds first fill the page and dentry caches. Output: one line per
command, "NAME MEDIAN_SECONDS MIN MAX".
"""
import statistics
import subprocess
import sys
import time


def run(command):
    started = time.perf_counter()
    subprocess.run(["sh", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - started


def main():
    runs = int(sys.argv[1])
    commands = [arg.split("=", 1) for arg in sys.argv[2:]]
    for _ in range(2):
        for _, command in commands:
            run(command)
    times = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, command in commands:
            times[name].append(run(command))
    for name, _ in commands:
        t = times[name]
        print(f"{name} {statistics.median(t):.4f} {min(t):.4f} {max(t):.4f}")


if __name__ == "__main__":
    main()
