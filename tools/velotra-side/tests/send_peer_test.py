#!/usr/bin/python3
"""velotra-side send against ffmpeg receivers over loopback: AMR
(octet-aligned) received by ffmpeg from an SDP decodes the captured 700 Hz
tone; every RTP payload has the size of the mode the bit rate chose (the
last of --modes), octet-aligned and bandwidth-efficient, AMR and AMR-WB;
H.264 (the direct encoder) and H.263-1998 (the OMX encoder) from the
synthetic camera decode in ffmpeg within 30 dB or better of the camera's
image in every picture, at about the asked frame rate (RTP time stamps and
picture count)."""
import math, os, shutil, signal, socket, struct, subprocess, sys, threading, time

from parallel_cases import run_cases

TOOL, WORK, CODECS = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(WORK, exist_ok=True)
root = os.path.join(WORK, "root")
os.makedirs(os.path.join(root, "etc"), exist_ok=True)
os.makedirs(os.path.join(root, "dev"), exist_ok=True)
shutil.copy(CODECS, os.path.join(root, "etc", "media_codecs.xml"))
open(os.path.join(root, "dev", "ion"), "wb").write(b"\0")
os.environ["PLATFORM_ROOT"] = root
failed = []
PEER = 41000 + os.getpid() % 4000 * 2


def path(name):
    return os.path.join(WORK, name)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failed.append(what)


def run(*cmd):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr[-2000:]))
    return r.stdout


def send(codec, port, extra):
    r = subprocess.run([TOOL, "send", "--codec", codec, "--pt", "96", "--remote", "127.0.0.1:%d" % port] + extra,
                       capture_output=True, text=True, timeout=60)
    first = r.stdout.split("\n")[0].split()
    last = [l for l in r.stderr.splitlines() if l.startswith("velotra-side:")]
    return r.returncode == 0 and len(first) == 2 and first[0] == "port", last[-1] if last else r.stderr[-300:]


def udp_bound(port):
    want = ":%04X" % port
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            for line in open(table).read().splitlines()[1:]:
                if line.split()[1].endswith(want):
                    return True
        except OSError:
            pass
    return False


def ffmpeg_receive(sdp_text, name, port, out_args, sender):
    """ffmpeg reads the SDP until the sender is done; returns the sender's result."""
    sdp = path(name + ".sdp")
    open(sdp, "w").write(sdp_text % port)
    ff = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-threads", "1", "-protocol_whitelist", "file,udp,rtp",
                           "-i", sdp] + out_args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    # Packets sent before ffmpeg binds its port are lost: wait for the bind
    # itself (a loaded host can take seconds to start ffmpeg).
    deadline = time.monotonic() + 60
    while not udp_bound(port) and ff.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.2)
    result = sender()
    # ffmpeg ends at the output limit it was given; a SIGINT ends a short
    # stream, after ffmpeg's 10 s read time-out.
    try:
        ff.wait(timeout=1)
    except subprocess.TimeoutExpired:
        ff.send_signal(signal.SIGINT)
        try:
            ff.wait(timeout=20)
        except subprocess.TimeoutExpired:
            ff.kill()
    return result


SDP_AMR = """v=0
o=- 0 0 IN IP4 127.0.0.1
s=velotra
c=IN IP4 127.0.0.1
t=0 0
m=audio %d RTP/AVP 96
a=rtpmap:96 AMR/8000
a=fmtp:96 octet-align=1
"""
SDP_H264 = """v=0
o=- 0 0 IN IP4 127.0.0.1
s=velotra
c=IN IP4 127.0.0.1
t=0 0
m=video %d RTP/AVP 96
a=rtpmap:96 H264/90000
a=fmtp:96 packetization-mode=1
"""

TONE_PROBE = """
import sys, wave, numpy as np
w = wave.open(sys.argv[1]); r = w.getframerate()
x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(float)
s = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2; f = np.fft.rfftfreq(len(x), 1.0 / r)
loud = sum(1 for k in range(0, len(x) - r // 50, r // 50) if np.abs(x[k:k + r // 50]).max() > 2000) / 50.0
print(s[(f > 650) & (f < 750)].sum() / max(s.sum(), 1.0), loud)
"""

PSNR_PROBE = """
import sys, numpy as np
ref = np.fromfile(sys.argv[1], dtype=np.uint8).astype(float); got = np.fromfile(sys.argv[2], dtype=np.uint8).astype(float)
n = len(got) // len(ref); worst = 99.0
for i in range(n):
    mse = ((got[i * len(ref):(i + 1) * len(ref)] - ref) ** 2).mean()
    worst = min(worst, 99.0 if mse == 0 else 10 * np.log10(255.0 * 255.0 / mse))
print(n, worst)
"""


def amr_ffmpeg_case(port):
    wav, out = path("tone.wav"), path("amr-ffmpeg.wav")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=700:sample_rate=8000:duration=2",
        "-af", "volume=3", "-ac", "1", "-c:a", "pcm_s16le", wav)
    ok, line = ffmpeg_receive(SDP_AMR, "amr", port, ["-t", "1.9", "-ar", "8000", "-ac", "1", out],
                              lambda: send("amr", port, ["--octet-align", "--capture", wav]))
    probe = subprocess.run(["/usr/bin/python3", "-c", TONE_PROBE, out], capture_output=True, text=True) \
        if os.path.exists(out) else None
    share, loud = (float(v) for v in probe.stdout.split()) if probe and probe.returncode == 0 else (0.0, 0.0)
    return lambda: check(ok and share >= 0.9 and loud >= 1.5,
                         "send amr (octet-aligned) into ffmpeg: %.3f of the decoded energy at 700 Hz, %.2f s of tone "
                         "(2 s captured, 1.9 s read); %s" % (share, loud, line))


