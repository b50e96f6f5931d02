// Dequantisation set-up, inverse transforms, intra prediction (clause
// 8.3) and reconstruction straight into the borderless frame buffer.
#include <cstring>

#include "s264td_int.h"

namespace {

inline uint8_t clip1(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- inverse transforms (clause 8.5.12.2 and 8.5.13), in place ------------

void idct4(int16_t *c, int pitch)
{
    int32_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int16_t *r = c + i * pitch;
        const int32_t e = r[0] + r[2], f = r[0] - r[2], g = (r[1] >> 1) - r[3], k = r[1] + (r[3] >> 1);
        t[4 * i + 0] = e + k;
        t[4 * i + 1] = f + g;
        t[4 * i + 2] = f - g;
        t[4 * i + 3] = e - k;
    }
    for (int j = 0; j < 4; ++j) {
        const int32_t e = t[j] + t[8 + j], f = t[j] - t[8 + j];
        const int32_t g = (t[4 + j] >> 1) - t[12 + j], k = t[4 + j] + (t[12 + j] >> 1);
        c[j] = int16_t(e + k);
        c[pitch + j] = int16_t(f + g);
        c[2 * pitch + j] = int16_t(f - g);
        c[3 * pitch + j] = int16_t(e - k);
    }
}

inline void idct8_1d(const int32_t *d, int32_t *o)
{
    const int32_t a0 = d[0] + d[4], a4 = d[0] - d[4];
    const int32_t a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
    const int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const int32_t a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
    const int32_t a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
    const int32_t a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
    const int32_t a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
    const int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    o[0] = b0 + b7;
    o[1] = b2 + b5;
    o[2] = b4 + b3;
    o[3] = b6 + b1;
    o[4] = b6 - b1;
    o[5] = b4 - b3;
    o[6] = b2 - b5;
    o[7] = b0 - b7;
}

void idct8(int16_t *c, int pitch)
{
    int32_t t[64], d[8], o[8];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) d[j] = c[i * pitch + j];
        idct8_1d(d, t + 8 * i);
    }
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) d[i] = t[8 * i + j];
        idct8_1d(d, o);
        for (int i = 0; i < 8; ++i) c[i * pitch + j] = int16_t(o[i]);
    }
}

// ---- predictors, writing into the frame ------------------------------------

