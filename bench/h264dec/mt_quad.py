#!/usr/bin/env python3
# mt_quad.py NEW OLD ROUNDS ONE_CPU FOUR_CPUS STREAM...: whole-process times of
# `vidcodec-dec h264` (old and new, --threads 1 and 4) in turn each round, the
# order reversed every other round; raw YUV output next to the stream (use a
# tmpfs), its md5 checked against STREAM.md5 (ffmpeg's "MD5=..." line) every
# run. Prints medians of the per-round ratios per stream.
import hashlib, os, statistics, subprocess, sys, time

new, old, rounds, one, four = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
streams = sys.argv[6:]


def run(binary, stream, threads):
    out = stream + '.quad.yuv'
    t0 = time.perf_counter()
    subprocess.run(['taskset', '-c', one if threads == 1 else four, binary, 'h264', stream, out, '--threads',
                    str(threads)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t0
    with open(out, 'rb') as f:
        got = hashlib.md5(f.read()).hexdigest()
    os.unlink(out)
    with open(stream + '.md5') as f:
        want = f.read().strip().split('=')[1]
    if got != want:
        sys.exit('%s %s --threads %d: md5 %s, want %s' % (binary, stream, threads, got, want))
    return dt


res = {s: [] for s in streams}
for r in range(rounds):
    for s in streams:
        order = [('o', 1), ('o', 4), ('n', 4), ('n', 1)]
        if r % 2:
            order.reverse()
        res[s].append({k: run(new if k[0] == 'n' else old, s, k[1]) for k in order})
    print(time.strftime('%H:%M:%S', time.gmtime()), 'UTC round', r, 'load %.1f' % os.getloadavg()[0], flush=True)
med = statistics.median
print('stream | new 1/4 | old 1/4 | old 4 / new 4 | old 1 / new 1 | new 1, 4 (ms)')
for s in streams:
    L = res[s]
    print('%s | %.2f | %.2f | %.3f | %.3f | %d, %d' % (
        os.path.basename(s), med([d['n', 1] / d['n', 4] for d in L]), med([d['o', 1] / d['o', 4] for d in L]),
        med([d['o', 4] / d['n', 4] for d in L]), med([d['o', 1] / d['n', 1] for d in L]),
        1000 * med([d['n', 1] for d in L]), 1000 * med([d['n', 4] for d in L])))
