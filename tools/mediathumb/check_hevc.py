#!/usr/bin/env python3
"""HEVC thumbnails against ffmpeg: check_hevc.py MEDIATHUMB DIR

- the decoder list has media type 120;
- for every x265 file of DIR (Matroska and MP4; 8 and 10 bits, 4:2:0 and
  4:2:2) and requests in modes 0, 1 and 3, the thumbnail at the picture's
  own size equals ffmpeg's decode of the frame at the time mediathumb
  reports, brought to 8-bit 4:2:0 the way the engine does: samples above
  8 bits rounded (v + 2^(d-9)) >> (d-8), 4:2:2 chroma rows averaged in
  pairs with rounding.
"""
import json
import os
import subprocess
import sys

tool, fx = sys.argv[1], sys.argv[2]
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def run(args):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout


def frames(path):
    """(time in 100 ns -> 8-bit 4:2:0 picture) of every frame ffmpeg decodes."""
    st = json.loads(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=width,height,pix_fmt", "-of", "json", path]))["streams"][0]
    w, h, fmt = st["width"], st["height"], st["pix_fmt"]
    fr = json.loads(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "frame=best_effort_timestamp_time", "-of", "json", path]))["frames"]
    times = [round(float(f["best_effort_timestamp_time"]) * 1e7) for f in fr]
    raw = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
               "-f", "rawvideo", "-pix_fmt", fmt, "-"])
    wide = "10" in fmt or "12" in fmt
    depth = 10 if "10" in fmt else 12 if "12" in fmt else 8
    c422 = "422" in fmt
    bps = 2 if wide else 1
    cw, chs = (w + 1) // 2, h if c422 else (h + 1) // 2
    size = (w * h + 2 * cw * chs) * bps
    if len(raw) != size * len(times):
        raise RuntimeError("%s: %d bytes for %d frames" % (path, len(raw), len(times)))

    def to8(v):
        if not wide:
            return v
        s = depth - 8
        return min(255, (v + (1 << (s - 1))) >> s)

    def plane(data, pw, ph):
        if wide:
            vals = [data[i] | data[i + 1] << 8 for i in range(0, pw * ph * 2, 2)]
        else:
            vals = list(data[:pw * ph])
        return [to8(v) for v in vals]

    out = {}
    for k, t in enumerate(times):
        f = raw[k * size:(k + 1) * size]
        y = plane(f, w, h)
        o = w * h * bps
        u = plane(f[o:], cw, chs)
        v = plane(f[o + cw * chs * bps:], cw, chs)
        if c422:
            ch = (h + 1) // 2

            def half(p):
                r = []
                for yy in range(ch):
                    a, b = 2 * yy, min(2 * yy + 1, h - 1)
                    r += [(p[a * cw + x] + p[b * cw + x] + 1) >> 1 for x in range(cw)]
                return r
            u, v = half(u), half(v)
        out[t] = bytes(y + u + v)
    return out, fmt


decoders = run([tool, "--decoders"]).decode().split()
if "120" not in decoders:
    fail("the decoder list lacks 120 (%s)" % " ".join(decoders))

names = sorted(n for n in os.listdir(fx) if n.endswith((".mkv", ".mp4")))
checked = 0
for name in names:
    path = os.path.join(fx, name)
    try:
        pics, fmt = frames(path)
    except RuntimeError as e:
        fail(str(e))
        continue
    for t in (0.0, 0.5, 1.0, 1.3, 2.2):
        for mode in (0, 1, 3):
            out = path + ".%g.%d.yuv" % (t, mode)
            r = subprocess.run([tool, path, "--time", str(t), "--mode", str(mode), "--yuv", out, "--json"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            ex = json.loads(r.stdout)["mediathumb"]["extract"]
            where = "%s (%s) time %g mode %d" % (name, fmt, t, mode)
            if ex["result"] != 0:
                # mode 1 after the last key frame has nothing to give
                if not (mode == 1 and t >= 2.0):
                    fail("%s: result %d" % (where, ex["result"]))
                continue
            got = open(out, "rb").read()
            os.remove(out)
            want = pics.get(ex["time"])
            if want is None:
                fail("%s: no frame of ffmpeg's at the reported time %d" % (where, ex["time"]))
            elif got != want:
                fail("%s: thumbnail differs from ffmpeg's frame at %d" % (where, ex["time"]))
            checked += 1
print("%d thumbnails of %d files compared" % (checked, len(names)))
sys.exit(1 if failures else 0)
