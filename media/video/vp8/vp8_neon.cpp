// NEON forms of the VP8 pixel kernels (through platform/simd: native on
// ARM, SIMDe elsewhere). Each gives the bytes of its portable reference
// in vp8_dsp.cpp, including where intermediate values leave 16 bits.
#include <string.h>

#include <simd/neon.h>

#include "vp8_dsp.h"

namespace vp8::neon {

namespace {

// 4 bytes at any address.
inline uint32_t ld32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void st32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

// Rows r and r + 1 of a 4-wide block as one 8-lane vector.
inline uint8x8_t ld4x2(const uint8_t *p, int stride)
{
    return vreinterpret_u8_u32(vset_lane_u32(ld32(p + stride), vdup_n_u32(ld32(p)), 1));
}
inline void st4x2(uint8_t *p, int stride, uint8x8_t v)
{
    st32(p, vget_lane_u32(vreinterpret_u32_u8(v), 0));
    st32(p + stride, vget_lane_u32(vreinterpret_u32_u8(v), 1));
}

// ---- six-tap and bilinear prediction ----

const uint8_t kTapAbs[8][6] = {
    {0, 0, 128, 0, 0, 0},     {0, 6, 123, 12, 1, 0}, {2, 11, 108, 36, 8, 1},
    {0, 9, 93, 50, 6, 0},     {3, 16, 77, 77, 16, 3}, {0, 6, 50, 93, 9, 0},
    {1, 8, 36, 108, 11, 2},   {0, 1, 12, 123, 6, 0},
};

// Odd fractions have no outer taps: their filters read 4 pixels.
inline bool four_taps(int f) { return f & 1; }

// Taps 1 and 4 are negative. The rounding constant plus the sum without
// tap 3 stays within -8096 .. 21229, so it is exact in wrapping 16-bit
// lanes read as signed; tap 3's product (at most 31365) joins with a
// saturating add, and a saturated sum shifts to 255 exactly as the wide
// sum clamps. Rows and columns are taken
// as 16-bit lanes (widened once; a vertical pass reuses each row for six
// outputs), the taps as 16-bit constants.
struct Taps {
    int16x8_t t[6];
    explicit Taps(int f)
    {
        for (int i = 0; i < 6; i++)
            t[i] = vdupq_n_s16(kTapAbs[f][i]);
    }
};

inline int16x8_t wide(uint8x8_t x)
{
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    return vreinterpretq_s16_u16(vmovl_u8(x));
#else
    // emulated, a zip with zeros is one unpack; the widening move is three
    return vreinterpretq_s16_u8(vzipq_u8(vcombine_u8(x, vdup_n_u8(0)), vdupq_n_u8(0)).val[0]);
#endif
}

template <bool Four>
inline uint8x8_t six(const Taps &k, int16x8_t a0, int16x8_t a1, int16x8_t a2, int16x8_t a3, int16x8_t a4,
                     int16x8_t a5)
{
    int16x8_t s = vmlaq_s16(vdupq_n_s16(64), a2, k.t[2]);
    s = vmlsq_s16(s, a1, k.t[1]);
    s = vmlsq_s16(s, a4, k.t[4]);
    if (!Four) {
        s = vmlaq_s16(s, a0, k.t[0]);
        s = vmlaq_s16(s, a5, k.t[5]);
    }
    return vqshrun_n_s16(vqaddq_s16(s, vmulq_s16(a3, k.t[3])), 7);
}

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
// Native NEON multiplies bytes into 16-bit lanes in one step: the
// horizontal pass, whose inputs are used once, stays on bytes.
struct TapsB {
    uint8x8_t t[6];
    explicit TapsB(int f)
    {
        for (int i = 0; i < 6; i++)
            t[i] = vdup_n_u8(kTapAbs[f][i]);
    }
};
template <bool Four>
inline uint8x8_t six_b(const TapsB &k, uint8x8_t a0, uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t a4,
                       uint8x8_t a5)
{
    uint16x8_t s = vmlal_u8(vdupq_n_u16(64), a2, k.t[2]);
    s = vmlsl_u8(s, a1, k.t[1]);
    s = vmlsl_u8(s, a4, k.t[4]);
    if (!Four) {
        s = vmlal_u8(s, a0, k.t[0]);
        s = vmlal_u8(s, a5, k.t[5]);
    }
    const int16x8_t sum = vqaddq_s16(vreinterpretq_s16_u16(s), vreinterpretq_s16_u16(vmull_u8(a3, k.t[3])));
    return vqshrun_n_s16(sum, 7);
}
using HTaps = TapsB;
template <bool Four>
inline uint8x8_t six_h(const HTaps &k, uint8x8_t a0, uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t a4,
                       uint8x8_t a5)
{
    return six_b<Four>(k, a0, a1, a2, a3, a4, a5);
}
#else
using HTaps = Taps;
template <bool Four>
inline uint8x8_t six_h(const HTaps &k, uint8x8_t a0, uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t a4,
                       uint8x8_t a5)
{
    // the outer columns' loads are dead for four taps and drop out
    return six<Four>(k, Four ? vdupq_n_s16(0) : wide(a0), wide(a1), wide(a2), wide(a3), wide(a4),
                     Four ? vdupq_n_s16(0) : wide(a5));
}
#endif

// Eight outputs along a row from p (columns -2 .. +10 read; -1 .. +9 for
// four taps).
template <bool Four>
inline uint8x8_t six_h8(const HTaps &k, const uint8_t *p)
{
    const uint8x8_t z = vdup_n_u8(0);
    return six_h<Four>(k, Four ? z : vld1_u8(p - 2), vld1_u8(p - 1), vld1_u8(p), vld1_u8(p + 1), vld1_u8(p + 2),
                       Four ? z : vld1_u8(p + 3));
}
// Four outputs on each of two rows (columns -2 .. +6 read).
template <bool Four>
inline uint8x8_t six_h4x2(const HTaps &k, const uint8_t *p, int stride)
{
    const uint8x8_t z = vdup_n_u8(0);
    return six_h<Four>(k, Four ? z : ld4x2(p - 2, stride), ld4x2(p - 1, stride), ld4x2(p, stride),
                       ld4x2(p + 1, stride), ld4x2(p + 2, stride), Four ? z : ld4x2(p + 3, stride));
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// Sixteen outputs along a row (columns -2 .. +18 read): emulated, one
// 16-byte load and one zip per tap give both halves' lanes.
template <bool Four>
inline void six_h16(const Taps &k, const uint8_t *p, uint8_t *d)
{
    const uint8x16_t z = vdupq_n_u8(0);
    int16x8_t lo[6], hi[6];
    _Pragma("GCC unroll 6")  // or the lanes go through memory
    for (int t = Four ? 1 : 0; t < (Four ? 5 : 6); t++) {
        const uint8x16x2_t u = vzipq_u8(vld1q_u8(p + t - 2), z);
        lo[t] = vreinterpretq_s16_u8(u.val[0]);
        hi[t] = vreinterpretq_s16_u8(u.val[1]);
    }
    if (Four)
        lo[0] = hi[0] = lo[5] = hi[5] = vdupq_n_s16(0);
    vst1_u8(d, six<Four>(k, lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]));
    vst1_u8(d + 8, six<Four>(k, hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]));
}
#endif

// h rows of w from src across; h may be odd for w == 4 (the last row's
// second half then reads that row again).
template <bool Four>
void six_hor(const HTaps &k, const uint8_t *src, int ss, uint8_t *dst, int ds, int w, int h)
{
    if (w == 4) {
        for (int y = 0; y < h; y += 2)
            st4x2(dst + y * ds, ds, six_h4x2<Four>(k, src + y * ss, y + 1 < h ? ss : 0));
        return;
    }
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
    if (w == 16) {
        for (int y = 0; y < h; y++, src += ss, dst += ds)
            six_h16<Four>(k, src, dst);
        return;
    }
#endif
    for (int y = 0; y < h; y++, src += ss, dst += ds)
        for (int x = 0; x < w; x += 8)
            vst1_u8(dst + x, six_h8<Four>(k, src + x));
}

// Down the columns, each row loaded and widened once (rows -2 .. h + 2
// read; -1 .. h + 1 for four taps).
template <bool Four>
void six_ver(const Taps &k, const uint8_t *src, int ss, uint8_t *dst, int ds, int w, int h)
{
    const int16x8_t z = vdupq_n_s16(0);
    if (w == 4) {
        // vectors of rows (r, r + 1); two outputs rows per step
        const uint8_t *p = src - 2 * ss;
        int16x8_t a0 = Four ? z : wide(ld4x2(p, ss)), a1 = wide(ld4x2(p + ss, ss));
        int16x8_t a2 = wide(ld4x2(p + 2 * ss, ss)), a3 = wide(ld4x2(p + 3 * ss, ss));
        for (int y = 0; y < h; y += 2) {
            const uint8_t *q = p + (y + 4) * ss;
            const int16x8_t a4 = wide(ld4x2(q, ss)), a5 = Four ? z : wide(ld4x2(q + ss, ss));
            st4x2(dst + y * ds, ds, six<Four>(k, a0, a1, a2, a3, a4, a5));
            // rows move on by two: a0..a3 become a2..a5
            a0 = a2;
            a1 = a3;
            a2 = a4;
            if (Four)
                a3 = y + 2 < h ? wide(ld4x2(q + ss, ss)) : z;  // not past the rows read
            else
                a3 = a5;
        }
        return;
    }
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
    if (w == 16) {
        // emulated: 16-byte rows, each zipped once into both halves' lanes
        const uint8x16_t zb = vdupq_n_u8(0);
        auto row = [&](const uint8_t *q, int16x8_t &lo, int16x8_t &hi) {
            const uint8x16x2_t u = vzipq_u8(vld1q_u8(q), zb);
            lo = vreinterpretq_s16_u8(u.val[0]);
            hi = vreinterpretq_s16_u8(u.val[1]);
        };
        const uint8_t *p = src - 2 * ss;
        int16x8_t l0 = z, h0 = z, l1, h1, l2, h2, l3, h3, l4, h4, l5 = z, h5 = z;
        if (!Four)
            row(p, l0, h0);
        row(p + ss, l1, h1);
        row(p + 2 * ss, l2, h2);
        row(p + 3 * ss, l3, h3);
        row(p + 4 * ss, l4, h4);
        p += 5 * ss;
        for (int y = 0; y < h; y++, p += ss, dst += ds) {
            if (!Four)
                row(p, l5, h5);
            vst1_u8(dst, six<Four>(k, l0, l1, l2, l3, l4, l5));
            vst1_u8(dst + 8, six<Four>(k, h0, h1, h2, h3, h4, h5));
            l0 = l1, h0 = h1, l1 = l2, h1 = h2, l2 = l3, h2 = h3, l3 = l4, h3 = h4;
            if (!Four)
                l4 = l5, h4 = h5;
            else if (y + 1 < h)
                row(p, l4, h4);
        }
        return;
    }
#endif
    for (int x = 0; x < w; x += 8) {
        const uint8_t *p = src + x - 2 * ss;
        int16x8_t a0 = Four ? z : wide(vld1_u8(p)), a1 = wide(vld1_u8(p + ss));
        int16x8_t a2 = wide(vld1_u8(p + 2 * ss)), a3 = wide(vld1_u8(p + 3 * ss));
        int16x8_t a4 = wide(vld1_u8(p + 4 * ss));
        p += 5 * ss;
        uint8_t *d = dst + x;
        for (int y = 0; y < h; y++, p += ss, d += ds) {
            const int16x8_t a5 = Four ? z : wide(vld1_u8(p));
            vst1_u8(d, six<Four>(k, a0, a1, a2, a3, a4, a5));
            a0 = a1;
            a1 = a2;
            a2 = a3;
            a3 = a4;
            // four taps: the next row's a4 is this row's unread a5
            if (Four)
                a4 = y + 1 < h ? wide(vld1_u8(p)) : z;
            else
                a4 = a5;
        }
    }
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// Emulated, the first pass of a 2-D filter keeps its clamped results in
// 16-bit lanes for the second (no narrowing and widening between them).
template <bool Four>
inline int16x8_t six_mid(const Taps &k, int16x8_t a0, int16x8_t a1, int16x8_t a2, int16x8_t a3, int16x8_t a4,
                         int16x8_t a5)
{
    int16x8_t s = vmlaq_s16(vdupq_n_s16(64), a2, k.t[2]);
    s = vmlsq_s16(s, a1, k.t[1]);
    s = vmlsq_s16(s, a4, k.t[4]);
    if (!Four) {
        s = vmlaq_s16(s, a0, k.t[0]);
        s = vmlaq_s16(s, a5, k.t[5]);
    }
    const int16x8_t r = vshrq_n_s16(vqaddq_s16(s, vmulq_s16(a3, k.t[3])), 7);
    return vminq_s16(vmaxq_s16(r, vdupq_n_s16(0)), vdupq_n_s16(255));
}

// w (8 or 16) x h through a 16-bit intermediate of rows -2 .. h + 2
// (-1 .. h + 1 for four vertical taps).
template <bool FourH, bool FourV>
void sixtap2d_wide(const Taps &kh, const Taps &kv, const uint8_t *src, int ss, uint8_t *dst, int ds, int w, int h)
{
    int16_t tmp[21 * 16];
    const int first = FourV ? 1 : 2, rows = h + (FourV ? 3 : 5);
    const int16x8_t z = vdupq_n_s16(0);
    const uint8x16_t zb = vdupq_n_u8(0);
    const uint8_t *p = src - first * ss;
    int16_t *t = tmp + (2 - first) * 16;
    for (int y = 0; y < rows; y++, p += ss, t += 16) {
        if (w == 16) {
            int16x8_t lo[6], hi[6];
            _Pragma("GCC unroll 6")
            for (int i = FourH ? 1 : 0; i < (FourH ? 5 : 6); i++) {
                const uint8x16x2_t u = vzipq_u8(vld1q_u8(p + i - 2), zb);
                lo[i] = vreinterpretq_s16_u8(u.val[0]);
                hi[i] = vreinterpretq_s16_u8(u.val[1]);
            }
            if (FourH)
                lo[0] = hi[0] = lo[5] = hi[5] = z;
            vst1q_s16(t, six_mid<FourH>(kh, lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]));
            vst1q_s16(t + 8, six_mid<FourH>(kh, hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]));
        } else {
            vst1q_s16(t, six_mid<FourH>(kh, FourH ? z : wide(vld1_u8(p - 2)), wide(vld1_u8(p - 1)),
                                        wide(vld1_u8(p)), wide(vld1_u8(p + 1)), wide(vld1_u8(p + 2)),
                                        FourH ? z : wide(vld1_u8(p + 3))));
        }
    }
    for (int x = 0; x < w; x += 8) {
        const int16_t *q = tmp + 2 * 16 + x;
        uint8_t *d = dst + x;
        for (int y = 0; y < h; y++, q += 16, d += ds)
            vst1_u8(d, six<FourV>(kv, FourV ? z : vld1q_s16(q - 32), vld1q_s16(q - 16), vld1q_s16(q),
                                  vld1q_s16(q + 16), vld1q_s16(q + 32), FourV ? z : vld1q_s16(q + 48)));
    }
}
#endif

