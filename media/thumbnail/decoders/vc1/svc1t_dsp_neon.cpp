// NEON forms of the VC-1 thumbnail kernels (SIMDe off ARM); each equals
// its scalar reference in svc1t_dsp_c.cpp.
#include <simd/neon.h>

#include "svc1t_dsp.h"

namespace {

// ((x << 3) + e + r) >> 3 on 32-bit lanes, narrowed with truncation.
inline int16x4_t smooth(int32x4_t x, int32x4_t e, int32x4_t r)
{
    return vmovn_s32(vshrq_n_s32(vaddq_s32(vaddq_s32(vshlq_n_s32(x, 3), e), r), 3));
}

void overlap_hor_neon(int16_t *p, int32_t stride)
{
    static const int32_t kR1[8] = {4, 3, 4, 3, 4, 3, 4, 3};
    static const int32_t kR2[8] = {3, 4, 3, 4, 3, 4, 3, 4};
    for (int h = 0; h < 8; h += 4) {
        int16_t *q = p + h;
        const int32x4_t a = vmovl_s16(vld1_s16(q - 2 * stride)), b = vmovl_s16(vld1_s16(q - stride));
        const int32x4_t c = vmovl_s16(vld1_s16(q)), d = vmovl_s16(vld1_s16(q + stride));
        const int32x4_t r1 = vld1q_s32(kR1 + h), r2 = vld1q_s32(kR2 + h);
        const int32x4_t d1 = vsubq_s32(a, d), d2 = vaddq_s32(d1, vsubq_s32(b, c));
        vst1_s16(q - 2 * stride, smooth(a, vnegq_s32(d1), r1));
        vst1_s16(q - stride, smooth(b, vnegq_s32(d2), r2));
        vst1_s16(q, smooth(c, d2, r1));
        vst1_s16(q + stride, smooth(d, d1, r2));
    }
}

void dequant_neon(int16_t *blk, const int16_t *lv, int32_t scale, int32_t pq, int32_t uniform)
{
    // Position 0 (DC) is left alone: do 0..63 and put it back.
    const int16_t dc = blk[0];
    const int32x4_t off = vdupq_n_s32(uniform ? 0 : pq);
    const int16x4_t sc = vdup_n_s16(int16_t(scale));
    for (int k = 0; k < 64; k += 4) {
        const int16x4_t l = vld1_s16(lv + k);
        int32x4_t v = vmull_s16(l, sc);
        // Away from zero: + off for positive, - off for negative, 0 for 0.
        const int32x4_t neg = vreinterpretq_s32_u32(vcltq_s32(v, vdupq_n_s32(0)));
        const int32x4_t nz = vreinterpretq_s32_u32(vmvnq_u32(vceqq_s32(v, vdupq_n_s32(0))));
        const int32x4_t o = vandq_s32(nz, vsubq_s32(veorq_s32(off, neg), neg));
        v = vaddq_s32(v, o);
        vst1_s16(blk + k, vmovn_s32(v));
    }
    blk[0] = dc;
}

// 4 x 4 transpose of 16-bit rows (its own inverse).
inline void transpose4(int16x4_t &r0, int16x4_t &r1, int16x4_t &r2, int16x4_t &r3)
{
    const int16x4x2_t t01 = vtrn_s16(r0, r1), t23 = vtrn_s16(r2, r3);
    const int32x2x2_t u0 = vtrn_s32(vreinterpret_s32_s16(t01.val[0]), vreinterpret_s32_s16(t23.val[0]));
    const int32x2x2_t u1 = vtrn_s32(vreinterpret_s32_s16(t01.val[1]), vreinterpret_s32_s16(t23.val[1]));
    r0 = vreinterpret_s16_s32(u0.val[0]);
    r1 = vreinterpret_s16_s32(u1.val[0]);
    r2 = vreinterpret_s16_s32(u0.val[1]);
    r3 = vreinterpret_s16_s32(u1.val[1]);
}

void overlap_ver_neon(int16_t *p, int32_t stride)
{
    static const int32_t kR1[4] = {4, 3, 4, 3};
    static const int32_t kR2[4] = {3, 4, 3, 4};
    const int32x4_t r1 = vld1q_s32(kR1), r2 = vld1q_s32(kR2);
    for (int g = 0; g < 8; g += 4) {
        int16_t *q = p - 2 + g * stride;
        int16x4_t va = vld1_s16(q), vb = vld1_s16(q + stride), vc = vld1_s16(q + 2 * stride),
                  vd = vld1_s16(q + 3 * stride);
        transpose4(va, vb, vc, vd); // va: the samples two left of the edge in 4 rows, ...
        const int32x4_t a = vmovl_s16(va), b = vmovl_s16(vb), c = vmovl_s16(vc), d = vmovl_s16(vd);
        const int32x4_t d1 = vsubq_s32(a, d), d2 = vaddq_s32(d1, vsubq_s32(b, c));
        int16x4_t oa = smooth(a, vnegq_s32(d1), r1), ob = smooth(b, vnegq_s32(d2), r2);
        int16x4_t oc = smooth(c, d2, r1), od = smooth(d, d1, r2);
        transpose4(oa, ob, oc, od);
        vst1_s16(q, oa);
        vst1_s16(q + stride, ob);
        vst1_s16(q + 2 * stride, oc);
        vst1_s16(q + 3 * stride, od);
    }
}

// The loop filter of 8 lines, one per lane: P[0..7] the samples across
// the edge (P[3] and P[4] next to it); P[3] and P[4] are updated.
inline void lf_lanes(int16x8_t *P, int32_t pq)
{
    const int16x8_t four = vdupq_n_s16(4), zero = vdupq_n_s16(0);
    auto edge_diff = [&](int16x8_t w, int16x8_t x, int16x8_t y, int16x8_t z) {
        // (2 * (w - z) - 5 * (x - y) + 4) >> 3
        const int16x8_t t = vsubq_s16(vshlq_n_s16(vsubq_s16(w, z), 1), vmulq_n_s16(vsubq_s16(x, y), 5));
        return vshrq_n_s16(vaddq_s16(t, four), 3);
    };
    const int16x8_t a0 = edge_diff(P[2], P[3], P[4], P[5]);
    const int16x8_t a0abs = vabsq_s16(a0);
    const int16x8_t a1 = vabsq_s16(edge_diff(P[0], P[1], P[2], P[3]));
    const int16x8_t a2 = vabsq_s16(edge_diff(P[4], P[5], P[6], P[7]));
    const int16x8_t a3 = vminq_s16(a1, a2);
    const int16x8_t clip = vsubq_s16(P[3], P[4]);
    const int16x8_t clipabs = vshrq_n_s16(vabsq_s16(clip), 1);
    const uint16x8_t filtered = vandq_u16(vandq_u16(vcltq_s16(a0abs, vdupq_n_s16(int16_t(pq))), vcltq_s16(a3, a0abs)),
                                          vmvnq_u16(vceqq_s16(clipabs, zero)));
    // The third line of each segment decides for the segment.
    const uint16x8_t seg = vcombine_u16(vdup_n_u16(vgetq_lane_u16(filtered, 2)), vdup_n_u16(vgetq_lane_u16(filtered, 6)));
    // The correction points from P4 towards P5 (negative a0: the other
    // way); only when it agrees with the sign of the step.
    const uint16x8_t a0_nonneg = vcgeq_s16(a0, zero), clip_neg = vcltq_s16(clip, zero);
    const uint16x8_t agree = vmvnq_u16(veorq_u16(a0_nonneg, clip_neg));
    const uint16x8_t apply = vandq_u16(vandq_u16(filtered, seg), agree);
    const int16x8_t dabs = vshrq_n_s16(vmulq_n_s16(vsubq_s16(a0abs, a3), 5), 3);
    int16x8_t dd = vminq_s16(dabs, clipabs);
    dd = vbslq_s16(a0_nonneg, vnegq_s16(dd), dd);
    dd = vandq_s16(dd, vreinterpretq_s16_u16(apply));
    const int16x8_t hi = vdupq_n_s16(255);
    P[3] = vminq_s16(vmaxq_s16(vsubq_s16(P[3], dd), zero), hi);
    P[4] = vminq_s16(vmaxq_s16(vaddq_s16(P[4], dd), zero), hi);
}

void lf8_neon(uint8_t *p, int32_t along, int32_t across, int32_t pq)
{
    int16x8_t P[8];
    if (along == 1) {
        // Lines are columns: each row across the edge is one vector.
        for (int k = 0; k < 8; ++k) P[k] = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p + (k - 4) * across)));
        lf_lanes(P, pq);
        vst1_u8(p - across, vqmovun_s16(P[3]));
        vst1_u8(p, vqmovun_s16(P[4]));
        return;
    }
    // Lines are rows: transpose the 8 x 8 bytes around the edge.
    uint8x8_t r[8];
    for (int k = 0; k < 8; ++k) r[k] = vld1_u8(p - 4 + k * along);
    const uint8x8x2_t t01 = vtrn_u8(r[0], r[1]), t23 = vtrn_u8(r[2], r[3]), t45 = vtrn_u8(r[4], r[5]),
                      t67 = vtrn_u8(r[6], r[7]);
    const uint16x4x2_t u02 = vtrn_u16(vreinterpret_u16_u8(t01.val[0]), vreinterpret_u16_u8(t23.val[0]));
    const uint16x4x2_t u13 = vtrn_u16(vreinterpret_u16_u8(t01.val[1]), vreinterpret_u16_u8(t23.val[1]));
    const uint16x4x2_t u46 = vtrn_u16(vreinterpret_u16_u8(t45.val[0]), vreinterpret_u16_u8(t67.val[0]));
    const uint16x4x2_t u57 = vtrn_u16(vreinterpret_u16_u8(t45.val[1]), vreinterpret_u16_u8(t67.val[1]));
    const uint32x2x2_t v04 = vtrn_u32(vreinterpret_u32_u16(u02.val[0]), vreinterpret_u32_u16(u46.val[0]));
    const uint32x2x2_t v15 = vtrn_u32(vreinterpret_u32_u16(u13.val[0]), vreinterpret_u32_u16(u57.val[0]));
    const uint32x2x2_t v26 = vtrn_u32(vreinterpret_u32_u16(u02.val[1]), vreinterpret_u32_u16(u46.val[1]));
    const uint32x2x2_t v37 = vtrn_u32(vreinterpret_u32_u16(u13.val[1]), vreinterpret_u32_u16(u57.val[1]));
    const uint32x2_t cols[8] = {v04.val[0], v15.val[0], v26.val[0], v37.val[0],
                                v04.val[1], v15.val[1], v26.val[1], v37.val[1]};
    for (int k = 0; k < 8; ++k) P[k] = vreinterpretq_s16_u16(vmovl_u8(vreinterpret_u8_u32(cols[k])));
    lf_lanes(P, pq);
    // The two changed columns back into their rows.
    uint8_t c3[8], c4[8];
    vst1_u8(c3, vqmovun_s16(P[3]));
    vst1_u8(c4, vqmovun_s16(P[4]));
    for (int k = 0; k < 8; ++k) {
        p[k * along - 1] = c3[k];
        p[k * along] = c4[k];
    }
}

