// Parametric stereo kernels: scalar references and NEON forms.
#include "saacd_ps_kernels.h"

#include <string.h>

#include <simd/neon.h>

namespace saacd {

namespace {

inline int32_t sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
inline int32_t rq28(int64_t v) { return sat((v + (int64_t(1) << 27)) >> 28); }
inline int64_t rnd(int64_t v, int s) { return (v + (int64_t(1) << (s - 1))) >> s; }

}  // namespace

void ps_gen_stereo_ref(int stride, int n, const int32_t dh[8], int32_t h[8], int32_t *l, int32_t *r)
{
    for (int t = 0; t < n; t++, l += stride, r += stride) {
        for (int i = 0; i < 8; i++)
            h[i] = int32_t(uint32_t(h[i]) + uint32_t(dh[i]));
        // the imaginary terms of the real parts with the negated coefficient
        const int64_t n4 = int32_t(0u - uint32_t(h[4])), n5 = int32_t(0u - uint32_t(h[5]));
        const int64_t n6 = int32_t(0u - uint32_t(h[6])), n7 = int32_t(0u - uint32_t(h[7]));
        const int64_t lr = l[0], li = l[1], rr = r[0], ri = r[1];
        l[0] = rq28(h[0] * lr + h[2] * rr + n4 * li + n6 * ri);
        l[1] = rq28(h[0] * li + h[2] * ri + h[4] * lr + h[6] * rr);
        r[0] = rq28(h[1] * lr + h[3] * rr + n5 * li + n7 * ri);
        r[1] = rq28(h[1] * li + h[3] * ri + h[5] * lr + h[7] * rr);
    }
}

void ps_gen_stereo_neon(int stride, int n, const int32_t dh[8], int32_t h[8], int32_t *l, int32_t *r)
{
    int32x4_t hr = vld1q_s32(h), hi = vld1q_s32(h + 4);
    const int32x4_t dr = vld1q_s32(dh), di = vld1q_s32(dh + 4);
    for (int t = 0; t < n; t++, l += stride, r += stride) {
        hr = vaddq_s32(hr, dr);
        hi = vaddq_s32(hi, di);
        // (-h, h) pairs of the imaginary coefficients against (im, re)
        const int32x4x2_t z = vzipq_s32(vnegq_s32(hi), hi);
        const int32x2_t lv = vld1_s32(l), rv = vld1_s32(r);
        const int32x2_t lj = vrev64_s32(lv), rj = vrev64_s32(rv);
        int64x2_t al = vmull_lane_s32(lv, vget_low_s32(hr), 0);
        al = vmlal_lane_s32(al, rv, vget_high_s32(hr), 0);
        al = vmlal_s32(al, lj, vget_low_s32(z.val[0]));
        al = vmlal_s32(al, rj, vget_low_s32(z.val[1]));
        int64x2_t ar = vmull_lane_s32(lv, vget_low_s32(hr), 1);
        ar = vmlal_lane_s32(ar, rv, vget_high_s32(hr), 1);
        ar = vmlal_s32(ar, lj, vget_high_s32(z.val[0]));
        ar = vmlal_s32(ar, rj, vget_high_s32(z.val[1]));
        vst1_s32(l, vqrshrn_n_s64(al, 28));
        vst1_s32(r, vqrshrn_n_s64(ar, 28));
    }
    vst1q_s32(h, hr);
    vst1q_s32(h + 4, hi);
}

void ps_decorrelate_ref(const int32_t (*in)[2], int32_t ap[3][5][2], const int32_t phi[2], const int32_t qf[3][2],
                        const int32_t *gain, int32_t slope, int32_t *out, int stride)
{
    // a(m) in Q31 times the slope, back to Q31
    static const int32_t kA[3] = {1398954724, 1212722933, 1051282709};
    int32_t ag[3];
    for (int m = 0; m < 3; m++)
        ag[m] = int32_t((int64_t(kA[m]) * slope) >> 31);
    int32_t line[3][5 + 32][2];
    for (int m = 0; m < 3; m++)
        memcpy(line[m], ap[m], sizeof ap[m]);
    for (int t = 0; t < 32; t++, out += stride) {
        const int64_t xr = in[t][0], xi = in[t][1];
        int64_t sr = rnd(xr * phi[0] - xi * phi[1], 30), si = rnd(xr * phi[1] + xi * phi[0], 30);
        for (int m = 0; m < 3; m++) {
            const int32_t *z = line[m][t + 2 - m];
            const int64_t g = ag[m];
            const int64_t wr = rnd(int64_t(z[0]) * qf[m][0] - int64_t(z[1]) * qf[m][1], 30) - rnd(g * sr, 31);
            const int64_t wi = rnd(int64_t(z[0]) * qf[m][1] + int64_t(z[1]) * qf[m][0], 30) - rnd(g * si, 31);
            line[m][t + 5][0] = sat(sr + rnd(g * sat(wr), 31));
            line[m][t + 5][1] = sat(si + rnd(g * sat(wi), 31));
            sr = sat(wr);
            si = sat(wi);
        }
        out[0] = sat(rnd(sr * gain[t], 16));
        out[1] = sat(rnd(si * gain[t], 16));
    }
    for (int m = 0; m < 3; m++)
        memcpy(ap[m], line[m] + 32, sizeof ap[m]);
}

}  // namespace saacd
