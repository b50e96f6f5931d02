#!/usr/bin/env python3
"""mediathumb against its peers: check_peer.py MEDIATHUMB FIXTURE_DIR

- --json equals ffprobe -show_format -show_streams field by field
  (durations within a frame), the three sources print the same;
- covers match identify; --probe gives the container codes;
- detail flags follow ffprobe's profile and level;
- VP9 at native size is bit-exact with ffmpeg's decode of the key frame
  each seek mode names (key times from ffprobe's packets);
- a fitted PNG is within 30 dB of ffmpeg's scale.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

tool, fx = sys.argv[1], sys.argv[2]
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def run(args, check=True):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout


def ffprobe(path):
    return json.loads(run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path]))


# file -> (container code, frame tolerance in seconds)
FILES = {
    "vp9_opus.webm": (2009, 0.04),
    "vp9_wide.webm": (2009, 0.04),
    "h264_aac.mp4": (2000, 0.04),
    "h264_aac.3gp": (2000, 0.065),
    "h264_piff.mp4": (2011, 0.04),
    "h264_high41.mp4": (2000, 0.04),
    "mpeg4_sp.mp4": (2000, 0.04),
    "mpeg4_asp.mp4": (2000, 0.04),
    "h264_aac.mkv": (2003, 0.04),
    "hevc.mkv": (2003, 0.04),
    "hevc.mp4": (2000, 0.04),
    "rv20.rm": (2010, 0.04),
    "adts.aac": (2007, 0.024),
    "plain.flac": (322, 0.1),
    "cover.flac": (322, 0.1),
}


def compare_json(name, tol):
    path = os.path.join(fx, name)
    outs = [run([tool, path, "--json", "--source", s], check=False) for s in ("path", "mem", "mfal")]
    if not (outs[0] == outs[1] == outs[2]):
        fail("%s: the three sources differ" % name)
    ours = json.loads(outs[0])
    ref = ffprobe(path)
    rf, of = ref["format"], ours["format"]
    if of["format_name"] != rf["format_name"]:
        fail("%s: format_name %s vs %s" % (name, of["format_name"], rf["format_name"]))
    if of["nb_streams"] != rf["nb_streams"]:
        fail("%s: nb_streams %s vs %s" % (name, of["nb_streams"], rf["nb_streams"]))
    rdur = float(rf["duration"])
    if name.endswith(".aac"):
        # ffprobe estimates an ADTS duration from the bit rate: count the frames
        n = len(json.loads(run(["ffprobe", "-v", "error", "-show_entries", "packet=pts", "-of", "json",
                                path]))["packets"])
        rdur = n * 1024 / float(ref["streams"][0]["sample_rate"])
    if "duration" in of and abs(float(of["duration"]) - rdur) > tol:
        fail("%s: duration %s vs %s" % (name, of["duration"], rdur))
    rtags = {k.lower(): v for k, v in rf.get("tags", {}).items()}
    for k, v in of.get("tags", {}).items():
        if rtags.get(k.lower()) != v:
            fail("%s: tag %s %r vs %r" % (name, k, v, rtags.get(k.lower())))
    rstreams = {s["index"]: s for s in ref["streams"]}
    for s in ours["streams"]:
        r = rstreams.get(s["index"])
        if r is None:
            fail("%s: stream %d not in ffprobe" % (name, s["index"]))
            continue
        for k, v in s.items():
            if k in ("index", "detail_flags"):
                continue
            if k == "tags":
                rt = {a.lower(): b for a, b in r.get("tags", {}).items()}
                for a, b in v.items():
                    if rt.get(a.lower()) != b:
                        fail("%s #%d: tag %s %r vs %r" % (name, s["index"], a, b, rt.get(a.lower())))
            elif k == "disposition":
                for a, b in v.items():
                    if r.get("disposition", {}).get(a) != b:
                        fail("%s #%d: disposition %s" % (name, s["index"], a))
            elif r.get(k) != v:
                fail("%s #%d: %s %r vs %r" % (name, s["index"], k, v, r.get(k)))
    return ours


results = {}
for name, (code, tol) in FILES.items():
    try:
        results[name] = compare_json(name, tol)
        got = run([tool, os.path.join(fx, name), "--probe"]).decode().strip()
        if got != str(code):
            fail("%s: --probe %s, want %d" % (name, got, code))
        if results[name]["mediathumb"]["container_type"] != code:
            fail("%s: container_type %s" % (name, results[name]["mediathumb"]["container_type"]))
    except Exception as e:  # noqa: BLE001
        fail("%s: %s" % (name, e))

# covers against identify
for name, cover in (("h264_aac.mp4", "cover.jpg"), ("cover.flac", "cover.jpg")):
    pics = [s for s in results.get(name, {}).get("streams", []) if s.get("disposition", {}).get("attached_pic")]
    want = run(["identify", "-format", "%m %w %h", os.path.join(fx, cover)]).decode().split()
    kinds = {"mjpeg": "JPEG", "png": "PNG", "gif": "GIF", "bmp": "BMP"}
    if len(pics) != 1 or [kinds.get(pics[0]["codec_name"]), str(pics[0]["width"]), str(pics[0]["height"])] != want:
        fail("%s: cover %r vs identify %r" % (name, pics, want))

# detail flags from ffprobe's profile and level
H264_PROFILE = {"Baseline": 0x100, "Constrained Baseline": 0x100, "Main": 0x200, "High": 0x800}
for name in ("h264_aac.mp4", "h264_high41.mp4", "h264_aac.3gp", "h264_aac.mkv"):
    r = [s for s in ffprobe(os.path.join(fx, name))["streams"] if s["codec_type"] == "video"][0]
    want = H264_PROFILE[r["profile"]] | r["level"]
    got = results[name]["streams"][0]["detail_flags"]
    if got != want:
        fail("%s: detail flags %#x, want %#x" % (name, got, want))
for name, extra in (("mpeg4_sp.mp4", 0x20000), ("mpeg4_asp.mp4", 0x200000 | 0x100000)):
    r = [s for s in ffprobe(os.path.join(fx, name))["streams"] if s["codec_type"] == "video"][0]
    prof = 0x10 if r["profile"] == "Simple Profile" else 0x20
    got = results[name]["streams"][0]["detail_flags"]
    if got & 0x30 != prof or got & 7 != r["level"] & 7 or got & extra != extra or got & 0x8000:
        fail("%s: detail flags %#x (profile %s level %s)" % (name, got, r["profile"], r["level"]))

# VP9: each seek mode lands on the key frame ffprobe names, bit-exact
vp9 = os.path.join(fx, "vp9_opus.webm")
pk = json.loads(run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time,flags",
                     "-of", "json", vp9]))["packets"]
pts = sorted(float(p["pts_time"]) for p in pk)
keys = sorted(float(p["pts_time"]) for p in pk if "K" in p["flags"])
w, h = 176, 144
fsize = w * h * 3 // 2
allyuv = run(["ffmpeg", "-v", "error", "-i", vp9, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"])
with tempfile.TemporaryDirectory() as tmp:
    for t in (0.01, 0.3, 0.5, 1.0, 1.3, 1.9):
        before = [k for k in keys if k <= t + 1e-9] or [keys[0]]
        at = before[-1]
        after = [k for k in keys if k > at + 1e-9]
        nearest = min(keys, key=lambda k: (abs(k - t), k))
        for mode, want in ((0, at), (1, after[0] if after else None), (3, nearest)):
            out = os.path.join(tmp, "f.yuv")
            r = subprocess.run([tool, vp9, "--json", "--yuv", out, "--time", str(t), "--mode", str(mode)],
                               stdout=subprocess.PIPE)
            ex = json.loads(r.stdout)["mediathumb"]["extract"]
            if want is None:
                if ex["result"] == 0:
                    fail("vp9 t=%s mode %d: no key frame after, yet result 0" % (t, mode))
                continue
            if ex["result"] != 0 or abs(ex["time"] / 1e7 - want) > 1e-6:
                fail("vp9 t=%s mode %d: result %d time %s, want %s" % (t, mode, ex["result"], ex["time"], want))
                continue
            n = pts.index(min(pts, key=lambda p: abs(p - want)))
            with open(out, "rb") as f:
                if f.read() != allyuv[n * fsize:(n + 1) * fsize]:
                    fail("vp9 t=%s mode %d: picture differs from ffmpeg's frame %d" % (t, mode, n))

    # a fitted PNG against ffmpeg's scale
    wide = os.path.join(fx, "vp9_wide.webm")
    png = os.path.join(tmp, "t.png")
    run([tool, wide, "--out", png, "--size", "320x180"])
    ours = run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"])
    ref = run(["ffmpeg", "-v", "error", "-i", wide, "-frames:v", "1", "-vf", "scale=320:180", "-f", "rawvideo",
               "-pix_fmt", "rgb24", "-"])
    if len(ours) != len(ref):
        fail("png size %d vs %d" % (len(ours), len(ref)))
    else:
        mse = sum((a - b) ** 2 for a, b in zip(ours, ref)) / len(ref)
        psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
        print("png psnr %.2f dB" % psnr)
        if psnr < 30:
            fail("png psnr %.2f dB" % psnr)

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
