#!/usr/bin/python3
"""Reference computations for the libquillat tests, with numpy and PIL.

quillat_peer.py inv FILE          inverses of the matrices in FILE
quillat_peer.py lsfit N M         (W^T W)^-1 W^T for N samples, M control points
quillat_peer.py gauss FILE W H    15 x 15 Gaussian with edge replication
quillat_peer.py median FILE W H   5 x 5 rank filter (14th of 25), mirrored edges
quillat_peer.py pixels FILE       PIL's decode: mode, width, height, hex bytes
quillat_peer.py write MODE W H HEX FILE   PIL writes a BMP of those pixels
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
        pixels(argv[2])
    elif cmd == "write":
        write(argv[2], int(argv[3]), int(argv[4]), argv[5], argv[6])
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
