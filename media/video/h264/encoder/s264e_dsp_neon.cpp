// NEON forms of the encoder's kernels (through platform/simd: native on
// ARM, SIMDe elsewhere) and the kernel table. Each gives the values of
// its portable form in s264e_dsp.cpp.
#include <simd/neon.h>

#include "s264e_dsp.h"

namespace {

inline uint32_t sum_u16(uint16x8_t v)
{
    const uint32x4_t a = vpaddlq_u16(v);
    const uint64x2_t b = vpaddlq_u32(a);
    return static_cast<uint32_t>(vgetq_lane_u64(b, 0) + vgetq_lane_u64(b, 1));
}

// Absolute differences of one row into acc (w 4, 8 or 16).
inline uint16x8_t row_abd(uint16x8_t acc, const uint8_t *a, const uint8x16_t bv, int w)
{
    if (w == 16) {
        const uint8x16_t av = vld1q_u8(a);
        acc = vaddq_u16(acc, vabdl_u8(vget_low_u8(av), vget_low_u8(bv)));
        return vaddq_u16(acc, vabdl_u8(vget_high_u8(av), vget_high_u8(bv)));
    }
    if (w == 8)
        return vaddq_u16(acc, vabdl_u8(vld1_u8(a), vget_low_u8(bv)));
    uint32_t x;
    __builtin_memcpy(&x, a, 4);
    const uint8x8_t av = vreinterpret_u8_u32(vdup_n_u32(x));
    const uint16x8_t d = vabdl_u8(av, vget_low_u8(bv));
    return vaddq_u16(acc, vcombine_u16(vget_low_u16(d), vdup_n_u16(0)));
}

inline uint8x16_t load_row(const uint8_t *p, int w)
{
    if (w == 16)
        return vld1q_u8(p);
    if (w == 8)
        return vcombine_u8(vld1_u8(p), vdup_n_u8(0));
    uint32_t x;
    __builtin_memcpy(&x, p, 4);
    return vreinterpretq_u8_u32(vdupq_n_u32(x));
}

// Eight samples of a row (w 4: four, the upper lanes 0).
inline uint8x8_t load8(const uint8_t *p, int w)
{
    if (w >= 8)
        return vld1_u8(p);
    uint32_t x;
    __builtin_memcpy(&x, p, 4);
    return vreinterpret_u8_u32(vset_lane_u32(x, vdup_n_u32(0), 0));
}

// Adds to acc the magnitudes of the 4x4 Hadamard transforms of the two
// blocks side by side in rows r0..r3 (differences, lanes 0-3 and 4-7).
inline uint32x4_t hadamard_pair(uint32x4_t acc, int16x8_t r0, int16x8_t r1, int16x8_t r2, int16x8_t r3)
{
    int16x8_t s01 = vaddq_s16(r0, r1), d01 = vsubq_s16(r0, r1), s23 = vaddq_s16(r2, r3), d23 = vsubq_s16(r2, r3);
    const int16x8_t v0 = vaddq_s16(s01, s23), v1 = vsubq_s16(s01, s23), v2 = vsubq_s16(d01, d23),
                    v3 = vaddq_s16(d01, d23);
    // Transpose each 4x4 half: vector k then holds column k of both blocks.
    const int16x8x2_t t01 = vtrnq_s16(v0, v1), t23 = vtrnq_s16(v2, v3);
    const int32x4x2_t u0 = vtrnq_s32(vreinterpretq_s32_s16(t01.val[0]), vreinterpretq_s32_s16(t23.val[0]));
    const int32x4x2_t u1 = vtrnq_s32(vreinterpretq_s32_s16(t01.val[1]), vreinterpretq_s32_s16(t23.val[1]));
    const int16x8_t c0 = vreinterpretq_s16_s32(u0.val[0]), c1 = vreinterpretq_s16_s32(u1.val[0]);
    const int16x8_t c2 = vreinterpretq_s16_s32(u0.val[1]), c3 = vreinterpretq_s16_s32(u1.val[1]);
    s01 = vaddq_s16(c0, c1);
    d01 = vsubq_s16(c0, c1);
    s23 = vaddq_s16(c2, c3);
    d23 = vsubq_s16(c2, c3);
    // Each magnitude is at most 4080, so four of them fit a 16-bit lane.
    uint16x8_t m = vreinterpretq_u16_s16(vabsq_s16(vaddq_s16(s01, s23)));
    m = vaddq_u16(m, vreinterpretq_u16_s16(vabsq_s16(vsubq_s16(s01, s23))));
    m = vaddq_u16(m, vreinterpretq_u16_s16(vabsq_s16(vsubq_s16(d01, d23))));
    m = vaddq_u16(m, vreinterpretq_u16_s16(vabsq_s16(vaddq_s16(d01, d23))));
    return vpadalq_u16(acc, m);
}

inline int total_half(uint32x4_t acc)
{
    const uint64x2_t t = vpaddlq_u32(acc);
    return static_cast<int>((vgetq_lane_u64(t, 0) + vgetq_lane_u64(t, 1)) >> 1);
}

inline int16x8_t diff8(uint8x8_t a, uint8x8_t b) { return vreinterpretq_s16_u16(vsubl_u8(a, b)); }

}  // namespace

