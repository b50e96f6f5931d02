#!/usr/bin/python3
"""Paired whole-process timing of vidcodec-dec vp8 against vpxdec's C path.

paired.py VIDCODEC_DEC [--runs N] [--core C] [--streams DIR] [--source S]
          [--against OTHER_VIDCODEC_DEC] [--fresh]

Makes 720p and 1080p streams with vpxenc (--source testsrc2: noisy
testsrc2 at --cpu-used=2; --source mandelbrot: a zooming, hue-cycling
noisy mandelbrot at --cpu-used=1; neither is the bench's stream), then per
stream runs the two decoders alternately, both pinned to one core, one
thread, outputs to tmpfs: ours as `vidcodec-dec vp8 IN OUT.yuv`, the peer
as `VPX_SIMD_CAPS=0 vpxdec --threads=1 --i420` (or, with --against,
another build of vidcodec-dec, to compare two of ours). Checks that the
outputs are equal, and prints per stream the medians of the wall and CPU
times and the per-pair ratios (ours / peer; above 1 is slower) of wall,
CPU and user CPU time (the last leaves out the kernel's share of writing
the output file, equal work on both sides), with the load average before
and after.

The side run first in a pair alternates, and the count of pairs is rounded
up to even, so each order runs equally often. A ratio is the geometric mean
of two medians, one over the pairs where ours ran first and one over the
others: a cost that falls on whichever side runs first (or second) cancels
out of it, where the plain median of an odd count of pairs would land in the
larger group. The two medians of the wall ratio are printed too ("order"):
their spread is that cost.

Each side writes over its output of the run before; with --fresh the
outputs are deleted before each run (outside the timing), so each run
writes a new file."""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def run_timed(cmd, env=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    user = after.ru_utime - before.ru_utime
    return wall, user + (after.ru_stime - before.ru_stime), user


SOURCES = {
    "testsrc2": ("testsrc2=size={size}:rate=30,noise=alls=10:allf=t", ["--cpu-used=2", "--threads=4"]),
    "mandelbrot": ("mandelbrot=size={size}:rate=30,hue=H=t,noise=alls=8:allf=t", ["--cpu-used=1", "--threads=3"]),
}


def make_stream(path, size, frames, rate, source):
    graph, speed = SOURCES[source]
    with tempfile.TemporaryDirectory(dir="/dev/shm") as d:
        src = os.path.join(d, "src.y4m")
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        graph.format(size=size), "-frames:v", str(frames), "-pix_fmt", "yuv420p", src], check=True)
        subprocess.run(["vpxenc", "--codec=vp8", "--ivf", "-q", "--good"] + speed +
                       [f"--target-bitrate={rate}", "-o", path, src], check=True,
                       stderr=subprocess.DEVNULL)


def load_avg():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--core", type=int, default=2)
    ap.add_argument("--streams", default=None)
    ap.add_argument("--source", choices=sorted(SOURCES), default="testsrc2")
    ap.add_argument("--against", default=None)
    ap.add_argument("--fresh", action="store_true")
    a = ap.parse_args()
    work = tempfile.mkdtemp(dir="/dev/shm", prefix="vp8paired")
    sdir = a.streams or work
    streams = [("720p", "1280x720", 90, 3000), ("1080p", "1920x1080", 60, 6000)]
    peer_env = dict(os.environ, VPX_SIMD_CAPS="0")
    pin = ["taskset", "-c", str(a.core)]
    try:
        for name, size, frames, rate in streams:
            ivf = os.path.join(sdir, name + ".ivf")
            if not os.path.exists(ivf):
                make_stream(ivf, size, frames, rate, a.source)
            ours_out, peer_out = os.path.join(work, "ours.yuv"), os.path.join(work, "peer.yuv")
            ours = pin + [a.tool, "vp8", ivf, ours_out]
            if a.against:
                peer = pin + [a.against, "vp8", ivf, peer_out]
            else:
                peer = pin + ["vpxdec", "--threads=1", "--i420", "-o", peer_out, ivf]
            load_before = load_avg()
            run_timed(ours)
            run_timed(peer, peer_env)
            # cold runs above; the outputs must be equal
            if subprocess.run(["cmp", "-s", ours_out, peer_out]).returncode != 0:
                print(f"{name}: outputs differ", file=sys.stderr)
                return 1
            ow, oc, pw, pc, rw, rc, ru = [], [], [], [], [], [], []
            runs = a.runs + a.runs % 2
            for i in range(runs):
                order = [(ours, None, ow, oc), (peer, peer_env, pw, pc)]
                if i % 2:
                    order.reverse()
                users = {}
                for cmd, env, w, c in order:
                    if a.fresh:
                        os.unlink(ours_out if w is ow else peer_out)
                    wall, cpu, user = run_timed(cmd, env)
                    w.append(wall)
                    c.append(cpu)
                    users[id(w)] = user
                rw.append(ow[-1] / pw[-1])
                rc.append(oc[-1] / pc[-1])
                ru.append(users[id(ow)] / users[id(pw)])
            med = statistics.median

            def balanced(r):
                # even indices: ours ran first
                return (med(r[0::2]) * med(r[1::2])) ** 0.5

            peer_name = "other" if a.against else "vpxdec C"
            print(f"{name} ({frames} frames, {os.path.getsize(ivf)} bytes): ours wall {med(ow) * 1e3:.0f} ms "
                  f"cpu {med(oc) * 1e3:.0f} ms; {peer_name} wall {med(pw) * 1e3:.0f} ms cpu {med(pc) * 1e3:.0f} ms; "
                  f"ratio ours/peer over {runs} pairs: wall {balanced(rw):.3f}, cpu {balanced(rc):.3f}, "
                  f"user cpu only {balanced(ru):.3f} (min {min(ru):.3f}, max {max(ru):.3f}); "
                  f"order: wall ratio {med(rw[0::2]):.3f} with ours first, {med(rw[1::2]):.3f} second; "
                  f"load average {load_before} -> {load_avg()}", flush=True)
    finally:
        for f in os.listdir(work):
            os.unlink(os.path.join(work, f))
        os.rmdir(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
