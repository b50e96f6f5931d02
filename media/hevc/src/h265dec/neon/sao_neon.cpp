// SAO kernels of the simple path (one whole CTB of one component, H.265
// 8.7.3): copy, band offset with a 32-entry byte table looked up eight
// samples at a time, edge offset from unsigned byte compares. Partial
// units at the right edge go through an 8-byte scratch row, so nothing
// outside the block is written and nothing beyond one sample around it
// is read, nor anything across a blocked side or corner; samples next to
// those are restored from the source afterwards.
#include <simd/neon.h>

#include <cstddef>
#include <cstring>

#include "dsp.h"

namespace {

inline uint8x8_t bandOffsets(uint8x8_t s, int8x8x4_t table)
{
    const int8x8_t off = vtbl4_s8(table, vreinterpret_s8_u8(vshr_n_u8(s, 3)));
    return vqmovun_s16(vaddw_s8(vreinterpretq_s16_u16(vmovl_u8(s)), off));
}

inline uint8x8_t edgeOffsets(uint8x8_t s, uint8x8_t a, uint8x8_t b, int8x8_t table)
{
    // sign(s - n) = (s < n mask) - (s > n mask), masks read as -1 / 0.
    const int8x8_t sa = vsub_s8(vreinterpret_s8_u8(vclt_u8(s, a)), vreinterpret_s8_u8(vcgt_u8(s, a)));
    const int8x8_t sb = vsub_s8(vreinterpret_s8_u8(vclt_u8(s, b)), vreinterpret_s8_u8(vcgt_u8(s, b)));
    const int8x8_t e = vadd_s8(vadd_s8(sa, sb), vdup_n_s8(2));
    const int8x8_t off = vtbl1_s8(table, e);
    return vqmovun_s16(vaddw_s8(vreinterpretq_s16_u16(vmovl_u8(s)), off));
}

constexpr int kWord[3][3] = {{4, 1, 5}, {0, -1, 2}, {7, 3, 6}};

// Whether the neighbour at (nx, ny) may be read: inside the block, or in a
// neighbouring CTB whose blocked word (side or corner) is clear.
inline bool readable(int nx, int ny, int width, int height, const int32_t *blocked)
{
    const int w = kWord[ny < 0 ? 0 : ny >= height ? 2 : 1][nx < 0 ? 0 : nx >= width ? 2 : 1];
    return w < 0 || !blocked[w];
}

// Edge offset of one class given by the neighbour steps (dxa, dya) and
// (dxb, dyb). Neighbours across a blocked side or corner are not read:
// such samples take their own value in their place and are restored later.
void edgeClass(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride, int width, int height,
               const int32_t *blocked, int8x8_t table, int dxa, int dya, int dxb, int dyb)
{
    const ptrdiff_t ss = srcStride, ds = dstStride;
    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + y * ss;
        const ptrdiff_t oa = dya * ss, ob = dyb * ss;
        const int ya = y + dya, yb = y + dyb;
        uint8_t *d = dst + y * ds;
        for (int x = 0; x < width; x += 8) {
            const int n = width - x < 8 ? width - x : 8;
            const bool inner = n == 8 && readable(x + dxa, ya, width, height, blocked) &&
                               readable(x + 7 + dxa, ya, width, height, blocked) &&
                               readable(x + dxb, yb, width, height, blocked) &&
                               readable(x + 7 + dxb, yb, width, height, blocked);
            if (inner) {
                vst1_u8(d + x, edgeOffsets(vld1_u8(s + x), vld1_u8(s + oa + x + dxa), vld1_u8(s + ob + x + dxb), table));
                continue;
            }
            uint8_t c[8] = {0}, a[8] = {0}, b[8] = {0}, out[8];
            for (int i = 0; i < n; i++) {
                const int xa = x + i + dxa, xb = x + i + dxb;
                c[i] = s[x + i];
                a[i] = readable(xa, ya, width, height, blocked) ? s[oa + xa] : c[i];
                b[i] = readable(xb, yb, width, height, blocked) ? s[ob + xb] : c[i];
            }
            vst1_u8(out, edgeOffsets(vld1_u8(c), vld1_u8(a), vld1_u8(b), table));
            std::memcpy(d + x, out, (size_t)n);
        }
    }
}

// Border samples whose class neighbour lies in a blocked CTB keep their
// source value; the neighbour's CTB is found by the sides it lies beyond,
// so corner samples go by the corner words (4 above-left, 5 above-right,
// 6 below-right, 7 below-left).
inline bool keepSample(int x, int y, int width, int height, const int32_t *blocked, int dxa, int dya, int dxb, int dyb)
{
    return !readable(x + dxa, y + dya, width, height, blocked) || !readable(x + dxb, y + dyb, width, height, blocked);
}

