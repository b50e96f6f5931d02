#!/usr/bin/python3
"""Four-way paired timing of hevc-dec --decoder sornet: each round runs new
at four threads (taskset -c 9-12), new at one (taskset -c 9), old at four and
old at one, in an order that rotates every round and turns round every four;
prints the medians of the per-round ratios new 4/1, old 4/1, new/old at four
threads and at one.

  quad.py ROUNDS STREAM NEW-HEVC-DEC OLD-HEVC-DEC [FILTER-MODE]
"""
import statistics
import subprocess
import sys
import time


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    rounds, stream, new, old = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    mode = sys.argv[5] if len(sys.argv) == 6 else "7"

    def cmd(binary, threads):
        cores = "9-12" if threads == 4 else "9"
        return (f"taskset -c {cores} {binary} --decoder sornet --filter-mode {mode} "
                f"--threads {threads} --null {stream}")

    cmds = {"n4": cmd(new, 4), "n1": cmd(new, 1), "o4": cmd(old, 4), "o1": cmd(old, 1)}

    def run(c):
        t = time.perf_counter()
        subprocess.run(c, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.perf_counter() - t

    for c in cmds.values():
        run(c)  # warm the page cache
    order = list(cmds)
    times = {k: [] for k in cmds}
    for i in range(rounds):
        o = order[i % 4:] + order[:i % 4]
        if (i // 4) % 2:
            o = o[::-1]
        for k in o:
            times[k].append(run(cmds[k]))

    def ratio(a, b):
        return statistics.median([x / y for x, y in zip(times[a], times[b])])

    ms = {k: statistics.median(v) * 1000 for k, v in times.items()}
    print(f"new 4T {ms['n4']:.0f} 1T {ms['n1']:.0f} ms, old 4T {ms['o4']:.0f} 1T {ms['o1']:.0f} ms | "
          f"new 4/1 {ratio('n4', 'n1'):.3f} ({1 / ratio('n4', 'n1'):.2f}x), "
          f"old 4/1 {ratio('o4', 'o1'):.3f} ({1 / ratio('o4', 'o1'):.2f}x), "
          f"new/old 4T {ratio('n4', 'o4'):.3f}, 1T {ratio('n1', 'o1'):.3f}")


if __name__ == "__main__":
    main()
