// Windowing and IMDCT dot products: 32 x 32 -> 64-bit multiply-accumulate.
// The sums cannot overflow: inputs are bounded by the callers (matrixing
// outputs within 2^27, window taps within 2^31; IMDCT factors within 2^26).
#include "mpa_kernels.h"

#include <simd/neon.h>

#include "mpa_internal.h"

namespace mpa {

void smp123d_sf_wndowing_ref(const int32_t (*v)[32], int pos, const int32_t *d, int32_t *out)
{
    for (int j = 0; j < 32; j++) {
        const int32_t *x = v[j] + pos;
        const int32_t *c = d + 16 * j;
        int64_t acc = 0;
        for (int n = 0; n < 16; n++)
            acc += (int64_t)x[n] * c[n];
        out[18 * j] = sat32(acc >> 23);
    }
}

namespace {

inline int64_t hsum(int64x2_t a) { return vgetq_lane_s64(a, 0) + vgetq_lane_s64(a, 1); }

}  // namespace

void smp123d_sf_wndowing_neon(const int32_t (*v)[32], int pos, const int32_t *d, int32_t *out)
{
    for (int j = 0; j < 32; j++) {
        const int32_t *x = v[j] + pos;
        const int32_t *c = d + 16 * j;
        int64x2_t a = vdupq_n_s64(0), b = vdupq_n_s64(0);
        for (int n = 0; n < 16; n += 4) {
            const int32x4_t xv = vld1q_s32(x + n), cv = vld1q_s32(c + n);
            a = vmlal_s32(a, vget_low_s32(xv), vget_low_s32(cv));
            b = vmlal_s32(b, vget_high_s32(xv), vget_high_s32(cv));
        }
        out[18 * j] = sat32(hsum(vaddq_s64(a, b)) >> 23);
    }
}

void smp123d_imdct36_rows_ref(const int32_t *x, const int32_t *c, int32_t *y)
{
    for (int r = 0; r < 18; r++) {
        int64_t acc = 0;
        for (int k = 0; k < 18; k++)
            acc += (int64_t)x[k] * c[18 * r + k];
        y[r] = sat32(acc >> 26);
    }
}

void smp123d_imdct36_rows_neon(const int32_t *x, const int32_t *c, int32_t *y)
{
    const int32x4_t x0 = vld1q_s32(x), x1 = vld1q_s32(x + 4), x2 = vld1q_s32(x + 8),
                    x3 = vld1q_s32(x + 12);
    const int32x2_t x4 = vld1_s32(x + 16);
    for (int r = 0; r < 18; r++) {
        const int32_t *cr = c + 18 * r;
        int64x2_t a = vmull_s32(vget_low_s32(x0), vld1_s32(cr));
        int64x2_t b = vmull_s32(vget_high_s32(x0), vld1_s32(cr + 2));
        a = vmlal_s32(a, vget_low_s32(x1), vld1_s32(cr + 4));
        b = vmlal_s32(b, vget_high_s32(x1), vld1_s32(cr + 6));
        a = vmlal_s32(a, vget_low_s32(x2), vld1_s32(cr + 8));
        b = vmlal_s32(b, vget_high_s32(x2), vld1_s32(cr + 10));
        a = vmlal_s32(a, vget_low_s32(x3), vld1_s32(cr + 12));
        b = vmlal_s32(b, vget_high_s32(x3), vld1_s32(cr + 14));
        a = vmlal_s32(a, x4, vld1_s32(cr + 16));
        y[r] = sat32(hsum(vaddq_s64(a, b)) >> 26);
    }
}

}  // namespace mpa
