#!/usr/bin/python3
"""velotra-audio against a scalar model: sox makes the inputs, sox and
ffmpeg must read every output as 16 kHz mono 16-bit PCM, and numpy
checks that each output equals the model from its start offset on, in
whole 20 ms frames."""
import os
import subprocess
import sys
import wave

import numpy as np

TOOL, WORK = sys.argv[1], sys.argv[2]
FRAME = 320  # samples of a 20 ms frame at 16 kHz
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args):
    r = subprocess.run(args, capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed: {r.stderr}")


def sox(path, rate, seconds, *effect):
    run(["sox", "-n", "-r", str(rate), "-b", "16", "-c", "1", path, "synth", str(seconds), *effect])


def read(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2
        return w.getframerate(), np.frombuffer(w.readframes(w.getnframes()), "<i2").astype(np.int32)


def peer_reads(path):
    """sox and ffmpeg see 16 kHz mono PCM and the same samples."""
    info = subprocess.run(["soxi", path], capture_output=True, text=True).stdout
    check("Sample Rate    : 16000" in info and "Channels       : 1" in info, f"soxi {path}")
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-"],
                         capture_output=True).stdout
    check(np.array_equal(np.frombuffer(raw, "<i2").astype(np.int32), read(path)[1]),
          f"ffmpeg decode of {path}")


def sat(x):
    return np.clip(x, -32767, 32767)


def frames(x):
    n = len(x) // FRAME
    return x[: n * FRAME].reshape(n, FRAME)


def matches(out, model, what, skip=0):
    """out equals model from some frame on: leading silence, then model
    frames from some index j, every whole frame to the end."""
    o = frames(out)
    start = 0
    while start < len(o) and not o[start].any():
        start += 1
    o = o[start + skip:]
    for j in range(0, 60):
        n = min(len(o), len(model) - j)
        if n > 10 and np.array_equal(o[:n], model[j:j + n]):
            print(f"{what}: {n} frames equal the model from frame {j} (start {start})")
            return True
    check(False, f"{what}: no offset matches the model")
    return False


def device_frames(mic, seconds, lost=()):
    """What the group hands its inputs: one frame per 20 ms period, with
    lost capture skipped at the first period ending after its time and
    made up by repeating the frame (from the second frame on)."""
    pending = sorted(lost)
    pos, lost_bytes, out = 0, 0, []
    for p in range(1, int(seconds * 50) + 1):
        end_us, skip = 20000 * p, 0
        while pending and pending[0][0] * 1000 < end_us:
            skip += pending.pop(0)[1]
        pos += skip
        f = np.zeros(FRAME, np.int32)
        chunk = mic[pos:pos + FRAME]
        f[: len(chunk)] = chunk
        pos += FRAME
        if p > 1:
            lost_bytes += 2 * skip
            while lost_bytes >= 640:
                lost_bytes -= 640
                out.append(f)
        out.append(f)
    return np.array(out)


os.makedirs(WORK, exist_ok=True)
mic = os.path.join(WORK, "mic.wav")
sox(mic, 16000, 3, "sine", "300-3000", "vol", "0.9")
_, mic_s = read(mic)

# loop, wide band, with latency and lost capture.
for name, extra, lost in [("wide", [], ()),
                          ("latency", ["--latency", "95"], ()),
                          ("lost", ["--lost", "960@500", "--lost", "100@1000", "--lost", "100@1200",
                                    "--lost", "100@1400", "--lost", "100@1600"],
                           ((500, 960), (1000, 100), (1200, 100), (1400, 100), (1600, 100)))]:
    out = os.path.join(WORK, f"loop_{name}.wav")
    run([TOOL, "loop", "--mic", mic, "--speaker", out, "--seconds", "2.5", *extra])
    peer_reads(out)
    model = device_frames(mic_s, 2.5, lost)
    matches(read(out)[1], model, f"loop {name}")

# loop, narrow band: every second sample, each played twice.
out = os.path.join(WORK, "loop_narrow.wav")
run([TOOL, "loop", "--mic", mic, "--speaker", out, "--narrow"])
peer_reads(out)
model = device_frames(mic_s, 3)
model = np.repeat(model[:, ::2], 2, axis=1)
matches(read(out)[1], model, "loop narrow")

# mix: two streams, loud enough to saturate; peer b is narrow band.
a = os.path.join(WORK, "a.wav")
b = os.path.join(WORK, "b.wav")
sox(a, 16000, 4, "square", "440", "vol", "0.8")
sox(b, 8000, 4, "sine", "700", "vol", "0.9")
_, a_s = read(a)
_, b_s = read(b)
spk, a_out, b_out = (os.path.join(WORK, n) for n in ("mix.wav", "a_out.wav", "b_out.wav"))
run([TOOL, "mix", "--mic", mic, "--peer", a, "--peer", b, "--speaker", spk,
     "--sent", a_out, "--sent", b_out, "--seconds", "2.5"])
for f in (spk, a_out, b_out):
    peer_reads(f)
fa = frames(a_s)
fb = np.repeat(b_s[: len(b_s) // 160 * 160].reshape(-1, 160), 2, axis=1)
n = min(len(fa), len(fb))
matches(read(spk)[1], sat(fa[:n] + fb[:n]), "mix speaker")
check(np.abs(read(spk)[1]).max() == 32767, "mix speaker saturates")
mic_f = device_frames(mic_s, 2.5)


def sent_matches(path, other, what):
    """sent[k] = sat(mic[k + i] + other[k + j]) from some frame on, with
    whole-frame offsets i and j."""
    s = frames(read(path)[1])
    for i in range(-8, 9):
        for j in range(-8, 41):
            lo = max(20, -i, -j)
            hi = min(len(s), len(mic_f) - i, len(other) - j)
            if hi - lo < 40:
                continue
            if np.array_equal(s[lo:hi], sat(mic_f[lo + i:hi + i] + other[lo + j:hi + j])):
                print(f"{what}: frames {lo}..{hi} equal mic({i:+d}) + peer({j:+d})")
                return
    check(False, f"{what}: no offsets match the model")


sent_matches(a_out, fb[:n], "sent a (mic + b)")
sent_matches(b_out, fa[:n], "sent b (mic + a)")

# Real time: a short run plays audio.
rt = os.path.join(WORK, "loop_rt.wav")
run([TOOL, "loop", "--mic", mic, "--speaker", rt, "--seconds", "0.5", "--real-time"])
peer_reads(rt)
check(len(read(rt)[1]) >= 16000 * 0.3 and np.abs(read(rt)[1]).max() > 1000, "real-time loop plays")

# Refusals: bad options (2), a microphone that is not 16 kHz (1).
check(subprocess.run([TOOL, "loop", "--mic", mic]).returncode == 2, "usage error")
check(subprocess.run([TOOL, "loop", "--mic", mic, "--speaker", rt, "--lost", "x@1"]).returncode == 2,
      "bad --lost")
check(subprocess.run([TOOL, "loop", "--mic", b, "--speaker", rt], capture_output=True).returncode == 1,
      "8 kHz microphone refused")

if failures:
    sys.exit(1)
print("velotra-audio: all outputs equal the model")
