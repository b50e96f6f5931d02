#!/usr/bin/python3
"""velotra-rtp on the wire and against real receivers, loopback only:
tshark decodes our sequence numbers, DTMF events (RFC 4733), CVO
extensions and RTCP; ffmpeg and GStreamer's depayloaders (rtpamrdepay,
rtph264depay, rtph263pdepay) read our AMR, H.264 and H.263 streams and get
the source's frames back; rtpdtmfdepay plays our DTMF events as the keys'
two tones."""
import json, os, signal, socket, struct, subprocess, sys, threading, time

from rtp_testlib import wait_bound, wait_drained, NB_BYTES, check, failed, free_ports, path, run, set_work

TOOL, WORK = sys.argv[1], sys.argv[2]
set_work(WORK)


class Capture:
    """Records the datagrams arriving on a port pair, with arrival times."""

    def __init__(self, port):
        self.port, self.packets, self.stop = port, [], False
        self.socks = []
        for p in (port, port + 1):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            s.bind(("127.0.0.1", p))
            s.settimeout(0.05)
            self.socks.append(s)
        self.threads = [threading.Thread(target=self.loop, args=(s,)) for s in self.socks]
        for t in self.threads:
            t.start()

    def loop(self, s):
        while not self.stop:
            try:
                d, src = s.recvfrom(65536)
            except socket.timeout:
                continue
            self.packets.append((time.time(), src[1], s.getsockname()[1], d))

    def close(self):
        self.stop = True
        for t in self.threads:
            t.join()
        for s in self.socks:
            s.close()

    def pcap(self, name):
        out = open(path(name), "wb")
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, (t, sport, dport, d) in enumerate(sorted(self.packets)):
            ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 28 + len(d), i & 0xFFFF, 0, 64, 17, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
            udp = struct.pack("!HHHH", sport, dport, 8 + len(d), 0)
            frame = b"\0" * 12 + b"\x08\x00" + ip + udp + d
            out.write(struct.pack("<IIII", int(t), int((t % 1) * 1e6), len(frame), len(frame)))
            out.write(frame)
        out.close()
        return path(name)


def tshark_fields(pcap, port, fields, extra=()):
    cmd = ["tshark", "-r", pcap, "-d", "udp.port==%d,rtp" % port, "-d", "udp.port==%d,rtcp" % (port + 1),
           "-o", "rtpevent.event_payload_type_value:101", "-T", "fields", "-E", "separator=;"]
    cmd += list(extra)
    for f in fields:
        cmd += ["-e", f]
    return [l.split(";") for l in run(*cmd).splitlines()]


def send(*args, timeout=60):
    return run(TOOL, "send", *args, timeout=timeout)


# ---- Fixtures ----------------------------------------------------------------
amr_raw = path("src.raw")
run("gst-launch-1.0", "-q", *("audiotestsrc num-buffers=75 samplesperbuffer=160 wave=sine freq=700 ! "
                               "audio/x-raw,rate=8000,channels=1 ! amrnbenc ! filesink location=%s" % amr_raw).split())
raw = open(amr_raw, "rb").read()
open(path("src.amr"), "wb").write(b"#!AMR\n" + raw)
src_frames, pos = [], 0
while pos < len(raw):
    n = NB_BYTES[(raw[pos] >> 3) & 15]
    src_frames.append(raw[pos:pos + 1 + n])
    pos += 1 + n
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-t", "2",
    "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "10",
    "-x264-params", "slice-max-size=1200", "-bsf:v", "h264_mp4toannexb", path("src.h264"))
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-t", "2",
    "-c:v", "h263p", "-g", "10", "-f", "h263", path("src.h263"))

# ---- Speech and DTMF on the wire ------------------------------------------------
port, local = free_ports(2), free_ports(2)
cap = Capture(port)
stats = path("amr-stats.json")
send("--codec", "amr", "--remote", "127.0.0.1:%d" % port, "--local", "127.0.0.1:%d" % local,
     "--dtmf", "55@300", "--dtmf-pt", "101", "--rtcp", "4000:4000", "--cname", "velotra@test",
     "--sdp-out", path("amr.sdp"), "--stats", stats, path("src.amr"))
