#!/usr/bin/python3
"""Four-way whole-process timing for a ratio of ratios: runs N4, N1, O4 and
O1 once each per round (the order rotates every round), ROUNDS rounds, and
prints each one's median wall time, the medians of the per-round ratios
N4 / N1 and O4 / O1, and of their quotient (with its range).

  quad.py ROUNDS 'N4' 'N1' 'O4' 'O1'
"""
import statistics
import subprocess
import sys
import time


def run(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    rounds, cmds = int(sys.argv[1]), sys.argv[2:6]
    for c in cmds:  # warm the page cache
        run(c)
    times = [[] for _ in cmds]
    new, old, quot = [], [], []
    for i in range(rounds):
        v = [0.0] * 4
        for k in range(4):
            j = (k + i) % 4
            v[j] = run(cmds[j])
        for k in range(4):
            times[k].append(v[k])
        new.append(v[0] / v[1])
        old.append(v[2] / v[3])
        quot.append(new[-1] / old[-1])
    med = statistics.median
    print("ms " + " ".join(f"{med(t) * 1000:.0f}" for t in times) +
          f"  N4/N1 {med(new):.2f}  O4/O1 {med(old):.2f}  quotient {med(quot):.2f}"
          f" (min {min(quot):.2f}, max {max(quot):.2f})")


if __name__ == "__main__":
    main()
