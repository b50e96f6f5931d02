#!/usr/bin/python3
"""check_shade.py TOOL [EMULATOR...]: quillat-shade against the integer
model of the shading filter on random profiles and frames, and the
filter's closed-form cases."""
import os
import random
import struct
import subprocess
import sys
import tempfile

import quillat_model as model

tool = sys.argv[1:2] if len(sys.argv) < 3 else sys.argv[2:] + sys.argv[1:2]
rng = random.Random(103)
failures = []


def run(profile, pixels, w, h, tmp):
    pf, fin, fout = (os.path.join(tmp, n) for n in ("p.txt", "in.raw", "out.raw"))
    with open(pf, "w") as f:
        f.write("".join("%d\n" % v for v in profile))
    with open(fin, "wb") as f:
        f.write(struct.pack("<%dH" % len(pixels), *pixels))
    subprocess.run(tool + [pf, str(w), str(h), fin, fout], check=True)
    data = open(fout, "rb").read()
    return list(struct.unpack("<%dH" % (w * h), data))


def check(name, got, want):
    if got != want:
        bad = next(i for i in range(len(want)) if got[i] != want[i])
        failures.append("%s: first difference at %d: %d, want %d" % (name, bad, got[bad], want[bad]))


def flat(w, h, v):
    return [v] * (w * h)


with tempfile.TemporaryDirectory() as tmp:
    sizes = [(1, 1), (2, 2), (3, 5), (7, 4), (13, 9), (33, 17), (64, 48), (101, 3), (5, 40),
             (400, 6)]
    for n, (w, h) in enumerate(sizes):
        if n % 3 == 0:  # anything 0..255, saturating often
            profile = [rng.randrange(256) for _ in range(192)]
        else:  # a plausible shading surface
            profile = [rng.randrange(0, 90) for _ in range(64)] + \
                      [rng.randrange(90, 170) for _ in range(128)]
        pixels = [rng.randrange(1024) for _ in range(w * h)]
        check("random %dx%d" % (w, h), run(profile, pixels, w, h, tmp),
              model.shade(profile, pixels, w, h))
    # values outside a profile's range still follow the 32-bit arithmetic
    profile = [rng.randrange(-300, 600) for _ in range(192)]
    pixels = [rng.randrange(1024) for _ in range(31 * 11)]
    check("out of range", run(profile, pixels, 31, 11, tmp), model.shade(profile, pixels, 31, 11))

    w, h = 37, 10
    pixels = [rng.randrange(1024) for _ in range(w * h)]
    neutral = [0] * 64 + [128] * 128
    check("neutral", run(neutral, pixels, w, h, tmp), pixels)
    doubled = [min(2 * p, 1023) if x < w - 1 else p
               for i, p in enumerate(pixels) for x in [i % w]]
    check("luma 64", run([64] * 64 + [128] * 128, pixels, w, h, tmp), doubled)
    halved = [p // 2 if (i % w) % 2 == 0 and (i // w) % 2 == 0 and i % w < w - 1 else p
              for i, p in enumerate(pixels)]
    check("chroma-1 64", run([0] * 64 + [64] * 64 + [128] * 64, pixels, w, h, tmp), halved)

    # First row and column: each surface is the mean of its first two
    # control points each way.
    profile = [rng.randrange(0, 90) for _ in range(64)] + \
              [rng.randrange(90, 170) for _ in range(128)]
    got = run(profile, flat(40, 40, 400), 40, 40, tmp)
    corner = lambda b: profile[b] + profile[b + 1] + profile[b + 8] + profile[b + 9]
    gy, gc1 = 8 * corner(0) // 4, 4 * corner(64) // 4  # 8 and 4 times the means
    want_green = 400 + (400 * gy >> 9)
    want_blue = 400 + (400 * (gc1 + (gy * gc1 >> 9) - 512) >> 9)
    for at, want in ((1, want_green), (0, want_blue)):
        if got[at] != want:
            failures.append("first cell, pixel %d: %d, want %d" % (at, got[at], want))
    check("first cell model", got, model.shade(profile, flat(40, 40, 400), 40, 40))

if failures:
    sys.exit("\n".join(failures))
print("quillat-shade matches the model")
