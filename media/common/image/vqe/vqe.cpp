// Saturation table and detail enhancement.
#include <cstddef>
#include <cstring>

#include <simd/neon.h>

#include "vornscmn/simgp_vqe.h"
#include "vqe_ref.h"

namespace {

struct Ramp {
    int16_t v[256];
    constexpr Ramp() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = static_cast<int16_t>(i);
    }
};
constexpr Ramp kRamp{};

} // namespace

extern "C" {

uint8_t lut[256];
const int16_t table[256] = {
#define R8(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
#define R64(n) R8(n), R8(n + 8), R8(n + 16), R8(n + 24), R8(n + 32), R8(n + 40), R8(n + 48), R8(n + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
};

SCMN_API void color_sat_lut(uint8_t *tbl, int16_t gain)
{
    const int16x4_t g = vdup_n_s16(gain);
    const int16x8_t bias = vdupq_n_s16(128);
    for (int i = 0; i < 256; i += 8) {
        const int16x8_t c = vsubq_s16(vld1q_s16(kRamp.v + i), bias);
        const int32x4_t lo = vshrq_n_s32(vmull_s16(vget_low_s16(c), g), 10);
        const int32x4_t hi = vshrq_n_s32(vmull_s16(vget_high_s16(c), g), 10);
        const int16x8_t t = vaddq_s16(vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi)), bias);
        vst1_u8(tbl + i, vqmovun_s16(t));
    }
}

SCMN_API int simgp_vqe_cs_init(int strength)
{
    const int16_t gain =
        strength > 0 ? static_cast<int16_t>(static_cast<uint16_t>(strength & 0xFFFF)) : 1180;
    color_sat_lut(lut, gain);
    return 0;
}

SCMN_API void color_sat(const uint8_t *tbl, int count, const uint8_t *us, const uint8_t *vs,
                        uint8_t *ud, uint8_t *vd)
{
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        ud[i] = tbl[us[i]];
        ud[i + 1] = tbl[us[i + 1]];
        vd[i] = tbl[vs[i]];
        vd[i + 1] = tbl[vs[i + 1]];
    }
    if (i < count) {
        ud[i] = tbl[us[i]];
        vd[i] = tbl[vs[i]];
    }
}

SCMN_API int simgp_vqe_cs(void) { return -1; }
SCMN_API int simgp_vqe_dejagging(void) { return -1; }

SCMN_API void detail_enh(const uint8_t *src, int w, int h, uint8_t *dst, int strength)
{
    (void)strength; // the gain is fixed
    if (!src || !dst || w <= 0 || h <= 0)
        return;
    const ptrdiff_t W = w;
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = src + y * W;
        uint8_t *d = dst + y * W;
        if (y < 2 || y >= h - 2 || w < 5) {
            memcpy(d, s, static_cast<size_t>(w));
            continue;
        }
        d[0] = s[0];
        d[1] = s[1];
        d[w - 2] = s[w - 2];
        d[w - 1] = s[w - 1];
        int x = 2;
        for (; x + 8 <= w - 2; x += 8) {
            const uint8_t *p = s + x;
            const uint16x8_t near = vaddq_u16(vaddl_u8(vld1_u8(p - 1), vld1_u8(p + 1)),
                                              vaddl_u8(vld1_u8(p - W), vld1_u8(p + W)));
            const uint16x8_t diag =
                vaddq_u16(vaddl_u8(vld1_u8(p - W - 1), vld1_u8(p - W + 1)),
                          vaddl_u8(vld1_u8(p + W - 1), vld1_u8(p + W + 1)));
            const uint16x8_t far = vaddq_u16(vaddl_u8(vld1_u8(p - 2), vld1_u8(p + 2)),
                                             vaddl_u8(vld1_u8(p - 2 * W), vld1_u8(p + 2 * W)));
            const uint16x8_t sum = vaddq_u16(vshlq_n_u16(near, 1), vaddq_u16(diag, far));
            const uint8x8_t c8 = vld1_u8(p);
            const int16x8_t c = vreinterpretq_s16_u16(vmovl_u8(c8));
            const int16x8_t dd =
                vshrq_n_s16(vsubq_s16(vshlq_n_s16(c, 4), vreinterpretq_s16_u16(sum)), 4);
            vst1_u8(d + x, vqmovun_s16(vaddq_s16(c, dd)));
        }
        for (; x < w - 2; ++x)
            d[x] = simgp_vqe_ref::detail_px(s + x, w);
    }
}

SCMN_API int simgp_vqe_de(const simgp_img *src, simgp_img *dst, int strength)
{
    if (!src || !dst || src->fmt != SIMGP_FMT_YUV420 || dst->fmt != SIMGP_FMT_YUV420)
        return -1;
    if (!src->plane[0] || !dst->plane[0] || src->width[0] <= 0 || src->height[0] <= 0)
        return -1;
    detail_enh(src->plane[0], src->width[0], src->height[0], dst->plane[0],
               strength <= 0 ? 4 : strength);
    return 0;
}

} // extern "C"
