// NEON forms of the RealVideo 3.0/4.0 kernels (SIMDe off ARM); each equals
// its scalar reference in srvxxt_dsp_c.cpp.
#include <cstring>

#include <simd/neon.h>

#include "srvxxt_dsp.h"
#include "srvxxtd_dbf_rv9.h"

namespace {

// One pass over four vectors: r[k] holds input k of four transforms.
inline void pass(int32x4_t r[4])
{
    // Inputs 0 and 2 share the gain 13, while inputs 1 and 3 are weighted 17 and 7. A lone input 0
    // of 64 gives 832 in all four outputs, and 10816 after a second pass.
    const int32x4_t z0 = vmulq_n_s32(vaddq_s32(r[0], r[2]), 13);
    const int32x4_t z1 = vmulq_n_s32(vsubq_s32(r[0], r[2]), 13);
    const int32x4_t z2 = vsubq_s32(vmulq_n_s32(r[1], 7), vmulq_n_s32(r[3], 17));
    const int32x4_t z3 = vaddq_s32(vmulq_n_s32(r[1], 17), vmulq_n_s32(r[3], 7));
    r[0] = vaddq_s32(z0, z3);
    r[1] = vaddq_s32(z1, z2);
    r[2] = vsubq_s32(z1, z2);
    r[3] = vsubq_s32(z0, z3);
}

inline void transpose(int32x4_t r[4])
{
    // The trn steps exchange odd and even lanes within each pair of vectors; joining the low
    // halves and then the high halves completes the 4x4 transpose.
    const int32x4x2_t a = vtrnq_s32(r[0], r[1]), b = vtrnq_s32(r[2], r[3]);
    r[0] = vcombine_s32(vget_low_s32(a.val[0]), vget_low_s32(b.val[0]));
    r[1] = vcombine_s32(vget_low_s32(a.val[1]), vget_low_s32(b.val[1]));
    r[2] = vcombine_s32(vget_high_s32(a.val[0]), vget_high_s32(b.val[0]));
    r[3] = vcombine_s32(vget_high_s32(a.val[1]), vget_high_s32(b.val[1]));
}

void it4x4_neon(int16_t *b)
{
    int32x4_t r[4];
    // Widening comes first because one pass can scale a magnitude by up to 13 + 13 + 17 + 7 = 50.
    // Two passes overflow 16-bit lanes but fit in 32.
    for (int k = 0; k < 4; ++k) r[k] = vmovl_s16(vld1_s16(b + 4 * k));
    pass(r); // columns: vector k is row k of the result
    transpose(r);
    pass(r); // rows: vector k is column k
    transpose(r);
    // The narrowing shift adds 512, shifts by 10 and saturates in one step, so 10816 becomes 11.
    for (int k = 0; k < 4; ++k) vst1_s16(b + 4 * k, vqrshrn_n_s32(r[k], 10));
}

inline uint8x8_t load2(const uint8_t *p, int32_t stride)
{
    uint32_t a, c;
    // memcpy allows any alignment and touches just the four samples of each row, so a block at the
    // end of a buffer is not overread.
    std::memcpy(&a, p, 4);
    std::memcpy(&c, p + stride, 4);
    return vreinterpret_u8_u32(vset_lane_u32(c, vdup_n_u32(a), 1));
}

inline void store2(uint8_t *p, int32_t stride, uint8x8_t v)
{
    const uint32_t a = vget_lane_u32(vreinterpret_u32_u8(v), 0), c = vget_lane_u32(vreinterpret_u32_u8(v), 1);
    std::memcpy(p, &a, 4);
    std::memcpy(p + stride, &c, 4);
}

void add4x4_neon(uint8_t *dst, int32_t ds, const uint8_t *pred, int32_t ps, const int16_t *res)
{
    const uint8x8_t p01 = load2(pred, ps), p23 = load2(pred + 2 * ps, ps);
    const int16x8_t r01 = vld1q_s16(res), r23 = vld1q_s16(res + 8);
    // The saturating add matters for extreme residuals: 200 + 32700 stops at 32767 and ends as
    // 255, where a wrapped sum would be negative and end as 0.
    const int16x8_t s01 = vqaddq_s16(vreinterpretq_s16_u16(vmovl_u8(p01)), r01);
    const int16x8_t s23 = vqaddq_s16(vreinterpretq_s16_u16(vmovl_u8(p23)), r23);
    // All prediction rows are loaded before the first store, so dst may be the same block as pred,
    // as it is for intra 4x4.
    store2(dst, ds, vqmovun_s16(s01));
    store2(dst + 2 * ds, ds, vqmovun_s16(s23));
}

void dbf_h_rv8_neon(uint8_t *p, int32_t stride, int32_t width, const uint8_t *str)
{
    // Columns are handled eight at a time. A width that is not a multiple of 8 is in effect
    // rounded up, so the picture rows and str must be valid that far.
    for (int32_t x = 0; x < width; x += 8) {
        uint8_t *o = p + x;
        const int16x8_t p1 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(o - 2 * stride)));
        const int16x8_t p0 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(o - stride)));
        const int16x8_t q0 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(o)));
        const int16x8_t q1 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(o + stride)));
        const int16x8_t s = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(str + x)));
        // Arithmetic shift, rounding down. With p1 = p0 = 100 and q0 = q1 = 108 this is (-8 + 32)
        // >> 3 = 3; strength 2 limits it to 2, giving p0 = 102 and q0 = 106.
        int16x8_t d = vshrq_n_s16(vaddq_s16(vsubq_s16(p1, q1), vshlq_n_s16(vsubq_s16(q0, p0), 2)), 3);
        // A strength of 0 forces d to 0, which takes the place of the scalar loop's skip: the
        // column is rewritten with its own values.
        d = vminq_s16(vmaxq_s16(d, vnegq_s16(s)), s);
        vst1_u8(o - stride, vqmovun_s16(vaddq_s16(p0, d)));
        vst1_u8(o, vqmovun_s16(vsubq_s16(q0, d)));
    }
}