int s264e_satd_neon(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h)
{
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 8) {
            const uint8_t *pa = a + y * sa + x, *pb = b + y * sb + x;
            acc = hadamard_pair(acc, diff8(load8(pa, w), load8(pb, w)), diff8(load8(pa + sa, w), load8(pb + sb, w)),
                                diff8(load8(pa + 2 * sa, w), load8(pb + 2 * sb, w)),
                                diff8(load8(pa + 3 * sa, w), load8(pb + 3 * sb, w)));
        }
    return total_half(acc);
}

int s264e_satd_avg_neon(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w, int h)
{
    uint32x4_t acc = vdupq_n_u32(0);
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 8) {
            int16x8_t r[4];
            for (int k = 0; k < 4; k++) {
                const int o = y + k;
                const uint8x8_t m = vrhadd_u8(load8(p + o * sp + x, w), load8(q + o * sq + x, w));
                r[k] = diff8(load8(src + o * ss + x, w), m);
            }
            acc = hadamard_pair(acc, r[0], r[1], r[2], r[3]);
        }
    return total_half(acc);
}

int s264e_sad_neon(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h, int bound)
{
    int s = 0;
    for (int y = 0; y < h; y++) {
        const uint16x8_t d = row_abd(vdupq_n_u16(0), a + y * sa, load_row(b + y * sb, w), w);
        s += static_cast<int>(sum_u16(d));
        if (s > bound)
            return s;
    }
    return s;
}

int s264e_sad_avg_neon(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w, int h,
                       int bound)
{
    int s = 0;
    for (int y = 0; y < h; y++) {
        const uint8x16_t m = vrhaddq_u8(load_row(p + y * sp, w), load_row(q + y * sq, w));
        const uint16x8_t d = row_abd(vdupq_n_u16(0), src + y * ss, m, w);
        s += static_cast<int>(sum_u16(d));
        if (s > bound)
            return s;
    }
    return s;
}

