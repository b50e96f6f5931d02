// SBR QMF kernels: scalar references and NEON forms.
#include "saacd_sbr_kernels.h"

#include "saacd_sbr_fft.h"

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

namespace saacd {

namespace {

inline int32_t sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
inline int32_t qneg(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

// Bit reversal and the two stages with exact twiddles (shared by both forms).
void ifft64_head(int32_t *x, int scaled)
{
    static const uint8_t kSwap[][2] = {{1, 32},  {2, 16},  {3, 48},  {4, 8},   {5, 40},  {6, 24},  {7, 56},
                                       {9, 36},  {10, 20}, {11, 52}, {13, 44}, {14, 28}, {15, 60}, {17, 34},
                                       {19, 50}, {21, 42}, {22, 26}, {23, 58}, {25, 38}, {27, 54}, {29, 46},
                                       {31, 62}, {35, 49}, {37, 41}, {39, 57}, {43, 53}, {47, 61}, {55, 59}};
    for (const auto &sw : kSwap) {
        const int i = sw[0], j = sw[1];
        const int32_t r = x[2 * i], q = x[2 * i + 1];
        x[2 * i] = x[2 * j];
        x[2 * i + 1] = x[2 * j + 1];
        x[2 * j] = r;
        x[2 * j + 1] = q;
    }
    for (int st = 0; st < 2; st++) {
        const int half = 1 << st;
        const bool halve = st >= 6 - scaled;
        for (int g = 0; g < 64; g += 2 * half) {
            for (int k = 0; k < half; k++) {
                int32_t *p = x + 2 * (g + k), *q = x + 2 * (g + k + half);
                // twiddle 1, or i for the second butterfly of stage 1
                const int32_t tr = k ? qneg(q[1]) : q[0], ti = k ? q[0] : q[1];
                const int64_t pr = p[0], pi = p[1];
                if (halve) {
                    p[0] = int32_t((pr + tr + 1) >> 1);
                    p[1] = int32_t((pi + ti + 1) >> 1);
                    q[0] = int32_t((pr + qneg(tr) + 1) >> 1);
                    q[1] = int32_t((pi + qneg(ti) + 1) >> 1);
                } else {
                    p[0] = sat(pr + tr);
                    p[1] = sat(pi + ti);
                    q[0] = sat(pr - tr);
                    q[1] = sat(pi - ti);
                }
            }
        }
    }
}

const int32_t *stage_tw(int st)
{
    static const int kOff[6] = {0, 0, 0, 8, 24, 56};
    return sbr_fft64_stw + kOff[st];
}

}  // namespace

void sbr_ifft64_ref(int32_t *x, int scaled)
{
    ifft64_head(x, scaled);
    for (int st = 2; st < 6; st++) {
        const int half = 1 << st;
        const bool halve = st >= 6 - scaled;
        const int32_t *wr = stage_tw(st), *wi = wr + half;
        for (int g = 0; g < 64; g += 2 * half) {
            for (int k = 0; k < half; k++) {
                int32_t *p = x + 2 * (g + k), *q = x + 2 * (g + k + half);
                // t = q (wr - i wi), each part rounded to 32 bits
                const int32_t tr = sat((int64_t(q[0]) * wr[k] + int64_t(q[1]) * wi[k] + (int64_t(1) << 30)) >> 31);
                const int32_t ti = sat((int64_t(q[1]) * wr[k] - int64_t(q[0]) * wi[k] + (int64_t(1) << 30)) >> 31);
                const int64_t pr = p[0], pi = p[1];
                if (halve) {
                    p[0] = int32_t((pr + tr + 1) >> 1);
                    p[1] = int32_t((pi + ti + 1) >> 1);
                    q[0] = int32_t((pr + qneg(tr) + 1) >> 1);
                    q[1] = int32_t((pi + qneg(ti) + 1) >> 1);
                } else {
                    p[0] = sat(pr + tr);
                    p[1] = sat(pi + ti);
                    q[0] = sat(pr - tr);
                    q[1] = sat(pi - ti);
                }
            }
        }
    }
}

void sbr_ifft64_neon(int32_t *x, int scaled)
{
    ifft64_head(x, scaled);
    for (int st = 2; st < 6; st++) {
        const int half = 1 << st;
        const bool halve = st >= 6 - scaled;
        const int32_t *wr = stage_tw(st), *wi = wr + half;
        for (int g = 0; g < 64; g += 2 * half) {
            for (int k = 0; k < half; k += 4) {
                int32_t *pp = x + 2 * (g + k), *qp = x + 2 * (g + k + half);
                const int32x4x2_t p = vld2q_s32(pp), q = vld2q_s32(qp);
                const int32x4_t c = vld1q_s32(wr + k), s = vld1q_s32(wi + k);
                const int64x2_t rl = vmlal_s32(vmull_s32(vget_low_s32(q.val[0]), vget_low_s32(c)),
                                               vget_low_s32(q.val[1]), vget_low_s32(s));
                const int64x2_t rh = vmlal_s32(vmull_s32(vget_high_s32(q.val[0]), vget_high_s32(c)),
                                               vget_high_s32(q.val[1]), vget_high_s32(s));
                const int64x2_t il = vmlsl_s32(vmull_s32(vget_low_s32(q.val[1]), vget_low_s32(c)),
                                               vget_low_s32(q.val[0]), vget_low_s32(s));
                const int64x2_t ih = vmlsl_s32(vmull_s32(vget_high_s32(q.val[1]), vget_high_s32(c)),
                                               vget_high_s32(q.val[0]), vget_high_s32(s));
                const int32x4_t tr = vcombine_s32(vqrshrn_n_s64(rl, 31), vqrshrn_n_s64(rh, 31));
                const int32x4_t ti = vcombine_s32(vqrshrn_n_s64(il, 31), vqrshrn_n_s64(ih, 31));
                int32x4x2_t a, b;
                if (halve) {
                    a.val[0] = vrhaddq_s32(p.val[0], tr);
                    a.val[1] = vrhaddq_s32(p.val[1], ti);
                    b.val[0] = vrhaddq_s32(p.val[0], vqnegq_s32(tr));
                    b.val[1] = vrhaddq_s32(p.val[1], vqnegq_s32(ti));
                } else {
                    a.val[0] = vqaddq_s32(p.val[0], tr);
                    a.val[1] = vqaddq_s32(p.val[1], ti);
                    b.val[0] = vqsubq_s32(p.val[0], tr);
                    b.val[1] = vqsubq_s32(p.val[1], ti);
                }
                vst2q_s32(pp, a);
                vst2q_s32(qp, b);
            }
        }
    }
}

}  // namespace saacd
