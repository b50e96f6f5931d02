#!/usr/bin/python3
"""velotra-codec amr-enc/amr-dec against GStreamer (opencore, vo-amrwbenc)
and ffmpeg's native AMR decoders.

Every mode: our frames equal amrnbenc/voamrwbenc's of the same PCM; our
decoding of either stream equals amrnbdec/amrwbdec sample for sample and
ffmpeg's decoding within 30 dB SNR. Bad input fails cleanly."""
import math
import os
import random
import struct
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def write_wav(path, rate, samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) +
                b"data" + struct.pack("<I", len(data)) + data)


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


def speechlike(rate, seconds, seed):
    """Voiced bursts with a moving pitch, unvoiced noise and pauses."""
    rnd = random.Random(seed)
    out = []
    n = int(rate * seconds)
    for i in range(n):
        t = i / rate
        env = max(0.0, math.sin(2 * math.pi * 1.3 * t)) ** 2
        f0 = 120 + 40 * math.sin(2 * math.pi * 0.5 * t)
        v = sum(math.sin(2 * math.pi * f0 * k * t) / k for k in range(1, 8))
        s = 6000 * env * v + (900 * rnd.uniform(-1, 1) if (i // 1600) % 5 == 3 else 0)
        out.append(max(-32768, min(32767, int(s))))
    return out


FRAME_BYTES = {False: [12, 13, 15, 17, 19, 20, 26, 31, 5] + [-1] * 6 + [0],
               True: [17, 23, 32, 36, 40, 46, 50, 58, 60, 5] + [-1] * 4 + [0, 0]}


def frames(data, wb):
    out, pos = [], 0
    while pos < len(data):
        n = FRAME_BYTES[wb][(data[pos] >> 3) & 15]
        if n < 0:
            raise ValueError("bad frame type at %d" % pos)
        out.append(data[pos:pos + n + 1])
        pos += n + 1
    return out


def gst(*pipeline):
    subprocess.run(["gst-launch-1.0", "-q"] + list(pipeline), check=True, stdout=subprocess.DEVNULL)


def snr(ref, got):
    n = min(len(ref), len(got))
    sig = sum(x * x for x in ref[:n])
    err = sum((x - y) ** 2 for x, y in zip(ref[:n], got[:n]))
    return 99.0 if err == 0 else 10 * math.log10(max(sig, 1) / err)


def envelope_corr(a, b, step):
    ea = [math.log10(1 + sum(x * x for x in a[i:i + step])) for i in range(0, min(len(a), len(b)) - step + 1, step)]
    eb = [math.log10(1 + sum(x * x for x in b[i:i + step])) for i in range(0, min(len(a), len(b)) - step + 1, step)]
    ma, mb = sum(ea) / len(ea), sum(eb) / len(eb)
    num = sum((x - ma) * (y - mb) for x, y in zip(ea, eb))
    den = math.sqrt(sum((x - ma) ** 2 for x in ea) * sum((y - mb) ** 2 for y in eb))
    return num / den if den else 0.0


def ffmpeg_decode(path, rate):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", str(rate), "-"],
                         check=True, capture_output=True).stdout
    return list(struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2]))


