#!/usr/bin/python3
"""velotra-rtp relay and call: ffmpeg's streams through the seeded
impairer into recv (AMR under loss, jitter and reordering keeps whole
source frames in order; H.264 under jitter and reordering stays exact),
and a call both ways whose RSS holds after warm-up.
Usage: call_test.py TOOL WORK [CALL_SECONDS]"""
import json, os, socket, subprocess, sys, time

from rtp_testlib import NB_BYTES, check, failed, free_ports, path, run, set_work
from rtp_testlib import frame_hashes as framemd5
import rtp_testlib

TOOL, WORK = sys.argv[1], sys.argv[2]
set_work(WORK)
rtp_testlib.RUN_TIMEOUT = 900
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 60

# ---- Fixtures ----------------------------------------------------------------
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-t", "2",
    "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "10",
    "-x264-params", "slice-max-size=1200", "-bsf:v", "h264_mp4toannexb", path("src.h264"))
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


def through_relay(src, flags, impair, out, extra=()):
    p = free_ports(8)
    recv_port, listen, bind, sender = p, p + 2, p + 4, p + 6
    url = "rtp://127.0.0.1:%d?localrtpport=%d" % (listen, sender)
    sdp = path(out + ".sdp")
    run("ffmpeg", "-v", "error", "-y", "-i", path(src), "-c", "copy", "-frames:%s" % ("a" if src.endswith("amr") else "v"),
        "1", *flags, "-f", "rtp", "-sdp_file", sdp, url)
    text = open(sdp).read().replace("m=audio %d" % listen, "m=audio %d" % recv_port).replace(
        "m=video %d" % listen, "m=video %d" % recv_port)
    open(sdp, "w").write(text)
    trace = path(out + ".trace")
    relay = subprocess.Popen([TOOL, "relay", "--listen", "127.0.0.1:%d" % listen, "--forward",
                              "127.0.0.1:%d" % recv_port, "--bind", "127.0.0.1:%d" % bind, "--seed", "5",
                              "--trace", trace] + impair)
    r = subprocess.Popen([TOOL, "recv", "--sdp", sdp, "--remote", "127.0.0.1:%d" % bind, "--idle", "3", "--wait", "120",
                          "--stats", path(out + ".json")] + list(extra) + [path(out)])
    rtp_testlib.wait_bound(recv_port)
    rtp_testlib.wait_bound(listen)
    run("ffmpeg", "-v", "error", "-re", "-i", path(src), "-c", "copy", *flags, "-f", "rtp", url)
    r.wait(timeout=60)
    relay.terminate()
    relay.wait(timeout=10)
    lines = open(trace).read().splitlines()
    return json.load(open(path(out + ".json"))), lines


# AMR: 5% loss, 1% bursts of 3, 3% reordering of depth 3, 0-60 ms jitter.
st, lines = through_relay("src.amr", ["-max_delay", "20000"],
                          ["--loss", "5", "--burst", "3", "--reorder", "3:3", "--jitter", "60"], "lossy.amr")
got = open(path("lossy.amr"), "rb").read()
frames, pos, ok = [], 6, got.startswith(b"#!AMR\n")
while ok and pos < len(got):
    n = NB_BYTES[(got[pos] >> 3) & 15]
    ok = n is not None and pos + 1 + n <= len(got)
    if ok:
        frames.append(got[pos:pos + 1 + n])
        pos += 1 + n
# Every frame out is a source frame, in the source's order.
parsed, k, stray = ok, 0, None
for i, f in enumerate(frames):
    j = k
    while j < len(src_frames) and src_frames[j] != f:
        j += 1
    if j == len(src_frames):
        stray = stray if stray is not None else (i, k, f in src_frames)
        continue
    k = j + 1
ok = ok and stray is None
lost = sum(1 for l in lines if "lost" in l)
# Datagrams that never reached the relay (the kernel dropped them on a loaded host).
gone = len(rtp_testlib.unseen([(int(w[w.index("seq") + 1]), int(w[w.index("ts") + 1]))
                               for w in (l.split() for l in lines) if "seq" in w]))
# Frames that came after their play-out time (a loaded host stalls the relay
# or the receiver) are dropped by design and counted as late; a backlog
# beyond the delay bound is trimmed, and counted too.
check(ok and len(lines) + gone >= len(src_frames) - 2 and
      len(frames) >= len(lines) - lost - st["late"] - st["trimmed"] - 8 and lost > 0,
      "AMR through relay (loss, bursts, reordering, jitter): %d whole source frames in order of %d datagrams, %d lost (%s)%s"
      % (len(frames), len(lines), lost, st, "" if stray is None else
         "; frame %d out is no source frame at or after %d (%s earlier)" % (stray[0], stray[1],
                                                                            "one" if stray[2] else "nor"))
      + ("" if parsed else "; the file does not parse as AMR storage"))

# H.264: reordering of depth 3 and 0-60 ms jitter, no loss: every picture exact.
st, lines = through_relay("src.h264", ["-max_delay", "0"], ["--reorder", "3:3", "--jitter", "60"], "jitter.h264")
src_md5 = framemd5(path("src.h264"))
got = framemd5(path("jitter.h264")) if os.path.getsize(path("jitter.h264")) else []
held = sum(1 for l in lines if "held" in l)
check(got == src_md5 and held > 0, "H.264 through relay (reordering, jitter): framemd5 equals (%d of %d, %d held back, %s)"
      % (len(got), len(src_md5), held, st))

# ---- A call both ways ---------------------------------------------------------------
warm = min(10.0, SECONDS / 3)
stats = path("call.json")
run(TOOL, "call", "--audio", "amr", path("src.amr"), "--video", "h264", path("src.h264"), "--seconds", str(SECONDS),
    "--warmup", str(warm), "--stats", stats, timeout=SECONDS + 120)
st = json.load(open(stats))
audio_expected, video_expected = SECONDS * 50, SECONDS * 15
dirs = st["directions"]
ok = all(d["received"] >= 0.99 * d["packets"] for d in dirs)
ok = ok and all(d["frames"] >= (0.97 * (audio_expected if d["name"].startswith("audio") else video_expected)) - 10
                for d in dirs)
check(ok, "call %g s both ways: every direction gets its packets and frames (%s)" % (SECONDS, dirs))
# After warm-up nothing allocates but a dry buffer pool or a looper's queue
# reaching a new peak (three allocations a buffer, at most one more for the
# group's list; one a queue) and the feedback a gap in the video asks for (a
# message each, at most three allocations), as a loaded host's stalls bring.
allocs, grows, grown = st["allocs_after_warmup"], st["pool_grows_after_warmup"], st["pool_buffers_after_warmup"]
queues, requests = st["queue_grows_after_warmup"], st["feedback_requests_after_warmup"]
check(allocs < 0 or allocs <= 3 * grown + grows + queues + 3 * requests,
      "call: no allocation after warm-up but pool, queue and feedback growth (%d allocations; %d pool grows adding "
      "%d buffers; %d queue grows; %d feedback requests)" % (allocs, grows, grown, queues, requests))
check(st["rss_kb_end"] - st["rss_kb_warm"] <= 1024,
      "call: RSS within 1 MB after warm-up (%d -> %d kB; %d allocations after warm-up)"
      % (st["rss_kb_warm"], st["rss_kb_end"], st["allocs_after_warmup"]))

sys.exit(1 if failed else 0)