template <bool FourH, bool FourV>
void sixtap2d(int fx, int fy, const uint8_t *src, int ss, uint8_t *dst, int ds, int w, int h)
{
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
    if (w != 4) {
        sixtap2d_wide<FourH, FourV>(Taps(fx), Taps(fy), src, ss, dst, ds, w, h);
        return;
    }
#endif
    // rows -2 .. h + 2 (-1 .. h + 1 when the vertical taps are four)
    // filtered across into tmp, then down
    uint8_t tmp[22 * 16];
    const int first = FourV ? 1 : 2, rows = h + (FourV ? 3 : 5);
    six_hor<FourH>(HTaps(fx), src - first * ss, ss, tmp + (2 - first) * 16, 16, w, rows);
    six_ver<FourV>(Taps(fy), tmp + 2 * 16, 16, dst, ds, w, h);
}

}  // namespace

void pred_sixtap(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy)
{
    if (!fy) {
        if (four_taps(fx))
            six_hor<true>(HTaps(fx), src, sstride, dst, dstride, w, h);
        else
            six_hor<false>(HTaps(fx), src, sstride, dst, dstride, w, h);
        return;
    }
    if (!fx) {
        if (four_taps(fy))
            six_ver<true>(Taps(fy), src, sstride, dst, dstride, w, h);
        else
            six_ver<false>(Taps(fy), src, sstride, dst, dstride, w, h);
        return;
    }
    switch ((four_taps(fx) ? 2 : 0) | (four_taps(fy) ? 1 : 0)) {
    case 0: sixtap2d<false, false>(fx, fy, src, sstride, dst, dstride, w, h); break;
    case 1: sixtap2d<false, true>(fx, fy, src, sstride, dst, dstride, w, h); break;
    case 2: sixtap2d<true, false>(fx, fy, src, sstride, dst, dstride, w, h); break;
    default: sixtap2d<true, true>(fx, fy, src, sstride, dst, dstride, w, h); break;
    }
}

