// Parametric stereo kernels: scalar references and NEON forms.
#include "saacd_ps_kernels.h"

#include <string.h>

#include <simd/neon.h>

namespace saacd {

namespace {

inline int32_t sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
inline int32_t rq28(int64_t v) { return sat((v + (int64_t(1) << 27)) >> 28); }
inline int64_t rnd(int64_t v, int s) { return (v + (int64_t(1) << (s - 1))) >> s; }

// a(m) of the three links in Q31
const int32_t kLinkA[3] = {1398954724, 1212722933, 1051282709};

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
    int32_t ag[3];
    for (int m = 0; m < 3; m++)
        ag[m] = int32_t((int64_t(kLinkA[m]) * slope) >> 31);
    int32_t line[3][5 + 32][2];
    for (int m = 0; m < 3; m++)
        memcpy(line[m], ap[m], sizeof ap[m]);
    for (int t = 0; t < 32; t++, out += stride) {
        const int64_t xr = in[t][0], xi = in[t][1];
        int32_t sr = sat(rnd(xr * phi[0] - xi * phi[1], 30)), si = sat(rnd(xr * phi[1] + xi * phi[0], 30));
        for (int m = 0; m < 3; m++) {
            const int32_t *z = line[m][t + 2 - m];
            const int64_t g = ag[m];
            const int32_t wr = sat(int64_t(sat(rnd(int64_t(z[0]) * qf[m][0] - int64_t(z[1]) * qf[m][1], 30))) -
                                   sat(rnd(g * sr, 31)));
            const int32_t wi = sat(int64_t(sat(rnd(int64_t(z[0]) * qf[m][1] + int64_t(z[1]) * qf[m][0], 30))) -
                                   sat(rnd(g * si, 31)));
            line[m][t + 5][0] = sat(int64_t(sr) + sat(rnd(g * wr, 31)));
            line[m][t + 5][1] = sat(int64_t(si) + sat(rnd(g * wi, 31)));
            sr = wr;
            si = wi;
        }
        out[0] = sat(rnd(int64_t(sr) * gain[t], 16));
        out[1] = sat(rnd(int64_t(si) * gain[t], 16));
    }
    for (int m = 0; m < 3; m++)
        memcpy(ap[m], line[m] + 32, sizeof ap[m]);
}

namespace {

// x times the unit phasor p (Q30), both complex, rounded and saturated.
inline int32x2_t cmul_q30(int32x2_t x, int32x2_t p)
{
    const int32x2_t pi = vdup_lane_s32(p, 1);
    const int32x2_t sgn = vext_s32(vneg_s32(pi), pi, 1);  // (-p.im, p.im)
    int64x2_t acc = vmull_lane_s32(x, p, 0);
    acc = vmlal_s32(acc, vrev64_s32(x), sgn);
    return vqrshrn_n_s64(acc, 30);
}

}  // namespace

void ps_decorrelate_neon(const int32_t (*in)[2], int32_t ap[3][5][2], const int32_t phi[2], const int32_t qf[3][2],
                         const int32_t *gain, int32_t slope, int32_t *out, int stride)
{
    int32_t ag[3];
    for (int m = 0; m < 3; m++)
        ag[m] = int32_t((int64_t(kLinkA[m]) * slope) >> 31);
    int32_t line[3][5 + 32][2];
    for (int m = 0; m < 3; m++)
        memcpy(line[m], ap[m], sizeof ap[m]);
    const int32x2_t ph = vld1_s32(phi);
    const int32x2_t q0 = vld1_s32(qf[0]), q1 = vld1_s32(qf[1]), q2 = vld1_s32(qf[2]);
    const int32x2_t qv[3] = {q0, q1, q2};
    for (int t = 0; t < 32; t++, out += stride) {
        int32x2_t s = cmul_q30(vld1_s32(in[t]), ph);
        for (int m = 0; m < 3; m++) {
            const int32x2_t z = cmul_q30(vld1_s32(line[m][t + 2 - m]), qv[m]);
            // saturating sum and difference through 64 bits
            const int32x2_t w = vqmovn_s64(vsubl_s32(z, vqrshrn_n_s64(vmull_n_s32(s, ag[m]), 31)));
            vst1_s32(line[m][t + 5], vqmovn_s64(vaddl_s32(s, vqrshrn_n_s64(vmull_n_s32(w, ag[m]), 31))));
            s = w;
        }
        vst1_s32(out, vqrshrn_n_s64(vmull_n_s32(s, gain[t]), 16));
    }
    for (int m = 0; m < 3; m++)
        memcpy(ap[m], line[m] + 32, sizeof ap[m]);
}

}  // namespace saacd
