// Luma quarter-sample and chroma eighth-sample interpolation (H.264
// clauses 8.4.2.2.1 and 8.4.2.2.2). The kernels read the reference
// around (x, y) with no bounds checks: s264d_mc_block (s264d_inter.cpp)
// hands them a copy with replicated edges when a vector points beyond
// the picture's border.
#include "s264d_int.h"

namespace {

inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int tap6(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }
inline uint8_t avg(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

}  // namespace

void s264_mc_luma_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy)
{
    const int s = src_stride;
    auto G = [&](int i, int j) -> int { return src[j * s + i]; };
    // Horizontal half sample b at (i + 1/2, j), unclipped and clipped.
    auto b1 = [&](int i, int j) { return tap6(G(i - 2, j), G(i - 1, j), G(i, j), G(i + 1, j), G(i + 2, j), G(i + 3, j)); };
    auto h1 = [&](int i, int j) { return tap6(G(i, j - 2), G(i, j - 1), G(i, j), G(i, j + 1), G(i, j + 2), G(i, j + 3)); };
    auto B = [&](int i, int j) -> int { return clip1((b1(i, j) + 16) >> 5); };
    auto H = [&](int i, int j) -> int { return clip1((h1(i, j) + 16) >> 5); };
    auto J = [&](int i, int j) -> int {
        return clip1((tap6(b1(i, j - 2), b1(i, j - 1), b1(i, j), b1(i, j + 1), b1(i, j + 2), b1(i, j + 3)) + 512) >> 10);
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int v;
            switch (fy * 4 + fx) {
            case 0: v = G(x, y); break;
            case 1: v = avg(G(x, y), B(x, y)); break;
            case 2: v = B(x, y); break;
            case 3: v = avg(B(x, y), G(x + 1, y)); break;
            case 4: v = avg(G(x, y), H(x, y)); break;
            case 5: v = avg(B(x, y), H(x, y)); break;
            case 6: v = avg(B(x, y), J(x, y)); break;
            case 7: v = avg(B(x, y), H(x + 1, y)); break;
            case 8: v = H(x, y); break;
            case 9: v = avg(H(x, y), J(x, y)); break;
            case 10: v = J(x, y); break;
            case 11: v = avg(H(x + 1, y), J(x, y)); break;
            case 12: v = avg(H(x, y), G(x, y + 1)); break;
            case 13: v = avg(B(x, y + 1), H(x, y)); break;
            case 14: v = avg(B(x, y + 1), J(x, y)); break;
            default: v = avg(B(x, y + 1), H(x + 1, y)); break;
            }
            dst[y * dst_stride + x] = static_cast<uint8_t>(v);
        }
}

void s264_mc_chroma_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy)
{
    const int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
    for (int y = 0; y < h; y++) {
        const uint8_t *r0 = src + y * src_stride, *r1 = r0 + src_stride;
        for (int x = 0; x < w; x++)
            dst[y * dst_stride + x] = static_cast<uint8_t>((a * r0[x] + b * r0[x + 1] + c * r1[x] + d * r1[x + 1] + 32) >> 6);
    }
}

// The fast forms: each position computes only the half samples it needs,
// a row at a time.
void s264_mc_luma(uint8_t *dst, int dst_stride, const uint8_t *src, int s, int w, int h, int fx, int fy)
{
    const int pos = fy * 4 + fx;
    if (pos == 0) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                dst[y * dst_stride + x] = src[y * s + x];
        return;
    }
    uint8_t bh[21 * 16], hv[16 * 17];
    int16_t b1[21 * 16];
    // Horizontal half samples of rows -2 .. h + 2 (unclipped) where j needs them.
    const bool need_j = fx == 2 ? fy != 0 : (fy == 2 && fx != 0);
    const bool need_b = fx != 0 && fy != 2;
    const bool need_h = fy != 0 && fx != 2;
    if (need_j || need_b) {
        const int r0 = need_j ? -2 : 0, r1 = need_j ? h + 3 : h + 1;
        for (int y = r0; y < r1; y++) {
            const uint8_t *p = src + y * s;
            for (int x = 0; x < w; x++) {
                const int v = tap6(p[x - 2], p[x - 1], p[x], p[x + 1], p[x + 2], p[x + 3]);
                b1[(y + 2) * 16 + x] = static_cast<int16_t>(v);
                bh[(y + 2) * 16 + x] = clip1((v + 16) >> 5);
            }
        }
    }
    if (need_h) {
        for (int y = 0; y < h; y++) {
            const uint8_t *p = src + y * s;
            for (int x = 0; x <= w; x++)
                hv[y * 17 + x] = clip1((tap6(p[x - 2 * s], p[x - s], p[x], p[x + s], p[x + 2 * s], p[x + 3 * s]) + 16) >> 5);
        }
    }
    for (int y = 0; y < h; y++) {
        uint8_t *d = dst + y * dst_stride;
        const uint8_t *g = src + y * s;
        const uint8_t *bb = bh + (y + 2) * 16, *bn = bh + (y + 3) * 16;
        const uint8_t *hh = hv + y * 17;
        for (int x = 0; x < w; x++) {
            int jv = 0;
            if (need_j) {
                const int16_t *c = b1 + (y + 2) * 16 + x;
                jv = clip1((tap6(c[-32], c[-16], c[0], c[16], c[32], c[48]) + 512) >> 10);
            }
            int v;
            switch (pos) {
            case 1: v = avg(g[x], bb[x]); break;
            case 2: v = bb[x]; break;
            case 3: v = avg(bb[x], g[x + 1]); break;
            case 4: v = avg(g[x], hh[x]); break;
            case 5: v = avg(bb[x], hh[x]); break;
            case 6: v = avg(bb[x], jv); break;
            case 7: v = avg(bb[x], hh[x + 1]); break;
            case 8: v = hh[x]; break;
            case 9: v = avg(hh[x], jv); break;
            case 10: v = jv; break;
            case 11: v = avg(hh[x + 1], jv); break;
            case 12: v = avg(hh[x], g[x + s]); break;
            case 13: v = avg(bn[x], hh[x]); break;
            case 14: v = avg(bn[x], jv); break;
            default: v = avg(bn[x], hh[x + 1]); break;
            }
            d[x] = static_cast<uint8_t>(v);
        }
    }
}
