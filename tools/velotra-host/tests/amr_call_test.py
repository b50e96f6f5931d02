#!/usr/bin/python3
"""An AMR call through velotra-host, set up from another process with
binder-call: the host's microphone hears a 700 Hz tone (--capture), and
GStreamer on the far end sends a 1000 Hz tone with amrnbenc ! rtpamrpay
(octet-aligned) and decodes ours with rtpamrdepay ! amrnbdec from what
tshark captured on the way. Each side must hear the other's tone, and
tshark must see payload type 97 both ways.
usage: amr_call_test.py VELOTRA_HOST BINDER_CALL WORKDIR"""
import os, shutil, signal, socket, struct, subprocess, sys, tempfile, time, wave

HOST, CALL, WORK = sys.argv[1:4]
os.makedirs(WORK, exist_ok=True)
root = tempfile.mkdtemp(dir=WORK)
os.chmod(root, 0o755)
env = dict(os.environ, PLATFORM_ROOT=root)


def free_pair(start):
    p = start
    while True:
        try:
            socks = []
            for q in (p, p + 1):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind(("127.0.0.1", q))
                socks.append(s)
            for s in socks:
                s.close()
            return p
        except OSError:
            for s in socks:
                s.close()
            p += 2


def tone(path, freq, seconds, rate=16000):
    import math
    n = int(seconds * rate)
    w = wave.open(path, "wb")
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * freq * k / rate))) for k in range(n)))
    w.close()


PROBE = """
import sys, wave, numpy as np
w = wave.open(sys.argv[1]); r = w.getframerate(); f0 = float(sys.argv[2])
x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(float)
if len(x) < r // 10: print(0.0, 0.0); sys.exit()
s = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2; f = np.fft.rfftfreq(len(x), 1.0 / r)
loud = sum(1 for k in range(0, len(x) - r // 50, r // 50) if np.abs(x[k:k + r // 50]).max() > 2000) / 50.0
print(s[(f > f0 - 50) & (f < f0 + 50)].sum() / max(s.sum(), 1.0), loud)
"""


def probe(path, f0):
    if not os.path.exists(path):
        return 0.0, 0.0
    r = subprocess.run(["/usr/bin/python3", "-c", PROBE, path, str(f0)], capture_output=True, text=True)
    return tuple(float(v) for v in r.stdout.split()) if r.returncode == 0 and r.stdout else (0.0, 0.0)


def i32(*v):
    return b"".join(struct.pack("<i", x) for x in v)


def addr(ip, port):
    return (i32(1) + ip.encode().ljust(64, b"\0") + struct.pack("<HH", port, port + 1)).hex()


def amr_pair(pt):
    return (b"AMR".ljust(52, b"\0") + i32(20, 8000, 1, 12200, 4750, 12200, 16, pt)).hex()


ours = free_pair(46000 + (os.getpid() % 1000) * 4)
peer = free_pair(ours + 2)
mic = os.path.join(root, "mic.wav")
heard = os.path.join(root, "host.wav")
far = os.path.join(root, "peer.wav")
pcap = os.path.join(root, "call.pcap")
tone(mic, 700, 5.0)

started = []


def stop_all():
    for p in started:
        if p.poll() is None:
            p.kill()


import atexit
atexit.register(stop_all)
host = subprocess.Popen([HOST, "--capture", mic, "--playback", heard], env=env, stdout=subprocess.PIPE,
                        stderr=open(os.path.join(root, "host.err"), "w"), text=True)
