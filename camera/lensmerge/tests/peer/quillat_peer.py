#!/usr/bin/python3
"""Reference computations for the libquillat tests, with numpy and PIL.

quillat_peer.py inv FILE          inverses of the matrices in FILE
quillat_peer.py lsfit N M         (W^T W)^-1 W^T for N samples, M control points
quillat_peer.py gauss FILE W H    15 x 15 Gaussian with edge replication
quillat_peer.py median FILE W H   5 x 5 rank filter (14th of 25), mirrored edges
quillat_peer.py pixels FILE...    PIL's decode, a line each: mode, width, height, hex bytes
quillat_peer.py write MODE W H HEX FILE   PIL writes a BMP of those pixels
quillat_peer.py colour OP HEX     integer model of a colour conversion (B-G-R bytes)
quillat_peer.py bayer BITS W X0 Y0 CW CH HEX   Bayer sampling (16-bit, or 8-bit for BITS 0)
quillat_peer.py cfa2bmp SHIFT DEMOSAIC W H HEX   16-bit samples to B-G-R bytes
quillat_peer.py raw2bmp SPLIT W H HEX            8-bit samples to B-G-R bytes
"""
import sys

import numpy as np

GAUSS = [0.0088469513745, 0.01821590556261, 0.03356239539525, 0.0553350351838,
         0.08163802486627, 0.10777793169045, 0.12732458187964, 0.13459834809496]
GAUSS = GAUSS + GAUSS[-2::-1]


def out(values):
    sys.stdout.write("\n".join("%.17g" % v for v in values) + "\n")


def inv(path):
    words = open(path).read().split()
    pos = 0
    while pos < len(words):
        n = int(words[pos])
        pos += 1
        a = np.array([float(w) for w in words[pos:pos + n * n]], dtype=np.float64).reshape(n, n)
        pos += n * n
        out(np.linalg.inv(a).ravel())


def lsfit(n, m):
    basis = np.array([[0.5, -1, 0.5], [-1, 1, 0], [0.5, 0.5, 0]], dtype=np.float64)
    q = np.float32(m - 2) / np.float32(n)
    s = np.float32(0)
    w = np.zeros((n, m))
    for i in range(n):
        if i:
            s = np.float32(s + q)
        k = int(s)
        t = float(np.float32(s - np.float32(k)))
        w[i, k:k + 3] = np.array([t * t, t, 1.0]) @ basis
    out((np.linalg.inv(w.T @ w) @ w.T).ravel())


def load_image(path, w, h):
    return np.fromfile(path, dtype="<f8").reshape(h, w)


def gauss(path, w, h):
    img = np.pad(load_image(path, w, h), 7, mode="edge")
    k = np.array(GAUSS)
    rows = np.array([[np.dot(k, img[y:y + 15, x]) for x in range(w + 14)] for y in range(h)])
    res = np.array([[np.dot(k, rows[y, x:x + 15]) for x in range(w)] for y in range(h)])
    out(res.ravel())


def median(path, w, h):
    img = np.pad(load_image(path, w, h), 2, mode="reflect")
    res = [np.sort(img[y:y + 5, x:x + 5].ravel())[13] for y in range(h) for x in range(w)]
    out(res)


def pixels(path):
    from PIL import Image
    im = Image.open(path)
    im.load()
    data = im.tobytes()
    if im.mode == "RGB":  # report as blue, green, red like the library
        a = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3)[:, ::-1]
        data = a.tobytes()
    sys.stdout.write("%s %d %d %s\n" % (im.mode, im.width, im.height, data.hex()))


def write(mode, w, h, hexdata, path):
    from PIL import Image
    data = bytes.fromhex(hexdata)
    if mode == "RGB":
        data = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3)[:, ::-1].tobytes()
    Image.frombytes(mode, (w, h), data).save(path, "BMP")


def clamp(v):
    return max(0, min(255, v))


