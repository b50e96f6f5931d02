#!/usr/bin/python3
"""velotra-payload's H.264 and H.263 paths against real peers: x264 and
ffmpeg streams packed by us and depacketised by GStreamer, GStreamer's
packets through our depacketiser and video jitter buffer, and traces with
reordered and lost packets. Every comparison is ffmpeg's framemd5."""
import os, struct, subprocess, sys

TOOL, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
failed = []


def path(name):
    return os.path.join(WORK, name)


def run(*cmd):
    r = subprocess.run(cmd, capture_output=True, timeout=180)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr.decode(errors="replace")[-2000:]))
    return r.stdout


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failed.append(what)


def gst(*pipeline):
    run("gst-launch-1.0", "-q", *" ".join(pipeline).split())


def md5s(stream, fmt=None):
    args = ["ffmpeg", "-v", "error"] + (["-f", fmt] if fmt else []) + ["-i", stream, "-f", "framemd5", "-"]
    return [l.split(",")[-1].strip() for l in run(*args).decode().splitlines() if l and not l.startswith("#")]


# ---- pcaps: classic, Ethernet/IPv4/UDP, as the tool writes them ----------

def read_pcap(name):
    d = open(name, "rb").read()
    recs, i = [], 24
    while i + 16 <= len(d):
        sec, usec, incl, orig = struct.unpack("<IIII", d[i:i + 16])
        recs.append([sec, usec, d[i + 16:i + 16 + incl]])
        i += 16 + incl
    return d[:24], recs


def write_pcap(name, head, recs):
    with open(name, "wb") as f:
        f.write(head)
        for sec, usec, frame in recs:
            f.write(struct.pack("<IIII", sec, usec, len(frame), len(frame)) + frame)


def rtp_of(frame):
    return frame[14 + 20 + 8:]


def rtps_to_pcap(src, dst):
    """GStreamer's rtpstreampay output (RFC 4571 framing) to a pcap, each
    packet at its RTP time."""
    data, recs, i, n = open(src, "rb").read(), [], 0, 0
    while i + 2 <= len(data):
        ln = struct.unpack(">H", data[i:i + 2])[0]
        rtp = data[i + 2:i + 2 + ln]
        i += 2 + ln
        t = 1000 + struct.unpack(">I", rtp[4:8])[0] / 90000.0 + n * 1e-5
        n += 1
        udp = struct.pack(">HHHH", 5004, 5006, 8 + len(rtp), 0) + rtp
        ip = bytearray(struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), n & 0xFFFF, 0, 64, 17, 0,
                                   bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1])))
        s = sum(struct.unpack(">10H", bytes(ip)))
        s = (s & 0xFFFF) + (s >> 16)
        s = (s & 0xFFFF) + (s >> 16)
        ip[10:12] = struct.pack(">H", ~s & 0xFFFF)
        recs.append([int(t), int((t % 1) * 1e6), b"\0" * 12 + b"\x08\x00" + bytes(ip) + udp])
    write_pcap(dst, struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1), recs)
    return [rtp_of(r[2]) for r in recs]


def nal_types(rtps):
    return {r[12] & 0x1F for r in rtps}


# ---- sources ---------------------------------------------------------------
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-frames:v", "40",
    "-pix_fmt", "yuv420p", path("src.y4m"))
# Baseline as a video call sends it; a low QP makes IDR slices need FU-A.
run("x264", "--quiet", "--profile", "baseline", "--bframes", "0", "--keyint", "10", "--slices", "2",
    "--qp", "12", "-o", path("src.h264"), path("src.y4m"))
run("ffmpeg", "-v", "error", "-y", "-i", path("src.y4m"), "-c:v", "h263p", "-g", "10", "-f", "h263", path("src.263"))
src264, src263 = md5s(path("src.h264")), md5s(path("src.263"), "h263")
check(len(src264) == 40 and len(src263) == 40, "sources have 40 pictures")

# ---- our H.264 packets into rtph264depay, and back through ours -------------
for name, args in (("mode0", ["--packetization-mode", "0"]), ("mode1", ["--packetization-mode", "1"]),
                   ("stap", ["--packetization-mode", "1", "--stap-a"])):
    pcap = path(name + ".pcap")
    run(TOOL, "pack", "--codec", "h264", "--fps", "15", *args, path("src.h264"), pcap)
    types = nal_types([rtp_of(r[2]) for r in read_pcap(pcap)[1]])
    if name == "mode1":
        check(28 in types and 24 not in types, "mode 1 sends FU-A")
    if name == "stap":
        check(24 in types and 28 in types, "mode 1 with STAP-A sends STAP-A and FU-A")
    if name == "mode0":
        check(28 not in types, "mode 0 sends every NAL unit whole")
    gst("filesrc location=%s ! pcapparse !" % pcap,
        "application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96 !",
        "rtph264depay ! h264parse ! video/x-h264,stream-format=byte-stream ! filesink location=%s" %
        path(name + "-gst.h264"))
    check(md5s(path(name + "-gst.h264")) == src264, "%s: rtph264depay decodes to the source's framemd5" % name)
    run(TOOL, "unpack", "--codec", "h264", pcap, path(name + "-ours.h264"))
    check(md5s(path(name + "-ours.h264")) == src264, "%s: our unpack decodes to the source's framemd5" % name)

