#!/usr/bin/env python3
"""Tags, durations, rates, channel counts and codec names against ffprobe:
check_meta.py MEDIATHUMB DIR

One peer-made file per case (tools/fixtures/thumbpeer.sh, meta/); each row
names the fields mediathumb --json must share with ffprobe -show_format
-show_streams, and what the extract gives.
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
    return r.returncode, r.stdout.decode(errors="replace")


def ffprobe(path):
    rc, out = run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path])
    if rc != 0:
        raise RuntimeError("ffprobe failed on " + path)
    return json.loads(out)


TAG_KEYS = ("title", "artist", "album", "genre", "date", "track", "author", "composer", "album_artist")
# ffprobe's names for the same tag where a container has its own
ALIASES = {
    "avi": {"product": "album"},
    "rm": {"author": "artist"},  # the RealMedia parser keeps the author as artist
}

# file, what to compare: streams (codec names, rates, channels, order),
# duration (tolerance in s), tags, extract result and decoded size
CASES = [
    # 3: WMV8 in AVI decodes (the sweep compares its pictures)
    ("../sweep/sweep_wmv2.avi", {"streams": True, "extract": 0}),
    # 4: MJPEG in MP4: no decoder family
    ("mjpeg.mp4", {"mt": 299, "extract": -3}),
    # 7: WAV sizes clamped to the file, a WAV of no channels refused
    ("cut.wav", {"streams": True, "duration": 1.0}),
    ("huge.wav", {"streams": True, "duration": 1.0}),
    ("nochannels.wav", {"refused": True}),
    # 8: durations
    ("frag.mp4", {"streams": True, "duration": 0.1}),
    ("nometa.flv", {"streams": True, "duration": 0.05}),
    # 9: FLV audio rates and stream order
    ("mp3_22050.flv", {"streams": True, "order": True}),
    ("pcm_11025.flv", {"streams": True, "order": True}),
    ("mp3_44100.flv", {"streams": True}),
    # 10: tags
    ("tags.wma", {"tags": True}),
    ("tags.flv", {"tags": True}),
    ("tags.rm", {"tags": True}),
    ("tags.wav", {"tags": True}),
    ("tags.mov", {"tags": True}),
    ("tags.aac", {"tags": True}),
    ("tags.mp4", {"tags": True}),
    ("tags.mkv", {"tags": True}),
    ("tags_v23.mp3", {"tags": True}),
    ("tags_v24.mp3", {"tags": True}),
    ("tags.avi", {"tags": True}),
    # 11: a covr atom with two pictures; a cover has no decoder
    ("covers.m4a", {"streams": True, "extract": -3}),
    # 12: codec names, rates, channels
    ("wmav1.wma", {"streams": True}),
    ("ac3.mp4", {"streams": True}),
    ("opus.mp4", {"streams": True}),
    ("ac3.rm", {"streams": True}),
    ("vp9.mp4", {"streams": True, "extract": 0}),
    ("mp3_mono.mp4", {"streams": True}),
    ("wav_pcm_alaw.wav", {"streams": True}),
    ("wav_pcm_mulaw.wav", {"streams": True}),
    ("wav_pcm_s24le.wav", {"streams": True}),
    ("wav_pcm_f32le.wav", {"streams": True}),
    ("wav_adpcm_ima_wav.wav", {"streams": True}),
    ("wav_adpcm_ms.wav", {"streams": True}),
    ("wav_libmp3lame.wav", {"streams": True, "format": True}),
    ("odd_size.mp4", {"decoded": True}),
]


def stream_rows(streams):
    rows = []
    for s in streams:
        if s.get("disposition", {}).get("attached_pic"):
            rows.append(("picture", s["codec_name"], s.get("width"), s.get("height")))
        elif s["codec_type"] == "audio":
            rows.append(("audio", s["codec_name"], int(s["sample_rate"]), s["channels"]))
        else:
            rows.append((s["codec_type"], s["codec_name"], s.get("width"), s.get("height")))
    return rows


def tags_of(fmt, container):
    alias = ALIASES.get(container, {})
    out = {}
    for k, v in fmt.get("tags", {}).items():
        k = alias.get(k.lower(), k.lower())
        if k in TAG_KEYS:
            out[k] = v
    return out


def check(name, what):
    path = os.path.join(fx, name)
    rc, text = run([tool, path, "--json"])
    if what.get("refused"):
        if rc == 0 or not text.startswith("error"):
            fail("%s: opened (%s), ffprobe finds no channels" % (name, text[:40]))
        return
    try:
        ours = json.loads(text)
    except ValueError:
        fail("%s: no JSON (%s)" % (name, text[:60]))
        return
    ref = ffprobe(path)
    of, rf = ours["format"], ref["format"]
    container = rf["format_name"].split(",")[0]
    if what.get("format") and of["format_name"] != rf["format_name"]:
        fail("%s: format %s, ffprobe %s" % (name, of["format_name"], rf["format_name"]))
    if what.get("streams"):
        o, r = stream_rows(ours["streams"]), stream_rows(ref["streams"])
        if what.get("order"):
            same = o == r
        else:
            same = sorted(o, key=str) == sorted(r, key=str)
        if not same:
            fail("%s: streams %s, ffprobe %s" % (name, o, r))
    if "duration" in what:
        d = float(of.get("duration", "0"))
        if abs(d - float(rf["duration"])) > what["duration"]:
            fail("%s: duration %s, ffprobe %s" % (name, of.get("duration"), rf["duration"]))
    if what.get("tags"):
        o, r = tags_of(of, container), tags_of(rf, container)
        if o != r:
            fail("%s: tags %s, ffprobe %s" % (name, o, r))
    ex = ours.get("mediathumb", {}).get("extract", {})
    if "extract" in what and ex.get("result") != what["extract"]:
        fail("%s: extract %s, want %d" % (name, ex.get("result"), what["extract"]))
    if "mt" in what:
        rc, block = run([tool, path, "--json", "--block", os.devnull])
        mt = json.loads(block)["mediathumb"]["block"]["mt"] if rc == 0 else None
        if rc == 0 and mt != what["mt"]:
            fail("%s: media type %s, want %d" % (name, mt, what["mt"]))
    if what.get("decoded"):
        v = [s for s in ref["streams"] if s["codec_type"] == "video"][0]
        if (ex.get("decoded_width"), ex.get("decoded_height")) != (v["width"], v["height"]):
            fail("%s: decoded %sx%s, ffprobe %dx%d" % (name, ex.get("decoded_width"), ex.get("decoded_height"),
                                                      v["width"], v["height"]))


for name, what in CASES:
    try:
        check(name, what)
    except Exception as e:  # a broken file is a failure, not a crash
        fail("%s: %s" % (name, e))
print("%d cases, %d failures" % (len(CASES), len(failures)))
sys.exit(1 if failures else 0)