// 4 x 4 transpose of 32-bit lanes.
inline void transpose4q(int32x4_t &a, int32x4_t &b, int32x4_t &c, int32x4_t &d)
{
    const int32x4x2_t ab = vtrnq_s32(a, b), cd = vtrnq_s32(c, d);
    a = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
    b = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
    c = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
    d = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
}

// 8 x 8 transpose: m[i][h] holds lanes 4h..4h+3 of line i.
inline void transpose8q(int32x4_t m[8][2])
{
    transpose4q(m[0][0], m[1][0], m[2][0], m[3][0]);
    transpose4q(m[4][1], m[5][1], m[6][1], m[7][1]);
    transpose4q(m[0][1], m[1][1], m[2][1], m[3][1]);
    transpose4q(m[4][0], m[5][0], m[6][0], m[7][0]);
    for (int i = 0; i < 4; ++i) {
        const int32x4_t t = m[i][1];
        m[i][1] = m[i + 4][0];
        m[i + 4][0] = t;
    }
}

// One 8-point pass over 4 lanes: s[k] the k-th inputs, d[k] the outputs
// before the shift (rounding r, and r + one for the last four).
inline void pass8(const int32x4_t *s, int32x4_t *d, int32_t r, int32_t one)
{
    const int32x4_t t1 = vaddq_s32(vmulq_n_s32(vaddq_s32(s[0], s[4]), 12), vdupq_n_s32(r));
    const int32x4_t t2 = vaddq_s32(vmulq_n_s32(vsubq_s32(s[0], s[4]), 12), vdupq_n_s32(r));
    const int32x4_t t3 = vaddq_s32(vmulq_n_s32(s[2], 16), vmulq_n_s32(s[6], 6));
    const int32x4_t t4 = vsubq_s32(vmulq_n_s32(s[2], 6), vmulq_n_s32(s[6], 16));
    const int32x4_t t5 = vaddq_s32(t1, t3), t6 = vaddq_s32(t2, t4), t7 = vsubq_s32(t2, t4), t8 = vsubq_s32(t1, t3);
    const int32x4_t u1 = vaddq_s32(vaddq_s32(vmulq_n_s32(s[1], 16), vmulq_n_s32(s[3], 15)),
                                   vaddq_s32(vmulq_n_s32(s[5], 9), vmulq_n_s32(s[7], 4)));
    const int32x4_t u2 = vsubq_s32(vsubq_s32(vmulq_n_s32(s[1], 15), vmulq_n_s32(s[3], 4)),
                                   vaddq_s32(vmulq_n_s32(s[5], 16), vmulq_n_s32(s[7], 9)));
    const int32x4_t u3 = vaddq_s32(vsubq_s32(vmulq_n_s32(s[1], 9), vmulq_n_s32(s[3], 16)),
                                   vaddq_s32(vmulq_n_s32(s[5], 4), vmulq_n_s32(s[7], 15)));
    const int32x4_t u4 = vsubq_s32(vaddq_s32(vsubq_s32(vmulq_n_s32(s[1], 4), vmulq_n_s32(s[3], 9)),
                                             vmulq_n_s32(s[5], 15)),
                                   vmulq_n_s32(s[7], 16));
    const int32x4_t o = vdupq_n_s32(one);
    d[0] = vaddq_s32(t5, u1);
    d[1] = vaddq_s32(t6, u2);
    d[2] = vaddq_s32(t7, u3);
    d[3] = vaddq_s32(t8, u4);
    d[4] = vaddq_s32(vsubq_s32(t8, u4), o);
    d[5] = vaddq_s32(vsubq_s32(t7, u3), o);
    d[6] = vaddq_s32(vsubq_s32(t6, u2), o);
    d[7] = vaddq_s32(vsubq_s32(t5, u1), o);
}

