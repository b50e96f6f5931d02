#!/usr/bin/python3
"""Models of the lens-shading merge for the libquillat tests.

shade(profile, pixels, w, h)  integer model of the shading filter (int32
                              arithmetic, every rule as the filter has it)
merge(reference, profile)     float64 model of one profile's merge: the
                              shading in integers, the inverted frame, the
                              gains, a float64 least-squares fit, the
                              quantisation (gains of 1)

quillat_model.py merge REF P  prints the 192 merged values of profile file P
"""
import sys

import numpy as np

F, E, MAXP = 10, 7, 1023
S = F + E
GRID = 8


def w32(x):
    return ((x + 0x80000000) & 0xFFFFFFFF) - 0x80000000


def shl(a, n):
    return w32(a << n) if n >= 0 else a >> -n


def calc_cp(c0, c1, c2):
    return [w32(c0 - 2 * c1 + c2) >> 1, w32(c1 - c0), w32(c0 + c1) >> 1]


def interp(t, a, s):
    v = (w32(t * a[1]) >> s) + (w32(a[0] * (w32(t * t) >> F)) >> s) + shl(a[2], F - s)
    return w32(v)


def segment(p):
    k = p >> S
    return k, w32((p >> E) - w32(k << F))


def first(k, n):
    return 0 if k < 0 else n - 3 if k >= n - 2 else k


def steps(w, h):
    return (int(((GRID - 2) << (S + 1)) / w), int(((GRID - 2) << (S + 1)) / h),
            int(((GRID - 2) << (S + 1)) / w), int(((GRID - 2) << S) / h))


def column_values(cp, base, position, shift):
    k, t = segment(position)
    f = first(k, GRID)
    return [interp(t, calc_cp(*cp[base + i * GRID + f:base + i * GRID + f + 3]), shift)
            for i in range(GRID)]


def shade(profile, pixels, w, h):
    """profile: 192 ints; pixels: list of w * h ints; returns a new list."""
    cp = [w32(2 * v) for v in profile]
    chs, cvs, lhs, lvs = steps(w, h)
    out = list(pixels)
    pc = py = 0
    for y in range(h):
        even = y % 2 == 0
        rowc = column_values(cp, 64 if even else 128, pc, 9)
        pc = w32(pc + (cvs >> 1))
        rowy = column_values(cp, 0, py, 8)
        py = w32(py + lvs)
        posc = posy = nextc = nexty = 0
        coefc = coefy = [0, 0, 0]
        for j in range(w // 2):
            kc, tc = segment(posc)
            posc = w32(posc + chs)
            if kc == nextc:
                f = first(nextc, GRID)
                coefc = calc_cp(*rowc[f:f + 3])
                nextc += 1
            gc = interp(tc, coefc, F)
            ky, ty = segment(posy)
            posy = w32(posy + lhs)
            if ky == nexty:
                f = first(nexty, GRID)
                coefy = calc_cp(*rowy[f:f + 3])
                nexty += 1
            gy = interp(ty, coefy, F)
            ci, gi = (2 * j, 2 * j + 1) if even else (2 * j + 1, 2 * j)
            c, g = out[y * w + ci], out[y * w + gi]
            gain = w32(gc + (w32(gy * gc) >> (F - 1)) - (1 << (F - 1)))
            c = w32(c + (w32(c * gain) >> (F - 1)))
            g = w32(g + (w32(g * gy) >> (F - 1)))
            out[y * w + ci] = min(max(c, 0), MAXP)
            out[y * w + gi] = min(max(g, 0), MAXP)
    return out


def shade_np(profile, frame):
    """The same for a frame whose pairs never skip a segment (width >= 12)
    and sane profile values, on a numpy int64 array."""
    h, w = frame.shape
    cp = [2 * v for v in profile]
    chs, cvs, lhs, lvs = steps(w, h)
    pos_c = np.arange(w // 2, dtype=np.int64) * chs
    pos_y = np.arange(w // 2, dtype=np.int64) * lhs

    def horizontal(row, pos):
        k = pos >> S
        t = (pos >> E) - (k << F)
        f = np.clip(k, 0, GRID - 3)
        r = np.array(row, dtype=np.int64)
        c0, c1, c2 = r[f], r[f + 1], r[f + 2]
        a0, a1, a2 = (c0 - 2 * c1 + c2) >> 1, c1 - c0, (c0 + c1) >> 1
        return ((t * a1) >> F) + ((a0 * ((t * t) >> F)) >> F) + a2

    out = frame.astype(np.int64).copy()
    pc = py = 0
    for y in range(h):
        even = y % 2 == 0
        gc = horizontal(column_values(cp, 64 if even else 128, pc, 9), pos_c)
        gy = horizontal(column_values(cp, 0, py, 8), pos_y)
        pc += cvs >> 1
        py += lvs
        ci = np.arange(w // 2) * 2 + (0 if even else 1)
        gi = np.arange(w // 2) * 2 + (1 if even else 0)
        c, g = out[y, ci], out[y, gi]
        out[y, ci] = np.clip(c + ((c * (gc + ((gy * gc) >> 9) - 512)) >> 9), 0, MAXP)
        out[y, gi] = np.clip(g + ((g * gy) >> 9), 0, MAXP)
    return out


def fit_matrix(n, m):
    basis = np.array([[0.5, -1, 0.5], [-1, 1, 0], [0.5, 0.5, 0]])
    wts = np.zeros((n, m))
    for i in range(n):
        s = i * (m - 2) / n
        k = int(s)
        t = s - k
        wts[i, k:k + 3] = (np.array([t * t, t, 1.0]) @ basis)[:min(3, m - k)]
    return np.linalg.inv(wts.T @ wts) @ wts.T


def merge(reference, profile):
    frame = np.full((400, 400), 128, dtype=np.int64)
    frame = shade_np(profile, shade_np(reference, frame))
    frame = 65536 // np.where(frame <= 64, 65, frame)
    luma = (frame[0::2, 1::2] + frame[1::2, 0::2]) * 0.5
    c1 = frame[0::2, 0::2].astype(np.float64)
    c2 = frame[1::2, 1::2].astype(np.float64)
    luma, c1, c2 = (p.max() / p for p in (luma, c1, c2))
    c1, c2 = c1 / luma, c2 / luma
    t = luma * 1.01
    luma = t - 1
    a = t.max()
    h2, w2 = luma.shape
    m_rows, m_cols = fit_matrix(h2, GRID), fit_matrix(w2, GRID)
    res = []
    for plane in (luma, c1, c2):
        res.extend((m_rows @ plane @ m_cols.T).T.ravel())  # entry c * 8 + r
    if a <= 1.0:
        a = 1.01
    pct = min(max(int((100 * a - 100) / (a - 1) + 0.5), 0), 100)
    out = []
    for i, x in enumerate(res):
        if i < 64:
            x = 64 * x * pct / 100
            if i in (27, 28, 35, 36):
                v = max(int(x + 0.999), 1)
            else:
                v = int(x + 0.5)
            out.append(min(max(v, 0), 255))
        else:
            out.append(min(max(int(128 * x + 0.5), 0), 255))
    return out


def read_ints(path):
    return [int(v) for v in open(path).read().split()]


if __name__ == "__main__":
    if sys.argv[1] == "merge":
        sys.stdout.write("\n".join(str(v) for v in merge(read_ints(sys.argv[2]),
                                                          read_ints(sys.argv[3]))) + "\n")
    else:
        sys.exit("unknown command " + sys.argv[1])
