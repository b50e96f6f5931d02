// NEON sample kernels of the VP8 thumbnail decoder, through the SIMD
// shim: the loop filters over 16 lanes (16 luma lines, or 8 Cb and 8 Cr
// lines side by side), the inverse DCT with reconstruction, the DC-only
// add, the inverse WHT, and the 16x16 luma and 8x8 chroma predictors.
// Each gives the bytes of its portable reference.
#include <stddef.h>
#include <string.h>

#include <simd/neon.h>

#include "svp8t_dsp.h"

namespace {

// ---- loop filters ----

struct Lines {
    // One lane is one line across the edge, p on the near side and q on the far side, numbered
    // outwards. Lanes never mix in the filters. p3 and q3 feed the mask and are not changed by any
    // filter.
    uint8x16_t p3, p2, p1, p0, q0, q1, q2, q3;
};

// Flipping the top bit is the same as subtracting 128: 0 becomes -128 and 255 becomes 127. The
// saturating int8 operations then clamp exactly where the portable code calls clamp_s8, and usg
// flips the bit back.
inline int8x16_t sgn(uint8x16_t v) { return vreinterpretq_s8_u8(veorq_u8(v, vdupq_n_u8(0x80))); }
inline uint8x16_t usg(int8x16_t v) { return veorq_u8(vreinterpretq_u8_s8(v), vdupq_n_u8(0x80)); }

// clamp(a + 3 * (q0 - p0)) for int8 a and signed q0, p0, in 16 bits.
inline int8x16_t plus_3diff(int8x16_t a, int8x16_t qs0, int8x16_t ps0)
{
    // The difference can reach 255 either way, too wide for int8. In 16 bits the extreme is about
    // 3 * 255 + 127 = 892, so nothing wraps, and the one clamp comes from the saturating narrow at
    // the end.
    const int16x8_t dl = vsubl_s8(vget_low_s8(qs0), vget_low_s8(ps0));
    const int16x8_t dh = vsubl_s8(vget_high_s8(qs0), vget_high_s8(ps0));
    const int16x8_t l = vmlaq_n_s16(vmovl_s8(vget_low_s8(a)), dl, 3);
    const int16x8_t h = vmlaq_n_s16(vmovl_s8(vget_high_s8(a)), dh, 3);
    return vcombine_s8(vqmovn_s16(l), vqmovn_s16(h));
}

// clamp((k * w + 63) >> 7)
inline int8x16_t tap(int8x16_t w, int16_t k)
{
    // For k up to 27 the products stay below 3500 in size, well inside 16 bits. w = 64 with k = 27
    // gives (1728 + 63) >> 7 = 13.
    const int16x8_t r = vdupq_n_s16(63);
    const int16x8_t l = vshrq_n_s16(vmlaq_n_s16(r, vmovl_s8(vget_low_s8(w)), k), 7);
    const int16x8_t h = vshrq_n_s16(vmlaq_n_s16(r, vmovl_s8(vget_high_s8(w)), k), 7);
    return vcombine_s8(vqmovn_s16(l), vqmovn_s16(h));
}

inline uint8x16_t edge_ok(const Lines &x, uint8x16_t e)
{
    // 2a + b <= e, exactly: b <= e and a <= (e - b) / 2
    const uint8x16_t a = vabdq_u8(x.p0, x.q0), b = vshrq_n_u8(vabdq_u8(x.p1, x.q1), 1);
    // The direct sum could reach 637 and would not fit a byte lane, hence the rearranged test. For
    // a = 10, b = 7, the limit e = 27 gives (27 - 7) / 2 = 10 and passes; e = 26 gives 9 and
    // fails. The b <= e test is needed as well: the saturating subtraction turns a negative e - b
    // into 0, which a = 0 would pass.
    return vandq_u8(vcleq_u8(b, e), vcleq_u8(a, vshrq_n_u8(vqsubq_u8(e, b), 1)));
}

inline uint8x16_t normal_mask(const Lines &x, uint8x16_t e, uint8x16_t i)
{
    // All six neighbour differences are within i exactly when their maximum is, so one comparison
    // covers them.
    uint8x16_t m = vmaxq_u8(vabdq_u8(x.p3, x.p2), vabdq_u8(x.p2, x.p1));
    m = vmaxq_u8(m, vabdq_u8(x.p1, x.p0));
    m = vmaxq_u8(m, vabdq_u8(x.q1, x.q0));
    m = vmaxq_u8(m, vabdq_u8(x.q2, x.q1));
    m = vmaxq_u8(m, vabdq_u8(x.q3, x.q2));
    return vandq_u8(vcleq_u8(m, i), edge_ok(x, e));
}

inline uint8x16_t high_var(const Lines &x, uint8x16_t t)
{
    // The comparison is strict: a difference equal to t does not count as high variance.
    return vorrq_u8(vcgtq_u8(vabdq_u8(x.p1, x.p0), t), vcgtq_u8(vabdq_u8(x.q1, x.q0), t));
}

// Branches of the portable filter become lane masks. The arrays e, i and t must each hold 16
// readable bytes, one per lane.
void filter_common(Lines &x, const uint8_t *e, const uint8_t *i, const uint8_t *t)
{
    const uint8x16_t mask = normal_mask(x, vld1q_u8(e), vld1q_u8(i));
    // Taken from the untouched samples, before any field of x is overwritten.
    const int8x16_t hev = vreinterpretq_s8_u8(high_var(x, vld1q_u8(t)));
    const int8x16_t ps1 = sgn(x.p1), ps0 = sgn(x.p0), qs0 = sgn(x.q0), qs1 = sgn(x.q1);
    int8x16_t a = vandq_s8(vqsubq_s8(ps1, qs1), hev);
    // A lane that fails the mask gets a = 0. Then f1 = 4 >> 3 = 0, f2 = 3 >> 3 = 0 and o = 0, so
    // its samples come out as they went in without a separate select.
    a = vandq_s8(plus_3diff(a, qs0, ps0), vreinterpretq_s8_u8(mask));
    const int8x16_t f1 = vshrq_n_s8(vqaddq_s8(a, vdupq_n_s8(4)), 3);
    const int8x16_t f2 = vshrq_n_s8(vqaddq_s8(a, vdupq_n_s8(3)), 3);
    x.q0 = usg(vqsubq_s8(qs0, f1));
    x.p0 = usg(vqaddq_s8(ps0, f2));
    // The rounding shift computes (f1 + 1) >> 1, and the bit clear zeroes it in high-variance
    // lanes, where p1 and q1 must stay.
    const int8x16_t o = vbicq_s8(vrshrq_n_s8(f1, 1), hev);
    x.q1 = usg(vqsubq_s8(qs1, o));
    x.p1 = usg(vqaddq_s8(ps1, o));
}

void filter_mb(Lines &x, const uint8_t *e, const uint8_t *i, const uint8_t *t)
{
    const uint8x16_t mask = normal_mask(x, vld1q_u8(e), vld1q_u8(i));
    const int8x16_t hev = vreinterpretq_s8_u8(high_var(x, vld1q_u8(t)));
    const int8x16_t ps2 = sgn(x.p2), ps1 = sgn(x.p1), ps0 = sgn(x.p0);
    const int8x16_t qs0 = sgn(x.q0), qs1 = sgn(x.q1), qs2 = sgn(x.q2);
    const int8x16_t w = vandq_s8(plus_3diff(vqsubq_s8(ps1, qs1), qs0, ps0), vreinterpretq_s8_u8(mask));
    // w is split by hev: f holds it in high-variance lanes and wide holds it in the others, with
    // zero elsewhere. Both corrections are applied to every lane, but at least one of them is zero
    // in each, which gives the same result as the portable if and early return.
    const int8x16_t f = vandq_s8(w, hev);
    const int8x16_t f1 = vshrq_n_s8(vqaddq_s8(f, vdupq_n_s8(4)), 3);
    const int8x16_t f2 = vshrq_n_s8(vqaddq_s8(f, vdupq_n_s8(3)), 3);
    const int8x16_t q0 = vqsubq_s8(qs0, f1), p0 = vqaddq_s8(ps0, f2);
    const int8x16_t wide = vbicq_s8(w, hev);
    // A zero lane of wide yields 63 >> 7 = 0 for all three taps, so p2, p1, q1 and q2 stay
    // unchanged in high-variance lanes.
    const int8x16_t a0 = tap(wide, 27), a1 = tap(wide, 18), a2 = tap(wide, 9);
    x.q0 = usg(vqsubq_s8(q0, a0));
    x.p0 = usg(vqaddq_s8(p0, a0));
    x.q1 = usg(vqsubq_s8(qs1, a1));
    x.p1 = usg(vqaddq_s8(ps1, a1));
    x.q2 = usg(vqsubq_s8(qs2, a2));
    x.p2 = usg(vqaddq_s8(ps2, a2));
}

void filter_simple(Lines &x, const uint8_t *e)
{
    const uint8x16_t mask = edge_ok(x, vld1q_u8(e));
    const int8x16_t ps1 = sgn(x.p1), ps0 = sgn(x.p0), qs0 = sgn(x.q0), qs1 = sgn(x.q1);
    // The p1 - q1 term is kept in all lanes since there is no variance test, and a lane that fails
    // edge_ok is zeroed and passes through unchanged.
    const int8x16_t a = vandq_s8(plus_3diff(vqsubq_s8(ps1, qs1), qs0, ps0), vreinterpretq_s8_u8(mask));
    const int8x16_t f1 = vshrq_n_s8(vqaddq_s8(a, vdupq_n_s8(4)), 3);
    const int8x16_t f2 = vshrq_n_s8(vqaddq_s8(a, vdupq_n_s8(3)), 3);
    x.q0 = usg(vqsubq_s8(qs0, f1));
    x.p0 = usg(vqaddq_s8(ps0, f2));
}

// Lines across a horizontal edge: 16 columns of one plane at p, or 8 of
// u then 8 of v.
inline uint8x16_t row2(const uint8_t *u, const uint8_t *v, ptrdiff_t off)
{
    // Eight bytes are loaded per plane, so nothing past the 8-sample chroma edge is touched.
    return vcombine_u8(vld1_u8(u + off), vld1_u8(v + off));
}

inline void put2(uint8_t *u, uint8_t *v, ptrdiff_t off, uint8x16_t x)
{
    vst1_u8(u + off, vget_low_u8(x));
    vst1_u8(v + off, vget_high_u8(x));
}

Lines load_hor(const uint8_t *u, const uint8_t *v, int s)
{
    // A null v selects the layout: one plane of 16 columns at u. Otherwise u fills lanes 0 to 7
    // and v lanes 8 to 15. store_hor must get the same u, v and s, or samples go back to the wrong
    // place.
    if (!v) {
        return {vld1q_u8(u - 4 * s), vld1q_u8(u - 3 * s), vld1q_u8(u - 2 * s), vld1q_u8(u - s),
                vld1q_u8(u),         vld1q_u8(u + s),     vld1q_u8(u + 2 * s), vld1q_u8(u + 3 * s)};
    }
    return {row2(u, v, -4 * s), row2(u, v, -3 * s), row2(u, v, -2 * s), row2(u, v, -s),
            row2(u, v, 0),      row2(u, v, s),      row2(u, v, 2 * s),  row2(u, v, 3 * s)};
}

void store_hor(uint8_t *u, uint8_t *v, int s, const Lines &x, bool six)
{
    if (!v) {
        // six tells whether the filter changed p2 and q2. When it did not, those rows are skipped;
        // p3 and q3 are never written back.
        if (six) vst1q_u8(u - 3 * s, x.p2);
        vst1q_u8(u - 2 * s, x.p1);
        vst1q_u8(u - s, x.p0);
        vst1q_u8(u, x.q0);
        vst1q_u8(u + s, x.q1);
        if (six) vst1q_u8(u + 2 * s, x.q2);
        return;
    }
    if (six) put2(u, v, -3 * s, x.p2);
    put2(u, v, -2 * s, x.p1);
    put2(u, v, -s, x.p0);
    put2(u, v, 0, x.q0);
    put2(u, v, s, x.q1);
    if (six) put2(u, v, 2 * s, x.q2);
}

// 8x8 byte transposes in both halves at once.
void transpose(uint8x16_t *r)
{
    // Three rounds of pairwise swaps, on bytes, then 16-bit and then 32-bit units. Within each
    // half, byte c of r[r0] moves to byte r0 of r[c]: byte 3 of r[5] becomes byte 5 of r[3].
    // Applying it twice restores the input, which is why loading and storing share it.
    const uint8x16x2_t a0 = vtrnq_u8(r[0], r[1]), a1 = vtrnq_u8(r[2], r[3]);
    const uint8x16x2_t a2 = vtrnq_u8(r[4], r[5]), a3 = vtrnq_u8(r[6], r[7]);
    const uint16x8x2_t b0 = vtrnq_u16(vreinterpretq_u16_u8(a0.val[0]), vreinterpretq_u16_u8(a1.val[0]));
    const uint16x8x2_t b1 = vtrnq_u16(vreinterpretq_u16_u8(a0.val[1]), vreinterpretq_u16_u8(a1.val[1]));
    const uint16x8x2_t b2 = vtrnq_u16(vreinterpretq_u16_u8(a2.val[0]), vreinterpretq_u16_u8(a3.val[0]));
    const uint16x8x2_t b3 = vtrnq_u16(vreinterpretq_u16_u8(a2.val[1]), vreinterpretq_u16_u8(a3.val[1]));
    const uint32x4x2_t c0 = vtrnq_u32(vreinterpretq_u32_u16(b0.val[0]), vreinterpretq_u32_u16(b2.val[0]));
    const uint32x4x2_t c1 = vtrnq_u32(vreinterpretq_u32_u16(b1.val[0]), vreinterpretq_u32_u16(b3.val[0]));
    const uint32x4x2_t c2 = vtrnq_u32(vreinterpretq_u32_u16(b0.val[1]), vreinterpretq_u32_u16(b2.val[1]));
    const uint32x4x2_t c3 = vtrnq_u32(vreinterpretq_u32_u16(b1.val[1]), vreinterpretq_u32_u16(b3.val[1]));
    // c0 holds columns 0 and 4, c1 columns 1 and 5, c2 columns 2 and 6, and c3 columns 3 and 7.
    // The first parts therefore fill r[0..3] and the second parts r[4..7].
    r[0] = vreinterpretq_u8_u32(c0.val[0]);
    r[1] = vreinterpretq_u8_u32(c1.val[0]);
    r[2] = vreinterpretq_u8_u32(c2.val[0]);
    r[3] = vreinterpretq_u8_u32(c3.val[0]);
    r[4] = vreinterpretq_u8_u32(c0.val[1]);
    r[5] = vreinterpretq_u8_u32(c1.val[1]);
    r[6] = vreinterpretq_u8_u32(c2.val[1]);
    r[7] = vreinterpretq_u8_u32(c3.val[1]);
}

// Lines across a vertical edge: 16 rows of one plane (or 8 of u, 8 of v),
// the 8 samples around the edge turned into columns.
Lines load_ver(const uint8_t *u, const uint8_t *v, int s)
{
    // Rows start four samples before the edge, so after the transpose r[0] is p3 and r[4] is q0.
    // The upper halves hold rows 8 to 15 of the plane, or the eight rows of v.
    const uint8_t *lo = u - 4, *hi = v ? v - 4 : u - 4 + 8 * s;
    uint8x16_t r[8];
    for (int k = 0; k < 8; ++k) r[k] = vcombine_u8(vld1_u8(lo + k * s), vld1_u8(hi + k * s));
    transpose(r);
    return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
}

void store_ver(uint8_t *u, uint8_t *v, int s, const Lines &x)
{
    // All eight columns are written back, including those the filter left alone. Four bytes on
    // each side of the edge must be writable, and nothing else may change them between load_ver
    // and this call.
    uint8x16_t r[8] = {x.p3, x.p2, x.p1, x.p0, x.q0, x.q1, x.q2, x.q3};
    transpose(r);
    uint8_t *lo = u - 4, *hi = v ? v - 4 : u - 4 + 8 * s;
    for (int k = 0; k < 8; ++k) {
        vst1_u8(lo + k * s, vget_low_u8(r[k]));
        vst1_u8(hi + k * s, vget_high_u8(r[k]));
    }
}

// The luma and chroma entry points share one shape: gather 16 lines, filter them, put them back.
// Transposing on the way in and out lets vertical edges use the same filters as horizontal ones.
void mbloop_ver_luma(uint8_t *p, int s, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    Lines x = load_ver(p, nullptr, s);
    filter_mb(x, e, i, h);
    store_ver(p, nullptr, s, x);
}
void mbloop_hor_luma(uint8_t *p, int s, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    Lines x = load_hor(p, nullptr, s);
    filter_mb(x, e, i, h);
    // The macroblock filter changes three samples on each side, so p2 and q2 have to be stored
    // too.
    store_hor(p, nullptr, s, x, true);
}
void loop_ver_luma(uint8_t *p, int s, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    Lines x = load_ver(p, nullptr, s);
    filter_common(x, e, i, h);
    store_ver(p, nullptr, s, x);
}
void loop_hor_luma(uint8_t *p, int s, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    Lines x = load_hor(p, nullptr, s);
    filter_common(x, e, i, h);
    // The sub-block filter leaves p2 and q2 as loaded, so those two rows need no store.
    store_hor(p, nullptr, s, x, false);
}
void mbloop_ver_chroma(uint8_t *u, uint8_t *v, int s, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    // One pass covers both planes: lanes 0 to 7 take their limits from the first eight bytes of e,
    // i and h, and the v lanes from the next eight.
    Lines x = load_ver(u, v, s);
    filter_mb(x, e, i, h);
    store_ver(u, v, s, x);
}
void mbloop_hor_chroma(uint8_t *u, uint8_t *v, int s, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    Lines x = load_hor(u, v, s);
    filter_mb(x, e, i, h);
    store_hor(u, v, s, x, true);
}
void loop_ver_chroma(uint8_t *u, uint8_t *v, int s, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    Lines x = load_ver(u, v, s);
    filter_common(x, e, i, h);
    store_ver(u, v, s, x);
}
void loop_hor_chroma(uint8_t *u, uint8_t *v, int s, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    Lines x = load_hor(u, v, s);
    filter_common(x, e, i, h);
    store_hor(u, v, s, x, false);
}
void simple_ver(uint8_t *p, int s, const uint8_t *e)
{
    // The simple filter needs four of these columns, but the transpose works on whole groups of
    // eight, so all eight are loaded and written back.
    Lines x = load_ver(p, nullptr, s);
    filter_simple(x, e);
    store_ver(p, nullptr, s, x);
}
void simple_hor(uint8_t *p, int s, const uint8_t *e)
{
    // only p1..q1 are read and p0, q0 written
    Lines x;
    // The other four vectors are left unset. filter_simple and edge_ok must therefore keep to p1,
    // p0, q0 and q1.
    x.p1 = vld1q_u8(p - 2 * s);
    x.p0 = vld1q_u8(p - s);
    x.q0 = vld1q_u8(p);
    x.q1 = vld1q_u8(p + s);
    filter_simple(x, e);
    vst1q_u8(p - s, x.p0);
    vst1q_u8(p, x.q0);
}

// ---- inverse DCT and reconstruction ----

inline int32x4_t mul_shift(int32x4_t x, int32_t k) { return vshrq_n_s32(vmulq_n_s32(x, k), 16); }

// One pass of the 1-D transform over four lanes: x0..x3 in, o0..o3 out
// (before the final rounding of the second pass).
inline void idct_1d(int32x4_t x0, int32x4_t x1, int32x4_t x2, int32x4_t x3, int32x4_t *o)
{
    // Lanes are independent, so four columns or four rows go through at once. Inputs must be
    // sign-extended 16-bit values: then x * 35468 fits in 32 bits, and adding x outside the 20091
    // product keeps that one in range too.
    const int32x4_t a = vaddq_s32(x0, x2), b = vsubq_s32(x0, x2);
    const int32x4_t c = vsubq_s32(mul_shift(x1, 35468), vaddq_s32(x3, mul_shift(x3, 20091)));
    const int32x4_t d = vaddq_s32(vaddq_s32(x1, mul_shift(x1, 20091)), mul_shift(x3, 35468));
    o[0] = vaddq_s32(a, d);
    o[1] = vaddq_s32(b, c);
    o[2] = vsubq_s32(b, c);
    o[3] = vsubq_s32(a, d);
}

inline void transpose4(int16x4_t *r)
{
    // Lane j of r[i] moves to lane i of r[j], first by swapping 16-bit and then 32-bit pairs.
    const int16x4x2_t a = vtrn_s16(r[0], r[1]), b = vtrn_s16(r[2], r[3]);
    const int32x2x2_t c = vtrn_s32(vreinterpret_s32_s16(a.val[0]), vreinterpret_s32_s16(b.val[0]));
    const int32x2x2_t d = vtrn_s32(vreinterpret_s32_s16(a.val[1]), vreinterpret_s32_s16(b.val[1]));
    r[0] = vreinterpret_s16_s32(c.val[0]);
    r[1] = vreinterpret_s16_s32(d.val[0]);
    r[2] = vreinterpret_s16_s32(c.val[1]);
    r[3] = vreinterpret_s16_s32(d.val[1]);
}

void itdq_4x4(int16_t *coef, const int16_t *dq, uint8_t *dst, int stride)
{
    // rows of dequantised coefficients (wrapping in 16 bits)
    const int16x8_t c01 = vmulq_s16(vld1q_s16(coef), vld1q_s16(dq));
    const int16x8_t c23 = vmulq_s16(vld1q_s16(coef + 8), vld1q_s16(dq + 8));
    int32x4_t o[4];
    // columns: lanes are the column index
    idct_1d(vmovl_s16(vget_low_s16(c01)), vmovl_s16(vget_high_s16(c01)), vmovl_s16(vget_low_s16(c23)),
            vmovl_s16(vget_high_s16(c23)), o);
    // The plain narrow keeps the low 16 bits, as the int16_t casts between the portable passes do.
    // A saturating narrow would differ for extreme coefficients.
    int16x4_t t[4] = {vmovn_s32(o[0]), vmovn_s32(o[1]), vmovn_s32(o[2]), vmovn_s32(o[3])};
    transpose4(t); // lanes are now the row index
    idct_1d(vmovl_s16(t[0]), vmovl_s16(t[1]), vmovl_s16(t[2]), vmovl_s16(t[3]), o);
    const int32x4_t four = vdupq_n_s32(4);
    int16x4_t r[4];
    // At this point k is the output column and the lane is the row, hence the second transpose
    // before samples are added row by row.
    for (int k = 0; k < 4; ++k) r[k] = vmovn_s32(vshrq_n_s32(vaddq_s32(o[k], four), 3));
    transpose4(r); // back to rows
    for (int k = 0; k < 4; ++k) {
        uint8_t *row = dst + k * stride;
        uint32_t px;
        // Copying through a 32-bit integer touches exactly four bytes and puts no alignment demand
        // on dst.
        memcpy(&px, row, 4);
        const int16x4_t pred = vreinterpret_s16_u16(vget_low_u16(vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(px)))));
        // The unsigned saturating narrow does the work of clamp255: negative sums become 0 and
        // large ones 255. The zero upper half is padding, as four lanes are used.
        const uint8x8_t out = vqmovun_s16(vcombine_s16(vqadd_s16(pred, r[k]), vdup_n_s16(0)));
        px = vget_lane_u32(vreinterpret_u32_u8(out), 0);
        memcpy(row, &px, 4);
    }
    // Both halves of the block are cleared, keeping the portable contract that coef is zero on
    // return.
    vst1q_s16(coef, vdupq_n_s16(0));
    vst1q_s16(coef + 8, vdupq_n_s16(0));
}