void itrans8_neon(int16_t *blk)
{
    int32x4_t m[8][2];
    for (int i = 0; i < 8; ++i) {
        const int16x8_t r = vld1q_s16(blk + 8 * i);
        m[i][0] = vmovl_s16(vget_low_s16(r));
        m[i][1] = vmovl_s16(vget_high_s16(r));
    }
    // Rows: with the block transposed, lane i of line k is row i's k-th
    // coefficient.
    transpose8q(m);
    int32x4_t s[8], d[8], t[8][2];
    for (int h = 0; h < 2; ++h) {
        for (int k = 0; k < 8; ++k) s[k] = m[k][h];
        pass8(s, d, 4, 0);
        for (int k = 0; k < 8; ++k) t[k][h] = vshrq_n_s32(d[k], 3);
    }
    // Back to rows, then the columns: lanes are columns.
    transpose8q(t);
    for (int h = 0; h < 2; ++h) {
        for (int k = 0; k < 8; ++k) s[k] = t[k][h];
        pass8(s, d, 64, 1);
        for (int k = 0; k < 8; ++k) vst1_s16(blk + 8 * k + 4 * h, vmovn_s32(vshrq_n_s32(d[k], 7)));
    }
}

const svc1t_dsp kSimd = {overlap_hor_neon, dequant_neon, overlap_ver_neon, lf8_neon, itrans8_neon};

} // namespace

extern "C" const svc1t_dsp *svc1t_dsp_simd(void) { return &kSimd; }

// The table a decoder uses: the NEON kernels where the CPU runs them,
// else the scalar ones (SIMDe's emulation is for testing the NEON code).
extern "C" const svc1t_dsp *svc1t_dsp_best(void) { return SIMD_NEON_NATIVE ? &kSimd : svc1t_dsp_ref(); }
