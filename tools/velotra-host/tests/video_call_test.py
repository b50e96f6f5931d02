#!/usr/bin/python3
"""A video stream of velotra-host, set up from another process with
binder-call: a synthetic camera and a display producer handed to the IMS
video phone, a video session and stream sending H.264 (payload 96) to a
port where ffmpeg reads it from an SDP and decodes it. During the call
the camera is taken back with releaseCameraFromToken, which returns once
the stream gave it back.
usage: video_call_test.py VELOTRA_HOST BINDER_CALL WORKDIR"""
import os, shutil, signal, socket, struct, subprocess, sys, tempfile, time, atexit

HOST, CALL, WORK = sys.argv[1:4]
os.makedirs(WORK, exist_ok=True)
root = tempfile.mkdtemp(dir=WORK)
os.chmod(root, 0o755)
env = dict(os.environ, PLATFORM_ROOT=root)
started = []


def stop_all():
    for p in started:
        if p.poll() is None:
            p.kill()


atexit.register(stop_all)


def free_pair(start):
    p = start
    while True:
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


def i32(*v):
    return b"".join(struct.pack("<i", x) for x in v)


def addr(ip, port):
    return (i32(1) + ip.encode().ljust(64, b"\0") + struct.pack("<HH", port, port + 1)).hex()


def h264_pair(pt):
    return (b"H264".ljust(52, b"\0") + i32(15, 90000, 0, 384000, 0, 384000, 0, pt)).hex()


ours = free_pair(47000 + (os.getpid() % 1000) * 4)
peer = free_pair(ours + 2)
sdp = os.path.join(root, "peer.sdp")
with open(sdp, "w") as f:
    f.write("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=velotra\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=video %d RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n" % peer)

host = subprocess.Popen([HOST, "--camera", "0:1:0:176x144:15", "--display"], env=env, stdout=subprocess.PIPE,
                        stderr=open(os.path.join(root, "host.err"), "w"), text=True)
started.append(host)
ok = host.stdout.readline().strip() == "ready"
framemd5 = os.path.join(root, "peer.framemd5")
ff = subprocess.Popen(["ffmpeg", "-v", "error", "-protocol_whitelist", "file,udp,rtp", "-i", sdp, "-t", "1.5",
                       "-f", "framemd5", framemd5], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
started.append(ff)
time.sleep(0.5)
svc, m, s, st, vp = ("t:media.setting.IVelotraService", "t:tolquin.velotra.IMediaManager",
                     "t:tolquin.velotra.IMediaSession", "t:tolquin.velotra.IMediaStream", "t:velotrum.IIMSVideoPhone")
txns = [["Velotra.Media", "4", svc],                    # 1 the video phone
        ["test.display", "1"],                          # 2 a preview producer
        ["@1", "1", vp, "i:1", "b:@2"],                 # 3 its surface token
        ["media.camera", "1", "i:0"],                   # 4 camera 0 and its recording proxy
        ["@1", "2", vp, "b:@4.1", "b:@4.2"],            # 5 its camera token
        ["Velotra.Media", "3", svc, "i:0"],             # 6 the AP manager
        ["@6", "9", m, "i:0"],                          # 7 a video session
        ["@7", "7", s, "x:" + addr("127.0.0.1", ours)],  # 8
        ["@7", "1", s, "s8:127.0.0.1"],                 # 9 its stream
        ["@9", "1", st, "i:113", "i:72", "i:0", "x:" + addr("127.0.0.1", peer)],
        ["@9", "1", st, "i:103", "i:84", "i:0", "x:" + h264_pair(96)],
        ["@9", "3", st, "i:214", "i:96", "i:2", "i:1"],  # packetization mode 1
        ["@9", "11", st, "i:0"],                        # 13 the camera token (any)
        ["@9", "12", st, "i:1", "i:0"],                 # 14 the surface token (any)
        ["@9", "5", st, "i:2"],                         # 15 send only: the size goes to the phone (event 7)
        ["sleep", "200"],
        # The application answers the new size by handing the camera over
        # again: key 1003 (camera gone) through the manager, then
        # setCamera, which broadcasts 1004.
        ["@6", "6", m, "i:1003", "i:0"],                # 17
        ["@1", "2", vp, "b:@4.1", "b:@4.2"],            # 18 camera token 3, key 1004
        ["sleep", "1500"],
        ["@1", "5", vp, "i:3"],                         # 20 releaseCameraFromToken while sending
        ["@9", "6", st],                                # 21 direction
        ["@9", "5", st, "i:0"],
        ["sleep", "300"],
        ["@7", "2", s, "b:@9"], ["@7", "8", s]]
args = [CALL]
for t in txns:
    args += t + ["--"]
t0 = time.time()
call = subprocess.run(args[:-1], env=env, capture_output=True, text=True, timeout=60)
try:
    ff_err = ff.communicate(timeout=15)[1]
except subprocess.TimeoutExpired:
    ff.send_signal(signal.SIGINT)
    ff_err = ff.communicate()[1]
host.send_signal(signal.SIGTERM)
host.wait(timeout=10)
log = open(os.path.join(root, "host.err")).read()
# The camera in use went back from the stream before the release returned.
released = "Release Camera for Stream" in log and "sync release camera finish" in log and "not given back" not in log
size_event = "setValue, in, first value is 176, second value is 144" in log
frames = [l for l in open(framemd5).read().split("\n") if l and not l.startswith("#")] if os.path.exists(framemd5) else []
print("replies:", " | ".join(call.stdout.split("\n")))
print("ffmpeg: %d pictures decoded, rc %s %s" % (len(frames), ff.returncode, ff_err.strip()[-400:]))
print("size event to the phone: %s; camera given back by the sending stream: %s" % (size_event, released))
good = ok and len(frames) >= 10 and released and size_event and not ff_err.strip()
if good:
    shutil.rmtree(root, ignore_errors=True)
else:
    print("kept", root)
sys.exit(0 if good else 1)