cap.close()
pcap = cap.pcap("amr.pcap")
rows = tshark_fields(pcap, port, ["udp.dstport", "rtp.seq", "rtp.marker", "rtp.p_type", "rtp.timestamp",
                                  "rtpevent.event_id", "rtpevent.end_of_event", "rtpevent.duration"],
                     ["-Y", "rtp"])
seqs = [int(r[1]) for r in rows]
# Each event's end packet goes out three times (RFC 4733 2.5.1.4): 4 more packets.
check(len(rows) == len(src_frames) + 4 and all((b - a) & 0xFFFF == 1 for a, b in zip(seqs, seqs[1:])),
      "AMR: %d packets for %d frames and 4 end-packet copies, sequence +1 through speech and DTMF"
      % (len(rows), len(src_frames)))
events = [r for r in rows if r[3] == "101"]
check(len(events) == 24, "DTMF '55': %d event packets" % len(events))
if len(events) == 24:
    for k in range(2):
        e = events[12 * k:12 * k + 12]
        check([int(r[7]) for r in e] == [160 * (i + 1) for i in range(10)] + [1600, 1600],
              "event %d durations 160..1600, the end twice more" % k)
        check([r[2] for r in e] == ["1"] + ["0"] * 11, "event %d marker on the first packet only" % k)
        check([r[6] for r in e] == ["0"] * 9 + ["1"] * 3, "event %d E bit on the tenth and its two copies" % k)
        check(all(r[5] == "5" for r in e) and len({r[4] for r in e}) == 1, "event %d: '5', one time stamp" % k)
        # The copies go just before the next two packets, 20 ms apart.
        at = [rows.index(r) for r in e[9:]]
        check(at[1] - at[0] == 1 and at[2] - at[1] == 2, "event %d: the end copies with the next two packets (rows %s)"
              % (k, at))
    check((int(events[12][4]) - int(events[0][4])) & 0xFFFFFFFF == 3200, "the next event starts 3200 ticks later")
    speech_between = [r for r in rows if r[3] == "97" and
                      0 < (int(r[4]) - int(events[0][4])) & 0xFFFFFFFF < 3200]
    check(len(speech_between) == 10, "the pause between events goes out as speech (%d)" % len(speech_between))
bad = run("tshark", "-r", pcap, "-d", "udp.port==%d,rtp" % port, "-d", "udp.port==%d,rtcp" % (port + 1),
          "-Y", "_ws.malformed || _ws.expert.severity >= error")
check(bad.strip() == "", "tshark: no malformed or error note in RTP and RTCP")
rtcp = tshark_fields(pcap, port, ["rtcp.pt", "rtcp.sdes.text", "rtcp.sender.packetcount"], ["-Y", "rtcp"])
types = [r[0] for r in rtcp]
check(len(rtcp) >= 1 and all(t.startswith("200") for t in types) and "203" in types[-1],
      "RTCP: SR first in each compound, BYE at the end (%s)" % types)
st = open(stats).read()
check('"packets": %d' % len(rows) in st and '"ssrc"' in st and '"rtt_ms"' in st, "stats: %s" % st.strip())
sdp = open(path("amr.sdp")).read()
ssrc = json.loads(st)["ssrc"]
check(("o=- %d " % ssrc) in sdp and all(int(r[0], 0) == ssrc for r in tshark_fields(pcap, port, ["rtp.ssrc"], ["-Y", "rtp"])),
      "the SDP's o= line names the stream's SSRC (%d)" % ssrc)
# SR: wall-clock NTP time (RFC 3550 4), the RTP time stamp on the media's
# random base (5.1), the first one not 0 (one chance in 2^32 to fail).
sr = tshark_fields(pcap, port, ["rtcp.timestamp.ntp.msw", "rtcp.timestamp.rtp"], ["-Y", "rtcp.pt == 200"])
ts0 = int(rows[0][4])
check(ts0 != 0 and all(abs(int(r[0]) - (int(time.time()) + 2208988800)) < 300 for r in sr) and
      all(0 <= (int(r[1]) - ts0) & 0xFFFFFFFF < 160 * (len(src_frames) + 200) for r in sr),
      "SR: NTP seconds within 5 minutes of the wall clock, RTP time from the first packet's %u (%s)" % (ts0, sr))