// RealVideo 4.0 segment: v[0..7] = p3 p2 p1 p0 q0 q1 q2 q3, lane i line i.
inline int16x4_t clamp4(int16x4_t v, int16x4_t lo, int16x4_t hi) { return vmin_s16(vmax_s16(v, lo), hi); }
inline int16x4_t clip4(int16x4_t v, int32_t l) { return clamp4(v, vdup_n_s16(int16_t(-l)), vdup_n_s16(int16_t(l))); }
// Results must be brought into 0..255 here, since the write-back narrows by dropping the high
// byte.
inline int16x4_t sat4(int16x4_t v) { return clamp4(v, vdup_n_s16(0), vdup_n_s16(255)); }

inline int32_t hsum4(int16x4_t v)
{
    // Two pairwise adds leave the total in every lane. Four sample differences sum to at most 1020
    // in magnitude, well within 16 bits.
    const int16x4_t s = vpadd_s16(v, v);
    return vget_lane_s16(vpadd_s16(s, s), 0);
}

inline int16x4_t load4_s16(const uint8_t *p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return vreinterpret_s16_u16(vget_low_u16(vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(w)))));
}

// (alpha |q0 - p0|) >> 7 and the lanes where q0 != p0.
inline int16x4_t steep(const int16x4_t v[8], const srvxxt_rv9_thr *t, uint16x4_t *nz)
{
    const int16x4_t d = vsub_s16(v[4], v[3]);
    *nz = vmvn_u16(vceq_s16(d, vdup_n_s16(0)));
    // The product stays in signed 16-bit lanes, so alpha times the step has to remain below 32768
    // for the shift to act as a division by 128.
    return vshr_n_s16(vmul_n_s16(vabs_s16(d), int16_t(t->alpha)), 7);
}

