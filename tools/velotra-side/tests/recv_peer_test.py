#!/usr/bin/python3
"""velotra-side recv against ffmpeg senders over loopback: H.264 in
packetization modes 1 and 0 (2 s GOP) renders, from the first IDR it
shows, the pictures ffmpeg decodes from the same stream."""
import os, subprocess, sys, time

TOOL, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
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


def receive(codec, sender_args, out):
    r = subprocess.Popen([TOOL, "recv", "--codec", codec, "--pt", "96", "--remote", "127.0.0.1:%d" % PEER,
                          "--framemd5", out], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = r.stdout.readline().split()
    if len(line) != 2 or line[0] != "port":
        r.kill()
        return -1
    url = "rtp://127.0.0.1:%s?localrtpport=%d&pkt_size=1200" % (line[1], PEER)
    subprocess.run(["ffmpeg", "-v", "error", "-re"] + sender_args + ["-f", "rtp", url], capture_output=True,
                   timeout=60)
    return r.wait(timeout=30)


PEER = 45000 + os.getpid() % 5000 * 2
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=%d" % FPS, "-t", "4",
    "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", str(GOP), "-bf", "0", "-x264-params", "slice-max-size=1000",
    "-bsf:v", "h264_mp4toannexb", path("src.h264"))
ref = md5s(run("ffmpeg", "-v", "error", "-i", path("src.h264"), "-f", "framemd5", "-"))

for mode, flags in ((1, []), (0, ["-rtpflags", "h264_mode0"])):
    out = path("mode%d.framemd5" % mode)
    rc = receive("h264", ["-i", path("src.h264"), "-c", "copy"] + flags, out)
    got = md5s(open(out).read()) if os.path.exists(out) else []
    start = len(ref) - len(got)
    check(rc == 0 and len(got) >= GOP // 2 and start % GOP == 0 and got == ref[start:],
          "ffmpeg H.264 mode %d into recv: %d pictures equal ffmpeg's from IDR picture %d (of %d)"
          % (mode, len(got), start, len(ref)))

sys.exit(1 if failed else 0)
