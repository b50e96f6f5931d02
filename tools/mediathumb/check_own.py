#!/usr/bin/env python3
"""mediathumb over the engine's own AVI, ASF and FLV parsers against ffprobe:
check_own.py MEDIATHUMB FIXTURE_DIR

- every fixture of the avi, asf and flv sets opens, and --json equals
  ffprobe -show_format -show_streams field by field (durations within a
  frame; codecs that have no media-type code print "unknown" and are not
  compared; the three sources print the same);
- the frame blocks (--block) carry the framings: WMV3 in AVI the RCV
  sequence header (36 bytes, the last 12 zero) and frame header (8), the
  WMV8 and MS-MPEG4 headers, VP8/VP9 an IVF frame header, each around the
  bytes of the packet ffprobe lists at the time found;
- seven empty AVI frames are read past, an eighth gives -8;
- a WMV8 configuration that is not 4 bytes gives -6;
- VP8 and VP9 thumbnails from AVI and ASF are bit-exact with ffmpeg's
  decode, Sorenson Spark from FLV, MS-MPEG4 version 3 from AVI and ASF
  and WMV7 from ASF within their decoders' bound;
- detail flags follow ffprobe's profile and level; DRM kinds 1 (AVI
  DivX) and 2 (ASF content encryption).
"""
import functools
import glob
import hashlib
import json
import math
import os
import struct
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
    # ffprobe may complain about a packet and still list the file
    return json.loads(run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
                          check=False))


# What ffprobe shows that the engine leaves out or reads otherwise, by
# design of the parsers.
NOTES = {
    # 17 video streams: the engine lists four
    "avi/video17.avi": {"nb_streams"},
    # mutagen's covers there are stand-ins that neither ffprobe nor the
    # engine can size, and WM/TrackNumber "12/20" is kept as its number
    "asf/tagged.asf": {"nb_streams", "covers", "track"},
    # metadata the FLV parser takes only from a first script tag with a
    # positive duration: the engine gives none (0) at open
    "flv/edit_nan.flv": {"duration"},
    "flv/edit_script2.flv": {"duration"},
}


def by_type(streams):
    out = {}
    for st in streams:
        kind = "cover" if st.get("disposition", {}).get("attached_pic") else st.get("codec_type")
        out.setdefault(kind, []).append(st)
    return out


def compare_json(path):
    outs = [run([tool, path, "--json", "--source", s], check=False) for s in ("path", "mem", "mfal")]
    rel = os.path.relpath(path, fx)
    if not (outs[0] == outs[1] == outs[2]):
        fail("%s: the three sources differ" % rel)
    try:
        ours = json.loads(outs[0])
    except ValueError:
        fail("%s: does not open: %s" % (rel, outs[0][:40]))
        return None
    ref = ffprobe(path)
    if "format" not in ref:
        print("%s: ffprobe cannot read it; the engine opens it" % rel)
        return ours
    notes = NOTES.get(rel, set())
    rf, of = ref["format"], ours["format"]
    if of["format_name"] != rf["format_name"]:
        fail("%s: format_name %s vs %s" % (rel, of["format_name"], rf["format_name"]))
    if "nb_streams" not in notes and of["nb_streams"] != rf["nb_streams"]:
        fail("%s: nb_streams %s vs %s" % (rel, of["nb_streams"], rf["nb_streams"]))
    rdur = rf.get("duration")
    if rf["format_name"] == "asf":
        # ffprobe's ASF format duration adds the video start offset; the
        # stream durations are the file's play duration less its preroll
        rdur = max(float(st["duration"]) for st in ref["streams"]
                   if "duration" in st and not st.get("disposition", {}).get("attached_pic"))
    if rdur is not None and "duration" not in notes:
        rates = [eval(st.get("avg_frame_rate", "0/1").replace("/0", "/1")) for st in ref["streams"]]
        rate = max([r for r in rates if r] + [0])
        tol = 1.0 / rate + 1e-3 if rate > 0 else 0.1
        if "duration" not in of or abs(float(of["duration"]) - float(rdur)) > tol:
            fail("%s: duration %s vs %s" % (rel, of.get("duration"), rdur))
    rtags = {k.lower(): v for k, v in rf.get("tags", {}).items()}
    for k, v in of.get("tags", {}).items():
        if k in notes:
            continue
        # ffprobe keeps some ASF attributes under their own names, and the
        # whole "n/m" of a part of a set where the record has the number
        alias = {"lyricist": "wm/writer", "date": "wm/year"}.get(k)
        r = rtags.get(k.lower(), rtags.get(alias) if alias else None)
        if k == "disc" and r and r.split("/")[0] == v:
            continue
        if r != v and rtags.get("wm/" + k.lower()) != v:
            fail("%s: tag %s %r vs %r" % (rel, k, v, rtags.get(k.lower())))
    mine, theirs = by_type(ours["streams"]), by_type(ref["streams"])
    for kind in set(mine) | set(theirs):
        if kind == "cover" and "covers" in notes:
            continue
        a, b = mine.get(kind, []), theirs.get(kind, [])
        if len(a) != len(b) and not (kind == "video" and "nb_streams" in notes):
            fail("%s: %d %s stream(s) vs %d" % (rel, len(a), kind, len(b)))
        for st, r in zip(a, b):
            for k, v in st.items():
                if k in ("index", "detail_flags", "disposition"):
                    continue
                rv = r.get(k)
                if k == "codec_name" and (v == "unknown" or rv is None):
                    continue
                if k == "tags":
                    rt = {x.lower(): y for x, y in r.get("tags", {}).items()}
                    for x, y in v.items():
                        # ffmpeg's ASF demuxer leaves the streams' names out
                        if x == "title" and rf["format_name"] == "asf" and "title" not in rt:
                            continue
                        if rt.get(x.lower()) != y:
                            fail("%s %s: tag %s %r vs %r" % (rel, kind, x, y, rt.get(x.lower())))
                elif rv != v:
                    fail("%s %s #%d: %s %r vs %r" % (rel, kind, st["index"], k, v, rv))
    return ours


