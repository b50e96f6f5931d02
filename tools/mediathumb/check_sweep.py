#!/usr/bin/env python3
"""Seek modes against ffprobe and ffmpeg: check_sweep.py MEDIATHUMB DIR [FILE...]

For every file of DIR (key frames every second) and 30 times spread over
the file, in modes 0, 1 and 3:
- the key frame the mode names, from ffprobe's key frames (mode 0 the
  last at or before the time, the first when the time precedes it; mode 1
  the first after the time, none after the last; mode 3 the nearest, ties
  to the earlier one);
- the time mediathumb reports is that frame's own time;
- the picture is ffmpeg's decode of that frame (bit for bit; RealVideo,
  whose decoders differ in their IDCT, within 40 dB PSNR).
Times beyond the duration and mode 1 after the last key frame must fail.
"""
import json
import math
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

tool, fx = sys.argv[1], sys.argv[2]
only = sys.argv[3:]
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def run(args):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout


def key_frames(path):
    """Times (100 ns) and yuv420p pictures of the video key frames: the
    packets ffprobe flags as key, the frames ffmpeg decodes at their times."""
    pk = json.loads(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "packet=pts_time,dts_time,flags", "-of", "json", path]))["packets"]
    def stamp(p):
        v = p.get("pts_time", "N/A")
        return round(float(v if v != "N/A" else p["dts_time"]) * 1e7)
    keys = sorted(stamp(p) for p in pk if "K" in p["flags"])
    fr = json.loads(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "frame=best_effort_timestamp_time,width,height", "-of", "json", path]))["frames"]
    times = [round(float(f["best_effort_timestamp_time"]) * 1e7) for f in fr]
    w, h = fr[0]["width"], fr[0]["height"]
    raw = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
               "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"])
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    if len(raw) != size * len(times):
        raise RuntimeError("%s: %d bytes of pictures for %d frames" % (path, len(raw), len(times)))
    pics = []
    for k in keys:
        if k not in times:
            raise RuntimeError("%s: no decoded frame at key time %d" % (path, k))
        i = times.index(k)
        pics.append(raw[i * size:(i + 1) * size])
    return keys, pics


def expected(keys, t, mode):
    """Index of the key frame mode `mode` names at time t, or None."""
    if mode == 0:
        below = [i for i, k in enumerate(keys) if k <= t]
        return below[-1] if below else 0
    if mode == 1:
        above = [i for i, k in enumerate(keys) if k > t]
        return above[0] if above else None
    best = 0
    for i, k in enumerate(keys):
        if abs(k - t) < abs(keys[best] - t):
            best = i
    return best


def psnr(a, b):
    se = sum((x - y) ** 2 for x, y in zip(a, b))
    return 99.0 if se == 0 else 10 * math.log10(255.0 * 255.0 * len(a) / se)


def sweep_times(keys, duration):
    """30 times: every key frame's own time, just before and after it,
    midpoints (ties in mode 3), the start, the end of the file."""
    ts = {0, duration}
    for i, k in enumerate(keys):
        ts.update({k, k - 200000, k + 200000})
        if i + 1 < len(keys):
            ts.add((k + keys[i + 1]) // 2)
            ts.add(k + (keys[i + 1] - k) * 3 // 4)
    ts = sorted(t for t in ts if 0 <= t <= duration)
    while len(ts) < 30:
        ts.append(ts[-1] // 2 + len(ts) * 12345)
        ts = sorted(set(ts))
    return ts[:30]


def check(name):
    path = os.path.join(fx, name)
    keys, pics = key_frames(path)
    info = json.loads(run([tool, path, "--json", "--yuv", os.devnull]))
    # the printed duration is rounded to the microsecond
    duration = int(float(info["format"]["duration"]) * 1e7) - 10
    exact = not name.endswith(".rm")
    tmp = tempfile.mkdtemp()
    jobs = []
    for t in sweep_times(keys, duration):
        for mode in (0, 1, 3):
            jobs.append((t, mode))

    def one(job):
        t, mode = job
        out = os.path.join(tmp, "%d_%d.yuv" % (t, mode))
        r = subprocess.run([tool, path, "--time", "%.7f" % (t / 1e7), "--mode", str(mode), "--yuv", out,
                            "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            ex = json.loads(r.stdout)["mediathumb"]["extract"]
        except (ValueError, KeyError):
            return job, None, None
        data = open(out, "rb").read() if os.path.exists(out) else b""
        return job, ex, data

    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(one, jobs))
    bad = 0
    for (t, mode), ex, data in results:
        where = "%s time %d mode %d" % (name, t, mode)
        want = expected(keys, t, mode)
        if ex is None:
            fail("%s: no JSON" % where)
            bad += 1
            continue
        if want is None:
            if ex["result"] == 0:
                fail("%s: frame at %d, none expected" % (where, ex["time"]))
                bad += 1
            continue
        if ex["result"] != 0:
            fail("%s: result %d, want the key frame at %d" % (where, ex["result"], keys[want]))
            bad += 1
            continue
        if abs(ex["time"] - keys[want]) > 1:
            fail("%s: reported %d, want %d" % (where, ex["time"], keys[want]))
            bad += 1
            continue
        if exact and data != pics[want]:
            fail("%s: picture differs from ffmpeg's frame at %d" % (where, keys[want]))
            bad += 1
        elif not exact and psnr(data, pics[want]) < 40:
            fail("%s: picture %.1f dB from ffmpeg's frame at %d" % (where, psnr(data, pics[want]), keys[want]))
            bad += 1
    # beyond the end of the file
    r = subprocess.run([tool, path, "--time", "%.7f" % (duration / 1e7 + 1), "--yuv", os.devnull, "--json"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if json.loads(r.stdout)["mediathumb"]["extract"]["result"] == 0:
        fail("%s: a time beyond the duration gave a frame" % name)
    print("%s: %d requests, %d wrong (key frames %s)" % (name, len(jobs), bad,
                                                         " ".join("%.4f" % (k / 1e7) for k in keys)))


names = only or sorted(os.listdir(fx))
for n in names:
    try:
        check(n)
    except Exception as e:  # a broken file is a failure, not a crash
        fail("%s: %s" % (n, e))
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all sweeps agree")