void rv9_strong(int16x4_t v[8], const srvxxt_rv9_thr *t, int32_t lim, int32_t dith)
{
    const int16x4_t p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    uint16x4_t nz;
    const int16x4_t f = steep(v, t, &nz);
    // Every lane is computed and the masks choose afterwards. f above 1, or equal samples at the
    // edge, keeps the line as it was; f = 1 filters with changes limited to lim; f = 0 filters
    // without that limit.
    const uint16x4_t on = vand_u16(nz, vcle_s16(f, vdup_n_s16(1)));
    const uint16x4_t lm = vcgt_s16(f, vdup_n_s16(0));
    const int16x4_t dl = load4_s16(srvxxt_tbl_dither_l + dith), dr = load4_s16(srvxxt_tbl_dither_r + dith);
    const int16x4_t l = vdup_n_s16(int16_t(lim));
    // The weights are 3 * 26 + 2 * 25 = 128, so flat areas keep their level. The largest sum, 255
    // * 128 = 32640, leaves room in 16 bits for a dither of up to 127, which stands where a
    // rounding constant would.
    int16x4_t np0 = vshr_n_s16(vmla_n_s16(vmla_n_s16(dl, vadd_s16(vadd_s16(p1, p0), q0), 26), vadd_s16(p2, q1), 25), 7);
    int16x4_t nq0 = vshr_n_s16(vmla_n_s16(vmla_n_s16(dr, vadd_s16(vadd_s16(p0, q0), q1), 26), vadd_s16(p1, q2), 25), 7);
    np0 = vbsl_s16(lm, clamp4(np0, vsub_s16(p0, l), vadd_s16(p0, l)), np0);
    nq0 = vbsl_s16(lm, clamp4(nq0, vsub_s16(q0, l), vadd_s16(q0, l)), nq0);
    // The p1 and q1 results build on the already limited np0 and nq0 but on the original sample
    // across the edge, so they must follow the two clamps above.
    int16x4_t np1 = vshr_n_s16(vmla_n_s16(vmla_n_s16(dl, vadd_s16(vadd_s16(p2, p1), np0), 26), vadd_s16(p3, q0), 25), 7);
    int16x4_t nq1 = vshr_n_s16(vmla_n_s16(vmla_n_s16(dr, vadd_s16(vadd_s16(nq0, q1), q2), 26), vadd_s16(p0, q3), 25), 7);
    np1 = vbsl_s16(lm, clamp4(np1, vsub_s16(p1, l), vadd_s16(p1, l)), np1);
    nq1 = vbsl_s16(lm, clamp4(nq1, vsub_s16(q1, l), vadd_s16(q1, l)), nq1);
    if (!t->chroma) {
        const int16x4_t r = vdup_n_s16(64);
        // The outer samples use a fixed rounding of 64 and no lim clamp. Chroma skips them, so
        // there only two samples on each side can change.
        const int16x4_t np2 = vshr_n_s16(vmla_n_s16(vmla_n_s16(vmla_n_s16(r, vadd_s16(p3, np1), 26), p2, 51), np0, 25), 7);
        const int16x4_t nq2 = vshr_n_s16(vmla_n_s16(vmla_n_s16(vmla_n_s16(r, vadd_s16(q3, nq1), 26), q2, 51), nq0, 25), 7);
        v[1] = vbsl_s16(on, np2, p2);
        v[6] = vbsl_s16(on, nq2, q2);
    }
    v[2] = vbsl_s16(on, np1, p1);
    v[3] = vbsl_s16(on, np0, p0);
    v[4] = vbsl_s16(on, nq0, q0);
    v[5] = vbsl_s16(on, nq1, q1);
}