void pred_bilinear(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy)
{
    // (a * (128 - 16f) + b * 16f + 64) >> 7 fits 16 bits and 8 bits out
    const uint8x8_t h0 = vdup_n_u8((uint8_t)(128 - 16 * fx)), h1 = vdup_n_u8((uint8_t)(16 * fx));
    const uint8x8_t v0 = vdup_n_u8((uint8_t)(128 - 16 * fy)), v1 = vdup_n_u8((uint8_t)(16 * fy));
    uint8_t tmp[18 * 16];
    auto hor = [&](uint8x8_t a, uint8x8_t b) { return vrshrn_n_u16(vmlal_u8(vmull_u8(a, h0), b, h1), 7); };
    auto ver = [&](uint8x8_t a, uint8x8_t b) { return vrshrn_n_u16(vmlal_u8(vmull_u8(a, v0), b, v1), 7); };
    if (w == 4) {
        for (int y = 0; y < h + 1; y += 2) {
            const uint8_t *p = src + y * sstride;
            const int s = y + 1 < h + 1 ? sstride : 0;  // the odd last row pairs with itself
            st4x2(tmp + y * 16, 16, hor(ld4x2(p, s), ld4x2(p + 1, s)));
        }
        for (int y = 0; y < h; y += 2)
            st4x2(dst + y * dstride, dstride, ver(ld4x2(tmp + y * 16, 16), ld4x2(tmp + (y + 1) * 16, 16)));
        return;
    }
    for (int y = 0; y < h + 1; y++)
        for (int x = 0; x < w; x += 8) {
            const uint8_t *p = src + y * sstride + x;
            vst1_u8(tmp + y * 16 + x, hor(vld1_u8(p), vld1_u8(p + 1)));
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x += 8)
            vst1_u8(dst + y * dstride + x, ver(vld1_u8(tmp + y * 16 + x), vld1_u8(tmp + (y + 1) * 16 + x)));
}

// ---- inverse transforms ----

namespace {

inline void transpose4x4(int16x4_t &a, int16x4_t &b, int16x4_t &c, int16x4_t &d)
{
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
    // emulated, transposes of 64-bit vectors go lane by lane; two zips of
    // 128-bit ones are four unpacks
    const int16x8x2_t z = vzipq_s16(vcombine_s16(a, b), vcombine_s16(c, d));  // a0 c0 a1 c1 .., b0 d0 ..
    const int16x8x2_t w = vzipq_s16(z.val[0], z.val[1]);                        // a0 b0 c0 d0 a1 ..
    a = vget_low_s16(w.val[0]);
    b = vget_high_s16(w.val[0]);
    c = vget_low_s16(w.val[1]);
    d = vget_high_s16(w.val[1]);
#else
    const int16x4x2_t ab = vtrn_s16(a, b), cd = vtrn_s16(c, d);
    const int32x2x2_t x = vtrn_s32(vreinterpret_s32_s16(ab.val[0]), vreinterpret_s32_s16(cd.val[0]));
    const int32x2x2_t y = vtrn_s32(vreinterpret_s32_s16(ab.val[1]), vreinterpret_s32_s16(cd.val[1]));
    a = vreinterpret_s16_s32(x.val[0]);
    b = vreinterpret_s16_s32(y.val[0]);
    c = vreinterpret_s16_s32(x.val[1]);
    d = vreinterpret_s16_s32(y.val[1]);
#endif
}

// One pass of the inverse DCT on four lanes, in 32 bits: (x * 35468) >> 16
// as x + ((x * -30068) >> 16), (x * 20091) >> 16 directly.
inline void idct_pass(int16x4_t x0, int16x4_t x1, int16x4_t x2, int16x4_t x3, int32x4_t o[4])
{
    const int32x4_t a = vaddl_s16(x0, x2), b = vsubl_s16(x0, x2);
    const int32x4_t x1s = vaddq_s32(vmovl_s16(x1), vshrq_n_s32(vmull_n_s16(x1, -30068), 16));
    const int32x4_t x3s = vaddq_s32(vmovl_s16(x3), vshrq_n_s32(vmull_n_s16(x3, -30068), 16));
    const int32x4_t x1c = vaddq_s32(vmovl_s16(x1), vshrq_n_s32(vmull_n_s16(x1, 20091), 16));
    const int32x4_t x3c = vaddq_s32(vmovl_s16(x3), vshrq_n_s32(vmull_n_s16(x3, 20091), 16));
    const int32x4_t c = vsubq_s32(x1s, x3c), d = vaddq_s32(x1c, x3s);
    o[0] = vaddq_s32(a, d);
    o[1] = vaddq_s32(b, c);
    o[2] = vsubq_s32(b, c);
    o[3] = vsubq_s32(a, d);
}

// dst rows 0..3 (4 bytes each) plus the residual rows, clamped.
inline void add4x4(uint8_t *dst, int stride, int16x8_t r01, int16x8_t r23)
{
    const uint8x8_t p01 = ld4x2(dst, stride), p23 = ld4x2(dst + 2 * stride, stride);
    st4x2(dst, stride, vqmovun_s16(vqaddq_s16(r01, vreinterpretq_s16_u16(vmovl_u8(p01)))));
    st4x2(dst + 2 * stride, stride, vqmovun_s16(vqaddq_s16(r23, vreinterpretq_s16_u16(vmovl_u8(p23)))));
}

}  // namespace

