#!/usr/bin/python3
"""velotra-side recv against ffmpeg senders over loopback: H.264 in
packetization modes 1 and 0 (2 s GOP) renders, from the first IDR on,
the pictures ffmpeg decodes from the same stream; H.263-1998 from
ffmpeg's h263p (pictures in several packets) renders every picture, with
the framemd5 of the engine's decoder over the same file, at least 60 dB
from ffmpeg's decode (which differs by its IDCT alone); AMR from
GStreamer's amrnbenc ! rtpamrpay plays the sent 700 Hz tone into the WAV."""
import math, os, shutil, subprocess, sys, threading, time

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


def receive(codec, sender_args, out, peer, extra=()):
    r = subprocess.Popen([TOOL, "recv", "--codec", codec, "--pt", "96", "--remote", "127.0.0.1:%d" % peer,
                          "--framemd5", out] + list(extra), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = r.stdout.readline().split()
    if len(line) != 2 or line[0] != "port":
        r.kill()
        return -1
    url = "rtp://127.0.0.1:%s?localrtpport=%d&pkt_size=1200" % (line[1], peer)
    subprocess.run(["ffmpeg", "-v", "error", "-re"] + sender_args + ["-f", "rtp", url], capture_output=True,
                   timeout=60)
    return r.wait(timeout=30)


PEER = 45000 + os.getpid() % 5000 * 2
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
    r = subprocess.Popen([TOOL, "recv", "--codec", "amr", "--pt", "96", "--octet-align", "--remote",
                          "127.0.0.1:%d" % peer, "--playback", wav], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True)
    line = r.stdout.readline().split()
    rc = -1
    if len(line) == 2 and line[0] == "port":
        subprocess.run(["gst-launch-1.0", "-q"] + ("audiotestsrc num-buffers=100 samplesperbuffer=160 wave=sine freq=700 "
                        "is-live=true ! audio/x-raw,rate=8000,channels=1 ! amrnbenc ! rtpamrpay pt=96 ! "
                        "udpsink host=127.0.0.1 port=%s bind-port=%d" % (line[1], peer)).split(),
                       capture_output=True, timeout=60)
        rc = r.wait(timeout=30)
    else:
        r.kill()
    # The tone's share of the played energy, and how long it sounds (numpy).
    probe = subprocess.run(["/usr/bin/python3", "-c", TONE_PROBE, wav], capture_output=True, text=True) if os.path.exists(wav) else None
    share, loud = (float(v) for v in probe.stdout.split()) if probe and probe.returncode == 0 else (0.0, 0.0)
    return lambda: check(rc == 0 and share >= 0.8 and loud >= 1.5,
          "GStreamer rtpamrpay into recv: %.2f of the played energy at 700 Hz, %.2f s of tone (2 s sent)" % (share, loud))


cases = [lambda: h264_case(1, [], PEER), lambda: h264_case(0, ["-rtpflags", "h264_mode0"], PEER + 2),
         lambda: h263_case(PEER + 4), lambda: amr_case(PEER + 6)]
results = [None] * len(cases)


def run_case(k):
    try:
        results[k] = cases[k]()
    except Exception as e:  # reported below as a failure
        results[k] = lambda e=e: check(False, "case %d: %s" % (k, e))


threads = [threading.Thread(target=run_case, args=(k,)) for k in range(len(cases))]
for t in threads:
    t.start()
for t in threads:
    t.join()
for r in results:
    r()

sys.exit(1 if failed else 0)