void s264e_fdct4_neon(const int16_t *res, int stride, int16_t out[16])
{
    int16x4_t r0 = vld1_s16(res), r1 = vld1_s16(res + stride), r2 = vld1_s16(res + 2 * stride),
              r3 = vld1_s16(res + 3 * stride);
    // Transpose so that the first pass works on rows as lanes.
    int16x4x2_t t01 = vtrn_s16(r0, r1), t23 = vtrn_s16(r2, r3);
    int32x2x2_t u0 = vtrn_s32(vreinterpret_s32_s16(t01.val[0]), vreinterpret_s32_s16(t23.val[0]));
    int32x2x2_t u1 = vtrn_s32(vreinterpret_s32_s16(t01.val[1]), vreinterpret_s32_s16(t23.val[1]));
    int16x4_t c0 = vreinterpret_s16_s32(u0.val[0]), c1 = vreinterpret_s16_s32(u1.val[0]);
    int16x4_t c2 = vreinterpret_s16_s32(u0.val[1]), c3 = vreinterpret_s16_s32(u1.val[1]);
    // Horizontal pass: lanes are rows, c0..c3 the columns.
    int16x4_t s03 = vadd_s16(c0, c3), d03 = vsub_s16(c0, c3), s12 = vadd_s16(c1, c2), d12 = vsub_s16(c1, c2);
    int16x4_t h0 = vadd_s16(s03, s12), h2 = vsub_s16(s03, s12);
    int16x4_t h1 = vadd_s16(vshl_n_s16(d03, 1), d12), h3 = vsub_s16(d03, vshl_n_s16(d12, 1));
    // h_k lane i = coefficient k of row i; the vertical pass runs across lanes.
    t01 = vtrn_s16(h0, h1);
    t23 = vtrn_s16(h2, h3);
    u0 = vtrn_s32(vreinterpret_s32_s16(t01.val[0]), vreinterpret_s32_s16(t23.val[0]));
    u1 = vtrn_s32(vreinterpret_s32_s16(t01.val[1]), vreinterpret_s32_s16(t23.val[1]));
    // Now row i as a vector: coefficients of row i.
    const int16x4_t g0 = vreinterpret_s16_s32(u0.val[0]), g1 = vreinterpret_s16_s32(u1.val[0]);
    const int16x4_t g2 = vreinterpret_s16_s32(u0.val[1]), g3 = vreinterpret_s16_s32(u1.val[1]);
    s03 = vadd_s16(g0, g3);
    d03 = vsub_s16(g0, g3);
    s12 = vadd_s16(g1, g2);
    d12 = vsub_s16(g1, g2);
    vst1_s16(out, vadd_s16(s03, s12));
    vst1_s16(out + 4, vadd_s16(vshl_n_s16(d03, 1), d12));
    vst1_s16(out + 8, vsub_s16(s03, s12));
    vst1_s16(out + 12, vsub_s16(d03, vshl_n_s16(d12, 1)));
}

void s264e_quant4_neon(const int16_t c[16], const int32_t mf[16], int32_t f, int shift, int16_t out[16])
{
    const int32x4_t fv = vdupq_n_s32(f), sh = vdupq_n_s32(-shift), cap = vdupq_n_s32(2063);
    for (int i = 0; i < 16; i += 8) {
        const int16x8_t v = vld1q_s16(c + i);
        const int16x8_t mag = vabsq_s16(v);  // -32768 stays -32768: taken as unsigned below
        const uint16x8_t um = vreinterpretq_u16_s16(mag);
        const int32x4_t lo = vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(um)));
        const int32x4_t hi = vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(um)));
        int32x4_t ql = vshlq_s32(vmlaq_s32(fv, lo, vld1q_s32(mf + i)), sh);
        int32x4_t qh = vshlq_s32(vmlaq_s32(fv, hi, vld1q_s32(mf + i + 4)), sh);
        ql = vminq_s32(ql, cap);
        qh = vminq_s32(qh, cap);
        const int16x8_t q = vcombine_s16(vmovn_s32(ql), vmovn_s32(qh));
        const uint16x8_t neg = vcltq_s16(v, vdupq_n_s16(0));
        vst1q_s16(out + i, vbslq_s16(neg, vnegq_s16(q), q));
    }
}

void s264e_dsp_init(s264e_dsp *t, int flags)
{
    t->sad = s264e_sad_portable;
    t->sad_avg = s264e_sad_avg_portable;
    t->satd = s264e_satd_portable;
    t->satd_avg = s264e_satd_avg_portable;
    t->fdct4 = s264e_fdct4_portable;
    t->quant4 = s264e_quant4_portable;
    if (flags & S264E_DSP_NEON) {
        t->sad = s264e_sad_neon;
        t->sad_avg = s264e_sad_avg_neon;
        t->satd = s264e_satd_neon;
        t->satd_avg = s264e_satd_avg_neon;
        t->fdct4 = s264e_fdct4_neon;
        t->quant4 = s264e_quant4_neon;
    }
}

const s264e_dsp &s264e_dsp_default()
{
    static const s264e_dsp table = [] {
        s264e_dsp t;
        s264e_dsp_init(&t, SIMD_NEON_NATIVE ? S264E_DSP_NEON : S264E_DSP_PORTABLE);
        // Without native NEON the emulated SADs still beat the portable
        // ones (SIMDe maps them onto the host's byte averages and absolute
        // differences); the rest stays portable, which is faster there.
        if (!SIMD_NEON_NATIVE) {
            t.sad = s264e_sad_neon;
            t.sad_avg = s264e_sad_avg_neon;
        }
        return t;
    }();
    return table;
}
