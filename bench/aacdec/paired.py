#!/usr/bin/python3
"""Whole-process paired timing of audcodec-dec against ffmpeg on AAC files.

    paired.py AUDCODEC_DEC [--rounds N] [--cpu C] [--simd] FILE...

Per file and round, our decoder and `ffmpeg -threads 1 -cpuflags 0` (and,
with --simd, ffmpeg with its SIMD) each decode the file to a WAV on tmpfs,
pinned to the same core (taskset), the order alternating between rounds.
The time of a run is its CPU time (user + system, from the child's
rusage); the result per file is the median over the rounds of the ratio
ours / peer of the same round. The decodes are also compared sample by
sample (RMS and largest difference in 16-bit units). Prints the load
average before and after.
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile


def cpu_run(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def wav_samples(path):
    with open(path, "rb") as f:
        d = f.read()
    p = d.find(b"data")
    import array
    a = array.array("h")
    a.frombytes(d[p + 8:p + 8 + ((len(d) - p - 8) // 2) * 2])
    return a


def compare(a, b):
    n = min(len(a), len(b))
    if n == 0:
        return 0.0, 0, len(a), len(b)
    acc = 0
    mx = 0
    for x, y in zip(a[:n], b[:n]):
        e = x - y
        acc += e * e
        if abs(e) > mx:
            mx = abs(e)
    return (acc / n) ** 0.5, mx, len(a), len(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ours")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--cpu", default="3")
    ap.add_argument("--simd", action="store_true")
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    pin = ["taskset", "-c", a.cpu]
    for f in a.files:
        o_ours, o_c, o_simd = (os.path.join(tmp, n) for n in ("ours.wav", "c.wav", "simd.wav"))
        ours = pin + [a.ours, f, o_ours]
        peer_c = pin + ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-cpuflags", "0", "-y", "-i", f,
                        "-f", "wav", o_c]
        peer_simd = pin + ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-y", "-i", f, "-f", "wav", o_simd]
        r_c, r_simd, t_ours, t_c, t_simd = [], [], [], [], []
        for r in range(a.rounds):
            order = [("ours", ours), ("c", peer_c)]
            if a.simd:
                order.append(("simd", peer_simd))
            if r % 2:
                order.reverse()
            t = {name: cpu_run(cmd) for name, cmd in order}
            t_ours.append(t["ours"])
            t_c.append(t["c"])
            r_c.append(t["ours"] / t["c"])
            if a.simd:
                t_simd.append(t["simd"])
                r_simd.append(t["ours"] / t["simd"])
        rms, mx, n1, n2 = compare(wav_samples(o_ours), wav_samples(o_c))
        line = (f"{os.path.basename(f)}: ours {statistics.median(t_ours):.3f} s, ffmpeg -cpuflags 0 "
                f"{statistics.median(t_c):.3f} s, ratio {statistics.median(r_c):.3f} "
                f"(rounds {min(r_c):.3f}-{max(r_c):.3f})")
        if a.simd:
            line += (f"; ffmpeg SIMD {statistics.median(t_simd):.3f} s, ratio {statistics.median(r_simd):.3f}")
        line += f"; decodes differ by rms {rms:.3f}, max {mx} ({n1} / {n2} samples)"
        print(line, flush=True)
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    for n in ("ours.wav", "c.wav", "simd.wav"):
        try:
            os.unlink(os.path.join(tmp, n))
        except FileNotFoundError:
            pass
    os.rmdir(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