# Speech bits per frame of each mode (3GPP TS 26.101 and 26.201).
AMR_BITS = [95, 103, 118, 134, 148, 159, 204, 244]
WB_BITS = [132, 177, 253, 285, 317, 365, 397, 461, 477]


def payload_sizes(codec, port, extra):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    s.settimeout(0.3)
    sizes = []
    done = threading.Event()

    def reader():
        while not done.is_set():
            try:
                d = s.recv(4096)
            except socket.timeout:
                continue
            if len(d) >= 12 and d[1] & 0x7F == 96:
                cc = d[0] & 0x0F
                sizes.append(len(d) - 12 - 4 * cc)

    t = threading.Thread(target=reader)
    t.start()
    ok, line = send(codec, port, extra)
    time.sleep(0.3)
    done.set()
    t.join()
    s.close()
    return ok, sizes, line


def amr_modes_case(port, codec, modes, octet):
    wav = path("tone16k-%s-%s-%d.wav" % (codec, modes.replace(",", "_"), octet))
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=700:sample_rate=16000:duration=1",
        "-ac", "1", "-c:a", "pcm_s16le", wav)
    extra = ["--modes", modes, "--capture", wav] + (["--octet-align"] if octet else [])
    ok, sizes, line = payload_sizes(codec, port, extra)
    last = int(modes.split(",")[-1])
    bits = (WB_BITS if codec == "amr-wb" else AMR_BITS)[last]
    want = 2 + (bits + 7) // 8 if octet else (4 + 6 + bits + 7) // 8
    return lambda: check(ok and len(sizes) >= 40 and set(sizes) == {want},
                         "send %s --modes %s%s: %d packets, payload sizes %s (mode %d: %d)"
                         % (codec, modes, " octet-aligned" if octet else "", len(sizes), sorted(set(sizes)), last, want))


def video_case(port, codec, w, h, want_share):
    fps, secs = 15, 3
    want = int(want_share * fps * secs)
    img, out, md5 = path("image-%s.yuv" % codec), path("%s.yuv" % codec), path("%s.framemd5" % codec)
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=1" % (w, h), "-frames:v", "1",
        "-pix_fmt", "yuv420p", "-f", "rawvideo", img)
    sdp = SDP_H264 if codec == "h264" else SDP_H264.replace("H264/90000", "H263-1998/90000").replace(
        "a=fmtp:96 packetization-mode=1\n", "")
    ok, line = ffmpeg_receive(sdp, codec, port,
                              ["-map", "0", "-frames:v", str(want), "-fps_mode", "passthrough", "-f", "rawvideo",
                               "-pix_fmt", "yuv420p", out, "-map", "0", "-frames:v", str(want), "-copyts", "-fps_mode",
                               "passthrough", "-enc_time_base", "1/90000", "-f", "framemd5", md5],
                              lambda: send(codec, port, ["--image", img, "--size", "%dx%d" % (w, h), "--fps", str(fps),
                                                          "--bitrate", "400000", "--seconds", str(secs)]))
    probe = subprocess.run(["/usr/bin/python3", "-c", PSNR_PROBE, img, out], capture_output=True, text=True) \
        if os.path.exists(out) else None
    n, worst = (float(v) for v in probe.stdout.split()) if probe and probe.returncode == 0 else (0, 0.0)
    pts = [int(l.split(",")[1]) for l in open(md5).read().splitlines() if l and not l.startswith("#")] \
        if os.path.exists(md5) else []
    rate = (len(pts) - 1) * 90000.0 / (pts[-1] - pts[0]) if len(pts) > 1 and pts[-1] > pts[0] else 0
    return lambda: check(ok and worst >= 30 and n >= want and abs(rate - fps) <= 0.1 * fps,
                         "send %s %dx%d from the synthetic camera into ffmpeg: %d pictures in %d s, lowest %.1f dB "
                         "from the image, %.2f fps by RTP time (%d asked); %s"
                         % (codec, w, h, n, secs, worst, rate, fps, line))


cases = [lambda: amr_ffmpeg_case(PEER), lambda: video_case(PEER + 2, "h264", 320, 240, 0.8),
         # H.263 encodes on the OMX component, whose start takes a few frames.
         lambda: video_case(PEER + 14, "h263-1998", 176, 144, 0.6),
         lambda: amr_modes_case(PEER + 4, "amr", "7", True), lambda: amr_modes_case(PEER + 6, "amr", "7,2", True),
         lambda: amr_modes_case(PEER + 8, "amr", "0,4", False), lambda: amr_modes_case(PEER + 10, "amr-wb", "2", True),
         lambda: amr_modes_case(PEER + 12, "amr-wb", "1,8", False)]
run_cases(cases, check)

sys.exit(1 if failed else 0)
