#!/usr/bin/python3
"""velotra-rtp recv reads the RTP header as RFC 3550 (5.1, A.1) does:
ffmpeg's and GStreamer's H.264 and AMR streams, with a CSRC list, padding
and a header extension of either form added by our rewriter, decode
bit-exact; copies under RTP versions 0, 1 and 3 are dropped and counted;
a malformed packet inside an access unit (RFC 6184 types we do not take,
STAP-A sizes past its end, a cut FU-A, an empty payload) drops only
itself. recv's receiver reports and the SR/RR of the sender decode in
tshark; recv ends on --wait when nothing ever comes.
Usage: rfc3550_peer_test.py TOOL WORK"""
import errno, json, os, socket, struct, subprocess, sys, threading, time

from rtp_testlib import Catch, wait_bound, NB_BYTES, check, failed, free_ports, path, run, set_work
import rtp_testlib
from rtp_rewrite import MALFORMED, Rewriter

TOOL, WORK = sys.argv[1], sys.argv[2]
set_work(WORK)
rtp_testlib.RUN_TIMEOUT = 300

# ---- Fixtures ----------------------------------------------------------------
# Noise: pictures of several packets (slices of at most 900 bytes).
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15,noise=alls=12:allf=t",
    "-t", "3", "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "15", "-b:v", "600k",
    "-x264-params", "slice-max-size=900", "-bsf:v", "h264_mp4toannexb", path("src.h264"))
src_md5 = rtp_testlib.frame_hashes(path("src.h264"))
# Whole-picture slices larger than a packet: FU-A runs.
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15,noise=alls=12:allf=t",
    "-t", "3", "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "15", "-b:v", "1500k",
    "-bsf:v", "h264_mp4toannexb", path("src-fu.h264"))
fu_md5 = rtp_testlib.frame_hashes(path("src-fu.h264"))
run("ffmpeg", "-v", "error", "-y", "-r", "15", "-i", path("src.h264"), "-c", "copy", path("src.mp4"))
amr_raw = path("src.raw")
run("gst-launch-1.0", "-q", *("audiotestsrc num-buffers=100 samplesperbuffer=160 wave=sine freq=700 ! "
                               "audio/x-raw,rate=8000,channels=1 ! amrnbenc ! filesink location=%s" % amr_raw).split())
raw = open(amr_raw, "rb").read()
open(path("src.amr"), "wb").write(b"#!AMR\n" + raw)

H264_SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=video PORT RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n")
AMR_SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio PORT RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\na=fmtp:97 octet-align=1\r\n")


def through(name, sdp, sender, **rewrite):
    """sender -> our rewriter -> recv; recv's output, stats, the rewriter
    and what recv sent to the rewriter's RTCP port."""
    p = free_ports(8)
    recv_port, listen, bind = p, p + 2, p + 4
    open(path(name + ".sdp"), "w").write(sdp.replace("PORT", str(recv_port)))
    rtcp = Catch(bind + 1)
    r = subprocess.Popen([TOOL, "recv", "--sdp", path(name + ".sdp"), "--remote", "127.0.0.1:%d" % bind,
                          "--idle", "2", "--wait", "120", "--stats", path(name + ".json"), path(name + ".out")])
    wait_bound(recv_port)
    rw = Rewriter(listen, bind, recv_port, **rewrite)
    run(*sender(listen, p + 6))
    time.sleep(0.3)
    rw.close()
    r.wait(timeout=120)
    rtcp.close()
    return path(name + ".out"), json.load(open(path(name + ".json"))), rw, rtcp


def ffmpeg_h264(listen, local):
    return ("ffmpeg", "-v", "error", "-re", "-i", path("src.h264"), "-c", "copy", "-f", "rtp",
            "rtp://127.0.0.1:%d?localrtpport=%d" % (listen, local))


def gst_h264(listen, local):
    return ("gst-launch-1.0", "-q", "filesrc", "location=" + path("src.mp4"), "!", "qtdemux", "!", "h264parse", "!",
            "rtph264pay", "aggregate-mode=zero-latency", "pt=96", "mtu=1000", "config-interval=-1", "!",
            "udpsink", "host=127.0.0.1", "port=%d" % listen, "bind-port=%d" % local, "sync=true")


def ffmpeg_amr(listen, local):
    return ("ffmpeg", "-v", "error", "-re", "-i", path("src.amr"), "-c", "copy", "-f", "rtp",
            "rtp://127.0.0.1:%d?localrtpport=%d" % (listen, local))


def gst_amr(listen, local):
    return ("gst-launch-1.0", "-q", "filesrc", "location=" + path("src.amr"), "!", "amrparse", "!",
            "rtpamrpay", "pt=97", "!", "udpsink", "host=127.0.0.1", "port=%d" % listen,
            "bind-port=%d" % local, "sync=true")


# ---- CSRCs, padding and extensions -------------------------------------------
cases = [
    ("ffmpeg H.264, 1 CSRC, 4 bytes of padding, one-byte extension", ffmpeg_h264, dict(csrc=1, pad=4, ext="one")),
    ("ffmpeg H.264, 15 CSRCs, 1 byte of padding, two-byte extension", ffmpeg_h264,
     dict(csrc=15, pad=1, ext="two")),
    ("GStreamer H.264 (STAP-A), 2 CSRCs, 255 bytes of padding", gst_h264, dict(csrc=2, pad=255)),
]
for k, (what, sender, rw) in enumerate(cases):
    out, st, _, _ = through("h264-%d" % k, H264_SDP, sender, **rw)
    got = rtp_testlib.frame_hashes(out) if os.path.getsize(out) else []
    check(got == src_md5, "%s into recv: framemd5 equals the source's (%d of %d pictures; %s)"
          % (what, len(got), len(src_md5), st))
