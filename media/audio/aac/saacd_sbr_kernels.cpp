// SBR QMF kernels: scalar references and NEON forms.
#include "saacd_sbr_kernels.h"

#include "saacd_sbr_tables.h"

#include <simd/neon.h>

namespace saacd {

// Computes the fixed-point sums of the SBR filter banks: a dot product, the analysis window and
// the synthesis window, each in a scalar and a NEON form. The two forms must agree bit for bit, so
// a change to a shift, a wrap or a saturation in one has to be made in the other. Nothing is kept
// between calls; a window call yields 64 outputs from the samples at its pointer, 320 words for
// analysis and 1280 for synthesis.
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
        // The shift comes before the addition because it drops bits of each product: two products
        // of 0x8000 give 0 + 0 here, while shifting their sum would give 1.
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

namespace saacd {

void saacd_win_an_ref(const int32_t *x, int32_t *u)
{
    // the exact sum of the five products, modulo 2^64 (beyond it only for
    // samples near full scale in every tap)
    const int64_t *c = sbr_qmf_c_an64;
    for (int n = 0; n < 64; n++) {
        // Adding as unsigned makes the wrap modulo 2^64 well defined in C++ and equal to what the
        // vmlal_s32 accumulators do.
        const uint64_t acc = uint64_t(x[n] * c[n]) + uint64_t(x[n + 64] * c[n + 64]) +
                             uint64_t(x[n + 128] * c[n + 128]) + uint64_t(x[n + 192] * c[n + 192]) +
                             uint64_t(x[n + 256] * c[n + 256]);
        const int64_t v = int64_t(acc) >> 31;
        u[n] = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    }
}

void saacd_win_an_neon(const int32_t *x, int32_t *u)
{
    for (int n = 0; n < 64; n += 4) {
        int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
        for (int j = 0; j < 320; j += 64) {
            const int32x4_t xv = vld1q_s32(x + n + j), cv = vld1q_s32(sbr_qmf_c_an + n + j);
            lo = vmlal_s32(lo, vget_low_s32(xv), vget_low_s32(cv));
            hi = vmlal_s32(hi, vget_high_s32(xv), vget_high_s32(cv));
        }
        // vqshrn_n_s64 truncates and saturates in one step, as the shift and clamp of the scalar
        // form do; a rounding variant would break the match.
        vst1q_s32(u + n, vcombine_s32(vqshrn_n_s64(lo, 31), vqshrn_n_s64(hi, 31)));
    }
}

void saacd_win_syn_ref(const int32_t *v, int32_t *out)
{
    const int64_t *c = sbr_qmf_c64;
    for (int n = 0; n < 64; n++) {
        // The taps lie in pairs 192 words apart, and the pairs 256 apart, so the last read is at
        // 1216 + 63 = 1279.
        const int32_t *p = v + n;
        const int64_t *q = c + n;
        // the exact sum of the ten products, modulo 2^64
        const uint64_t acc = uint64_t(p[0] * q[0]) + uint64_t(p[192] * q[64]) + uint64_t(p[256] * q[128]) +
                             uint64_t(p[448] * q[192]) + uint64_t(p[512] * q[256]) + uint64_t(p[704] * q[320]) +
                             uint64_t(p[768] * q[384]) + uint64_t(p[960] * q[448]) + uint64_t(p[1024] * q[512]) +
                             uint64_t(p[1216] * q[576]);
        int64_t y = int64_t(acc) >> 38;
        y = y > 32767 ? 32767 : y < -32768 ? -32768 : y;
        out[n] = int32_t(y * 512);
    }
}

void saacd_win_syn_neon(const int32_t *v, int32_t *out)
{
    for (int n = 0; n < 64; n += 4) {
        int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
        for (int i = 0; i < 5; i++) {
            const int32x4_t a = vld1q_s32(v + 256 * i + n), ca = vld1q_s32(sbr_qmf_c + 128 * i + n);
            const int32x4_t b = vld1q_s32(v + 256 * i + 192 + n), cb = vld1q_s32(sbr_qmf_c + 128 * i + 64 + n);
            lo = vmlal_s32(lo, vget_low_s32(a), vget_low_s32(ca));
            hi = vmlal_s32(hi, vget_high_s32(a), vget_high_s32(ca));
            lo = vmlal_s32(lo, vget_low_s32(b), vget_low_s32(cb));
            hi = vmlal_s32(hi, vget_high_s32(b), vget_high_s32(cb));
        }
        // A shift of 38 is beyond the 32 that vqshrn_n_s64 allows, hence the separate shift.
        // Saturating to 32 bits and then to 16 equals one clamp to 16.
        const int32x4_t y = vcombine_s32(vqmovn_s64(vshrq_n_s64(lo, 38)), vqmovn_s64(vshrq_n_s64(hi, 38)));
        vst1q_s32(out + n, vshll_n_s16(vqmovn_s32(y), 9));
    }
}

}  // namespace saacd
