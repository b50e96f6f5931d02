#!/usr/bin/python3
"""velotra-rtp recv against real senders over loopback: ffmpeg (H.264 in
packetization modes 1 and 0, AMR from an .amr file) and GStreamer
(rtph264pay zero-latency STAP-A, rtpamrpay NB and WB, rtph263ppay) give
the source's frames back."""
import json, os, socket, subprocess, sys, time

from rtp_testlib import wait_bound, NB_BYTES, check, failed, free_ports, path, run, set_work
from rtp_testlib import frame_hashes as framemd5

TOOL, WORK = sys.argv[1], sys.argv[2]
set_work(WORK)


def receive(sdp_text, port, peer, sender, out, extra=()):
    sdp = path("in-%d.sdp" % port)
    open(sdp, "w").write(sdp_text)
    stats = out + ".json"
    r = subprocess.Popen([TOOL, "recv", "--sdp", sdp, "--remote", "127.0.0.1:%d" % peer, "--idle", "3", "--wait", "120",
                          "--stats", stats] + list(extra) + [out], stderr=subprocess.PIPE)
    wait_bound(port)
    subprocess.run(sender, capture_output=True, timeout=60)
    r.wait(timeout=30)
    return json.load(open(stats)) if os.path.exists(stats) else {}


# ---- Fixtures ----------------------------------------------------------------
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-t", "2",
    "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "10",
    "-x264-params", "slice-max-size=1200", "-bsf:v", "h264_mp4toannexb", path("src.h264"))
src_md5 = framemd5(path("src.h264"))
# GStreamer takes the pictures' times from a container.
run("ffmpeg", "-v", "error", "-y", "-r", "15", "-i", path("src.h264"), "-c", "copy", path("src.mp4"))
amr_raw = path("src.raw")
run("gst-launch-1.0", "-q", *("audiotestsrc num-buffers=75 samplesperbuffer=160 wave=sine freq=700 ! "
                               "audio/x-raw,rate=8000,channels=1 ! amrnbenc ! filesink location=%s" % amr_raw).split())
raw = open(amr_raw, "rb").read()
open(path("src.amr"), "wb").write(b"#!AMR\n" + raw)
wb_raw = path("src-wb.raw")
run("gst-launch-1.0", "-q", *("audiotestsrc num-buffers=75 samplesperbuffer=320 wave=sine freq=700 ! "
                               "audio/x-raw,rate=16000,channels=1 ! voamrwbenc band-mode=7 ! "
                               "filesink location=%s" % wb_raw).split())
wb = open(wb_raw, "rb").read()
open(path("src.awb"), "wb").write(b"#!AMR-WB\n" + wb)
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-t", "2",
    "-c:v", "h263p", "-g", "10", path("src.h263"))
run("ffmpeg", "-v", "error", "-y", "-r", "15", "-i", path("src.h263"), "-c", "copy", path("src263.mkv"))

# ---- ffmpeg senders --------------------------------------------------------------
for mode, flags in ((1, []), (0, ["-rtpflags", "h264_mode0"])):
    port = free_ports()
    peer = port + 2
    url = "rtp://127.0.0.1:%d?localrtpport=%d&pkt_size=1400" % (port, peer)
    sdp = path("ff%d.sdp" % mode)
    # ffmpeg's own SDP for this stream, written by a one-frame run first.
    run("ffmpeg", "-v", "error", "-y", "-i", path("src.h264"), "-c", "copy", "-frames:v", "1", *flags,
        "-f", "rtp", "-sdp_file", sdp, url)
    out = path("ff%d.h264" % mode)
    st = receive(open(sdp).read(), port, peer,
                 ["ffmpeg", "-v", "error", "-re", "-i", path("src.h264"), "-c", "copy", *flags, "-f", "rtp", url], out)
    got = framemd5(out) if os.path.exists(out) and os.path.getsize(out) else []
    check(got == src_md5 and st.get("cumulative_lost") == 0,
          "ffmpeg H.264 mode %d into recv: framemd5 equals the source's (%d of %d frames, %s)"
          % (mode, len(got), len(src_md5), st))

port = free_ports()
peer = port + 2
url = "rtp://127.0.0.1:%d?localrtpport=%d" % (port, peer)
sdp = path("ffamr.sdp")
run("ffmpeg", "-v", "error", "-y", "-i", path("src.amr"), "-c", "copy", "-frames:a", "1", "-f", "rtp",
    "-sdp_file", sdp, url)
out = path("ff.amr")
st = receive(open(sdp).read(), port, peer, ["ffmpeg", "-v", "error", "-re", "-i", path("src.amr"), "-c", "copy",
                                             "-max_delay", "20000", "-f", "rtp", url], out)
got = open(out, "rb").read() if os.path.exists(out) else b""
# ffmpeg sends one frame per packet at this delay and keeps the last back.
check(len(got) > 6 + len(raw) * 9 // 10 and got == b"#!AMR\n" + raw[:len(got) - 6] and st["frames"] == st["rtp_packets"],
      "ffmpeg AMR into recv: the source's frames, one per packet sent (%d of %d bytes, %s)"
      % (len(got), len(raw) + 6, st))