amr_cases = [
    ("ffmpeg AMR, 1 CSRC", ffmpeg_amr, dict(csrc=1)),
    ("GStreamer AMR, 3 CSRCs, 4 bytes of padding, one-byte extension", gst_amr, dict(csrc=3, pad=4, ext="one")),
]
frames, at = [], 0
while at < len(raw):
    frames.append(raw[at:at + 1 + NB_BYTES[(raw[at] >> 3) & 15]])
    at += len(frames[-1])
for k, (what, sender, rw) in enumerate(amr_cases):
    out, st, w, _ = through("amr-%d" % k, AMR_SDP, sender, **rw)
    got = open(out, "rb").read()
    # ffmpeg sends 35 frames a packet and not the last partial one.
    n = min(len(frames), w.count * (35 if sender is ffmpeg_amr else 1))
    want = b"#!AMR\n" + b"".join(frames[:n])
    check(got == want and n >= 70, "%s into recv: the source's frames as sent (%d of %d bytes; %d packets; %s)"
          % (what, len(got), len(want), w.count, st))

# ---- Other versions ------------------------------------------------------------
out, st, rw, rtcp = through("versions", H264_SDP, ffmpeg_h264, versions=4)
versions_st, versions_rw = st, rw
got = rtp_testlib.frame_hashes(out)
check(got == src_md5 and st["dropped_bad_version"] == rw.bad_versions and rw.bad_versions > 10,
      "copies under versions 0, 1 and 3 before every 4th packet: %d dropped and counted of %d sent, "
      "framemd5 equal (%d of %d)" % (st["dropped_bad_version"], rw.bad_versions, len(got), len(src_md5)))

# ---- Malformed packets inside access units -------------------------------------
for name, src, md5 in (("malformed", "src.h264", src_md5), ("malformed-fu", "src-fu.h264", fu_md5)):
    out, st, rw, _ = through(name, H264_SDP, lambda listen, local: (
        "ffmpeg", "-v", "error", "-re", "-i", path(src), "-c", "copy", "-f", "rtp",
        "rtp://127.0.0.1:%d?localrtpport=%d" % (listen, local)), malformed=True)
    got = rtp_testlib.frame_hashes(out) if os.path.getsize(out) else []
    kinds = sorted({k for k, _, _ in rw.injected})
    check(got == md5 and len(kinds) == len(MALFORMED),
          "%s: one malformed packet in the middle of each access unit of several packets (%d: %s): only it is "
          "dropped, framemd5 equal (%d of %d)" % (src, len(rw.injected), ", ".join(kinds), len(got), len(md5)))

# ---- recv's receiver reports (tshark) ------------------------------------------
# The versions run above: recv reported to the sender's RTCP port.
pcap = rtcp.pcap("rr.pcap")
rows = [l.split(";") for l in run("tshark", "-r", pcap, "-d", "udp.port==%d,rtcp" % rtcp.port, "-T", "fields",
                                  "-E", "separator=;", "-e", "rtcp.pt", "-e", "rtcp.rc", "-e",
                                  "rtcp.ssrc.identifier", "-e", "rtcp.senderssrc").splitlines()]
rrs = [r for r in rows if r[0].startswith("201")]
st, sender_ssrc = versions_st, struct.unpack("!I", versions_rw.first[8:12])[0]
# Before the first packet a report has no block (RC 0); after, one about
# the sender.
with_block = [r for r in rrs if r[1].split(",")[0] not in ("", "0")]
ours = [r for r in with_block if any(int(x, 0) == sender_ssrc for x in r[2].split(",") if x)]
byes = [r for r in rows if "203" in r[0].split(",")]
bad = run("tshark", "-r", pcap, "-d", "udp.port==%d,rtcp" % rtcp.port, "-Y",
          "_ws.malformed || _ws.expert.severity >= error")
check(with_block and len(ours) == len(with_block) and len(byes) == 1 and not bad.strip() and
      st["rtcp_sent"] == len(rows),
      "recv sends receiver reports: tshark reads %d compounds, %d RRs (%d with a block, each about ffmpeg's SSRC "
      "%#x), a BYE last, none malformed (recv counts %d sent)"
      % (len(rows), len(rrs), len(with_block), sender_ssrc, st["rtcp_sent"]))

# ---- recv --wait with nothing coming --------------------------------------------
p = free_ports(4)
open(path("none.sdp"), "w").write(AMR_SDP.replace("PORT", str(p)))
t0 = time.time()
r = subprocess.run([TOOL, "recv", "--sdp", path("none.sdp"), "--remote", "127.0.0.1:%d" % (p + 2), "--wait", "1",
                    "--stats", path("none.json"), path("none.amr")], capture_output=True, text=True, timeout=60)
st = json.load(open(path("none.json")))
check(r.returncode == 0 and st["rtp_packets"] == 0 and "no packet" in r.stderr,
      "recv --wait 1 without a packet ends by itself (%.1f s, %s)" % (time.time() - t0, r.stderr.strip()))
sys.exit(1 if failed else 0)
