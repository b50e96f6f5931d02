// Row kernels of the blended copy: the scalar reference and NEON (through
// the SIMD shim, SIMDe off ARM).
#include "blend_kernels.h"

#include "blitter.h"

#include <simd/neon.h>

void blend_row_scalar(uint8_t *d, const uint8_t *s, size_t n, bool opaque_target, bool opaque_source)
{
    for (size_t i = 0; i < n; ++i, d += 4, s += 4) {
        const unsigned a = opaque_source ? 255 : s[3];
        d[0] = blend_channel(s[0], d[0], a);
        d[1] = blend_channel(s[1], d[1], a);
        d[2] = blend_channel(s[2], d[2], a);
        d[3] = opaque_target ? 255 : blend_channel(255, d[3], a);
    }
}

namespace {

// (t + (t >> 8)) >> 8 with t = s * a + d * (255 - a) + 128, as
// blend_channel (t + (t >> 8) stays below 65536).
inline uint8x8_t blend8(uint8x8_t s, uint8x8_t d, uint8x8_t a, uint8x8_t inverse)
{
    const uint16x8_t t = vaddq_u16(vmlal_u8(vmull_u8(s, a), d, inverse), vdupq_n_u16(128));
    return vaddhn_u16(t, vshrq_n_u16(t, 8));
}

}  // namespace

void blend_row_neon(uint8_t *d, const uint8_t *s, size_t n, bool opaque_target, bool opaque_source)
{
    const uint8x8_t full = vdup_n_u8(255);
    size_t i = 0;
    for (; i + 8 <= n; i += 8, d += 32, s += 32) {
        const uint8x8x4_t src = vld4_u8(s);
        uint8x8x4_t dst = vld4_u8(d);
        const uint8x8_t a = opaque_source ? full : src.val[3];
        const uint8x8_t inverse = vsub_u8(full, a);
        dst.val[0] = blend8(src.val[0], dst.val[0], a, inverse);
        dst.val[1] = blend8(src.val[1], dst.val[1], a, inverse);
        dst.val[2] = blend8(src.val[2], dst.val[2], a, inverse);
        dst.val[3] = opaque_target ? full : blend8(full, dst.val[3], a, inverse);
        vst4_u8(d, dst);
    }
    blend_row_scalar(d, s, n - i, opaque_target, opaque_source);
}

blend_row_fn blend_row_kernel()
{
    return SIMD_NEON_NATIVE ? blend_row_neon : blend_row_scalar;
}
