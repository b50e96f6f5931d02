#!/usr/bin/python3
"""velotra-rtp call --relay: a call both ways (AMR and intra-only H.264)
through the seeded impairer at 5% loss, 1% bursts of 3, 3% reordering of
depth 3 and 0-60 ms jitter. What each side's decoder reads is recorded:
audio stays one whole 20 ms frame a read (the source's frame for its
timestamp, or NO_DATA), and every picture none of whose packets the relay
dropped decodes (ffmpeg) to the source picture's framemd5.
Usage: call_relay_test.py TOOL WORK [CALL_SECONDS]"""
import collections, json, struct, sys

from rtp_testlib import NB_BYTES, check, failed, path, read_records, run, set_work, unseen
from rtp_testlib import frame_hashes as framemd5

TOOL, WORK = sys.argv[1], sys.argv[2]
set_work(WORK)
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 10

# Intra-only pictures decode on their own: one picture's loss leaves the others exact.
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=15", "-t", "2",
    "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "1",
    "-x264-params", "slice-max-size=1000", "-bsf:v", "h264_mp4toannexb", path("src.h264"))
amr_raw = path("src.raw")
run("gst-launch-1.0", "-q", *("audiotestsrc num-buffers=150 samplesperbuffer=160 wave=sine freq=700 ! "
                               "audio/x-raw,rate=8000,channels=1 ! amrnbenc ! filesink location=%s" % amr_raw).split())
raw = open(amr_raw, "rb").read()
open(path("src.amr"), "wb").write(b"#!AMR\n" + raw)
src_frames, pos = [], 0
while pos < len(raw):
    n = NB_BYTES[(raw[pos] >> 3) & 15]
    src_frames.append(raw[pos:pos + 1 + n])
    pos += 1 + n
src_md5 = framemd5(path("src.h264"))

spec = "--loss 5 --burst 1:3 --reorder 3:3 --jitter 60 --seed 7 --trace " + path("trace")
run(TOOL, "call", "--audio", "amr", path("src.amr"), "--video", "h264", path("src.h264"), "--relay", spec,
    "--seconds", str(SECONDS), "--warmup", "1", "--stats", path("call.json"), "--record", path("rec"),
    timeout=SECONDS + 60)
st = json.load(open(path("call.json")))


def records(name, base):
    """(ts, bytes) of what the decoder read, ts counted from base (the
    sender's random first time stamp, RFC 3550 5.1)."""
    return [((ts - base) & 0xFFFFFFFF, d) for ts, d in read_records(path(name))]


def trace(name):
    """(seq, ts, lost) of each RTP datagram the relay saw, ts counted from
    the first datagram's, and that first time stamp."""
    out, base = [], None
    for line in open(path(name)):
        w = line.split()
        if "seq" in w:
            ts = int(w[w.index("ts") + 1])
            base = ts if base is None else base
            out.append((int(w[w.index("seq") + 1]), (ts - base) & 0xFFFFFFFF, w[2].startswith("lost")))
    return out, base


for d in ("ab", "ba"):
    # ---- audio: whole 20 ms frames -------------------------------------------------
    tr, base = trace("trace.audio-" + d)
    rec = records("rec.audio-" + d, base)
    lost = sum(1 for x in tr if x[2])
    bursts = sum(1 for x in open(path("trace.audio-" + d)) if " lost-burst" in x)
    whole = all((len(f) == 1 and f[0] == 0x7C) or
                (len(f) >= 2 and f == src_frames[(ts // 160) % len(src_frames)]) for ts, f in rec)
    # The call ends on a clock: what is read after the last speech frame
    # (NO_DATA, and the buffer's reset after 20 of them, which carries
    # time stamp 0) and what arrived after it but was not played yet
    # belong to the hang-up, not to the stream.
    n = max((i + 1 for i, (_, f) in enumerate(rec) if len(f) >= 2), default=0)
    last = rec[n - 1][0] if n else -1
    arrived = {ts for _, ts, l in tr if not l and ts <= last}
    steps = collections.Counter(b[0] - a[0] for a, b in zip(rec[:n], rec[1:n]))
    speech = {ts for ts, f in rec if len(f) >= 2}
    late = len(arrived - speech)
    ok = whole and set(steps) <= {0, 160} and steps[160] >= n - 10 and lost > 0 and bursts > 0
    ok = ok and speech <= arrived and late <= 0.05 * len(arrived)
    check(ok, "audio %s through relay: %d reads, each one whole 20 ms frame (speech equal to the source frame of "
          "its timestamp, or NO_DATA); timestamps step 20 ms (%d) but %d buffer-delay steps; %d of %d datagrams lost "
          "(%d in bursts); %d speech frames of %d that arrived (%d late)"
          % (d, len(rec), steps[160], steps[0], lost, len(tr), bursts, len(speech), len(arrived), late))

    # ---- video: pictures untouched by loss stay exact -----------------------------
    tr, base = trace("trace.video-" + d)
    rec = records("rec.video-" + d, base)
    hit = collections.defaultdict(bool)
    for _, ts, l in tr:
        hit[ts] |= l
    # A datagram that never reached the relay may end the picture before the
    # gap or begin the one after it: both are hit.
    for _, _, ta, tb in unseen([(seq, ts) for seq, ts, _ in tr]):
        hit[ta] = hit[tb] = True
    untouched = {ts for ts, h in hit.items() if not h}
    pictures = collections.OrderedDict()
    for ts, data in rec:
        pictures.setdefault(ts, bytearray()).extend(data)
    got = [ts for ts in pictures if ts in untouched]
    stream = path("untouched.%s.h264" % d)
    open(stream, "wb").write(b"".join(pictures[ts] for ts in got))
    md5 = framemd5(stream) if got else []
    want = [src_md5[(ts // 6000) % len(src_md5)] for ts in got]
    exact = sum(1 for a, b in zip(md5, want) if a == b)
    damaged = len([ts for ts in pictures if ts not in untouched])
    ok = md5 == want and len(got) >= 0.9 * len(untouched) and len(untouched) < len(hit)
    check(ok, "video %s through relay: %d of %d pictures untouched by loss delivered, %d framemd5-exact "
              "(%d pictures hit by loss, %d of them delivered; %d of %d datagrams lost)"
          % (d, len(got), len(untouched), exact, len(hit) - len(untouched), damaged,
             sum(1 for x in tr if x[2]), len(tr)))

print("stats:", json.dumps(st["directions"]))
sys.exit(1 if failed else 0)