void rv9_weak(int16x4_t v[8], const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q, int32_t fp,
              int32_t fq)
{
    const int16x4_t p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
    const int32_t both = fp && fq;
    uint16x4_t nz;
    const int16x4_t f = steep(v, t, &nz);
    // The tolerated steepness is f up to 2 when both sides are smooth and up to 3 when only one
    // is.
    const uint16x4_t on = vand_u16(nz, vcle_s16(f, vdup_n_s16(int16_t(both ? 2 : 3))));
    int16x4_t d = vshl_n_s16(vsub_s16(q0, p0), 2);
    if (both) d = vadd_s16(d, vsub_s16(p1, q1));
    // With p1 = p0 = 100, q0 = q1 = 108 and both sides smooth, d = 32 - 8 = 24 and c = 28 >> 3 =
    // 3, so p0 becomes 103 and q0 becomes 105 if lim is at least 3.
    const int16x4_t c = clip4(vshr_n_s16(vadd_s16(d, vdup_n_s16(4)), 3), lim);
    v[3] = vbsl_s16(on, sat4(vadd_s16(p0, c)), p0);
    v[4] = vbsl_s16(on, sat4(vsub_s16(q0, c)), q0);
    const int16x4_t beta = vdup_n_s16(int16_t(t->beta));
    if (fp) {
        const int16x4_t d1 = vsub_s16(p1, p2);
        const uint16x4_t m = vand_u16(on, vcle_s16(vabs_s16(d1), beta));
        // The original p0 is used here, with c accounting for its change. Continuing the example
        // with p2 = 100, e = (0 + 0 - 3) >> 1 = -2 and p1 rises to 102, if clip_p allows 2.
        const int16x4_t e = clip4(vshr_n_s16(vsub_s16(vadd_s16(d1, vsub_s16(p1, p0)), c), 1), clip_p);
        v[2] = vbsl_s16(m, sat4(vsub_s16(p1, e)), p1);
    }
    if (fq) {
        const int16x4_t d1 = vsub_s16(q1, q2);
        const uint16x4_t m = vand_u16(on, vcle_s16(vabs_s16(d1), beta));
        // Here c is added because q0 moved the other way. With q2 = 108, e = 3 >> 1 = 1 and q1
        // drops to 107; the shift rounds down, so the two sides need not move equally.
        const int16x4_t e = clip4(vshr_n_s16(vadd_s16(vadd_s16(d1, vsub_s16(q1, q0)), c), 1), clip_q);
        v[5] = vbsl_s16(m, sat4(vsub_s16(q1, e)), q1);
    }
}

// The segment's decisions and filter; false when nothing is filtered.
bool rv9_segment(int16x4_t v[8], const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p, int32_t clip_q,
                 int32_t strong_ok)
{
    // Smoothness is judged once for the whole segment: signed differences of the four lines are
    // summed, so opposite signs cancel, and the total is compared with four times beta.
    const int32_t sp = hsum4(vsub_s16(v[2], v[3])), sq = hsum4(vsub_s16(v[5], v[4]));
    const int32_t b4 = t->beta * 4;
    const int32_t fp = (sp < 0 ? -sp : sp) < b4, fq = (sq < 0 ? -sq : sq) < b4;
    if (!fp && !fq) return false;
    // Each smooth side raises the limit by one. Clips of 2 and 2 with both sides smooth give 2 + 1
    // + 1 + 1 = 5.
    const int32_t lim = ((clip_p + clip_q) >> 1) + fp + fq + 1;
    if (strong_ok && fp && fq) {
        const int32_t s2p = hsum4(vsub_s16(v[2], v[1])), s2q = hsum4(vsub_s16(v[5], v[6]));
        // beta2 is compared with the sum over four lines directly, without the factor 4 used for
        // beta.
        if ((s2p < 0 ? -s2p : s2p) < t->beta2 && (s2q < 0 ? -s2q : s2q) < t->beta2) {
            rv9_strong(v, t, lim, dith);
            return true;
        }
    }
    // With one smooth side all three limits are halved. Clips of 2 and 2 then give lim = 4 >> 1 =
    // 2 and side clips of 1.
    if (fp && fq)
        rv9_weak(v, t, lim, clip_p, clip_q, 1, 1);
    else
        rv9_weak(v, t, lim >> 1, clip_p >> 1, clip_q >> 1, fp, fq);
    return true;
}