void idct4x4_add(const int16_t *in, uint8_t *dst, int stride)
{
    int32x4_t o[4];
    // down the columns: row vectors in, the results kept in 16 bits
    idct_pass(vld1_s16(in), vld1_s16(in + 4), vld1_s16(in + 8), vld1_s16(in + 12), o);
    int16x4_t t0 = vmovn_s32(o[0]), t1 = vmovn_s32(o[1]), t2 = vmovn_s32(o[2]), t3 = vmovn_s32(o[3]);
    // across the rows: transpose so that each vector holds one column
    transpose4x4(t0, t1, t2, t3);
    idct_pass(t0, t1, t2, t3, o);
    int16x4_t c0 = vshrn_n_s32(vaddq_s32(o[0], vdupq_n_s32(4)), 3);
    int16x4_t c1 = vshrn_n_s32(vaddq_s32(o[1], vdupq_n_s32(4)), 3);
    int16x4_t c2 = vshrn_n_s32(vaddq_s32(o[2], vdupq_n_s32(4)), 3);
    int16x4_t c3 = vshrn_n_s32(vaddq_s32(o[3], vdupq_n_s32(4)), 3);
    transpose4x4(c0, c1, c2, c3);
    add4x4(dst, stride, vcombine_s16(c0, c1), vcombine_s16(c2, c3));
}

void idct_dc_add(int16_t dc, uint8_t *dst, int stride)
{
    const int16x8_t v = vdupq_n_s16((int16_t)((dc + 4) >> 3));
    add4x4(dst, stride, v, v);
}

void res_add(const int16_t *res, uint8_t *dst, int stride)
{
    add4x4(dst, stride, vld1q_s16(res), vld1q_s16(res + 8));
}

namespace {

// Counts above 1 among 8 block-end counts (each at most 16): bit 7 of
// each such byte.
inline uint64_t full_blocks(const uint8_t *eob)
{
    uint64_t e;
    memcpy(&e, eob, 8);
    return (e + 0x7e7e7e7e7e7e7e7eull) & 0x8080808080808080ull;
}

// The DC-only values of four blocks, for a 16-byte row that holds 4
// pixels of each: add = clamp(v, 0, 255) and sub = clamp(-v, 0, 255)
// with v = (dc + 4) >> 3, block k in lanes 4k .. 4k + 3, so that a row's
// clamped sum is one saturating add and one saturating subtract. dc: the
// four DCs (16 bits each, block k in bits 16k ..), eob: their counts
// (byte k); a block with a count above 1 gets 0. The rounding add
// saturates: it changes v only for DCs above 32763, whose v (4095 for
// 4096) clamps to 255 alike.
struct Dc4 {
    uint8x16_t add, sub;
};
inline Dc4 dc4(uint64_t dc, uint32_t eob)
{
    // a mask of 16-bit lanes from the counts, without a branch per block
    const uint8x16_t e = vcleq_u8(vreinterpretq_u8_u32(vdupq_n_u32(eob)), vdupq_n_u8(1));
    const int16x8_t keep = vreinterpretq_s16_u8(vzipq_u8(e, e).val[0]);
    const int16x8_t d = vandq_s16(vreinterpretq_s16_u64(vdupq_n_u64(dc)), keep);
    const int16x8_t x = vshrq_n_s16(vqaddq_s16(d, vdupq_n_s16(4)), 3);
    // v0..v3 and -v0..-v3
    const int16x8_t neg = vcombine_s16(vdup_n_s16(0), vdup_n_s16(-1));
    const uint8x8_t b = vqmovun_s16(vsubq_s16(veorq_s16(x, neg), neg));
    const uint8x16_t bb = vcombine_u8(b, b);
    const uint8x16_t z = vzipq_u8(bb, bb).val[0];  // each byte twice
    const uint8x16x2_t r = vzipq_u8(z, z);          // four times
    return {r.val[0], r.val[1]};
}

inline uint64_t dc_lane(const int16_t *co, int k) { return (uint64_t)(uint16_t)co[0] << (16 * k); }

inline uint32_t counts4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return a | b << 8 | c << 16 | (uint32_t)d << 24;
}

}  // namespace

void add_y(const int16_t (*co)[16], const uint8_t *eob, uint8_t *dst, int stride)
{
    // the DC-only blocks four at a time (a full block's lanes add 0), then
    // the inverse DCTs
    for (int r = 0; r < 4; r++) {
        const int b = 4 * r;
        uint32_t e;
        memcpy(&e, eob + b, 4);
        const Dc4 v = dc4(dc_lane(co[b], 0) | dc_lane(co[b + 1], 1) | dc_lane(co[b + 2], 2) | dc_lane(co[b + 3], 3), e);
        uint8_t *d = dst + 4 * r * stride;
        for (int y = 0; y < 4; y++, d += stride)
            vst1q_u8(d, vqsubq_u8(vqaddq_u8(vld1q_u8(d), v.add), v.sub));
    }
    for (int h = 0; h < 2; h++)
        for (uint64_t f = full_blocks(eob + 8 * h); f; f &= f - 1) {
            const int b = 8 * h + (__builtin_ctzll(f) >> 3);
            idct4x4_add(co[b], dst + (b >> 2) * 4 * stride + (b & 3) * 4, stride);
        }
}

