#!/usr/bin/python3
"""check_zpk_make.py TOOL [EMULATOR...]: zpk-make wraps an ImageMagick PNG
as the loader reads it, and refuses, with a message and no output file,
the pictures the loader refuses: sides over 16384, a zero side, too many
pixels, a PNG cut short, a chunk failing its CRC, and (where the decoder
reads PNG) image data the decoder cannot decode."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

tool = sys.argv[1:2] if len(sys.argv) < 3 else sys.argv[2:] + sys.argv[1:2]
failures = []


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, idat=None):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    if idat is None:
        raw = b"".join(b"\0" + b"\x10\x20\x30\xff" * width for _ in range(height))
        idat = zlib.compress(raw)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def run(data, tmp, name):
    src, dst = os.path.join(tmp, name + ".png"), os.path.join(tmp, name + ".zpk")
    with open(src, "wb") as f:
        f.write(data)
    r = subprocess.run(tool + [src, dst], capture_output=True, text=True)
    return r.returncode, r.stderr.strip(), os.path.exists(dst) and open(dst, "rb").read()


with tempfile.TemporaryDirectory() as tmp:
    # A peer-made picture goes through, wrapped as the loader reads it.
    peer = os.path.join(tmp, "peer.png")
    subprocess.run(["convert", "-size", "7x5", "xc:#336699", "PNG32:" + peer], check=True)
    data = open(peer, "rb").read()
    code, err, out = run(data, tmp, "peer")
    want = struct.pack("<I", 12) + b"ZPKH" + struct.pack("<III", 7, 5, len(data)) + data
    if code != 0 or out != want:
        failures.append("ImageMagick PNG: status %d, %s, output %s" % (code, err, "as wanted" if out == want else "wrong"))

    good = png(3, 2)
    crc_bad = bytearray(good)
    crc_bad[-5] ^= 1  # IEND's CRC
    cases = [
        ("over 16384", png(20000, 20000, idat=b"x"), "20000x20000 is over 16384 pixels on a side"),
        ("tall", png(1, 16385, idat=b"x"), "1x16385 is over 16384"),
        ("zero width", png(0, 5, idat=b"x"), "0x5 pixels is empty"),
        ("zero height", png(5, 0, idat=b"x"), "5x0 pixels is empty"),
        ("too many pixels", png(16384, 8192, idat=b"x"), "is over 67108864 pixels"),
        ("cut at 60", good[:60], "cut at byte 60"),
        ("cut in IHDR", good[:30], "not a PNG"),
        ("no IEND", good[:-12], "cut at byte"),
        ("bad CRC", bytes(crc_bad), "fails its CRC"),
        ("not a PNG", b"GIF89a" + b"\0" * 40, "not a PNG"),
        ("empty", b"", "not a PNG"),
    ]
    # A decoder that reads PNG also refuses image data it cannot decode.
    probe = run(png(2, 2, idat=b"not zlib"), tmp, "probe")
    if probe[0] != 0:
        cases.append(("undecodable", png(2, 2, idat=b"not zlib"), "the decoder refuses the PNG"))
    for name, data, message in cases:
        code, err, out = run(data, tmp, name.replace(" ", "_"))
        if code == 0 or message not in err or out is not False:
            failures.append("%s: status %d, message [%s], output %s" % (name, code, err, "written" if out else "none"))
    code, err, out = run(good, tmp, "good")
    if code != 0 or not out:
        failures.append("small PNG: status %d, %s" % (code, err))

for f in failures:
    print("FAIL " + f)
sys.exit(1 if failures else 0)
