// NEON forms of the dequantisation kernels (SIMDe off ARM): 32-bit products
// of four coefficients at a time, rounding shift, saturating narrow.
// Bit-exact with arac_dq_flat_ref / arac_dq_sl_ref.
#include "arac_dq_kernels.h"

#include <simd/neon.h>

namespace {

// One row of n (multiple of 4) coefficients times a 16-bit factor.
inline void flat_row(int16_t *c, int n, int16x4_t f, int32x4_t sh)
{
    // Works on eight coefficients per step, so n must be a multiple of 8; dq_flat handles rows of
    // four itself.
    for (int x = 0; x < n; x += 8) {
        const int16x8_t v = vld1q_s16(c + x);
        // The widening product of two 16-bit values always fits 32 bits, and a negative count
        // makes vrshlq a rounding right shift.
        const int32x4_t lo = vrshlq_s32(vmull_s16(vget_low_s16(v), f), sh);
        const int32x4_t hi = vrshlq_s32(vmull_s16(vget_high_s16(v), f), sh);
        vst1q_s16(c + x, vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi)));
    }
}

void dq_flat(int16_t *c, int s, int log2n, int per, int level_scale, int rows4, int bd)
{
    // The factor has to fit a signed 16-bit lane: 72 << 8 = 18432 does, 72 << 9 = 36864 does not.
    // Sign and per are tested first so that the shift in the last test is well defined.
    if (level_scale < 0 || per < 0 || per > 9 || (level_scale << per) > 32767) {
        // only at Qp' above 57 (high bit depths): the factor needs more than 16 bits
        arac_dq_flat_ref(c, s, log2n, per, level_scale, rows4, bd);
        return;
    }
    const int n = 1 << log2n;
    // Must stay the same formula and floor as in arac_dq_flat_ref, or the results part.
    int k = bd + log2n - 9;
    if (k < 1)
        k = 1;
    const int16x4_t fv = vdup_n_s16(static_cast<int16_t>(level_scale << per));
    const int32x4_t sh = vdupq_n_s32(-k);
    if (n == 4) {
        for (int y = 0; y < rows4 * 4; y++) {
            int16_t *r = c + y * s;
            vst1_s16(r, vqmovn_s32(vrshlq_s32(vmull_s16(vld1_s16(r), fv), sh)));
        }
        return;
    }
    for (int y = 0; y < rows4 * 4; y++)
        flat_row(c + y * s, n, fv, sh);
}

// One step of four coefficients, each with its own factor.
inline int16x4_t sl4(int16x4_t v, int16x4_t f, int t)
{
    const int32x4_t p = vmull_s16(v, f);
    if (t > 0)
        return vqmovn_s32(vrshlq_s32(p, vdupq_n_s32(-t)));
    // Both steps saturate, which matches the clip, shift, clip order of the reference.
    return vqshl_s16(vqmovn_s32(p), vdup_n_s16(static_cast<int16_t>(-t)));
}

void dq_sl(int16_t *c, int s, int log2n, int per, int rows4, const int16_t *m, int bd)
{
    const int n = 1 << log2n;
    const int t = bd + log2n - 5 - per;
    // Left shifts up to 15 stay in vector code, as with bd = 8, a 4x4 block and per = 20; larger
    // ones use the scalar form.
    if (t < -15) {
        arac_dq_sl_ref(c, s, log2n, per, rows4, m, bd);
        return;
    }
    for (int y = 0; y < rows4 * 4; y++) {
        int16_t *r = c + y * s;
        // Factors are packed n to a row, whereas coefficient rows lie s apart.
        const int16_t *f = m + y * n;
        for (int x = 0; x < n; x += 4)
            vst1_s16(r + x, sl4(vld1_s16(r + x), vld1_s16(f + x), t));
    }
}

} // namespace

void arac_dq_4x4(int16_t *c, int s, int per, int level_scale, int bd) { dq_flat(c, s, 2, per, level_scale, 1, bd); }
void arac_dq_8x8(int16_t *c, int s, int per, int level_scale, int rows4, int bd)
{
    dq_flat(c, s, 3, per, level_scale, rows4, bd);
}
void arac_dq_16x16(int16_t *c, int s, int per, int level_scale, int rows4, int bd)
{
    dq_flat(c, s, 4, per, level_scale, rows4, bd);
}
void arac_dq_32x32(int16_t *c, int s, int per, int level_scale, int rows4, int bd)
{
    dq_flat(c, s, 5, per, level_scale, rows4, bd);
}
// The row group count is ignored, as a 4x4 block is one group; the parameter keeps the signature
// equal to arac_dq_sl_fn.
void arac_dq_4x4_sl(int16_t *c, int s, int per, int, const int16_t *m, int bd) { dq_sl(c, s, 2, per, 1, m, bd); }
void arac_dq_8x8_sl(int16_t *c, int s, int per, int rows4, const int16_t *m, int bd)
{
    dq_sl(c, s, 3, per, rows4, m, bd);
}
void arac_dq_16x16_sl(int16_t *c, int s, int per, int rows4, const int16_t *m, int bd)
{
    dq_sl(c, s, 4, per, rows4, m, bd);
}
void arac_dq_32x32_sl(int16_t *c, int s, int per, int rows4, const int16_t *m, int bd)
{
    dq_sl(c, s, 5, per, rows4, m, bd);
}
