// SBR QMF kernels: scalar references and NEON forms.
#include "saacd_sbr_kernels.h"

#include <simd/neon.h>

namespace saacd {

int64_t sbr_dot_q16_ref(const int32_t *a, const int32_t *b, int n)
{
    int64_t acc = 0;
    for (int i = 0; i < n; i++)
        acc += (int64_t(a[i]) * b[i]) >> 16;
    return acc;
}

int64_t sbr_dot_q16_neon(const int32_t *a, const int32_t *b, int n)
{
    int64x2_t acc0 = vdupq_n_s64(0), acc1 = vdupq_n_s64(0);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int32x4_t x = vld1q_s32(a + i), y = vld1q_s32(b + i);
        acc0 = vaddq_s64(acc0, vshrq_n_s64(vmull_s32(vget_low_s32(x), vget_low_s32(y)), 16));
        acc1 = vaddq_s64(acc1, vshrq_n_s64(vmull_s32(vget_high_s32(x), vget_high_s32(y)), 16));
    }
    const int64x2_t s = vaddq_s64(acc0, acc1);
    int64_t acc = vgetq_lane_s64(s, 0) + vgetq_lane_s64(s, 1);
    for (; i < n; i++)
        acc += (int64_t(a[i]) * b[i]) >> 16;
    return acc;
}

}  // namespace saacd