// Adds (dc + 4) >> 3 to a 4x4 block, two rows per vector.
void dc_add(int dc, uint8_t *dst, int stride)
{
    // After the shift the value lies within -4096..4096, so adding a pixel in 16 bits can't wrap
    // and an ordinary add is enough.
    const int16x8_t v = vdupq_n_s16(int16_t((int16_t(dc) + 4) >> 3));
    for (int k = 0; k < 4; k += 2) {
        uint8_t *r0 = dst + k * stride, *r1 = r0 + stride;
        uint32_t a, b;
        memcpy(&a, r0, 4);
        memcpy(&b, r1, 4);
        // Lane 0 holds the four samples of r0 and lane 1 those of r1; the results are taken apart
        // in the same order below.
        const uint8x8_t pred = vreinterpret_u8_u32(vset_lane_u32(b, vdup_n_u32(a), 1));
        const uint8x8_t out = vqmovun_s16(vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(pred)), v));
        a = vget_lane_u32(vreinterpret_u32_u8(out), 0);
        b = vget_lane_u32(vreinterpret_u32_u8(out), 1);
        memcpy(r0, &a, 4);
        memcpy(r1, &b, 4);
    }
}

// Inverse WHT: the first pass wraps in 16 bits as the reference's
// intermediate does, the second runs in 32 bits.
void inv_walsh(const int16_t *in, int16_t *out)
{
    // (in unsigned lanes, which wrap by definition)
    const uint16x4_t r0 = vld1_u16(reinterpret_cast<const uint16_t *>(in));
    const uint16x4_t r1 = vld1_u16(reinterpret_cast<const uint16_t *>(in + 4));
    const uint16x4_t r2 = vld1_u16(reinterpret_cast<const uint16_t *>(in + 8));
    const uint16x4_t r3 = vld1_u16(reinterpret_cast<const uint16_t *>(in + 12));
    // Each lane is a column of the input. These are the same four sums and differences as in the
    // portable first pass, with the second and third input rows forming b and c.
    const uint16x4_t a = vadd_u16(r0, r3), b = vadd_u16(r1, r2), c = vsub_u16(r1, r2), d = vsub_u16(r0, r3);
    int16x4_t t[4] = {vreinterpret_s16_u16(vadd_u16(a, b)), vreinterpret_s16_u16(vadd_u16(c, d)),
                      vreinterpret_s16_u16(vsub_u16(a, b)), vreinterpret_s16_u16(vsub_u16(d, c))};
    transpose4(t); // lanes are the row index
    // Widening adds keep the full 17-bit sums, so the rounding and shift see exact values, as with
    // int in the portable pass.
    const int32x4_t a2 = vaddl_s16(t[0], t[3]), b2 = vaddl_s16(t[1], t[2]);
    const int32x4_t c2 = vsubl_s16(t[1], t[2]), d2 = vsubl_s16(t[0], t[3]);
    const int32x4_t three = vdupq_n_s32(3);
    const int16x4_t o[4] = {vmovn_s32(vshrq_n_s32(vaddq_s32(vaddq_s32(a2, b2), three), 3)),
                            vmovn_s32(vshrq_n_s32(vaddq_s32(vaddq_s32(c2, d2), three), 3)),
                            vmovn_s32(vshrq_n_s32(vaddq_s32(vsubq_s32(a2, b2), three), 3)),
                            vmovn_s32(vshrq_n_s32(vaddq_s32(vsubq_s32(d2, c2), three), 3))};
    // o[k] is output column k and its lane is the row, so lane r goes to block 4 * r + k, 16
    // coefficients per block. Single-lane stores leave the other coefficients of those blocks
    // intact.
    for (int k = 0; k < 4; ++k) {
        vst1_lane_s16(out + 16 * (0 + k), o[k], 0);
        vst1_lane_s16(out + 16 * (4 + k), o[k], 1);
        vst1_lane_s16(out + 16 * (8 + k), o[k], 2);
        vst1_lane_s16(out + 16 * (12 + k), o[k], 3);
    }
}

