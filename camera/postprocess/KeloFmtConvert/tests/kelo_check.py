#!/usr/bin/python3
"""Independent reading of the ISP files.

kelo_check.py py FILE             prints the parameter dictionary's values, one "path=value" a line
kelo_check.py raw RAW CFA DXR W H DEPTH
                                  unpacks RAW (10-bit, four pixels in five bytes) with numpy and
                                  compares it with the CFA and DXR files; prints "ok" or the mismatch
"""
import ast
import sys


def flat(prefix, value, out):
    if isinstance(value, dict):
        for k, v in value.items():
            flat(prefix + "." + k if prefix else k, v, out)
    else:
        out.append("%s=%r" % (prefix, value))


def check_py(path):
    text = open(path).read()
    name, body = text.split("=", 1)
    assert name.strip() == "params"
    out = []
    flat("", ast.literal_eval(body.strip()), out)
    print("\n".join(out))


def check_raw(raw_path, cfa_path, dxr_path, w, h, depth):
    import numpy as np

    raw = np.fromfile(raw_path, dtype=np.uint8)[: w * h * 5 // 4].reshape(-1, 5).astype(np.uint16)
    pix = np.empty((raw.shape[0], 4), dtype=np.uint16)
    for i in range(4):
        pix[:, i] = (raw[:, i] << 2) | ((raw[:, 4] >> (2 * i)) & 3)
    img = pix.reshape(h, w)
    if depth > 10:
        img = img >> (depth - 10)
    cfa = np.fromfile(cfa_path, dtype="<u2", offset=128)
    cfa_head = np.fromfile(cfa_path, dtype=np.uint8, count=128)
    if cfa.size != w * h or not np.array_equal(cfa.reshape(h, w), img):
        print("cfa samples differ")
        return
    if bytes(cfa_head[:4]) != b" AFC" or int(cfa_head[17]) != depth:
        print("cfa header differs")
        return
    dxr = np.fromfile(dxr_path, dtype="<u2", offset=64)
    planes = [img[0::2, 0::2], img[0::2, 1::2], img[1::2, 0::2], img[1::2, 1::2]]
    want = np.concatenate([p[: h // 2, : w // 2].ravel() for p in planes])
    if not np.array_equal(dxr, want):
        print("dxr samples differ")
        return
    print("ok")


if __name__ == "__main__":
    if sys.argv[1] == "py":
        check_py(sys.argv[2])
    else:
        a = sys.argv[2:]
        check_raw(a[0], a[1], a[2], int(a[3]), int(a[4]), int(a[5]))