// Horizontal edge: the lines are four columns, one row per vector.
void dbf_4h_rv9_neon(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p,
                     int32_t clip_q, int32_t strong_ok)
{
    int16x4_t v[8];
    for (int32_t k = 0; k < 8; ++k) v[k] = load4_s16(q0 + (k - 4) * stride);
    if (!rv9_segment(v, t, dith, clip_p, clip_q, strong_ok)) return;
    // Rows 0 and 7 are only read by the filters, so just the six inner rows are stored, four bytes
    // each.
    for (int32_t k = 1; k < 7; ++k) {
        const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(vmovn_u16(vcombine_u16(vreinterpret_u16_s16(v[k]),
                                                                                     vdup_n_u16(0)))), 0);
        std::memcpy(q0 + (k - 4) * stride, &w, 4);
    }
}

// Vertical edge: four rows of eight samples transposed into columns.
void dbf_4v_rv9_neon(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p,
                     int32_t clip_q, int32_t strong_ok)
{
    uint8_t *o = q0 - 4;
    // Two rounds of zips, bytes and then 16-bit pairs, gather each column's four samples together,
    // so each register of cp holds two neighbouring columns.
    const uint8x8x2_t a = vzip_u8(vld1_u8(o), vld1_u8(o + stride));
    const uint8x8x2_t b = vzip_u8(vld1_u8(o + 2 * stride), vld1_u8(o + 3 * stride));
    const uint16x4x2_t c0 = vzip_u16(vreinterpret_u16_u8(a.val[0]), vreinterpret_u16_u8(b.val[0]));
    const uint16x4x2_t c1 = vzip_u16(vreinterpret_u16_u8(a.val[1]), vreinterpret_u16_u8(b.val[1]));
    // Column pairs (0 1) (2 3) (4 5) (6 7).
    const uint8x8_t cp[4] = {vreinterpret_u8_u16(c0.val[0]), vreinterpret_u8_u16(c0.val[1]),
                             vreinterpret_u8_u16(c1.val[0]), vreinterpret_u8_u16(c1.val[1])};
    int16x4_t v[8];
    for (int32_t k = 0; k < 4; ++k) {
        const int16x8_t w = vreinterpretq_s16_u16(vmovl_u8(cp[k]));
        v[2 * k] = vget_low_s16(w);
        v[2 * k + 1] = vget_high_s16(w);
    }
    if (!rv9_segment(v, t, dith, clip_p, clip_q, strong_ok)) return;
    uint16x4_t n[4];
    for (int32_t k = 0; k < 4; ++k)
        n[k] = vreinterpret_u16_u8(vmovn_u16(vreinterpretq_u16_s16(vcombine_s16(v[2 * k], v[2 * k + 1]))));
    // The unzips undo the earlier zips in reverse order. Whole rows of eight are stored, including
    // the unchanged outer samples p3 and q3.
    const uint16x4x2_t e0 = vuzp_u16(n[0], n[1]), e1 = vuzp_u16(n[2], n[3]);
    const uint8x8x2_t r01 = vuzp_u8(vreinterpret_u8_u16(e0.val[0]), vreinterpret_u8_u16(e1.val[0]));
    const uint8x8x2_t r23 = vuzp_u8(vreinterpret_u8_u16(e0.val[1]), vreinterpret_u8_u16(e1.val[1]));
    vst1_u8(o, r01.val[0]);
    vst1_u8(o + stride, r01.val[1]);
    vst1_u8(o + 2 * stride, r23.val[0]);
    vst1_u8(o + 3 * stride, r23.val[1]);
}

// Positional initialiser: the entries must follow the member order of srvxxt_dsp, as the scalar
// table's do.
const srvxxt_dsp kSimd = {it4x4_neon, add4x4_neon, dbf_h_rv8_neon, dbf_4h_rv9_neon, dbf_4v_rv9_neon};

} // namespace

extern "C" const srvxxt_dsp *srvxxt_dsp_simd(void) { return &kSimd; }