files = sorted(glob.glob(os.path.join(fx, "avi", "*.avi")) + glob.glob(os.path.join(fx, "asf", "*.as[fx]")) +
               glob.glob(os.path.join(fx, "asf", "*.wm[av]")) + glob.glob(os.path.join(fx, "flv", "*.flv")) +
               glob.glob(os.path.join(fx, "thumbown", "*.*")))
results = {}
for f in files:
    try:
        results[os.path.relpath(f, fx)] = compare_json(f)
    except Exception as e:  # noqa: BLE001
        fail("%s: %s" % (f, e))

# ---- frame blocks ----


@functools.lru_cache(maxsize=None)
def packets(path):
    """ffprobe's video packets: (time in 100 ns, size, md5 of the data)."""
    out = json.loads(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts,dts,size,data_hash,flags", "-show_data_hash", "MD5", "-show_entries",
                          "stream=time_base", "-of", "json", path], check=False))
    num, den = map(int, out["streams"][0]["time_base"].split("/"))
    res = []
    for p in out["packets"]:
        t = p.get("pts", p.get("dts"))
        t = int(t) if t not in (None, "N/A") else -1
        res.append((t * num * 10000000 // den, int(p["size"]), p["data_hash"].split(":")[1]))
    return res


def extradata(path):
    st = json.loads(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=extradata", "-show_data", "-of", "json", path], check=False))["streams"][0]
    hexs = "".join(line.split(":", 1)[1][:40] for line in st.get("extradata", "").strip().splitlines() if ":" in line)
    return bytes.fromhex(hexs.replace(" ", ""))


def block(path, t, mode, tmp):
    out = os.path.join(tmp, "b.bin")
    if os.path.exists(out):
        os.unlink(out)
    j = json.loads(run([tool, path, "--block", out, "--time", str(t), "--mode", str(mode)], check=False))
    b = j["mediathumb"]["block"]
    data = open(out, "rb").read() if b["result"] == 0 else b""
    return b, data


def frame_is_packet(path, t100, data):
    """The frame is the packet ffprobe lists at the time found. Within
    0.1 s: a rewind reports 0 for the first frame, which ffprobe stamps
    with the FLV tag's 25 ms or the ASF send offset of 46 ms."""
    md5 = hashlib.md5(data).hexdigest()
    near = [p for p in packets(path) if abs(p[0] - t100) <= 1000000 and p[1] == len(data)]
    return any(p[2] == md5 for p in near) or any(annexb(path, p[0]) == data for p in near)


@functools.lru_cache(maxsize=None)
def packet_data(path):
    return json.loads(run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "packet=pts,data", "-show_data", "-show_entries", "stream=time_base,codec_name",
                           "-of", "json", path], check=False))


def annexb(path, t100):
    """An H.264 packet of FLV with its 4-byte lengths turned into start
    codes, as the FLV parser hands frames out."""
    out = packet_data(path)
    if out["streams"][0].get("codec_name") != "h264":
        return None
    num, den = map(int, out["streams"][0]["time_base"].split("/"))
    for p in out["packets"]:
        if int(p["pts"]) * num * 10000000 // den != t100:
            continue
        d = bytearray(bytes.fromhex("".join(line.split(":", 1)[1][:40].replace(" ", "")
                                            for line in p["data"].strip().splitlines())))
        i = 0
        while i + 4 <= len(d):
            n = struct.unpack_from(">I", d, i)[0]
            d[i:i + 4] = b"\0\0\0\1"
            i += 4 + n
        return bytes(d)
    return None


def be16(b, o):
    return struct.unpack_from(">H", b, o)[0]


def be32(b, o):
    return struct.unpack_from(">I", b, o)[0]


def le32(b, o):
    return struct.unpack_from("<I", b, o)[0]


# file, media type, header length, checker of the header (block, frame length, extradata)
def rcv(b, n, x):
    return (b[:8] == bytes([0xFF, 0xFF, 0xFF, 0xC5, 4, 0, 0, 0]) and b[8:12] == x[:4] and le32(b, 12) == 64 and
            le32(b, 16) == 96 and le32(b, 20) == 12 and b[24:36] == bytes(12) and le32(b, 36) == n and
            b[40:44] == bytes(4))


def msmpeg4(w, h):
    return lambda b, n, x: be16(b, 0) == w and be16(b, 2) == h and be32(b, 4) == n


def wmv8(b, n, x):
    return be16(b, 0) == 96 and be16(b, 2) == 64 and b[4:8] == x[:4] and len(x) == 4 and be32(b, 8) == n


def ivf(b, n, x):
    return le32(b, 0) == n and b[4:12] == bytes(8)


def flv_cfg(path):
    cfg = open(path + ".cfg", "rb").read() if os.path.exists(path + ".cfg") else b""
    return len(cfg), (lambda b, n, x: b[:len(cfg)] == cfg)


FRAMINGS = [
    ("thumbown/wmv3.avi", 107, 44, rcv),
    ("asf/wmv2_wmav2.asf", 106, 12, wmv8),
    ("asf/wmv1_wmav1.asf", 105, 8, msmpeg4(96, 64)),
    ("asf/msmpeg4_mp3.asf", 117, 8, msmpeg4(96, 64)),
    ("avi/msmpeg4_pcm.avi", None, 8, msmpeg4(96, 64)),
    ("thumbown/vp8.avi", 119, 12, ivf),
    ("thumbown/vp9.avi", 121, 12, ivf),
    ("thumbown/vp8.asf", 119, 12, ivf),
    ("thumbown/vp9.asf", 121, 12, ivf),
    ("flv/sor_mp3.flv", 103, 0, lambda b, n, x: True),
    ("flv/h264_aac.flv", 104) + flv_cfg(os.path.join(fx, "flv/h264_aac.flv")),
    ("flv/h264b_aac_idx.flv", 104) + flv_cfg(os.path.join(fx, "flv/h264b_aac_idx.flv")),
]

with tempfile.TemporaryDirectory() as tmp:
    shown = 0
    for rel, mt, hlen, check in FRAMINGS:
        path = os.path.join(fx, rel)
        x = extradata(path)
        for t, mode in ((0, 0), (1.0, 0), (1.0, 1), (1.0, 3)):
            b, data = block(path, t, mode, tmp)
            if b["result"] != 0:
                fail("%s t=%s mode %d: block result %d" % (rel, t, mode, b["result"]))
                continue
            if mt is not None and b["mt"] != mt:
                fail("%s: block media type %d, want %d" % (rel, b["mt"], mt))
            n = b["size"] - hlen
            if len(data) != b["size"] or not check(data, n, x):
                fail("%s t=%s mode %d: header %s" % (rel, t, mode, data[:hlen + 4].hex()))
                continue
            if not frame_is_packet(path, b["time"], data[hlen:]):
                fail("%s t=%s mode %d: the frame at %d (%d bytes) is not ffprobe's packet" %
                     (rel, t, mode, b["time"], n))
                continue
            shown += 1
    print("framings: %d blocks equal ffprobe's packets behind their headers" % shown)

    # empty AVI frames: seven are read past, an eighth gives -8
    b, data = block(os.path.join(fx, "thumbown/empty7.avi"), 0, 0, tmp)
    first = [p for p in packets(os.path.join(fx, "thumbown/vp8.avi"))][0]
    if b["result"] != 0 or hashlib.md5(data[12:]).hexdigest() != first[2]:
        fail("empty7.avi: result %d, the first frame not found behind seven empty ones" % b["result"])
    b, data = block(os.path.join(fx, "thumbown/empty8.avi"), 0, 0, tmp)
    if b["result"] != -8:
        fail("empty8.avi: result %d, want -8" % b["result"])

    # a WMV8 configuration that is not 4 bytes
    b, data = block(os.path.join(fx, "thumbown/wmv8_cfg5.asf"), 0, 0, tmp)
    if b["result"] != -6:
        fail("wmv8_cfg5.asf: block result %d, want -6" % b["result"])

    # ---- thumbnails of the tracks that have a decoder ----
    def psnr(a, b):
        if len(a) != len(b) or not a:
            return -1.0
        mse = sum((p - q) ** 2 for p, q in zip(a, b)) / len(a)
        return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)

    # file, size, bound (None: bit-exact; else PSNR per plane in dB)
    THUMBS = [
        ("thumbown/vp8.avi", (96, 64), None),
        ("thumbown/vp9.avi", (96, 64), None),
        ("thumbown/vp8.asf", (96, 64), None),
        ("thumbown/vp9.asf", (96, 64), None),
        ("thumbown/empty7.avi", (96, 64), None),
        ("flv/sor_mp3.flv", (176, 144), 48.0),
        ("flv/sor_pcm_idx.flv", (176, 144), 48.0),
        ("avi/msmpeg4_pcm.avi", (96, 64), 48.0),
        ("asf/msmpeg4_mp3.asf", (96, 64), 48.0),
        ("asf/wmv1_wmav1.asf", (96, 64), 48.0),
    ]
    for rel, (w, h), bound in THUMBS:
        path = os.path.join(fx, rel)
        allyuv = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                      "rawvideo", "-pix_fmt", "yuv420p", "-"])
        pts = [p[0] for p in packets(path) if p[1] > 0]
        fsize = w * h * 3 // 2
        for t, mode in ((0, 0), (1.0, 0), (1.0, 1), (1.0, 3)):
            out = os.path.join(tmp, "f.yuv")
            ex = json.loads(run([tool, path, "--json", "--yuv", out, "--time", str(t), "--mode", str(mode)],
                                check=False))["mediathumb"]["extract"]
            if ex["result"] != 0:
                fail("%s t=%s mode %d: extract %d" % (rel, t, mode, ex["result"]))
                continue
            order = sorted(pts)
            k = min(range(len(order)), key=lambda i: abs(order[i] - ex["time"]))
            ref = allyuv[k * fsize:(k + 1) * fsize]
            got = open(out, "rb").read()
            if bound is None:
                if got != ref:
                    fail("%s t=%s mode %d: picture differs from ffmpeg's frame %d" % (rel, t, mode, k))
            else:
                planes = [(0, w * h), (w * h, w * h // 4), (w * h * 5 // 4, w * h // 4)]
                worst = min(psnr(got[o:o + n], ref[o:o + n]) for o, n in planes)
                print("%s t=%s mode %d: frame %d, worst plane %.2f dB" % (rel, t, mode, k, worst))
                if worst < bound:
                    fail("%s t=%s mode %d: %.2f dB below %.1f" % (rel, t, mode, worst, bound))

# detail flags from ffprobe's profile and level: the AVI adapter reads
# them from the first frame, the FLV adapter from the configuration; bit
# 31 marks a DivX FourCC
H264_PROFILE = {"Baseline": 0x100, "Constrained Baseline": 0x100, "Main": 0x200, "High": 0x800}
for rel in ("avi/mpeg4_mp3.avi", "avi/h264_aac.avi", "avi/rw_drm.avi", "flv/h264_aac.flv", "flv/h264b_aac_idx.flv"):
    r = [st for st in ffprobe(os.path.join(fx, rel))["streams"] if st["codec_type"] == "video"][0]
    got = [st.get("detail_flags") for st in (results.get(rel) or {"streams": []})["streams"]
           if st.get("codec_type") == "video"][:1]
    got = got[0] if got else None
    if r["codec_name"] == "h264":
        want = H264_PROFILE.get(r["profile"], 0) | r["level"]
    else:
        want = (0x10 if r["profile"] == "Simple Profile" else 0x20) | (r["level"] & 7) | 0x20000
        if r["codec_tag_string"] in ("DIV4", "DIVX", "divx", "div4", "DX50", "dx50"):
            want |= 0x80000000
        want = want - (1 << 32) if want & 0x80000000 else want
    if got != want:
        fail("%s: detail flags %s, want %#x (%s level %s)" % (rel, got, want & 0xFFFFFFFF, r["profile"], r["level"]))

# DRM kinds: the DivX DRM stream of AVI, ASF content encryption
for rel, kind in (("avi/rw_drm.avi", 1), ("asf/drm.asf", 2), ("avi/mpeg4_only.avi", 0), ("asf/wmv2_wmav2.asf", 0)):
    got = (results.get(rel) or {}).get("mediathumb", {}).get("drm_kind")
    if got != kind:
        fail("%s: drm_kind %s, want %d" % (rel, got, kind))

print("%d file(s), %d failure(s)" % (len(files), len(failures)))
sys.exit(1 if failures else 0)