void restoreBorder(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride, int width, int height,
                   const int32_t *blocked, int dxa, int dya, int dxb, int dyb)
{
    auto one = [&](int x, int y) {
        if (keepSample(x, y, width, height, blocked, dxa, dya, dxb, dyb))
            dst[(ptrdiff_t)y * dstStride + x] = src[(ptrdiff_t)y * srcStride + x];
    };
    if (dya || dyb)
        for (int x = 0; x < width; x++) {
            one(x, 0);
            if (height > 1)
                one(x, height - 1);
        }
    if (dxa || dxb)
        for (int y = 0; y < height; y++) {
            one(0, y);
            if (width > 1)
                one(width - 1, y);
        }
}

// Class 2: above-left and below-right.
void saoEdgeDiag135(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride, int width, int height,
                    const int32_t *blocked, int8x8_t table)
{
    edgeClass(dst, src, dstStride, srcStride, width, height, blocked, table, -1, -1, 1, 1);
    restoreBorder(dst, src, dstStride, srcStride, width, height, blocked, -1, -1, 1, 1);
}

// Class 3: above-right and below-left.
void saoEdgeDiag45(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride, int width, int height,
                   const int32_t *blocked, int8x8_t table)
{
    edgeClass(dst, src, dstStride, srcStride, width, height, blocked, table, 1, -1, -1, 1);
    restoreBorder(dst, src, dstStride, srcStride, width, height, blocked, 1, -1, -1, 1);
}

} // namespace

extern "C" {

void ruxasSaoCopy_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                                            int width, int height)
{
    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + (ptrdiff_t)y * srcStride;
        uint8_t *d = dst + (ptrdiff_t)y * dstStride;
        int x = 0;
        for (; x + 16 <= width; x += 16)
            vst1q_u8(d + x, vld1q_u8(s + x));
        for (; x + 8 <= width; x += 8)
            vst1_u8(d + x, vld1_u8(s + x));
        if (x < width)
            std::memcpy(d + x, s + x, (size_t)(width - x));
    }
}

void ruxasSaoBandSimple_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const uint8_t *src, int32_t dstStride,
                                                  int32_t srcStride, const int32_t *offsets, int bandPosition,
                                                  int width, int height)
{
    int8_t bands[32] = {0};
    for (int k = 0; k < 4; k++)
        bands[(bandPosition + k) & 31] = (int8_t)offsets[k];
    const int8x8x4_t table = {{vld1_s8(bands), vld1_s8(bands + 8), vld1_s8(bands + 16), vld1_s8(bands + 24)}};
    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + (ptrdiff_t)y * srcStride;
        uint8_t *d = dst + (ptrdiff_t)y * dstStride;
        int x = 0;
        for (; x + 8 <= width; x += 8)
            vst1_u8(d + x, bandOffsets(vld1_u8(s + x), table));
        if (x < width) {
            uint8_t tmp[8] = {0};
            std::memcpy(tmp, s + x, (size_t)(width - x));
            vst1_u8(tmp, bandOffsets(vld1_u8(tmp), table));
            std::memcpy(d + x, tmp, (size_t)(width - x));
        }
    }
}

void ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const uint8_t *src, int32_t dstStride,
                                                  int32_t srcStride, const int32_t *offsets, int eoClass, int width,
                                                  int height, const int32_t *blocked)
{
    if (eoClass < 0 || eoClass > 3)
        return;
    // e = 2 + sign + sign: 0 -> offsets[1], 1 -> [2], 2 -> 0, 3 -> [3], 4 -> [4].
    const int8_t t[8] = {(int8_t)offsets[1], (int8_t)offsets[2], 0, (int8_t)offsets[3], (int8_t)offsets[4], 0, 0, 0};
    const int8x8_t table = vld1_s8(t);
    if (eoClass == 2)
        return saoEdgeDiag135(dst, src, dstStride, srcStride, width, height, blocked, table);
    if (eoClass == 3)
        return saoEdgeDiag45(dst, src, dstStride, srcStride, width, height, blocked, table);
    if (eoClass == 0) {
        edgeClass(dst, src, dstStride, srcStride, width, height, blocked, table, -1, 0, 1, 0);
        restoreBorder(dst, src, dstStride, srcStride, width, height, blocked, -1, 0, 1, 0);
        return;
    }
    edgeClass(dst, src, dstStride, srcStride, width, height, blocked, table, 0, -1, 0, 1);
    restoreBorder(dst, src, dstStride, srcStride, width, height, blocked, 0, -1, 0, 1);
}

} // extern "C"