// 4x4 luma; top[-1] is the top-left sample, top[0..7] the row above
// (4..7 top-right), left[0..3] the column to the left.
int ipred4(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd)
{
    auto T = [&](int x) { return int(top[x]); };
    auto L = [&](int y) { return y < 0 ? int(top[-1]) : int(left[y]); };
    switch (mode) {
    case 0:
        if (!ht) return -1;
        for (int y = 0; y < 4; ++y) std::memcpy(d + y * st, top, 4);
        return 0;
    case 1:
        if (!hl) return -1;
        for (int y = 0; y < 4; ++y) std::memset(d + y * st, left[y], 4);
        return 0;
    case 2: {
        int v = 128;
        if (ht && hl)
            v = (T(0) + T(1) + T(2) + T(3) + L(0) + L(1) + L(2) + L(3) + 4) >> 3;
        else if (ht)
            v = (T(0) + T(1) + T(2) + T(3) + 2) >> 2;
        else if (hl)
            v = (L(0) + L(1) + L(2) + L(3) + 2) >> 2;
        for (int y = 0; y < 4; ++y) std::memset(d + y * st, v, 4);
        return 0;
    }
    case 3:
        if (!ht) return -1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                d[y * st + x] = uint8_t(x == 3 && y == 3 ? (T(6) + 3 * T(7) + 2) >> 2
                                                         : (T(x + y) + 2 * T(x + y + 1) + T(x + y + 2) + 2) >> 2);
        return 0;
    case 7:
        if (!ht) return -1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int i = x + (y >> 1);
                d[y * st + x] = uint8_t(y & 1 ? (T(i) + 2 * T(i + 1) + T(i + 2) + 2) >> 2 : (T(i) + T(i + 1) + 1) >> 1);
            }
        return 0;
    case 8:
        if (!hl) return -1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int z = x + 2 * y, i = y + (x >> 1);
                int v;
                if (z > 5)
                    v = L(3);
                else if (z == 5)
                    v = (L(2) + 3 * L(3) + 2) >> 2;
                else if (z & 1)
                    v = (L(i) + 2 * L(i + 1) + L(i + 2) + 2) >> 2;
                else
                    v = (L(i) + L(i + 1) + 1) >> 1;
                d[y * st + x] = uint8_t(v);
            }
        return 0;
    default:
        break;
    }
    if (mode > 8 || !ht || !hl || !hd) return -1;
    // Modes 4-6 read the edge as one line: left column bottom-up, top-left, top row.
    int e[9];
    for (int y = 0; y < 4; ++y) e[3 - y] = left[y];
    e[4] = top[-1];
    for (int x = 0; x < 4; ++x) e[5 + x] = top[x];
    // p[x,-1] = e[5 + x], p[-1,y] = e[3 - y], p[-1,-1] = e[4]
    auto P = [&](int x, int y) { return y == -1 ? e[5 + x] : e[3 - y]; };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int v;
            if (mode == 4) {
                if (x > y)
                    v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
                else if (x < y)
                    v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
                else
                    v = (P(0, -1) + 2 * e[4] + P(-1, 0) + 2) >> 2;
            } else if (mode == 5) {
                const int z = 2 * x - y;
                if (z >= 0 && !(z & 1))
                    v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
                else if (z >= 0)
                    v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
                else if (z == -1)
                    v = (P(-1, 0) + 2 * e[4] + P(0, -1) + 2) >> 2;
                else
                    v = (P(-1, y - 1) + 2 * P(-1, y - 2) + P(-1, y - 3) + 2) >> 2;
            } else {
                const int z = 2 * y - x;
                if (z >= 0 && !(z & 1))
                    v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
                else if (z >= 0)
                    v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (P(-1, 0) + 2 * e[4] + P(0, -1) + 2) >> 2;
                else
                    v = (P(x - 1, -1) + 2 * P(x - 2, -1) + P(x - 3, -1) + 2) >> 2;
            }
            d[y * st + x] = uint8_t(v);
        }
    return 0;
}

