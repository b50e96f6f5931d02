#!/usr/bin/python3
"""velotra-rtp call with endpoint A on the microphone, the direct AMR
codecs and the speaker: what B receives is GStreamer amrnbenc (MR122) of
the microphone's every second sample; what A's decoder reads is B's
--audio file in order; and what A plays is amrnbdec of exactly what its
decoder read, with each sample doubled.

The jitter buffer may add an empty (NO_DATA) frame when it grows at the
start, and a late speaker write leaves a silent period; both are real
time at work, not faults of the path, so the reference is decoded from
the frames the decoder read and silent periods are set aside."""
import math
import os
import struct
import subprocess
import sys

from rtp_testlib import read_records

tool, work = sys.argv[1], sys.argv[2]
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 4
os.makedirs(work, exist_ok=True)
failures = []


def check(cond, what):
    print(("ok: " if cond else "FAIL: ") + what)
    if not cond:
        failures.append(what)


def write_wav(path, rate, samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" +
                struct.pack("<I", len(data)) + data)


def wav_samples(path):
    with open(path, "rb") as f:
        b = f.read()
    pos = 12
    while pos + 8 <= len(b):
        tag, n = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
        if tag == b"data":
            body = b[pos + 8:pos + 8 + n]
            return list(struct.unpack("<%dh" % (len(body) // 2), body[:len(body) // 2 * 2]))
        pos += 8 + n + (n & 1)
    return []


def speech(rate, sec, f0base):
    out = []
    for i in range(int(rate * sec)):
        t = i / rate
        env = max(0.0, math.sin(2 * math.pi * 1.1 * t)) ** 2 + 0.05
        f0 = f0base + 30 * math.sin(2 * math.pi * 0.4 * t)
        out.append(int(6000 * env * sum(math.sin(2 * math.pi * f0 * k * t) / k for k in range(1, 6))))
    return out


SIZES = [12, 13, 15, 17, 19, 20, 26, 31, 5] + [-1] * 6 + [0]


def frames(data):
    out, pos = [], 0
    while pos < len(data):
        n = SIZES[(data[pos] >> 3) & 15]
        assert n >= 0
        out.append(data[pos:pos + n + 1])
        pos += n + 1
    return out


def gst(*p):
    subprocess.run(["gst-launch-1.0", "-q"] + list(p), check=True, stdout=subprocess.DEVNULL)


total = seconds + 2
mic, peer = [os.path.join(work, n) for n in ("mic.wav", "peer.wav")]
write_wav(mic, 16000, speech(16000, total, 150))
write_wav(peer, 8000, speech(8000, total, 220))
peer_amr = os.path.join(work, "peer.amr")
gst("filesrc", "location=" + peer, "!", "wavparse", "!", "amrnbenc", "!", "filesink", "location=" + peer_amr + ".raw")
with open(peer_amr + ".raw", "rb") as f:
    raw = f.read()
with open(peer_amr, "wb") as f:
    f.write(b"#!AMR\n" + raw)

out, got = os.path.join(work, "out.wav"), os.path.join(work, "got.amr")
rec = os.path.join(work, "rec")
subprocess.run([tool, "call", "--audio", "amr", peer_amr, "--mic", mic, "--speaker", out, "--peer-recv", got,
                "--seconds", str(seconds), "--warmup", "1", "--stats", os.path.join(work, "stats.json"),
                "--record", rec], check=True)

# B received: amrnbenc (MR122) of every second microphone sample.
dec = os.path.join(work, "mic8k.wav")
write_wav(dec, 8000, wav_samples(mic)[::2])
gst("filesrc", "location=" + dec, "!", "wavparse", "!", "amrnbenc", "band-mode=7", "!", "filesink",
    "location=" + dec + ".amr")
with open(dec + ".amr", "rb") as f:
    ref = frames(f.read())
with open(got, "rb") as f:
    g = f.read()
check(g.startswith(b"#!AMR\n"), "GOT.amr storage magic")
gf = frames(g[6:])
want = int(seconds * 50) - 25
check(len(gf) >= want, "B received %d speech frames (>= %d)" % (len(gf), want))
check(gf[:len(gf)] == ref[:len(gf)], "B's frames are amrnbenc MR122 of the decimated microphone from frame 0")

# A's decoder read: B's frames in order from the first, and NO_DATA.
sent = frames(raw)
read = read_records(rec + ".audio-ba")
speech_read = [(ts, d) for ts, d in read if len(d) > 1]
ts0 = speech_read[0][0] if speech_read else 0
index = [((ts - ts0) & 0xFFFFFFFF) // 160 for ts, _ in speech_read]
check(len(speech_read) >= want and all(d == sent[i] for i, (_, d) in zip(index, speech_read)) and
      index == sorted(set(index)) and index[:1] == [0],
      "A's decoder read %d of B's frames, in order from frame 0 (%d missing)" %
      (len(speech_read), (index[-1] + 1 - len(index)) if index else 0))
first = next((k for k, (_, d) in enumerate(read) if len(d) > 1), len(read))
empties = sum(1 for _, d in read[first:] if len(d) == 1)

# A played: amrnbdec of what the decoder read, each sample doubled, in
# whole 20 ms periods; all-zero periods (silence, a late write) aside.
readamr = os.path.join(work, "read.amr")
with open(readamr, "wb") as f:
    f.write(b"#!AMR\n" + b"".join(d for _, d in read))
refdec = os.path.join(work, "readdec.wav")
gst("filesrc", "location=" + readamr, "!", "amrparse", "!", "amrnbdec", "!", "wavenc", "!", "filesink",
    "location=" + refdec)
doubled = [s for s in wav_samples(refdec) for _ in (0, 1)]
played = wav_samples(out)
start = next((i for i, s in enumerate(played) if s != 0), len(played))
P = 320


def periods(x):
    return [tuple(x[i:i + P]) for i in range(0, len(x) - P + 1, P)]


ref_sound = [p for p in periods(doubled) if any(p)]
played_periods = periods(played)
played_sound = [p for p in played_periods if any(p)]
silent_after = sum(1 for p in played_periods[start // P:] if not any(p))
same = next((k for k, (a, b) in enumerate(zip(played_sound, ref_sound)) if a != b),
            min(len(played_sound), len(ref_sound)))
check(same == len(played_sound) and same >= int(seconds - 1.5) * 50,
      "speaker plays amrnbdec of what the decoder read, doubled: %d of %d periods of sound exact" %
      (same, len(played_sound)))
print("decoder read %d NO_DATA frames after the first speech frame; speaker silent for %d periods after "
      "the first sound" % (empties, silent_after))
print("first sound at sample %d; failures: %d" % (start, len(failures)))
sys.exit(1 if failures else 0)