void add_uv(const int16_t (*co)[16], const uint8_t *eob, uint8_t *u, uint8_t *v, int stride)
{
    // a row of 8 U and 8 V pixels as one vector: blocks U 2r, 2r + 1 and
    // V 2r, 2r + 1
    for (int r = 0; r < 2; r++) {
        const int b = 2 * r;
        const Dc4 k = dc4(dc_lane(co[b], 0) | dc_lane(co[b + 1], 1) | dc_lane(co[b + 4], 2) | dc_lane(co[b + 5], 3),
                          counts4(eob[b], eob[b + 1], eob[b + 4], eob[b + 5]));
        uint8_t *pu = u + 4 * r * stride, *pv = v + 4 * r * stride;
        for (int y = 0; y < 4; y++, pu += stride, pv += stride) {
            const uint8x16_t s = vqsubq_u8(vqaddq_u8(vcombine_u8(vld1_u8(pu), vld1_u8(pv)), k.add), k.sub);
            vst1_u8(pu, vget_low_u8(s));
            vst1_u8(pv, vget_high_u8(s));
        }
    }
    for (uint64_t f = full_blocks(eob); f; f &= f - 1) {
        const int b = __builtin_ctzll(f) >> 3;
        idct4x4_add(co[b], (b < 4 ? u : v) + ((b >> 1) & 1) * 4 * stride + (b & 1) * 4, stride);
    }
}

void pred_tm(uint8_t *dst, int stride, int n)
{
    // above - corner in 16-bit lanes once, then per row the left pixel
    // added and the sum narrowed with saturation (the clamp)
    const uint8_t *above = dst - stride;
    const int16x8_t corner = vdupq_n_s16(above[-1]);
    if (n == 16) {
        const uint8x16x2_t a = vzipq_u8(vld1q_u8(above), vdupq_n_u8(0));
        const int16x8_t lo = vsubq_s16(vreinterpretq_s16_u8(a.val[0]), corner);
        const int16x8_t hi = vsubq_s16(vreinterpretq_s16_u8(a.val[1]), corner);
        for (int y = 0; y < 16; y++, dst += stride) {
            const int16x8_t l = vdupq_n_s16(dst[-1]);
            vst1q_u8(dst, vcombine_u8(vqmovun_s16(vaddq_s16(lo, l)), vqmovun_s16(vaddq_s16(hi, l))));
        }
        return;
    }
    const int16x8_t a = vsubq_s16(wide(vld1_u8(above)), corner);
    for (int y = 0; y < n; y += 2, dst += 2 * stride) {
        const int16x8_t l0 = vdupq_n_s16(dst[-1]), l1 = vdupq_n_s16(dst[stride - 1]);
        const uint8x16_t r = vcombine_u8(vqmovun_s16(vaddq_s16(a, l0)), vqmovun_s16(vaddq_s16(a, l1)));
        vst1_u8(dst, vget_low_u8(r));
        vst1_u8(dst + stride, vget_high_u8(r));
    }
}

void iwht4x4(const int16_t *in, int16_t *out)
{
    // down the columns in wrapping 16 bits (unsigned lanes, whose wrap is
    // defined wherever NEON is emulated), across the rows in 32
    const uint16x4_t x0 = vreinterpret_u16_s16(vld1_s16(in)), x1 = vreinterpret_u16_s16(vld1_s16(in + 4));
    const uint16x4_t x2 = vreinterpret_u16_s16(vld1_s16(in + 8)), x3 = vreinterpret_u16_s16(vld1_s16(in + 12));
    const uint16x4_t a = vadd_u16(x0, x3), b = vadd_u16(x1, x2), c = vsub_u16(x1, x2), d = vsub_u16(x0, x3);
    int16x4_t t0 = vreinterpret_s16_u16(vadd_u16(a, b)), t1 = vreinterpret_s16_u16(vadd_u16(c, d));
    int16x4_t t2 = vreinterpret_s16_u16(vsub_u16(a, b)), t3 = vreinterpret_s16_u16(vsub_u16(d, c));
    transpose4x4(t0, t1, t2, t3);
    const int32x4_t A = vaddl_s16(t0, t3), B = vaddl_s16(t1, t2), C = vsubl_s16(t1, t2), D = vsubl_s16(t0, t3);
    const int32x4_t three = vdupq_n_s32(3);
    int16x4_t o0 = vshrn_n_s32(vaddq_s32(vaddq_s32(A, B), three), 3);
    int16x4_t o1 = vshrn_n_s32(vaddq_s32(vaddq_s32(C, D), three), 3);
    int16x4_t o2 = vshrn_n_s32(vaddq_s32(vsubq_s32(A, B), three), 3);
    int16x4_t o3 = vshrn_n_s32(vaddq_s32(vsubq_s32(D, C), three), 3);
    transpose4x4(o0, o1, o2, o3);
    vst1_s16(out, o0);
    vst1_s16(out + 4, o1);
    vst1_s16(out + 8, o2);
    vst1_s16(out + 12, o3);
}

// ---- loop filters ----

// The edge helpers pass whole vectors around; inlined, they stay in
// registers.
#define LF_INLINE inline __attribute__((always_inline))
// and their loops over the eight vectors unrolled, or the vectors go
// through memory
#define LF_UNROLL _Pragma("GCC unroll 8")