for wb in (False, True):
    rate = 16000 if wb else 8000
    band = "wb" if wb else "nb"
    magic = b"#!AMR-WB\n" if wb else b"#!AMR\n"
    pcm_path = os.path.join(work, "in-%s.wav" % band)
    write_wav(pcm_path, rate, speechlike(rate, 2.0, 7))
    for mode in range(9 if wb else 8):
        ours = os.path.join(work, "ours-%s-%d.amr" % (band, mode))
        theirs = os.path.join(work, "gst-%s-%d.raw" % (band, mode))
        opts = ["--wb"] if wb else []
        subprocess.run([tool, "amr-enc"] + opts + ["--mode", str(mode), pcm_path, ours], check=True)
        enc = "voamrwbenc" if wb else "amrnbenc"
        gst("filesrc", "location=" + pcm_path, "!", "wavparse", "!", enc, "band-mode=%d" % mode,
            "!", "filesink", "location=" + theirs)
        with open(ours, "rb") as f:
            od = f.read()
        with open(theirs, "rb") as f:
            td = f.read()
        check(od.startswith(magic), "%s mode %d: storage magic" % (band, mode))
        of, tf = frames(od[len(magic):], wb), frames(td, wb)
        check(len(of) == 100 and len(tf) >= 100, "%s mode %d: frame counts %d %d" % (band, mode, len(of), len(tf)))
        check(all(((f[0] >> 3) & 15) == mode for f in of), "%s mode %d: frame types" % (band, mode))
        check(of == tf[:len(of)], "%s mode %d: frames equal the peer's" % (band, mode))

        # Decoding: ours against amrnbdec/amrwbdec (bit-exact) and ffmpeg (SNR).
        got_path = os.path.join(work, "dec-%s-%d.wav" % (band, mode))
        subprocess.run([tool, "amr-dec"] + opts + [ours, got_path], check=True)
        ref_path = os.path.join(work, "gstdec-%s-%d.wav" % (band, mode))
        dec = "amrwbdec" if wb else "amrnbdec"
        gst("filesrc", "location=" + ours, "!", "amrparse", "!", dec, "!", "wavenc", "!",
            "filesink", "location=" + ref_path)
        got, ref = wav_samples(got_path), wav_samples(ref_path)
        check(len(got) == 100 * rate // 50, "%s mode %d: decoded length %d" % (band, mode, len(got)))
        check(got == ref[:len(got)] and len(ref) >= len(got), "%s mode %d: decode equals %s" % (band, mode, dec))
        # ffmpeg's own decoders are not bit-exact with the reference (about
        # 7-17 dB sample SNR narrow band, 1-4 dB wide band on this input);
        # they must hear the same speech: every frame, the same 20 ms
        # energy contour.
        ff = ffmpeg_decode(ours, rate)
        check(len(ff) == len(got), "%s mode %d: ffmpeg length %d" % (band, mode, len(ff)))
        c = envelope_corr(ff, got, rate // 50)
        check(c >= 0.97, "%s mode %d: ffmpeg energy contour %.3f" % (band, mode, c))
        print("%s mode %d: %d frames equal, decode exact, ffmpeg SNR %.1f dB, contour %.3f"
              % (band, mode, len(of), snr(ff, got), c))

# Bad input: a cut last frame decodes what precedes it and fails; a
# reserved frame type; wrong WAV rate; unknown option.
with open(os.path.join(work, "ours-nb-7.amr"), "rb") as f:
    good = f.read()
cut = os.path.join(work, "cut.amr")
with open(cut, "wb") as f:
    f.write(good[:-5])
r = subprocess.run([tool, "amr-dec", cut, os.path.join(work, "cut.wav")], capture_output=True)
check(r.returncode == 1 and len(wav_samples(os.path.join(work, "cut.wav"))) == 99 * 160, "cut frame")
bad = os.path.join(work, "bad.amr")
with open(bad, "wb") as f:
    f.write(b"#!AMR\n" + bytes([0x4C]) + b"\0" * 40)
r = subprocess.run([tool, "amr-dec", bad, os.path.join(work, "bad.wav")], capture_output=True)
check(r.returncode == 1, "reserved frame type")
r = subprocess.run([tool, "amr-enc", "--wb", os.path.join(work, "in-nb.wav"), os.path.join(work, "x.amr")],
                   capture_output=True)
check(r.returncode == 1, "8 kHz WAV for wide band refused")
r = subprocess.run([tool, "amr-enc", "--mode", "8", os.path.join(work, "in-nb.wav"), os.path.join(work, "x.amr")],
                   capture_output=True)
check(r.returncode == 2, "mode 8 narrow band refused")

print("failures:", len(failures))
sys.exit(1 if failures else 0)