check("m=audio %d RTP/AVP 97 101" % port in sdp and "a=rtpmap:97 AMR/8000/1" in sdp and
      "a=fmtp:97 octet-align=0" in sdp and "a=ptime:20" in sdp and "a=rtcp:%d" % (port + 1) in sdp and
      "a=rtpmap:101 telephone-event/8000" in sdp, "AMR SDP")

# ---- Video: CVO and pacing on the wire -----------------------------------------
for gran, deg, byte in ((2, 270, 0x03), (6, 90, 0x01)):
    port, local = free_ports(2), free_ports(2)
    cap = Capture(port)
    send("--codec", "h264", "--remote", "127.0.0.1:%d" % port, "--local", "127.0.0.1:%d" % local,
         "--cvo", "3:%d" % gran, "--orientation", str(deg), "--sdp-out", path("v.sdp"), path("src.h264"))
    cap.close()
    pcap = cap.pcap("h264-%d.pcap" % gran)
    rows = tshark_fields(pcap, port, ["frame.time_epoch", "rtp.seq", "rtp.marker", "rtp.timestamp",
                                      "rtp.ext.rfc5285.id", "rtp.ext.rfc5285.data", "rtp.ext"], ["-Y", "rtp"])
    with_ext = [r for r in rows if r[6] == "1"]
    # Which packets must carry the element: a marked packet that is not a parameter set, when it
    # is an IDR slice (or the FU-A end of one) or the first such packet after the orientation was set.
    rtp_pkts = [d for (_, _, dp, d) in sorted(cap.packets) if dp == port]
    changed, want, have, ok = True, [], [], True
    for d in rtp_pkts:
        x = bool(d[0] & 0x10)
        off = 20 if x else 12
        t = d[off] & 0x1F
        t = d[off + 1] & 0x1F if t == 28 else t
        due = False
        if d[1] & 0x80 and t not in (7, 8):
            due = changed or t == 5
            changed = False
        want.append(due)
        have.append(x)
        if x:
            ok = ok and d[12:16] == b"\xbe\xde\x00\x01" and d[16] == 0x30 and d[17] == byte
    check(sum(have) > 1 and want == have and ok,
          "CVO %d:%d: element 0x%02x on exactly the %d marked IDR packets and the first after the change"
          % (gran, deg, byte, sum(have)))
    check(all(r[4] == "3" for r in with_ext), "tshark reads the CVO element id 3")
    sdp = open(path("v.sdp")).read()
    check("a=extmap:3 urn:3gpp:video-orientation%s" % (":6" if gran == 6 else "") in sdp and
          "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" in sdp, "video SDP")
    # Packets of one frame leave about 10 ms apart.
    gaps, by_ts = [], {}
    for r in rows:
        by_ts.setdefault(r[3], []).append(float(r[0]))
    for ts, times in by_ts.items():
        gaps += [b - a for a, b in zip(times, times[1:])]
    gaps.sort()
    med = gaps[len(gaps) // 2] if gaps else 0
    # Not sent back to back; the period itself (10 ms) is checked on the
    # test clock (rtp_writer_test): a loaded machine only stretches it.
    check(len(gaps) > 10 and 0.007 <= med, "a frame's packets %.1f ms apart (median of %d)" % (med * 1000, len(gaps)))

# ---- ffmpeg reads our streams from our SDP ---------------------------------------


def ffmpeg_receive(args, sdp_name, out, fmt):
    port, local = free_ports(2), free_ports(2)
    sdp = path(sdp_name)
    if os.path.exists(sdp):
        os.unlink(sdp)  # a previous run's, with other ports
    # The SDP is written before the start delay; ffmpeg reads it and binds.
    sender = subprocess.Popen([TOOL, "send", "--remote", "127.0.0.1:%d" % port, "--local", "127.0.0.1:%d" % local,
                               "--rtcp", "4000:4000", "--sdp-out", sdp, "--start-delay", "2000"] + args,
                              stderr=subprocess.PIPE)
    for _ in range(100):
        if os.path.exists(sdp) and os.path.getsize(sdp) > 0:
            break
        time.sleep(0.02)
    # The sender waits out its start delay stopped until ffmpeg has bound the
    # SDP's port (a loaded host can take longer than the delay to start it).
    sender.send_signal(signal.SIGSTOP)
    ff = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-protocol_whitelist", "file,udp,rtp",
                           "-reorder_queue_size", "0", "-i", sdp, "-c", "copy", "-f", fmt, out],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_bound(port)
    sender.send_signal(signal.SIGCONT)
    sender.wait(timeout=60)
    try:
        ff.wait(timeout=10)  # our BYE ends its input
    except subprocess.TimeoutExpired:
        ff.send_signal(2)
        ff.wait(timeout=10)
    return open(out, "rb").read() if os.path.exists(out) else b""