namespace {

// Eight 16-lane vectors: p3 p2 p1 p0 q0 q1 q2 q3.
struct Edge {
    uint8x16_t v[8];
};

// The low halves of a and b as one vector, the high halves, and the two
// halves of v stored apart. Native, halves are registers of their own;
// emulated, the 64-bit zips and lane moves are single instructions where
// splitting and joining halves are three to five.
LF_INLINE uint8x16_t low_halves(uint8x16_t a, uint8x16_t b)
{
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    return vcombine_u8(vget_low_u8(a), vget_low_u8(b));
#else
    return vreinterpretq_u8_u64(vzip1q_u64(vreinterpretq_u64_u8(a), vreinterpretq_u64_u8(b)));
#endif
}
LF_INLINE uint8x16_t high_halves(uint8x16_t a, uint8x16_t b)
{
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    return vcombine_u8(vget_high_u8(a), vget_high_u8(b));
#else
    return vreinterpretq_u8_u64(vzip2q_u64(vreinterpretq_u64_u8(a), vreinterpretq_u64_u8(b)));
#endif
}
LF_INLINE void st_halves(uint8_t *lo, uint8_t *hi, uint8x16_t v)
{
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    vst1_u8(lo, vget_low_u8(v));
    vst1_u8(hi, vget_high_u8(v));
#else
    // (lane stores through uint64_t pointers would assume alignment)
    const uint64_t l = vgetq_lane_u64(vreinterpretq_u64_u8(v), 0), h = vgetq_lane_u64(vreinterpretq_u64_u8(v), 1);
    memcpy(lo, &l, 8);
    memcpy(hi, &h, 8);
#endif
}

// r[i] holds row i of block A in its low half and row i of block B in its
// high half (two 8x8 byte blocks); afterwards r[k] holds column k of A
// low and of B high. Its own inverse. Built from zips, which every vector
// unit has (interleaves rather than lane swaps).
LF_INLINE void transpose8x16(uint8x16_t r[8])
{
    uint8x16_t lo[4], hi[4];
    LF_UNROLL
    for (int k = 0; k < 4; k++) {
        const uint8x16x2_t z = vzipq_u8(r[2 * k], r[2 * k + 1]);  // rows 2k, 2k+1 interleaved
        lo[k] = z.val[0];                                         // of A
        hi[k] = z.val[1];                                         // of B
    }
    auto quads = [](const uint8x16_t x[4], uint32x4_t out[4]) {
        // columns as 32-bit groups of 4 rows: out[0] cols 0-3 rows 0-3,
        // out[1] cols 4-7 rows 0-3, out[2] and out[3] the same for rows 4-7
        const uint16x8x2_t a = vzipq_u16(vreinterpretq_u16_u8(x[0]), vreinterpretq_u16_u8(x[1]));
        const uint16x8x2_t b = vzipq_u16(vreinterpretq_u16_u8(x[2]), vreinterpretq_u16_u8(x[3]));
        out[0] = vreinterpretq_u32_u16(a.val[0]);
        out[1] = vreinterpretq_u32_u16(a.val[1]);
        out[2] = vreinterpretq_u32_u16(b.val[0]);
        out[3] = vreinterpretq_u32_u16(b.val[1]);
    };
    uint32x4_t qa[4], qb[4];
    quads(lo, qa);
    quads(hi, qb);
    LF_UNROLL
    for (int h = 0; h < 2; h++) {
        // 64-bit lanes: column 4h + 2j + l, rows 0..7
        const uint32x4x2_t ca = vzipq_u32(qa[h], qa[2 + h]), cb = vzipq_u32(qb[h], qb[2 + h]);
        LF_UNROLL
        for (int j = 0; j < 2; j++) {
            const uint8x16_t a = vreinterpretq_u8_u32(ca.val[j]), b = vreinterpretq_u8_u32(cb.val[j]);
            r[4 * h + 2 * j] = low_halves(a, b);
            r[4 * h + 2 * j + 1] = high_halves(a, b);
        }
    }
}

// Loads across a horizontal edge (rows -4 .. 3 of p; chroma: U in the low
// lanes, V in the high ones) or a vertical one (columns -4 .. 3 of 16 rows:
// luma rows 0..15, chroma U rows 0..7 then V rows 0..7).
LF_INLINE void load_h(Edge &e, const uint8_t *p, int s)
{
    LF_UNROLL
    for (int i = 0; i < 8; i++)
        e.v[i] = vld1q_u8(p + (i - 4) * s);
}
LF_INLINE void load_h_uv(Edge &e, const uint8_t *u, const uint8_t *v, int s)
{
    LF_UNROLL
    for (int i = 0; i < 8; i++)
        e.v[i] = vcombine_u8(vld1_u8(u + (i - 4) * s), vld1_u8(v + (i - 4) * s));
}
LF_INLINE void load_v(Edge &e, const uint8_t *a, const uint8_t *b, int s)
{
    LF_UNROLL
    for (int i = 0; i < 8; i++)
        e.v[i] = vcombine_u8(vld1_u8(a - 4 + i * s), vld1_u8(b - 4 + i * s));
    transpose8x16(e.v);
}
// Stores rows first .. last of a horizontal edge.
LF_INLINE void store_h(const Edge &e, uint8_t *p, int s, int first, int last)
{
    LF_UNROLL
    for (int i = first; i <= last; i++)
        vst1q_u8(p + (i - 4) * s, e.v[i]);
}
LF_INLINE void store_h_uv(const Edge &e, uint8_t *u, uint8_t *v, int s, int first, int last)
{
    LF_UNROLL
    for (int i = first; i <= last; i++) {
        st_halves(u + (i - 4) * s, v + (i - 4) * s, e.v[i]);
    }
}
LF_INLINE void store_v(Edge &e, uint8_t *a, uint8_t *b, int s)
{
    transpose8x16(e.v);
    // the row addresses again from a, b and s rather than the loads' sixteen
    // kept alive across the filter (which costs more in spills)
    __asm__("" : "+r"(a), "+r"(b));
    uint8_t *pa = a - 4, *pb = b - 4;
    LF_UNROLL
    for (int i = 0; i < 8; i++, pa += s, pb += s)
        st_halves(pa, pb, e.v[i]);
}

LF_INLINE bool any(uint8x16_t m)
{
    return vget_lane_u64(vreinterpret_u64_u8(vorr_u8(vget_low_u8(m), vget_high_u8(m))), 0) != 0;
}

LF_INLINE int8x16_t sgn(uint8x16_t x) { return vreinterpretq_s8_u8(veorq_u8(x, vdupq_n_u8(0x80))); }
LF_INLINE uint8x16_t usg(int8x16_t x) { return veorq_u8(vreinterpretq_u8_s8(x), vdupq_n_u8(0x80)); }

// 2 * |p0 - q0| + |p1 - q1| / 2 <= blimit (saturating: anything above 255
// fails every limit, which is at most 193).
LF_INLINE uint8x16_t edge_mask(const Edge &e, int blimit)
{
    const uint8x16_t a = vabdq_u8(e.v[3], e.v[4]), b = vshrq_n_u8(vabdq_u8(e.v[2], e.v[5]), 1);
    return vcleq_u8(vqaddq_u8(vqaddq_u8(a, a), b), vdupq_n_u8((uint8_t)blimit));
}

// clamp(o + 3 * (q0 - p0)) with o already signed 8-bit: three saturating
// adds of the saturated difference. The partial sums move one way, so once
// one saturates the exact sum is past the same bound, and a saturated
// difference (|q0 - p0| > 127) saturates the result either way.
LF_INLINE int8x16_t plus3diff(int8x16_t o, int8x16_t ps0, int8x16_t qs0)
{
    const int8x16_t d = vqsubq_s8(qs0, ps0);
    return vqaddq_s8(vqaddq_s8(vqaddq_s8(o, d), d), d);
}

// w sign-extended to 16-bit lanes (low and high halves): bytes zipped in
// as the high byte, then shifted down.
LF_INLINE int16x8x2_t widen_s8(int8x16_t w)
{
    const uint8x16x2_t z = vzipq_u8(vdupq_n_u8(0), vreinterpretq_u8_s8(w));
    return {{vshrq_n_s16(vreinterpretq_s16_u8(z.val[0]), 8), vshrq_n_s16(vreinterpretq_s16_u8(z.val[1]), 8)}};
}

// (k * w + 63) >> 7 (within -128..127 for k <= 27): 2 * (k * w + 63) fits
// 16 bits, so the result is the high byte of each lane.
LF_INLINE int8x16_t tap(const int16x8x2_t &w, int k)
{
    const int16x8_t r = vdupq_n_s16(126);
    const int16x8_t lo = vmlaq_n_s16(r, w.val[0], (int16_t)(2 * k)), hi = vmlaq_n_s16(r, w.val[1], (int16_t)(2 * k));
    return vuzpq_s8(vreinterpretq_s8_s16(lo), vreinterpretq_s8_s16(hi)).val[1];
}

// x >> 3 on signed bytes. Emulated, a byte shift is several instructions
// (16-bit shifts and a merge); flipped to unsigned, (x + 128) >> 3 is
// (x >> 3) + 16 exactly, and an unsigned byte shift is a 64-bit shift and
// a mask.
LF_INLINE int8x16_t shr3(int8x16_t x)
{
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    return vshrq_n_s8(x, 3);
#else
    const uint8x16_t u = vshrq_n_u8(veorq_u8(vreinterpretq_u8_s8(x), vdupq_n_u8(0x80)), 3);
    return vreinterpretq_s8_u8(vsubq_u8(u, vdupq_n_u8(16)));
#endif
}

// (f + 1) >> 1 for f in -16..15.
LF_INLINE int8x16_t half_up(int8x16_t f)
{
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    return vrshrq_n_s8(f, 1);
#else
    // a rounding average of f + 16 with 0 is ((f + 1) >> 1) + 8; emulated
    // byte shifts are dearer than these three steps
    const uint8x16_t b = vrhaddq_u8(vaddq_u8(vreinterpretq_u8_s8(f), vdupq_n_u8(16)), vdupq_n_u8(0));
    return vreinterpretq_s8_u8(vsubq_u8(b, vdupq_n_u8(8)));
#endif
}

// The normal filters' mask; in1 gets max(|p1 - p0|, |q1 - q0|) for the
// high edge variance test.
LF_INLINE uint8x16_t normal_mask(const Edge &e, int blimit, int limit, uint8x16_t &in1)
{
    in1 = vmaxq_u8(vabdq_u8(e.v[2], e.v[3]), vabdq_u8(e.v[5], e.v[4]));
    uint8x16_t m = vmaxq_u8(vabdq_u8(e.v[0], e.v[1]), vabdq_u8(e.v[1], e.v[2]));
    m = vmaxq_u8(m, vmaxq_u8(vabdq_u8(e.v[6], e.v[5]), vabdq_u8(e.v[7], e.v[6])));
    m = vmaxq_u8(m, in1);
    return vandq_u8(vcleq_u8(m, vdupq_n_u8((uint8_t)limit)), edge_mask(e, blimit));
}

LF_INLINE bool mb_filter(Edge &e, int blimit, int limit, int hev)
{
    uint8x16_t in1;
    const uint8x16_t mask = normal_mask(e, blimit, limit, in1);
    if (!any(mask))
        return false;
    // lo: no high edge variance (a compare-less-or-equal is one emulated
    // step fewer than a compare-greater)
    const int8x16_t lo = vreinterpretq_s8_u8(vcleq_u8(in1, vdupq_n_u8((uint8_t)hev)));
    const int8x16_t ps2 = sgn(e.v[1]), ps1 = sgn(e.v[2]), ps0 = sgn(e.v[3]);
    const int8x16_t qs0 = sgn(e.v[4]), qs1 = sgn(e.v[5]), qs2 = sgn(e.v[6]);
    const int8x16_t w = plus3diff(vqsubq_s8(ps1, qs1), ps0, qs0);
    // The filter value kept only where each form applies (zero elsewhere,
    // which makes every adjustment below zero there): no selects, and the
    // two forms' p0 and q0 adjustments, never both nonzero, are or-ed.
    const int8x16_t wm = vandq_s8(w, vreinterpretq_s8_u8(mask));
    const int8x16_t wh = vbicq_s8(wm, lo), wn = vandq_s8(wm, lo);
    // high edge variance: the common adjustment on p0 and q0 only
    const int8x16_t f1 = shr3(vqaddq_s8(wh, vdupq_n_s8(4)));
    const int8x16_t f2 = shr3(vqaddq_s8(wh, vdupq_n_s8(3)));
    // otherwise the three taps of the wide filter
    const int16x8x2_t ww = widen_s8(wn);
    const int8x16_t a27 = tap(ww, 27), a18 = tap(ww, 18), a9 = tap(ww, 9);
    e.v[3] = usg(vqaddq_s8(ps0, vorrq_s8(f2, a27)));
    e.v[4] = usg(vqsubq_s8(qs0, vorrq_s8(f1, a27)));
    e.v[2] = usg(vqaddq_s8(ps1, a18));
    e.v[5] = usg(vqsubq_s8(qs1, a18));
    e.v[1] = usg(vqaddq_s8(ps2, a9));
    e.v[6] = usg(vqsubq_s8(qs2, a9));
    return true;
}

LF_INLINE bool inner_filter(Edge &e, int blimit, int limit, int hev)
{
    uint8x16_t in1;
    const uint8x16_t mask = normal_mask(e, blimit, limit, in1);
    if (!any(mask))
        return false;
    const int8x16_t lo = vreinterpretq_s8_u8(vcleq_u8(in1, vdupq_n_u8((uint8_t)hev)));  // no high variance
    const int8x16_t ps1 = sgn(e.v[2]), ps0 = sgn(e.v[3]), qs0 = sgn(e.v[4]), qs1 = sgn(e.v[5]);
    const int8x16_t outer = vbicq_s8(vqsubq_s8(ps1, qs1), lo);
    // zero outside the mask, and so are the adjustments (no selects)
    const int8x16_t w = vandq_s8(plus3diff(outer, ps0, qs0), vreinterpretq_s8_u8(mask));
    const int8x16_t f1 = shr3(vqaddq_s8(w, vdupq_n_s8(4)));
    const int8x16_t f2 = shr3(vqaddq_s8(w, vdupq_n_s8(3)));
    const int8x16_t a = vandq_s8(half_up(f1), lo);
    e.v[3] = usg(vqaddq_s8(ps0, f2));
    e.v[4] = usg(vqsubq_s8(qs0, f1));
    e.v[2] = usg(vqaddq_s8(ps1, a));
    e.v[5] = usg(vqsubq_s8(qs1, a));
    return true;
}

LF_INLINE void simple_filter(Edge &e, int blimit)
{
    const uint8x16_t mask = edge_mask(e, blimit);
    const int8x16_t ps1 = sgn(e.v[2]), ps0 = sgn(e.v[3]), qs0 = sgn(e.v[4]), qs1 = sgn(e.v[5]);
    const int8x16_t w = vandq_s8(plus3diff(vqsubq_s8(ps1, qs1), ps0, qs0), vreinterpretq_s8_u8(mask));
    const int8x16_t f1 = shr3(vqaddq_s8(w, vdupq_n_s8(4)));
    const int8x16_t f2 = shr3(vqaddq_s8(w, vdupq_n_s8(3)));
    e.v[3] = usg(vqaddq_s8(ps0, f2));
    e.v[4] = usg(vqsubq_s8(qs0, f1));
}

}  // namespace

