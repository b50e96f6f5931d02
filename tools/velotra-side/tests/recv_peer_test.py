#!/usr/bin/python3
"""velotra-side recv against ffmpeg senders over loopback: H.264 in
packetization modes 1 and 0 (2 s GOP) renders, from the first IDR on,
the pictures ffmpeg decodes from the same stream; H.263-1998 from
ffmpeg's h263p (pictures in several packets) renders every picture, with
the framemd5 of the engine's decoder over the same file, at least 60 dB
from ffmpeg's decode (which differs by its IDCT alone); AMR from
GStreamer's amrnbenc ! rtpamrpay plays the sent 700 Hz tone into the WAV."""
import math, os, shutil, socket, subprocess, sys, time

from parallel_cases import run_cases

TOOL, WORK, CODECS, VIDDEC = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
os.makedirs(WORK, exist_ok=True)
# The platform's OMX component list, for the H.263 decoder.
root = os.path.join(WORK, "root")
os.makedirs(os.path.join(root, "etc"), exist_ok=True)
os.makedirs(os.path.join(root, "dev"), exist_ok=True)
shutil.copy(CODECS, os.path.join(root, "etc", "media_codecs.xml"))
open(os.path.join(root, "dev", "ion"), "wb").write(b"\0")
os.environ["PLATFORM_ROOT"] = root
failed = []
FPS, GOP = 15, 30


def path(name):
    return os.path.join(WORK, name)


def run(*cmd):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr[-2000:]))
    return r.stdout


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failed.append(what)


def md5s(text):
    return [l.split(",")[-1].strip() for l in text.splitlines() if l and not l.startswith("#")]


def free_pair(start):
    """An even port with the one above it free now, from start on."""
    p = start
    while p < 65000:
        socks = []
        try:
            for q in (p, p + 1):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                socks.append(s)
                s.bind(("127.0.0.1", q))
            return p
        except OSError:
            p += 2
        finally:
            for s in socks:
                s.close()
    raise RuntimeError("no free port pair")


def serve(recv_args, sender, peer):
    """recv from 127.0.0.1:peer with the sender run against the port it
    prints. Another test may take the sender's port between the probe and
    its bind (the sender then fails and recv waits on): such a run is made
    once more on other ports. Returns recv's exit status."""
    for attempt in range(3):
        peer = free_pair(peer)
        r = subprocess.Popen([TOOL, "recv", "--remote", "127.0.0.1:%d" % peer] + recv_args, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        line = r.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            r.kill()
            r.wait()
            return -1
        s = subprocess.run(sender(line[1], peer), capture_output=True, text=True, timeout=60)
        try:
            if s.returncode == 0:
                return r.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        r.kill()
        r.wait()
        print("retry: sender exit %d: %s" % (s.returncode, s.stderr.strip()[-300:]), flush=True)
        peer += 20
    return -1


def receive(codec, sender_args, out, peer, extra=()):
    return serve(["--codec", codec, "--pt", "96", "--framemd5", out] + list(extra),
                 lambda port, local: ["ffmpeg", "-v", "error", "-re"] + sender_args +
                 ["-f", "rtp", "rtp://127.0.0.1:%s?localrtpport=%d&pkt_size=1200" % (port, local)], peer)


# Each case searches its own hundred ports.
PEER = 42000 + os.getpid() % 200 * 100
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=%d" % FPS, "-t", "3",
    "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", str(GOP), "-bf", "0", "-x264-params", "slice-max-size=1000",
    "-bsf:v", "h264_mp4toannexb", path("src.h264"))
ref = md5s(run("ffmpeg", "-v", "error", "-i", path("src.h264"), "-f", "framemd5", "-"))


def h264_case(mode, flags, peer):
    out = path("mode%d.framemd5" % mode)
    rc = receive("h264", ["-i", path("src.h264"), "-c", "copy"] + flags, out, peer)
    got = md5s(open(out).read()) if os.path.exists(out) else []
    # Rendering starts at the stream's first picture, its first IDR.
    return lambda: check(rc == 0 and got == ref,
          "ffmpeg H.264 mode %d into recv: %d pictures, framemd5 equal to ffmpeg's decode of all %d from the first IDR"
          % (mode, len(got), len(ref)))