# ---- GStreamer senders -------------------------------------------------------------
port = free_ports()
peer = port + 2
sdp = ("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=gst\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=video %d RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n" % port)
out = path("gst.h264")
st = receive(sdp, port, peer, ["gst-launch-1.0", "-q", "filesrc", "location=" + path("src.mp4"), "!", "qtdemux", "!",
                               "h264parse", "!",
                               "rtph264pay", "aggregate-mode=zero-latency", "config-interval=-1", "pt=96", "mtu=1400",
                               "!", "udpsink", "host=127.0.0.1", "port=%d" % port, "bind-port=%d" % peer,
                               "sync=true"], out)
got = framemd5(out) if os.path.exists(out) and os.path.getsize(out) else []
check(got == src_md5, "GStreamer rtph264pay zero-latency (STAP-A) into recv: framemd5 equals (%d of %d, %s)"
      % (len(got), len(src_md5), st))

port = free_ports()
peer = port + 2
sdp = ("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=gst\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio %d RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\na=fmtp:97 octet-align=1\r\n" % port)
out = path("gst.amr")
st = receive(sdp, port, peer, ["gst-launch-1.0", "-q", "filesrc", "location=" + path("src.amr"), "!", "amrparse", "!",
                               "rtpamrpay", "pt=97", "!", "udpsink", "host=127.0.0.1", "port=%d" % port,
                               "bind-port=%d" % peer, "sync=true"], out)
got = open(out, "rb").read() if os.path.exists(out) else b""
check(got == b"#!AMR\n" + raw, "GStreamer rtpamrpay NB into recv: the source's frames (%d of %d bytes, %s)"
      % (len(got), len(raw) + 6, st))

port = free_ports()
peer = port + 2
sdp = ("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=gst\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio %d RTP/AVP 98\r\na=rtpmap:98 AMR-WB/16000/1\r\na=fmtp:98 octet-align=1\r\n" % port)
out = path("gst.awb")
st = receive(sdp, port, peer, ["gst-launch-1.0", "-q", "filesrc", "location=" + path("src.awb"), "!", "amrparse", "!",
                               "rtpamrpay", "pt=98", "!", "udpsink", "host=127.0.0.1", "port=%d" % port,
                               "bind-port=%d" % peer, "sync=true"], out)
got = open(out, "rb").read() if os.path.exists(out) else b""
check(got == b"#!AMR-WB\n" + wb and st.get("frames") == 75,
      "GStreamer rtpamrpay WB (59-byte frames) into recv: the source's frames (%d of %d bytes, %s)"
      % (len(got), len(wb) + 9, st))

# The engine takes one whole picture a packet: an MTU above the largest picture.
port = free_ports()
peer = port + 2
sdp = ("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=gst\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=video %d RTP/AVP 96\r\na=rtpmap:96 H263-1998/90000\r\n" % port)
out = path("gst.h263")
st = receive(sdp, port, peer, ["gst-launch-1.0", "-q", "filesrc", "location=" + path("src263.mkv"), "!",
                               "matroskademux", "!", "h263parse", "!", "rtph263ppay", "pt=96", "mtu=30000", "!",
                               "udpsink", "host=127.0.0.1", "port=%d" % port, "bind-port=%d" % peer,
                               "sync=true"], out)
src263 = framemd5(path("src.h263"))
got = framemd5(out) if os.path.exists(out) and os.path.getsize(out) else []
check(got == src263 and len(got) == 30,
      "GStreamer rtph263ppay into recv: framemd5 equals (%d of %d, %s)" % (len(got), len(src263), st))

# ---- A foreign sender at both ports -----------------------------------------------
port = free_ports()
peer = port + 2
sdp = open(path("ffamr.sdp")).read().replace("m=audio %d" % int(open(path("ffamr.sdp")).read().split("m=audio ")[1].split()[0]),
                                             "m=audio %d" % port)
noise = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
import random
rnd = random.Random(7)
url = "rtp://127.0.0.1:%d?localrtpport=%d" % (port, peer)
sender = ["ffmpeg", "-v", "error", "-re", "-i", path("src.amr"), "-c", "copy", "-max_delay", "20000", "-f", "rtp", url]
sdpf = path("noise.sdp")
open(sdpf, "w").write(sdp)
out = path("noise.amr")
r = subprocess.Popen([TOOL, "recv", "--sdp", sdpf, "--remote", "127.0.0.1:%d" % peer, "--idle", "3", "--wait", "120",
                      "--stats", out + ".json", out])
wait_bound(port)
ff = subprocess.Popen(sender, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
sent = 0
while ff.poll() is None and sent < 3000:
    n = rnd.choice([0, 11, 12, 13, 100, 1500, 65507]) if sent % 10 else rnd.randrange(0, 65508)
    try:
        noise.sendto(bytes(rnd.getrandbits(8) for _ in range(min(n, 64))) * (n // 64 + 1) if n else b"",
                     ("127.0.0.1", port + (sent & 1)))
    except OSError:
        pass
    sent += 1
    time.sleep(0.0005)
ff.wait(timeout=30)
r.wait(timeout=30)
got = open(out, "rb").read() if os.path.exists(out) else b""
st = json.load(open(out + ".json"))
clean = open(path("ff.amr"), "rb").read()
check(got == clean and st["dropped_foreign"] > 0,
      "random datagrams from a foreign sender at both ports leave the output unchanged (%d sent, %s)" % (sent, st))

sys.exit(1 if failed else 0)