// ---- 8x8 chroma prediction ----

void ipred_8x8_c(int mode, uint8_t *dst, int stride, int have_above, int have_left)
{
    // This is the row just above the block. Modes other than DC use their border samples without
    // looking at the availability flags.
    const uint8_t *above = dst - stride;
    switch (mode) {
    case 0: { // DC
        uint32_t sum = 0;
        // The shift starts one short of a full side: one side of 8 samples makes it 3 and both
        // make it 4.
        int shift = 2;
        if (have_above) {
            // Neighbouring lanes are added in widening steps, 8 to 16 to 32 to 64 bits, so the sum
            // of eight bytes can't overflow.
            const uint64x1_t s = vpaddl_u32(vpaddl_u16(vpaddl_u8(vld1_u8(above))));
            sum += uint32_t(vget_lane_u64(s, 0));
            ++shift;
        }
        if (have_left) {
            // Left samples lie a stride apart in memory, so they are summed one by one.
            for (int r = 0; r < 8; ++r) sum += dst[r * stride - 1];
            ++shift;
        }
        // With one side summing to 800 the value is (800 + 4) >> 3 = 100. The flags are tested for
        // non-zero here but added as numbers in the portable version, so the two agree for flags
        // of 0 or 1.
        const uint8x8_t v = vdup_n_u8(uint8_t(have_above || have_left ? (sum + (1u << (shift - 1))) >> shift : 128));
        for (int r = 0; r < 8; ++r) vst1_u8(dst + r * stride, v);
        break;
    }
    case 1: {
        const uint8x8_t v = vld1_u8(above);
        for (int r = 0; r < 8; ++r) vst1_u8(dst + r * stride, v);
        break;
    }
    case 2:
        // The sample read lies just left of the block, so writing the rows above it has not
        // changed it.
        for (int r = 0; r < 8; ++r) vst1_u8(dst + r * stride, vdup_n_u8(dst[r * stride - 1]));
        break;
    default: { // TM
        const int16x8_t a = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(above)));
        const int p = above[-1];
        for (int r = 0; r < 8; ++r) {
            // left - corner is within -255..255, and adding a byte gives -255..510. That fits a
            // signed 16-bit lane, and the unsigned narrow then clamps it to 0..255.
            const int16x8_t l = vdupq_n_s16(int16_t(dst[r * stride - 1] - p));
            vst1_u8(dst + r * stride, vqmovun_s16(vaddq_s16(a, l)));
        }
        break;
    }
    }
}

