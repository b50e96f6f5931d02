#!/usr/bin/python3
"""audcodec-dec as a user runs it, against mpg123 and the flac tools.

check_tool.py AUDCODEC_DEC WORKDIR FLAC_FIXTURE
  - the last MP3 frame is kept when an ID3v1 tag, an APE tag or a few
    other bytes follow it: as many samples as mpg123 --no-gapless gives;
  - 200 KB of random bytes, half of them 0xFF, are refused;
  - a FLAC file whose every frame the decoder refuses (8 channels) is a
    failure, not an empty WAV with exit 0;
  - the input is streamed: a FLAC file with a 1 GB hole of padding before
    its frames decodes like the file without it in under 64 MB.
"""
import os
import random
import subprocess
import sys

tool, work, flac_fixture = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(work, exist_ok=True)
failures = []


def run(args):
    """Exit status and peak resident set (KB) of one run."""
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, usage.ru_maxrss, err.decode(errors="replace")


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def path(name):
    return os.path.join(work, name)


def wav_data_bytes(name):
    with open(name, "rb") as f:
        d = f.read()
    p = 12
    while p + 8 <= len(d):
        n = int.from_bytes(d[p + 4:p + 8], "little")
        if d[p:p + 4] == b"data":
            return len(d) - p - 8
        p += 8 + n + (n & 1)
    return -1


# MP3 endings
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path("t.wav"), "synth", "3", "sine", "440",
                "sine", "660"], check=True, stderr=subprocess.DEVNULL)
subprocess.run(["lame", "--quiet", "-b", "128", path("t.wav"), path("plain.mp3")], check=True)
subprocess.run(["lame", "--quiet", "-b", "128", "--id3v1-only", "--tt", "Title", path("t.wav"), path("id3v1.mp3")],
               check=True)
plain = open(path("plain.mp3"), "rb").read()
ape = (b"APETAGEX" + (2000).to_bytes(4, "little") + (32).to_bytes(4, "little") + bytes(4) +
       (0x80000000).to_bytes(4, "little") + bytes(8))
open(path("ape.mp3"), "wb").write(plain + ape)
open(path("junk.mp3"), "wb").write(plain + b"0123456789")
for name in ["plain", "id3v1", "ape", "junk"]:
    mp3 = path(name + ".mp3")
    rc, _, err = run([tool, mp3, path(name + ".out.wav")])
    ref = subprocess.run(["mpg123", "-q", "--no-gapless", "-s", mp3], check=True, capture_output=True).stdout
    got = wav_data_bytes(path(name + ".out.wav")) if rc == 0 else -1
    check(rc == 0 and got == len(ref), f"mp3 {name}: {got} bytes, mpg123 {len(ref)}")

# random bytes, half of them 0xFF, are no audio file
r = random.Random(5)
open(path("noise.bin"), "wb").write(bytes(0xFF if r.random() < 0.5 else r.randrange(256) for _ in range(200 << 10)))
rc, _, err = run([tool, path("noise.bin"), path("noise.out.wav")])
check(rc != 0, f"random bytes: exit {rc}")

# every frame refused
subprocess.run(["sox", "-n", "-r", "48000", "-c", "8", "-b", "16", path("c8.wav"), "synth", "0.5", "sine", "440"],
               check=True, stderr=subprocess.DEVNULL)
subprocess.run(["flac", "-s", "-f", "-o", path("c8.flac"), path("c8.wav")], check=True, stderr=subprocess.DEVNULL)
rc, _, err = run([tool, path("c8.flac"), path("c8.out.wav")])
check(rc != 0 and "refused" in err, f"8-channel FLAC: exit {rc}")

# a 1 GB hole of PADDING blocks in front of the frames
src = open(flac_fixture, "rb").read()
p = 4
blocks = []
while True:
    last = src[p] & 0x80
    n = int.from_bytes(src[p + 1:p + 4], "big")
    blocks.append((src[p] & 0x7F, src[p + 4:p + 4 + n]))
    p += 4 + n
    if last:
        break
with open(path("hole.flac"), "wb") as f:
    f.write(b"fLaC" + bytes([0]) + len(blocks[0][1]).to_bytes(3, "big") + blocks[0][1])
    count = 64  # 64 blocks of 16 MB
    for i in range(count):
        n = (16 << 20) - 1
        f.write(bytes([(0x80 if i == count - 1 else 0) | 1]) + n.to_bytes(3, "big"))
        f.seek(n, 1)
    f.write(src[p:])
rc_small, _, _ = run([tool, flac_fixture, path("small.out.wav")])
rc, rss, err = run([tool, path("hole.flac"), path("hole.out.wav")])
same = rc == 0 and open(path("hole.out.wav"), "rb").read() == open(path("small.out.wav"), "rb").read()
check(rc_small == 0 and same, "FLAC behind a 1 GB hole decodes like the file without it")
check(rss < 64 * 1024, f"FLAC behind a 1 GB hole: {rss} KB resident")
os.remove(path("hole.flac"))

sys.exit(1 if failures else 0)