def psnr(a, b):
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    return 99.0 if se == 0 else 10 * math.log10(255.0 * 255.0 * len(a) / se)


run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=%d" % FPS, "-t", "2",
    "-c:v", "h263p", "-g", str(GOP), "-f", "h263", path("src.h263"))
run("ffmpeg", "-v", "error", "-y", "-i", path("src.h263"), "-f", "rawvideo", "-pix_fmt", "yuv420p", path("ref263.yuv"))
FS = 176 * 144 * 3 // 2


run(VIDDEC, "h263", path("src.h263"), path("dec263.framemd5"))


def h263_case(peer):
    ref = open(path("ref263.yuv"), "rb").read()
    own = md5s(open(path("dec263.framemd5")).read())
    out, yuv = path("h263.framemd5"), path("h263.yuv")
    rc = receive("h263-1998", ["-i", path("src.h263"), "-c", "copy"], out, peer, ["--yuv", yuv])
    got = open(yuv, "rb").read() if os.path.exists(yuv) else b""
    lines = md5s(open(out).read()) if os.path.exists(out) else []
    n, m = len(got) // FS, len(ref) // FS
    worst = min((psnr(got[i * FS:(i + 1) * FS], ref[i * FS:(i + 1) * FS]) for i in range(n)), default=0)
    most = max((abs(a - b) for a, b in zip(got, ref)), default=0)
    # Every picture, each the engine's decoder's picture of the same stream
    # read from the file. ffmpeg's decode differs by its IDCT alone (its
    # simple IDCT against our Chen-Wang one, both within IEEE 1180; the
    # decoder test vidcodec_h263dec_lavc_idct_tests shows the rest equal).
    return lambda: check(rc == 0 and n == m and lines == own and worst >= 60 and most <= 4,
          "ffmpeg h263p into recv: %d of %d pictures, framemd5 equal to the engine decoder's of the file; "
          "lowest %.2f dB from ffmpeg's decode, by at most %d" % (n, m, worst, most))


# ---- AMR from GStreamer ------------------------------------------------------------
TONE_PROBE = """
import sys, wave, numpy as np
w = wave.open(sys.argv[1]); r = w.getframerate()
x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(float)
s = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2; f = np.fft.rfftfreq(len(x), 1.0 / r)
loud = sum(1 for k in range(0, len(x) - r // 50, r // 50) if np.abs(x[k:k + r // 50]).max() > 3000) / 50.0
print(s[(f > 650) & (f < 750)].sum() / max(s.sum(), 1.0), loud)
"""


def amr_case(peer):
    wav = path("amr.wav")
    rc = serve(["--codec", "amr", "--pt", "96", "--octet-align", "--playback", wav],
               lambda port, local: ["gst-launch-1.0", "-q"] + ("audiotestsrc num-buffers=100 samplesperbuffer=160 "
                   "wave=sine freq=700 is-live=true ! audio/x-raw,rate=8000,channels=1 ! amrnbenc ! rtpamrpay pt=96 ! "
                   "udpsink host=127.0.0.1 port=%s bind-port=%d" % (port, local)).split(), peer)
    # The tone's share of the played energy, and how long it sounds (numpy).
    probe = subprocess.run(["/usr/bin/python3", "-c", TONE_PROBE, wav], capture_output=True, text=True) if os.path.exists(wav) else None
    share, loud = (float(v) for v in probe.stdout.split()) if probe and probe.returncode == 0 else (0.0, 0.0)
    return lambda: check(rc == 0 and share >= 0.8 and loud >= 1.5,
          "GStreamer rtpamrpay into recv: %.2f of the played energy at 700 Hz, %.2f s of tone (2 s sent)" % (share, loud))


cases = [lambda: h264_case(1, [], PEER), lambda: h264_case(0, ["-rtpflags", "h264_mode0"], PEER + 100),
         lambda: h263_case(PEER + 200), lambda: amr_case(PEER + 300)]
run_cases(cases, check)

sys.exit(1 if failed else 0)