def colour(op, hexdata):
    px = bytes.fromhex(hexdata)
    res = bytearray()
    for i in range(0, len(px), 3):
        a, b, c = px[i], px[i + 1], px[i + 2]
        if op in ("BGR2YCbCr", "BGR2YUV"):
            B, G, R = a, b, c
            Y = (4897 * R + 9611 * G + 1876 * B + 8192) >> 14
            if op == "BGR2YCbCr":
                o = (Y, ((8192 * B - 5428 * G - 2764 * R) >> 14) + 128,
                     ((8192 * R - 6853 * G - 1339 * B) >> 14) + 128)
            else:
                o = (Y, B - Y + 128, R - Y + 128)
        else:
            Y, u, v = a, b - 128, c - 128
            if op == "YCbCr2BGR":
                o = (Y + ((29016 * u) >> 14), Y - ((11706 * v + 5662 * u) >> 14), Y + ((22974 * v) >> 14))
            else:
                o = (Y + u, Y - ((3141 * u + 8350 * v) >> 14), Y + v)
        res += bytes(clamp(x) for x in o)
    sys.stdout.write(res.hex() + "\n")


def place(x, y):
    return 0 if (x % 2 == 0 and y % 2 == 0) else 2 if (x % 2 == 1 and y % 2 == 1) else 1


def bayer(bits, w, x0, y0, cw, ch, hexdata):
    px = bytes.fromhex(hexdata)
    vals = []
    for y in range(ch):
        for x in range(cw):
            s = px[((y0 + y) * w + x0 + x) * 3 + place(x, y)]
            vals.append(s if bits == 0 else (s << (bits - 8)) | ((1 << (bits - 8)) - 1))
    out(vals)


def cfa2bmp(shift, demosaic, w, h, hexdata):
    s = np.frombuffer(bytes.fromhex(hexdata), dtype="<u2").astype(int).reshape(h, w)
    res = bytearray(w * h * 3)
    for y in range(h):
        for x in range(w):
            if demosaic:
                cy, cx = y - y % 2, x - x % 2
                o = (s[cy, cx] >> shift, (s[cy, cx + 1] + s[cy + 1, cx]) >> (shift + 1), s[cy + 1, cx + 1] >> shift)
            else:
                o = (s[y, x] >> shift,) * 3
            res[(y * w + x) * 3:(y * w + x) * 3 + 3] = bytes(min(255, int(v)) for v in o)
    sys.stdout.write(res.hex() + "\n")


def raw2bmp(split, w, h, hexdata):
    s = bytes.fromhex(hexdata)
    res = bytearray(w * h * 3)
    for y in range(h):
        for x in range(w):
            ty = ((h // 2 if y % 2 else 0) + y // 2) if split else y
            tx = ((w // 2 if x % 2 else 0) + x // 2) if split else x
            res[(ty * w + tx) * 3:(ty * w + tx) * 3 + 3] = bytes([s[y * w + x]]) * 3
    sys.stdout.write(res.hex() + "\n")


def main(argv):
    cmd = argv[1]
    if cmd == "inv":
        inv(argv[2])
    elif cmd == "lsfit":
        lsfit(int(argv[2]), int(argv[3]))
    elif cmd == "gauss":
        gauss(argv[2], int(argv[3]), int(argv[4]))
    elif cmd == "median":
        median(argv[2], int(argv[3]), int(argv[4]))
    elif cmd == "pixels":
        for path in argv[2:]:
            pixels(path)
    elif cmd == "write":
        write(argv[2], int(argv[3]), int(argv[4]), argv[5], argv[6])
    elif cmd == "colour":
        colour(argv[2], argv[3])
    elif cmd == "bayer":
        bayer(*[int(a) for a in argv[2:8]], argv[8])
    elif cmd == "cfa2bmp":
        cfa2bmp(int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5]), argv[6])
    elif cmd == "raw2bmp":
        raw2bmp(int(argv[2]), int(argv[3]), int(argv[4]), argv[5])
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
