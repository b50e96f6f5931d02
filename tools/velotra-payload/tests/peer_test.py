#!/usr/bin/python3
"""velotra-payload against real peers: GStreamer encoders and rtpamrpay
into unpack, our octet-aligned packets into rtpamrdepay, and tshark's
AMR dissector over our bandwidth-efficient packets. Loopback only."""
import os, socket, struct, subprocess, sys, threading, time

TOOL, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
NB_BYTES = [12, 13, 15, 17, 19, 20, 26, 31, 5] + [None] * 6 + [0]
WB_BYTES = [17, 23, 32, 36, 40, 46, 50, 58, 60, 5] + [None] * 5 + [0]
failed = []


def path(name):
    return os.path.join(WORK, name)


def run(*cmd):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr[-2000:]))
    return r.stdout


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failed.append(what)


def frames_of(data, wb):
    sizes, out, pos = WB_BYTES if wb else NB_BYTES, [], 0
    while pos < len(data):
        n = sizes[(data[pos] >> 3) & 15]
        assert n is not None, "bad frame type"
        out.append(data[pos:pos + 1 + n])
        pos += 1 + n
    return out


def gst(*pipeline):
    run("gst-launch-1.0", "-q", *" ".join(pipeline).split())


def encode(wb, n, out):
    rate, spb = (16000, 320) if wb else (8000, 160)
    enc = "voamrwbenc" if wb else "amrnbenc"
    gst("audiotestsrc num-buffers=%d samplesperbuffer=%d wave=sine freq=700 !" % (n, spb),
        "audio/x-raw,rate=%d,channels=1 ! %s ! filesink location=%s" % (rate, enc, out))
    return open(out, "rb").read()


MAGIC = {False: b"#!AMR\n", True: b"#!AMR-WB\n"}

# Our octet-aligned packets of 1 to 3 frames through pcapparse ! rtpamrdepay.
for wb in (False, True):
    codec = "amr-wb" if wb else "amr"
    raw = encode(wb, 60, path("enc-%s.raw" % codec))
    frames = frames_of(raw, wb)
    open(path("in-%s.amr" % codec), "wb").write(MAGIC[wb] + raw)
    for ptime in (20, 40, 60):
        pcap = path("oa-%s-%d.pcap" % (codec, ptime))
        run(TOOL, "pack", "--codec", codec, "--octet-align", "1", "--ptime", str(ptime),
            path("in-%s.amr" % codec), pcap)
        out = path("depay-%s-%d.raw" % (codec, ptime))
        caps = "application/x-rtp,media=audio,clock-rate=%d,encoding-name=%s,octet-align=(string)1,payload=97" % (
            16000 if wb else 8000, "AMR-WB" if wb else "AMR")
        gst("filesrc location=%s ! pcapparse dst-port=5006 ! %s ! rtpamrdepay ! filesink location=%s" % (pcap, caps, out))
        got = frames_of(open(out, "rb").read(), wb)
        check(got == frames, "%s ptime %d: rtpamrdepay gives our %d input frames (%d)" % (codec, ptime, len(frames), len(got)))

# tshark reads our bandwidth-efficient packets: right frame types, nothing malformed.
for ptime in (20, 40):
    raw = open(path("enc-amr.raw"), "rb").read()
    frames = frames_of(raw, False)
    pcap = path("be-%d.pcap" % ptime)
    run(TOOL, "pack", "--codec", "amr", "--octet-align", "0", "--ptime", str(ptime), path("in-amr.amr"), pcap)
    text = run("tshark", "-r", pcap, "-d", "udp.port==5006,rtp", "-o", "amr.dynamic.payload.type:97",
               "-o", "amr.encoding.version:RFC 3267 BW-efficient", "-V")
    fts = [int(l.split("(")[-1].split(")")[0]) for l in text.splitlines() if "FT bits:" in l]
    want = [(f[0] >> 3) & 15 for f in frames]
    check(fts == want, "tshark BE ptime %d: %d ToC entries with the input FTs" % (ptime, len(fts)))
    check("Malformed" not in text and "Expert Info (Error" not in text, "tshark BE ptime %d: no malformed notes" % ptime)


# GStreamer encoder through rtpamrpay over loopback into unpack.
class Capture(threading.Thread):
    """Receives UDP on 127.0.0.1 and writes a classic pcap (raw IPv4).

    Packets are stamped by their RTP timestamps (an ideal network), so a
    loaded machine's scheduling cannot make them late for the replay."""

    def __init__(self, out, rate):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.rate, self.first = rate, None
        self.out, self.stop = open(out, "wb"), False
        self.out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 101))

    def write(self, data):
        ts = struct.unpack(">I", data[4:8])[0] if len(data) >= 12 else 0
        if self.first is None:
            self.first = ts
        us = 1000000000 + ((ts - self.first) & 0xFFFFFFFF) * 1000000 // self.rate
        udp = struct.pack(">HHHH", 40000, self.port, 8 + len(data), 0) + data
        ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                         socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1")) + udp
        self.out.write(struct.pack("<IIII", us // 1000000, us % 1000000, len(ip), len(ip)) + ip)

    def run(self):
        while not self.stop:
            try:
                self.write(self.sock.recv(65536))
            except socket.timeout:
                continue
        # what arrived before the stop is still queued
        self.sock.setblocking(False)
        while True:
            try:
                self.write(self.sock.recv(65536))
            except BlockingIOError:
                break
        self.out.close()


for wb in (False, True):
    codec = "amr-wb" if wb else "amr"
    rate, spb = (16000, 320) if wb else (8000, 160)
    enc = "voamrwbenc" if wb else "amrnbenc"
    cap = Capture(path("gst-%s.pcap" % codec), rate)
    cap.start()
    gst("audiotestsrc is-live=true num-buffers=50 samplesperbuffer=%d wave=sine freq=500 !" % spb,
        "audio/x-raw,rate=%d,channels=1 ! %s ! tee name=t t. ! queue ! filesink location=%s" % (rate, enc, path("gst-%s.raw" % codec)),
        "t. ! queue ! rtpamrpay pt=96 ! udpsink host=127.0.0.1 port=%d" % cap.port)
    time.sleep(0.3)
    cap.stop = True
    cap.join()
    out, stats = path("unpack-%s.amr" % codec), path("unpack-%s.json" % codec)
    run(TOOL, "unpack", "--codec", codec, "--pt", "96", "--octet-align", "1", "--dst-port", str(cap.port),
        "--stats", stats, path("gst-%s.pcap" % codec), out)
    got = open(out, "rb").read()
    want = open(path("gst-%s.raw" % codec), "rb").read()
    check(got.startswith(MAGIC[wb]) and got[len(MAGIC[wb]):] == want,
          "%s: GStreamer's encoder frames come out of unpack byte for byte (%d frames)" % (codec, len(frames_of(want, wb))))
    print("     stats", open(stats).read().strip())

sys.exit(1 if failed else 0)