got = ffmpeg_receive(["--codec", "amr", "--octet-align", "1", path("src.amr")], "ff-amr.sdp", path("got.amr"), "amr")
check(got == b"#!AMR\n" + raw, "ffmpeg: AMR frames from our octet-aligned stream equal the source's (%d of %d bytes)"
      % (len(got), len(raw) + 6))

def framemd5(p):
    return [l for l in run("ffmpeg", "-v", "error", "-i", p, "-f", "framemd5", "-").splitlines() if not l.startswith("#")]


for codec, src, fmt in (("h264", "src.h264", "h264"), ("h263-1998", "src.h263", "h263")):
    got = ffmpeg_receive(["--codec", codec, path(src)], "ff-%s.sdp" % codec, path("got." + fmt), fmt)
    a, b = framemd5(path(src)), framemd5(path("got." + fmt)) if got else []
    check(len(a) == 30 and [l.split(",")[-1] for l in a] == [l.split(",")[-1] for l in b],
          "ffmpeg: %s framemd5 of what it received equals the source's (%d of %d frames)" % (codec, len(b), len(a)))

# ---- GStreamer depayloaders read our streams -------------------------------------


def gst_receive(args, caps, chain, out, forward=None):
    """Runs gst-launch: udpsrc with caps, then chain into out, while we send.
    forward: a predicate on datagrams; those pass through a relay port."""
    port, local = free_ports(2), free_ports(2)
    gst_port = free_ports(2) if forward else port
    gst = subprocess.Popen(["gst-launch-1.0", "-e", "-q", "udpsrc", "port=%d" % gst_port, "caps=" + caps, "!"] +
                           chain + ["!", "filesink", "location=" + out],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    relay, stop, last = None, [], [time.time()]
    if forward:
        rs = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rs.bind(("127.0.0.1", port))
        rs.settimeout(0.05)

        def loop():
            while not stop:
                try:
                    d, _ = rs.recvfrom(65536)
                except socket.timeout:
                    continue
                last[0] = time.time()
                if forward(d):
                    rs.sendto(d, ("127.0.0.1", gst_port))
        relay = threading.Thread(target=loop)
        relay.start()
    wait_bound(gst_port)
    send("--remote", "127.0.0.1:%d" % port, "--local", "127.0.0.1:%d" % local, *args)
    # What we sent has gone through the relay once it has been quiet a while.
    while relay and time.time() - last[0] < 0.5:
        time.sleep(0.05)
    if relay:
        stop.append(1)
        relay.join()
        rs.close()
    # EOS (-e) follows what udpsrc has read: wait until it has read it all.
    wait_drained(gst_port)
    gst.send_signal(2)  # -e: EOS first, so the sink has everything
    gst.wait(timeout=20)
    return open(out, "rb").read() if os.path.exists(out) else b""


got = gst_receive(["--codec", "amr", "--octet-align", "1", path("src.amr")],
                  "application/x-rtp,media=audio,clock-rate=8000,encoding-name=AMR,encoding-params=(string)1,"
                  "octet-align=(string)1,payload=97", ["rtpamrdepay"], path("gst.amr"))
check(got == raw, "GStreamer rtpamrdepay: our AMR frames equal the source's (%d of %d bytes)" % (len(got), len(raw)))
for codec, src, name, chain in (
        ("h264", "src.h264", "H264", ["rtph264depay", "!", "h264parse", "!",
                                      "video/x-h264,stream-format=byte-stream,alignment=au"]),
        ("h263-1998", "src.h263", "H263-1998", ["rtph263pdepay"])):
    out = path("gst-got." + src.split(".")[1])
    got = gst_receive(["--codec", codec, "--pt", "96", path(src)],
                      "application/x-rtp,media=video,clock-rate=90000,encoding-name=%s,payload=96" % name, chain, out)
    a, b = framemd5(path(src)), framemd5(out) if got else []
    check(len(a) == 30 and [l.split(",")[-1] for l in a] == [l.split(",")[-1] for l in b],
          "GStreamer %s: framemd5 of what it depayloaded equals the source's (%d of %d frames)"
          % (chain[0], len(b), len(a)))

# ---- H.263 within a 1500-byte path (RFC 4629) ------------------------------------
# Pictures at CIF and 4CIF larger than the MTU: every packet fits it (IPv4
# and UDP headers included), and ffmpeg and rtph263pdepay rebuild them.
def h263_pictures(b):
    starts = [i for i in range(len(b) - 2) if b[i] == 0 and b[i + 1] == 0 and b[i + 2] & 0xFC == 0x80]
    return [b[a:z] for a, z in zip(starts, starts[1:] + [len(b)])]


for size in ("352x288", "704x576"):
    src = "mtu-%s.h263" % size
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=%s:rate=15" % size, "-t", "2",
        "-c:v", "h263p", "-g", "10", "-q:v", "2", "-f", "h263", path(src))
    largest = max(len(p) for p in h263_pictures(open(path(src), "rb").read()))
    port, local = free_ports(2), free_ports(2)
    cap = Capture(port)
    send("--codec", "h263-1998", "--remote", "127.0.0.1:%d" % port, "--local", "127.0.0.1:%d" % local, path(src))
    cap.close()
    sizes = [len(d) + 28 for _, _, dport, d in cap.packets if dport == port]
    check(sizes and max(sizes) <= 1500 and largest > 1500,
          "H.263 %s: %d packets, the largest %d bytes as an IPv4 datagram (pictures up to %d bytes)"
          % (size, len(sizes), max(sizes) if sizes else 0, largest))
    a = framemd5(path(src))
    out = path("gst-" + src)
    got = gst_receive(["--codec", "h263-1998", "--pt", "96", path(src)],
                      "application/x-rtp,media=video,clock-rate=90000,encoding-name=H263-1998,payload=96",
                      ["rtph263pdepay"], out)
    b = framemd5(out) if got else []
    check(len(a) == 30 and [l.split(",")[-1] for l in a] == [l.split(",")[-1] for l in b],
          "GStreamer rtph263pdepay rebuilds our %s pictures: framemd5 equal (%d of %d)" % (size, len(b), len(a)))
    got = ffmpeg_receive(["--codec", "h263-1998", path(src)], "ff-mtu-%s.sdp" % size, path("ff-" + src), "h263")
    b = framemd5(path("ff-" + src)) if got else []
    check(len(a) == 30 and [l.split(",")[-1] for l in a] == [l.split(",")[-1] for l in b],
          "ffmpeg rebuilds our %s pictures: framemd5 equal (%d of %d)" % (size, len(b), len(a)))