// 8x8 luma with the reference-sample filter of clause 8.3.2.2.1. top[-1]
// top-left, top[0..15], left[0..7] as read from the frame.
int ipred8(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd,
           bool hc)
{
    int t[16], l[8], tl = 0;
    if (ht) {
        int raw[16];
        for (int x = 0; x < 8; ++x) raw[x] = top[x];
        for (int x = 8; x < 16; ++x) raw[x] = hc ? top[x] : top[7];
        t[0] = hd ? (top[-1] + 2 * raw[0] + raw[1] + 2) >> 2 : (3 * raw[0] + raw[1] + 2) >> 2;
        for (int x = 1; x < 15; ++x) t[x] = (raw[x - 1] + 2 * raw[x] + raw[x + 1] + 2) >> 2;
        t[15] = (raw[14] + 3 * raw[15] + 2) >> 2;
    }
    if (hd) {
        if (ht && hl)
            tl = (top[0] + 2 * top[-1] + left[0] + 2) >> 2;
        else if (ht)
            tl = (3 * top[-1] + top[0] + 2) >> 2;
        else if (hl)
            tl = (3 * top[-1] + left[0] + 2) >> 2;
        else
            tl = top[-1];
    }
    if (hl) {
        l[0] = hd ? (top[-1] + 2 * left[0] + left[1] + 2) >> 2 : (3 * left[0] + left[1] + 2) >> 2;
        for (int y = 1; y < 7; ++y) l[y] = (left[y - 1] + 2 * left[y] + left[y + 1] + 2) >> 2;
        l[7] = (left[6] + 3 * left[7] + 2) >> 2;
    }
    auto T = [&](int x) { return x < 0 ? tl : t[x]; };
    auto L = [&](int y) { return y < 0 ? tl : l[y]; };
    switch (mode) {
    case 0:
        if (!ht) return -1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) d[y * st + x] = uint8_t(t[x]);
        return 0;
    case 1:
        if (!hl) return -1;
        for (int y = 0; y < 8; ++y) std::memset(d + y * st, l[y], 8);
        return 0;
    case 2: {
        int v = 128, s = 0;
        if (ht && hl) {
            for (int i = 0; i < 8; ++i) s += t[i] + l[i];
            v = (s + 8) >> 4;
        } else if (ht) {
            for (int i = 0; i < 8; ++i) s += t[i];
            v = (s + 4) >> 3;
        } else if (hl) {
            for (int i = 0; i < 8; ++i) s += l[i];
            v = (s + 4) >> 3;
        }
        for (int y = 0; y < 8; ++y) std::memset(d + y * st, v, 8);
        return 0;
    }
    case 3:
        if (!ht) return -1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                d[y * st + x] = uint8_t(x == 7 && y == 7 ? (t[14] + 3 * t[15] + 2) >> 2
                                                         : (t[x + y] + 2 * t[x + y + 1] + t[x + y + 2] + 2) >> 2);
        return 0;
    case 7:
        if (!ht) return -1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int i = x + (y >> 1);
                d[y * st + x] = uint8_t(y & 1 ? (t[i] + 2 * t[i + 1] + t[i + 2] + 2) >> 2 : (t[i] + t[i + 1] + 1) >> 1);
            }
        return 0;
    case 8:
        if (!hl) return -1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int z = x + 2 * y, i = y + (x >> 1);
                int v;
                if (z > 13)
                    v = l[7];
                else if (z == 13)
                    v = (l[6] + 3 * l[7] + 2) >> 2;
                else if (z & 1)
                    v = (l[i] + 2 * l[i + 1] + l[i + 2] + 2) >> 2;
                else
                    v = (l[i] + l[i + 1] + 1) >> 1;
                d[y * st + x] = uint8_t(v);
            }
        return 0;
    default:
        break;
    }
    if (mode > 8 || !ht || !hl || !hd) return -1;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int v;
            if (mode == 4) {
                if (x > y)
                    v = (T(x - y - 2) + 2 * T(x - y - 1) + T(x - y) + 2) >> 2;
                else if (x < y)
                    v = (L(y - x - 2) + 2 * L(y - x - 1) + L(y - x) + 2) >> 2;
                else
                    v = (T(0) + 2 * tl + L(0) + 2) >> 2;
            } else if (mode == 5) {
                const int z = 2 * x - y;
                if (z >= 0 && !(z & 1))
                    v = (T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 1) >> 1;
                else if (z >= 0)
                    v = (T(x - (y >> 1) - 2) + 2 * T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (L(0) + 2 * tl + T(0) + 2) >> 2;
                else
                    v = (L(y - 2 * x - 1) + 2 * L(y - 2 * x - 2) + L(y - 2 * x - 3) + 2) >> 2;
            } else {
                const int z = 2 * y - x;
                if (z >= 0 && !(z & 1))
                    v = (L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 1) >> 1;
                else if (z >= 0)
                    v = (L(y - (x >> 1) - 2) + 2 * L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (L(0) + 2 * tl + T(0) + 2) >> 2;
                else
                    v = (T(x - 2 * y - 1) + 2 * T(x - 2 * y - 2) + T(x - 2 * y - 3) + 2) >> 2;
            }
            d[y * st + x] = uint8_t(v);
        }
    return 0;
}

