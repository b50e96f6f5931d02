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

const svc1t_dsp kSimd = {overlap_hor_neon, dequant_neon};

} // namespace

extern "C" const svc1t_dsp *svc1t_dsp_simd(void) { return &kSimd; }

// The table a decoder uses: the NEON kernels where the CPU runs them,
// else the scalar ones (SIMDe's emulation is for testing the NEON code).
extern "C" const svc1t_dsp *svc1t_dsp_best(void) { return SIMD_NEON_NATIVE ? &kSimd : svc1t_dsp_ref(); }