started.append(host)
ok = host.stdout.readline().strip() == "ready"
shark = subprocess.Popen(["tshark", "-n", "-i", "lo", "-F", "pcap", "-w", pcap, "-f", "udp port %d or udp port %d" % (ours, peer)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
started.append(shark)
for _ in range(100):  # until tshark captures
    line = shark.stderr.readline()
    if "Capturing on" in line or not line:
        break
svc, m, s, st = ("t:media.setting.IVelotraService", "t:tolquin.velotra.IMediaManager",
                 "t:tolquin.velotra.IMediaSession", "t:tolquin.velotra.IMediaStream")
txns = [["Velotra.Media", "3", svc, "i:0"], ["@1", "9", m, "i:1"], ["@2", "7", s, "x:" + addr("127.0.0.1", ours)],
        ["@2", "1", s, "s8:127.0.0.1"],
        ["@4", "1", st, "i:113", "i:72", "i:0", "x:" + addr("127.0.0.1", peer)],
        ["@4", "1", st, "i:101", "i:84", "i:0", "x:" + amr_pair(97)],
        ["@4", "1", st, "i:103", "i:84", "i:0", "x:" + amr_pair(97)],
        ["@4", "3", st, "i:207", "i:97", "i:3", "i:1"],
        ["@4", "5", st, "i:3"], ["sleep", "3500"], ["@4", "5", st, "i:0"], ["sleep", "300"],
        ["@2", "2", s, "b:@4"], ["@2", "8", s]]
args = [CALL]
for t in txns:
    args += t + ["--"]
call = subprocess.Popen(args[:-1], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
started.append(call)
time.sleep(0.5)
caps = ("application/x-rtp,media=audio,clock-rate=8000,encoding-name=AMR,encoding-params=(string)1,octet-align=(string)1,payload=97")
# Symmetric RTP: the far end sends from the port it receives on. Its
# receiving decoder reads our packets as tshark captured them, so which
# of the sockets on that port the kernel hands them to does not matter.
hold = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
hold.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
hold.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
hold.bind(("127.0.0.1", peer))
sender = subprocess.Popen(["gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=100", "samplesperbuffer=160",
                           "wave=sine", "freq=1000", "volume=0.4", "is-live=true", "!",
                           "audio/x-raw,rate=8000,channels=1", "!", "amrnbenc", "!", "rtpamrpay", "pt=97", "!",
                           "udpsink", "host=127.0.0.1", "port=%d" % ours, "bind-port=%d" % peer],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
started.append(sender)
try:
    gst_err = sender.communicate(timeout=20)[1]
except subprocess.TimeoutExpired:
    sender.kill()
    gst_err = sender.communicate()[1]
out, err = call.communicate(timeout=30)
time.sleep(0.3)
host.send_signal(signal.SIGTERM)
host.wait(timeout=10)
shark.send_signal(signal.SIGINT)
shark.wait(timeout=10)
hold.close()
receiver = subprocess.run(["gst-launch-1.0", "-q", "filesrc", "location=" + pcap, "!", "pcapparse",
                           "dst-port=%d" % peer, "!", caps, "!", "rtpamrdepay", "!", "amrnbdec", "!",
                           "audioconvert", "!", "audio/x-raw,format=S16LE,channels=1", "!", "wavenc", "!",
                           "filesink", "location=" + far], capture_output=True, text=True, timeout=60)
gst_err += receiver.stderr

replies = out.split("\n")
fields = subprocess.run(["tshark", "-n", "-r", pcap, "-d", "udp.port==%d,rtp" % ours, "-d", "udp.port==%d,rtp" % peer,
                         "-T", "fields", "-e", "udp.dstport", "-e", "rtp.p_type"], capture_output=True, text=True).stdout
to_us = sum(1 for l in fields.split("\n") if l.split() == [str(ours), "97"])
to_peer = sum(1 for l in fields.split("\n") if l.split() == [str(peer), "97"])
host_share, host_loud = probe(heard, 1000)
peer_share, peer_loud = probe(far, 700)
print("replies:", " | ".join(replies[:10]))
print("gst rc %d %d %s" % (sender.returncode, receiver.returncode, gst_err.strip()[-300:]))
print("tshark: %d packets of type 97 to us, %d to the peer" % (to_us, to_peer))
print("host heard %.2f of its energy at 1000 Hz, %.2f s of tone; peer heard %.2f at 700 Hz, %.2f s"
      % (host_share, host_loud, peer_share, peer_loud))
# 2 s of tone sent each way.
good = ok and to_us >= 90 and to_peer >= 90 and host_share >= 0.8 and peer_share >= 0.8 and host_loud >= 1.2 \
    and peer_loud >= 1.2
if good:
    shutil.rmtree(root, ignore_errors=True)
else:
    print("kept", root)
sys.exit(0 if good else 1)