# Our events alone (the speech around them dropped) into rtpdtmfdepay: each
# key's 200 ms plays as its row and column tones, far above the others.
import numpy
got = gst_receive(["--codec", "amr", "--dtmf", "19@300", "--dtmf-pt", "101", path("src.amr")],
                  "application/x-rtp,media=audio,clock-rate=8000,encoding-name=TELEPHONE-EVENT,payload=101",
                  ["rtpdtmfdepay"], path("dtmf.raw"), forward=lambda d: len(d) > 12 and d[1] & 0x7F == 101)
pcm = numpy.frombuffer(got[:len(got) & ~1], dtype="<i2").astype(float)
TONES = (697, 770, 852, 941, 1209, 1336, 1477, 1633)


def power(x, f):
    return abs(numpy.dot(x, numpy.exp(-2j * numpy.pi * f / 8000 * numpy.arange(len(x))))) ** 2 / len(x)


ok, seen = len(pcm) == 3200, []
for k, (row, col) in enumerate(((697, 1209), (852, 1477))):
    seg = pcm[1600 * k:1600 * (k + 1)]
    p = {f: power(seg, f) for f in TONES} if len(seg) else {f: 0 for f in TONES}
    rest = max(v for f, v in p.items() if f not in (row, col))
    ok = ok and min(p[row], p[col]) > 100 * rest
    seen.append(sorted(p, key=p.get)[-2:])
