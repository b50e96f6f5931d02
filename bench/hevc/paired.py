#!/usr/bin/python3
"""Paired whole-process timing: runs command A and command B alternately
(the first of each pair alternates), N rounds, and prints each one's median
wall time and the median of the per-round ratios A / B.

  paired.py ROUNDS 'command A' 'command B'
"""
import shlex
import statistics
import subprocess
import sys
import time


def run(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    rounds, a, b = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    run(a), run(b)  # warm the page cache
    ta, tb, ratio = [], [], []
    for i in range(rounds):
        if i % 2:
            y = run(b)
            x = run(a)
        else:
            x = run(a)
            y = run(b)
        ta.append(x)
        tb.append(y)
        ratio.append(x / y)
    print(f"A {statistics.median(ta) * 1000:.0f} ms  B {statistics.median(tb) * 1000:.0f} ms  "
          f"A/B median of {rounds} ratios {statistics.median(ratio):.2f} "
          f"(min {min(ratio):.2f}, max {max(ratio):.2f})")


if __name__ == "__main__":
    main()