// Horizontal edges store only the rows a filter may change; vertical ones
// write back the 8 columns they loaded (the others unchanged). An edge
// whose mask holds on no line is left as it is.
void mb_h_y(uint8_t *p, int s, int blimit, int limit, int hev)
{
    Edge e;
    load_h(e, p, s);
    if (!mb_filter(e, blimit, limit, hev))
        return;
    store_h(e, p, s, 1, 6);
}
void mb_v_y(uint8_t *p, int s, int blimit, int limit, int hev)
{
    Edge e;
    load_v(e, p, p + 8 * s, s);
    if (!mb_filter(e, blimit, limit, hev))
        return;
    store_v(e, p, p + 8 * s, s);
}
void in_h_y(uint8_t *p, int s, int blimit, int limit, int hev)
{
    Edge e;
    load_h(e, p, s);
    if (!inner_filter(e, blimit, limit, hev))
        return;
    store_h(e, p, s, 2, 5);
}
void in_v_y(uint8_t *p, int s, int blimit, int limit, int hev)
{
    Edge e;
    load_v(e, p, p + 8 * s, s);
    if (!inner_filter(e, blimit, limit, hev))
        return;
    store_v(e, p, p + 8 * s, s);
}
// All vertical luma edges of a macroblock: the left edge as mb_v_y does it
// (flags 1), then the three inner ones (flags 2) on one transpose of
// columns 0 .. 15: sixteen 16-byte rows become sixteen columns (two 8x16
// transposes and 64-bit zips), and go back the same way if a filter
// changed anything.
void edges_v_y(uint8_t *p, int s, int mb_blimit, int blimit, int limit, int hev, int flags)
{
    if (flags & 1)
        mb_v_y(p, s, mb_blimit, limit, hev);
    if (!(flags & 2))
        return;
    uint8x16_t t0[8], t1[8], c[16];
    LF_UNROLL
    for (int i = 0; i < 8; i++) {
        t0[i] = vld1q_u8(p + i * s);
        t1[i] = vld1q_u8(p + (i + 8) * s);
    }
    // t0[k]: column k of rows 0-7 low, column k + 8 high; t1 rows 8-15
    transpose8x16(t0);
    transpose8x16(t1);
    LF_UNROLL
    for (int k = 0; k < 8; k++) {
        c[k] = low_halves(t0[k], t1[k]);
        c[k + 8] = high_halves(t0[k], t1[k]);
    }
    bool changed = false;
    LF_UNROLL
    for (int x = 4; x < 16; x += 4) {
        Edge e;
        LF_UNROLL
        for (int i = 0; i < 8; i++)
            e.v[i] = c[x - 4 + i];
        if (inner_filter(e, blimit, limit, hev)) {
            changed = true;
            LF_UNROLL
            for (int i = 2; i < 6; i++)
                c[x - 4 + i] = e.v[i];
        }
    }
    if (!changed)
        return;
    LF_UNROLL
    for (int k = 0; k < 8; k++) {
        t0[k] = low_halves(c[k], c[k + 8]);
        t1[k] = high_halves(c[k], c[k + 8]);
    }
    transpose8x16(t0);
    transpose8x16(t1);
    LF_UNROLL
    for (int i = 0; i < 8; i++) {
        vst1q_u8(p + i * s, t0[i]);
        vst1q_u8(p + (i + 8) * s, t1[i]);
    }
}