// 16x16 luma (n 16) or 8x8 chroma (n 8) plane prediction.
void plane(uint8_t *d, int st, int n, const uint8_t *top, const uint8_t *left)
{
    const int half = n / 2;
    int hh = 0, vv = 0;
    for (int i = 0; i < half; ++i) {
        hh += (i + 1) * (top[half + i] - (half - 2 - i >= 0 ? top[half - 2 - i] : top[-1]));
        vv += (i + 1) * (left[half + i] - (half - 2 - i >= 0 ? left[half - 2 - i] : top[-1]));
    }
    const int a = 16 * (left[n - 1] + top[n - 1]);
    const int b = n == 16 ? (5 * hh + 32) >> 6 : (34 * hh + 32) >> 6;
    const int c = n == 16 ? (5 * vv + 32) >> 6 : (34 * vv + 32) >> 6;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) d[y * st + x] = clip1((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
}

int ipred16(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd)
{
    switch (mode) {
    case 0:
        if (!ht) return -1;
        for (int y = 0; y < 16; ++y) std::memcpy(d + y * st, top, 16);
        return 0;
    case 1:
        if (!hl) return -1;
        for (int y = 0; y < 16; ++y) std::memset(d + y * st, left[y], 16);
        return 0;
    case 2: {
        int s = 0, v = 128;
        if (ht && hl) {
            for (int i = 0; i < 16; ++i) s += top[i] + left[i];
            v = (s + 16) >> 5;
        } else if (ht) {
            for (int i = 0; i < 16; ++i) s += top[i];
            v = (s + 8) >> 4;
        } else if (hl) {
            for (int i = 0; i < 16; ++i) s += left[i];
            v = (s + 8) >> 4;
        }
        for (int y = 0; y < 16; ++y) std::memset(d + y * st, v, 16);
        return 0;
    }
    case 3:
        if (!ht || !hl || !hd) return -1;
        plane(d, st, 16, top, left);
        return 0;
    default:
        return -1;
    }
}

int ipred_chroma(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd)
{
    switch (mode) {
    case 0:
        for (int b = 0; b < 4; ++b) {
            const int bx = (b & 1) * 4, by = (b >> 1) * 4;
            int st_ = 0, sl = 0;
            for (int i = 0; i < 4; ++i) {
                st_ += ht ? top[bx + i] : 0;
                sl += hl ? left[by + i] : 0;
            }
            int v = 128;
            if (b == 0 || b == 3) {
                if (ht && hl)
                    v = (st_ + sl + 4) >> 3;
                else if (ht)
                    v = (st_ + 2) >> 2;
                else if (hl)
                    v = (sl + 2) >> 2;
            } else if (b == 1) {
                if (ht)
                    v = (st_ + 2) >> 2;
                else if (hl)
                    v = (sl + 2) >> 2;
            } else {
                if (hl)
                    v = (sl + 2) >> 2;
                else if (ht)
                    v = (st_ + 2) >> 2;
            }
            for (int y = 0; y < 4; ++y) std::memset(d + (by + y) * st + bx, v, 4);
        }
        return 0;
    case 1:
        if (!hl) return -1;
        for (int y = 0; y < 8; ++y) std::memset(d + y * st, left[y], 8);
        return 0;
    case 2:
        if (!ht) return -1;
        for (int y = 0; y < 8; ++y) std::memcpy(d + y * st, top, 8);
        return 0;
    case 3:
        if (!ht || !hl || !hd) return -1;
        plane(d, st, 8, top, left);
        return 0;
    default:
        return -1;
    }
}

// Reads the neighbours of an n-wide block at d: top[-1..2n-1], left[0..n-1].
void edges(const uint8_t *d, int st, int n, int ntop, bool ht, bool hl, bool hd, uint8_t *top, uint8_t *left)
{
    if (ht) std::memcpy(top, d - st, size_t(ntop));
    if (hd) top[-1] = d[-st - 1];
    if (hl)
        for (int y = 0; y < n; ++y) left[y] = d[y * st - 1];
}

// Top-right availability of 4x4 raster block (bx, by) inside its macroblock.
bool tr4_avail(int bx, int by, uint8_t av)
{
    if (by == 0) return bx < 3 ? (av & S264_AV_B) : (av & S264_AV_C);
    if (bx == 3) return false;
    // Decoded before the block when its luma4x4BlkIdx is lower.
    static const uint8_t ras_to_zig[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    return ras_to_zig[(by - 1) * 4 + bx + 1] < ras_to_zig[by * 4 + bx];
}

} // namespace

int s264t_ipred4(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd)
{
    return ipred4(d, st, mode, top, left, ht, hl, hd);
}

int s264td_pred_intra(s264td_ctx *h, s264td_mbrec *mb)
{
    const sthmbc_frmbuf *fb = h->fb;
    const int ls = fb->luma_stride, cs = fb->chroma_stride;
    uint8_t *y0 = fb->origin[0] + size_t(mb->y) * 16 * ls + mb->x * 16;
    uint8_t *c0[2] = {fb->origin[1] + size_t(mb->y) * 8 * cs + mb->x * 8,
                      fb->origin[2] + size_t(mb->y) * 8 * cs + mb->x * 8};
    const uint8_t av = mb->avail;
    const bool mA = av & S264_AV_A, mB = av & S264_AV_B, mD = av & S264_AV_D;
    alignas(16) uint8_t topbuf[40];
    uint8_t *top = topbuf + 8;
    uint8_t left[16];
    const s264t_dsp *dsp = h->dsp;

    if (mb->kind == S264_MB_PCM) {
        for (int y = 0; y < 16; ++y) std::memcpy(y0 + y * ls, mb->pcm + 16 * y, 16);
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < 8; ++y) std::memcpy(c0[c] + y * cs, mb->pcm + 256 + 64 * c + 8 * y, 8);
        return 0;
    }
    if (mb->kind == S264_MB_I16x16) {
        edges(y0, ls, 16, 16, mB, mA, mD, top, left);
        if (ipred16(y0, ls, mb->i16_mode, top, left, mB, mA, mD) < 0) return -1;
        bool any = false;
        for (int r = 0; r < 16; ++r) {
            int16_t *blk = mb->coef_l + (r >> 2) * 64 + (r & 3) * 4;
            if ((mb->luma_mask >> r & 1) || blk[0]) {
                idct4(blk, 16);
                any = true;
            }
        }
        if (any) dsp->recon[2](y0, ls, mb->coef_l, 16);
    } else if (mb->kind == S264_MB_I4x4) {
        for (int i = 0; i < 16; ++i) {
            const int r = s264t_tbl_blk_zig_to_ras[i], bx = r & 3, by = r >> 2;
            uint8_t *d = y0 + by * 4 * ls + bx * 4;
            const bool ht = by > 0 || mB, hl = bx > 0 || mA;
            const bool hd = (bx > 0 && by > 0) || (bx == 0 && by > 0 && mA) || (by == 0 && bx > 0 && mB) ||
                            (bx == 0 && by == 0 && mD);
            const bool hc = tr4_avail(bx, by, av);
            edges(d, ls, 4, hc ? 8 : 4, ht, hl, hd, top, left);
            if (ht && !hc) std::memset(top + 4, top[3], 4);
            if (ipred4(d, ls, mb->modes[r], top, left, ht, hl, hd) < 0) return -1;
            if (mb->luma_mask >> r & 1) {
                int16_t *blk = mb->coef_l + by * 64 + bx * 4;
                idct4(blk, 16);
                dsp->recon[0](d, ls, blk, 16);
            }
        }
    } else {
        for (int k = 0; k < 4; ++k) {
            const int bx = k & 1, by = k >> 1;
            uint8_t *d = y0 + by * 8 * ls + bx * 8;
            const bool ht = by > 0 || mB, hl = bx > 0 || mA;
            const bool hd = k == 3 || (k == 2 && mA) || (k == 1 && mB) || (k == 0 && mD);
            const bool hc = k == 0 ? mB : k == 1 ? bool(av & S264_AV_C) : k == 2;
            edges(d, ls, 8, hc ? 16 : 8, ht, hl, hd, top, left);
            if (ipred8(d, ls, mb->modes[by * 8 + bx * 2], top, left, ht, hl, hd, hc) < 0) return -1;
            if (mb->luma_mask >> (by * 8 + bx * 2) & 1) {
                int16_t *blk = mb->coef_l + by * 128 + bx * 8;
                idct8(blk, 16);
                dsp->recon[1](d, ls, blk, 16);
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        edges(c0[c], cs, 8, 8, mB, mA, mD, top, left);
        if (ipred_chroma(c0[c], cs, mb->chroma_mode, top, left, mB, mA, mD) < 0) return -1;
        if (mb->chroma_mask[c]) {
            for (int b = 0; b < 4; ++b)
                if (mb->chroma_mask[c] >> b & 1) idct4(mb->coef_c[c] + (b >> 1) * 32 + (b & 1) * 4, 8);
            dsp->recon[1](c0[c], cs, mb->coef_c[c], 8);
        }
    }
    return 0;
}

void s264td_dq_setup(s264td_ctx *h, const s264td_sps *s, const s264td_pps *p)
{
    // Intra lists 0 (Y), 1 (Cb), 2 (Cr) and 6 (8x8 Y), by the fall-back rules of Table 7-2.
    uint8_t l4[6][16], l8[2][64];
    std::memset(l4, 16, sizeof l4);
    std::memset(l8, 16, sizeof l8);
    if (s->scaling_present) {
        for (int i = 0; i < 6; ++i) {
            if (s->list_present[i] && !s->use_default[i])
                std::memcpy(l4[i], s->list4[i], 16);
            else if (s->list_present[i] || i == 0 || i == 3)
                std::memcpy(l4[i], i < 3 ? s264t_tbl_dq_intra_default : s264t_tbl_dq_inter_default, 16);
            else
                std::memcpy(l4[i], l4[i - 1], 16);
        }
        for (int i = 0; i < 2; ++i) {
            if (s->list_present[6 + i] && !s->use_default[6 + i])
                std::memcpy(l8[i], s->list8[i], 64);
            else
                std::memcpy(l8[i], i == 0 ? s264t_tbl_dq8x8_intra_default : s264t_tbl_dq8x8_inter_default, 64);
        }
    }
    if (p->scaling_present) {
        uint8_t p4[6][16], p8[2][64];
        for (int i = 0; i < 6; ++i) {
            if (p->list_present[i] && !p->use_default[i])
                std::memcpy(p4[i], p->list4[i], 16);
            else if (p->list_present[i])
                std::memcpy(p4[i], i < 3 ? s264t_tbl_dq_intra_default : s264t_tbl_dq_inter_default, 16);
            else if (i == 0 || i == 3)
                std::memcpy(p4[i], s->scaling_present ? l4[i]
                                   : i == 0           ? s264t_tbl_dq_intra_default
                                                      : s264t_tbl_dq_inter_default,
                            16);
            else
                std::memcpy(p4[i], p4[i - 1], 16);
        }
        for (int i = 0; i < 2; ++i) {
            if (p->transform_8x8_mode && p->list_present[6 + i] && !p->use_default[6 + i])
                std::memcpy(p8[i], p->list8[i], 64);
            else if (p->transform_8x8_mode && p->list_present[6 + i])
                std::memcpy(p8[i], i == 0 ? s264t_tbl_dq8x8_intra_default : s264t_tbl_dq8x8_inter_default, 64);
            else if (s->scaling_present)
                std::memcpy(p8[i], l8[i], 64);
            else
                std::memcpy(p8[i], i == 0 ? s264t_tbl_dq8x8_intra_default : s264t_tbl_dq8x8_inter_default, 64);
        }
        std::memcpy(l4, p4, sizeof l4);
        std::memcpy(l8, p8, sizeof l8);
    }
    for (int c = 0; c < 3; ++c)
        for (int m = 0; m < 6; ++m)
            for (int i = 0; i < 16; ++i) h->ls4[c][m][i] = int32_t(s264t_tbl_dq_matrix[m][i]) * l4[c][i];
    for (int m = 0; m < 6; ++m)
        for (int i = 0; i < 64; ++i) h->ls8[m][i] = int32_t(s264t_tbl_dq_matrix8x8[m][i]) * l8[0][i];
}
