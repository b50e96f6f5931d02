// NEON forms of the RealVideo 3.0/4.0 kernels (SIMDe off ARM); each equals
// its scalar reference in srvxxt_dsp_c.cpp.
#include <cstring>

#include <simd/neon.h>

#include "srvxxt_dsp.h"

namespace {

// One pass over four vectors: r[k] holds input k of four transforms.
inline void pass(int32x4_t r[4])
{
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
    const int32x4x2_t a = vtrnq_s32(r[0], r[1]), b = vtrnq_s32(r[2], r[3]);
    r[0] = vcombine_s32(vget_low_s32(a.val[0]), vget_low_s32(b.val[0]));
    r[1] = vcombine_s32(vget_low_s32(a.val[1]), vget_low_s32(b.val[1]));
    r[2] = vcombine_s32(vget_high_s32(a.val[0]), vget_high_s32(b.val[0]));
    r[3] = vcombine_s32(vget_high_s32(a.val[1]), vget_high_s32(b.val[1]));
}

void it4x4_neon(int16_t *b)
{
    int32x4_t r[4];
    for (int k = 0; k < 4; ++k) r[k] = vmovl_s16(vld1_s16(b + 4 * k));
    pass(r); // columns: vector k is row k of the result
    transpose(r);
    pass(r); // rows: vector k is column k
    transpose(r);
    for (int k = 0; k < 4; ++k) vst1_s16(b + 4 * k, vqrshrn_n_s32(r[k], 10));
}

inline uint8x8_t load2(const uint8_t *p, int32_t stride)
{
    uint32_t a, c;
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
    const int16x8_t s01 = vqaddq_s16(vreinterpretq_s16_u16(vmovl_u8(p01)), r01);
    const int16x8_t s23 = vqaddq_s16(vreinterpretq_s16_u16(vmovl_u8(p23)), r23);
    store2(dst, ds, vqmovun_s16(s01));
    store2(dst + 2 * ds, ds, vqmovun_s16(s23));
}

void dbf_h_rv8_neon(uint8_t *p, int32_t stride, int32_t width, const uint8_t *str)
{
    for (int32_t x = 0; x < width; x += 8) {
        uint8_t *o = p + x;
        const int16x8_t p1 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(o - 2 * stride)));
        const int16x8_t p0 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(o - stride)));
        const int16x8_t q0 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(o)));
        const int16x8_t q1 = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(o + stride)));
        const int16x8_t s = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(str + x)));
        int16x8_t d = vshrq_n_s16(vaddq_s16(vsubq_s16(p1, q1), vshlq_n_s16(vsubq_s16(q0, p0), 2)), 3);
        d = vminq_s16(vmaxq_s16(d, vnegq_s16(s)), s);
        vst1_u8(o - stride, vqmovun_s16(vaddq_s16(p0, d)));
        vst1_u8(o, vqmovun_s16(vsubq_s16(q0, d)));
    }
}

const srvxxt_dsp kSimd = {it4x4_neon, add4x4_neon, dbf_h_rv8_neon};

} // namespace

extern "C" const srvxxt_dsp *srvxxt_dsp_simd(void) { return &kSimd; }