void mb_h_uv(uint8_t *u, uint8_t *v, int s, int blimit, int limit, int hev)
{
    Edge e;
    load_h_uv(e, u, v, s);
    if (!mb_filter(e, blimit, limit, hev))
        return;
    store_h_uv(e, u, v, s, 1, 6);
}
void mb_v_uv(uint8_t *u, uint8_t *v, int s, int blimit, int limit, int hev)
{
    Edge e;
    load_v(e, u, v, s);
    if (!mb_filter(e, blimit, limit, hev))
        return;
    store_v(e, u, v, s);
}
void in_h_uv(uint8_t *u, uint8_t *v, int s, int blimit, int limit, int hev)
{
    Edge e;
    load_h_uv(e, u, v, s);
    if (!inner_filter(e, blimit, limit, hev))
        return;
    store_h_uv(e, u, v, s, 2, 5);
}
void in_v_uv(uint8_t *u, uint8_t *v, int s, int blimit, int limit, int hev)
{
    Edge e;
    load_v(e, u, v, s);
    if (!inner_filter(e, blimit, limit, hev))
        return;
    store_v(e, u, v, s);
}
// All edges of one macroblock with the normal filter, in the order of the
// calls above: the luma and chroma vertical edges (left: flags 1, inner:
// flags 2), then the horizontal ones (top: flags 4, inner: flags 2). One
// call, everything inlined: the limits are broadcast once, not once per
// edge kernel.
__attribute__((flatten)) void mb_edges(uint8_t *y, uint8_t *u, uint8_t *v, int ys, int cs, int mb_blimit,
                                       int blimit, int limit, int hev, int flags)
{
    if (flags & 3)
        edges_v_y(y, ys, mb_blimit, blimit, limit, hev, flags & 3);
    if (flags & 1)
        mb_v_uv(u, v, cs, mb_blimit, limit, hev);
    if (flags & 2)
        in_v_uv(u + 4, v + 4, cs, blimit, limit, hev);
    if (flags & 4) {
        mb_h_y(y, ys, mb_blimit, limit, hev);
        mb_h_uv(u, v, cs, mb_blimit, limit, hev);
    }
    if (flags & 2) {
        for (int i = 4; i < 16; i += 4)
            in_h_y(y + i * ys, ys, blimit, limit, hev);
        in_h_uv(u + 4 * cs, v + 4 * cs, cs, blimit, limit, hev);
    }
}

void simple_h(uint8_t *p, int s, int blimit)
{
    Edge e;
    LF_UNROLL
    for (int i = 2; i < 6; i++)
        e.v[i] = vld1q_u8(p + (i - 4) * s);
    simple_filter(e, blimit);
    store_h(e, p, s, 3, 4);
}
void simple_v(uint8_t *p, int s, int blimit)
{
    Edge e;
    load_v(e, p, p + 8 * s, s);
    simple_filter(e, blimit);
    store_v(e, p, p + 8 * s, s);
}

// ---- byte fill ----

namespace {

// Exact stores of n < 65 bytes: 32, 16 and 8 byte vectors, then a word,
// a halfword and a byte as the remaining bits ask.
inline void fill_small(uint8_t *d, uint8x16_t v, size_t n)
{
    if (n & 32) {
        vst1q_u8(d, v);
        vst1q_u8(d + 16, v);
        d += 32;
    }
    if (n & 16) {
        vst1q_u8(d, v);
        d += 16;
    }
    if (n & 8) {
        vst1_u8(d, vget_low_u8(v));
        d += 8;
    }
    if (n & 4) {
        st32(d, vgetq_lane_u32(vreinterpretq_u32_u8(v), 0));
        d += 4;
    }
    if (n & 2) {
        const uint16_t h = vgetq_lane_u16(vreinterpretq_u16_u8(v), 0);
        memcpy(d, &h, 2);
        d += 2;
    }
    if (n & 1)
        *d = vgetq_lane_u8(v, 0);
}

}  // namespace

void *fill(void *dst, int value, size_t size)
{
    uint8_t *d = (uint8_t *)dst;
    const uint8x16_t v = vdupq_n_u8((uint8_t)value);
    if (size == 64) {
        for (int i = 0; i < 4; i++)
            vst1q_u8(d + 16 * i, v);
        return dst;
    }
    if (size < 65) {
        fill_small(d, v, size);
        return dst;
    }
    if (size > 4096) {
        // large fills first bring the destination to a multiple of 16
        const size_t head = (16 - ((uintptr_t)d & 15)) & 15;
        fill_small(d, v, head);
        d += head;
        size -= head;
    }
    for (; size >= 32; size -= 32, d += 32) {
        vst1q_u8(d, v);
        vst1q_u8(d + 16, v);
    }
    fill_small(d, v, size);
    return dst;
}

}  // namespace vp8::neon