// ---- 16x16 luma prediction ----

void ipred_16x16_l(int mode, uint8_t *dst, int stride, int have_above, int have_left)
{
    const uint8_t *above = dst - stride;
    switch (mode) {
    case 0: { // DC
        uint32_t sum = 0;
        // Same scheme as the 8x8 DC with twice the samples: 4 for one side and 5 for both.
        int shift = 3;
        if (have_above) {
            const uint64x2_t s2 = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(vld1q_u8(above))));
            // The pairwise adds over a full register end in two partial sums, one for each 8
            // samples, which are joined here.
            sum += uint32_t(vgetq_lane_u64(s2, 0) + vgetq_lane_u64(s2, 1));
            ++shift;
        }
        if (have_left) {
            for (int r = 0; r < 16; ++r) sum += dst[r * stride - 1];
            ++shift;
        }
        const uint8x16_t v =
            vdupq_n_u8(uint8_t(have_above || have_left ? (sum + (1u << (shift - 1))) >> shift : 128));
        for (int r = 0; r < 16; ++r) vst1q_u8(dst + r * stride, v);
        break;
    }
    case 1: {
        const uint8x16_t v = vld1q_u8(above);
        for (int r = 0; r < 16; ++r) vst1q_u8(dst + r * stride, v);
        break;
    }
    case 2:
        for (int r = 0; r < 16; ++r) vst1q_u8(dst + r * stride, vdupq_n_u8(dst[r * stride - 1]));
        break;
    default: { // TM
        const uint8x16_t a = vld1q_u8(above);
        // Sixteen widened samples need two registers, so the row is computed in halves and joined
        // again after clamping.
        const int16x8_t al = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(a)));
        const int16x8_t ah = vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(a)));
        const int p = above[-1];
        for (int r = 0; r < 16; ++r) {
            const int16x8_t l = vdupq_n_s16(int16_t(dst[r * stride - 1] - p));
            vst1q_u8(dst + r * stride, vcombine_u8(vqmovun_s16(vaddq_s16(al, l)), vqmovun_s16(vaddq_s16(ah, l))));
        }
        break;
    }
    }
}

} // namespace

// Sets the same slots as svp8t_dsp_fill_c, with the same signatures, so a table built with the
// NEON flag runs none of the portable table kernels. A kernel added to one fill needs its
// counterpart here, or the portable one stays in use.
void svp8t_dsp_fill_neon(svp8t_dsp *t)
{
    t->itdq_4x4 = itdq_4x4;
    t->dc_add = dc_add;
    t->inv_walsh = inv_walsh;
    t->ipred_16x16_l = ipred_16x16_l;
    t->ipred_8x8_c = ipred_8x8_c;
    t->mbloop_ver_luma = mbloop_ver_luma;
    t->mbloop_hor_luma = mbloop_hor_luma;
    t->loop_ver_luma = loop_ver_luma;
    t->loop_hor_luma = loop_hor_luma;
    t->mbloop_ver_chroma = mbloop_ver_chroma;
    t->mbloop_hor_chroma = mbloop_hor_chroma;
    t->loop_ver_chroma = loop_ver_chroma;
    t->loop_hor_chroma = loop_hor_chroma;
    t->simple_ver = simple_ver;
    t->simple_hor = simple_hor;
}