check(ok, "GStreamer rtpdtmfdepay: our '1' and '9' play 697+1209 and 852+1477 Hz (%d samples, loudest %s)"
      % (len(pcm), seen))

# sox stat of each key's 200 ms: a full-scale tone whose rough frequency
# (zero crossings) lies at the mean of its row and column.
ok, seen = len(pcm) == 3200, []
for k, (row, col) in enumerate(((697, 1209), (852, 1477))):
    r = subprocess.run(["sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", path("dtmf.raw"),
                        "-n", "trim", str(0.2 * k), "0.2", "stat"], capture_output=True, text=True)
    st = {l.split(":")[0].strip(): l.split(":")[1].strip() for l in r.stderr.splitlines() if ":" in l}
    rms, freq = float(st.get("RMS     amplitude", 0)), float(st.get("Rough   frequency", 0))
    ok = ok and rms > 0.1 and abs(freq - (row + col) / 2) < 0.1 * (row + col) / 2
    seen.append("RMS %.2f, rough %g Hz" % (rms, freq))
check(ok, "GStreamer rtpdtmfdepay, sox stat: '1' and '9' play (%s)" % "; ".join(seen))

# ---- RTCP against a GStreamer rtpsession receiver --------------------------------
open(path("long.amr"), "wb").write(b"#!AMR\n" + raw * 5)  # our SRs come 1-3 s and 2-6 s in
import json
# Our session takes RTCP only from the peer's RTCP port, and gst-launch
# cannot receive and send on one socket (a udpsink bound to the udpsrc's
# port shares it, and the kernel may hand our SRs to the sink, which never
# reads). A relay on that port passes the datagrams both ways.
port, local = free_ports(2), free_ports(2)
gst_in = free_ports(2)


class RtcpRelay:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port + 1))
        self.sock.settimeout(0.05)
        self.stop = False
        self.thread = threading.Thread(target=self.loop)
        self.thread.start()

    def loop(self):
        while not self.stop:
            try:
                d, src = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            to = ("127.0.0.1", gst_in) if src[1] == local + 1 else ("127.0.0.1", local + 1)
            self.sock.sendto(d, to)

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.close()


relay = RtcpRelay()
gst_cmd = ("rtpsession name=s rtcp-min-interval=300000000 "
           "udpsrc port=%d caps=\"application/x-rtp,media=audio,clock-rate=8000,encoding-name=AMR,payload=97\" "
           "! s.recv_rtp_sink s.recv_rtp_src ! fakesink "
           "udpsrc port=%d caps=application/x-rtcp ! s.recv_rtcp_sink "
           "s.send_rtcp_src ! udpsink host=127.0.0.1 port=%d sync=false async=false") % (
               port, gst_in, port + 1)
peer = subprocess.Popen("exec gst-launch-1.0 -q " + gst_cmd, shell=True, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
wait_bound(port)
wait_bound(gst_in)
stats = path("gst-stats.json")
t0 = time.time()
send("--codec", "amr", "--remote", "127.0.0.1:%d" % port, "--local", "127.0.0.1:%d" % local,
     "--rtcp", "4000:4000", "--stats", stats, path("long.amr"))
took = time.time() - t0
peer.terminate()
peer.wait(timeout=10)
relay.close()
st = json.load(open(stats))
rtt = st["rtt_ms"]
# The round trip itself is checked against our clock in velotra_rtcp_gst_tests;
# here it must be a real one: not negative, within the run.
check(st["packets"] == 5 * len(src_frames) and st["rtcp_sent"] >= 2 and st["rr_received"] >= 1 and
      rtt["min"] is not None and 0 <= rtt["min"] <= rtt["max"] <= took * 1000,
      "GStreamer rtpsession: its RRs carry our SSRC, RTT %s ms within the %.1f s run (%s)" % (rtt, took, st))

sys.exit(1 if failed else 0)