# ---- GStreamer's rtph264pay (small MTU: FU-A and STAP-A) through ours ------
run("ffmpeg", "-v", "error", "-y", "-r", "15", "-i", path("src.h264"), "-c", "copy", path("src.mp4"))
gst("filesrc location=%s ! qtdemux ! h264parse !" % path("src.mp4"),
    "rtph264pay config-interval=-1 aggregate-mode=zero-latency mtu=600 pt=96 ! rtpstreampay !",
    "filesink location=%s" % path("gst264.rtps"))
rtps = rtps_to_pcap(path("gst264.rtps"), path("gst264.pcap"))
check({24, 28} <= nal_types(rtps), "rtph264pay sent STAP-A and FU-A")
run(TOOL, "unpack", "--codec", "h264", path("gst264.pcap"), path("gst264-ours.h264"))
check(md5s(path("gst264-ours.h264")) == src264, "rtph264pay through our unpack gives the source's framemd5")

# ---- H.263 both ways (one picture a packet) ---------------------------------
run(TOOL, "pack", "--codec", "h263-1998", "--fps", "15", path("src.263"), path("h263.pcap"))
gst("filesrc location=%s ! pcapparse !" % path("h263.pcap"),
    "application/x-rtp,media=video,clock-rate=90000,encoding-name=H263-1998,payload=96 !",
    "rtph263pdepay ! filesink location=%s" % path("h263-gst.263"))
check(md5s(path("h263-gst.263"), "h263") == src263, "our H.263 packets through rtph263pdepay")
run("ffmpeg", "-v", "error", "-y", "-r", "15", "-f", "h263", "-i", path("src.263"), "-c", "copy", path("src.3gp"))
gst("filesrc location=%s ! qtdemux ! rtph263ppay mtu=65000 pt=96 ! rtpstreampay !" % path("src.3gp"),
    "filesink location=%s" % path("gst263.rtps"))
rtps_to_pcap(path("gst263.rtps"), path("gst263.pcap"))
run(TOOL, "unpack", "--codec", "h263-1998", path("gst263.pcap"), path("gst263-ours.263"))
check(md5s(path("gst263-ours.263"), "h263") == src263, "rtph263ppay through our unpack")

# ---- traces -----------------------------------------------------------------
head, recs = read_pcap(path("mode1.pcap"))
# Reordered within the buffer's depth: neighbours swapped in arrival order.
shuffled = [list(r) for r in recs]
for k in range(3, len(shuffled) - 1, 7):
    shuffled[k][2], shuffled[k + 1][2] = shuffled[k + 1][2], shuffled[k][2]
write_pcap(path("reordered.pcap"), head, shuffled)
run(TOOL, "unpack", "--codec", "h264", path("reordered.pcap"), path("reordered.h264"))
check(md5s(path("reordered.h264")) == src264, "reordered packets: framemd5 unchanged")

# One middle FU-A fragment of picture 10's first IDR slice lost.
ts10 = 10 * 90000 // 15
lost = None
for k, r in enumerate(recs):
    p = rtp_of(r[2])
    ts = struct.unpack(">I", p[4:8])[0]
    if ts == ts10 and p[12] & 0x1F == 28 and p[13] & 0x1F == 5 and not p[13] & 0xC0:
        lost = k
        break
check(lost is not None, "picture 10 has a middle IDR fragment")
write_pcap(path("lost.pcap"), head, recs[:lost] + recs[lost + 1:])
run(TOOL, "unpack", "--codec", "h264", path("lost.pcap"), path("lost.h264"))
got = md5s(path("lost.h264"))
check(got[:10] == src264[:10], "before the loss: exact")
check(len(got) == 40 and got[20:] == src264[20:], "from the next IDR on: exact again")
data, idr_slices = open(path("lost.h264"), "rb").read(), 0
for part in data.split(b"\x00\x00\x00\x01")[1:]:
    idr_slices += bool(part) and part[0] & 0x1F == 5
src_slices = sum(bool(p) and p[0] & 0x1F == 5 for p in open(path("src.h264"), "rb").read().split(b"\x00\x00\x01")[1:])
check(idr_slices == src_slices - 1, "exactly the one IDR slice is lost (%d of %d)" % (idr_slices, src_slices))

print("FAILED: %d" % len(failed) if failed else "all passed")
sys.exit(1 if failed else 0)
