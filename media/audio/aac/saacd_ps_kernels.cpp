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
    uint32_t h0 = uint32_t(h[0]), h1 = uint32_t(h[1]), h2 = uint32_t(h[2]), h3 = uint32_t(h[3]);
    const uint32_t d0 = uint32_t(dh[0]), d1 = uint32_t(dh[1]), d2 = uint32_t(dh[2]), d3 = uint32_t(dh[3]);
    if (!(h[4] | h[5] | h[6] | h[7] | dh[4] | dh[5] | dh[6] | dh[7])) {
        // no phase terms: the imaginary coefficients stay zero
        for (int t = 0; t < n; t++, l += stride, r += stride) {
            h0 += d0, h1 += d1, h2 += d2, h3 += d3;
            const int64_t c0 = int32_t(h0), c1 = int32_t(h1), c2 = int32_t(h2), c3 = int32_t(h3);
            const int64_t lr = l[0], li = l[1], rr = r[0], ri = r[1];
            const int64_t o = int64_t(1) << 27;
            const int64_t v0 = (c0 * lr + c2 * rr + o) >> 28, v1 = (c0 * li + c2 * ri + o) >> 28;
            const int64_t v2 = (c1 * lr + c3 * rr + o) >> 28, v3 = (c1 * li + c3 * ri + o) >> 28;
            // saturation only where a value left the 32-bit range
            const int64_t b = int64_t(1) << 31;
            if ((uint64_t(v0 + b) | uint64_t(v1 + b) | uint64_t(v2 + b) | uint64_t(v3 + b)) >> 32) {
                l[0] = sat(v0), l[1] = sat(v1), r[0] = sat(v2), r[1] = sat(v3);
            } else {
                l[0] = int32_t(v0), l[1] = int32_t(v1), r[0] = int32_t(v2), r[1] = int32_t(v3);
            }
        }
        h[0] = int32_t(h0), h[1] = int32_t(h1), h[2] = int32_t(h2), h[3] = int32_t(h3);
        return;
    }
    uint32_t h4 = uint32_t(h[4]), h5 = uint32_t(h[5]), h6 = uint32_t(h[6]), h7 = uint32_t(h[7]);
    const uint32_t d4 = uint32_t(dh[4]), d5 = uint32_t(dh[5]), d6 = uint32_t(dh[6]), d7 = uint32_t(dh[7]);
    for (int t = 0; t < n; t++, l += stride, r += stride) {
        h0 += d0, h1 += d1, h2 += d2, h3 += d3, h4 += d4, h5 += d5, h6 += d6, h7 += d7;
        const int64_t c0 = int32_t(h0), c1 = int32_t(h1), c2 = int32_t(h2), c3 = int32_t(h3);
        const int64_t c4 = int32_t(h4), c5 = int32_t(h5), c6 = int32_t(h6), c7 = int32_t(h7);
        // the imaginary terms of the real parts with the negated coefficient
        // (negated as 32-bit words)
        const int64_t n4 = int32_t(0u - h4), n5 = int32_t(0u - h5), n6 = int32_t(0u - h6), n7 = int32_t(0u - h7);
        const int64_t lr = l[0], li = l[1], rr = r[0], ri = r[1];
        l[0] = rq28(c0 * lr + c2 * rr + n4 * li + n6 * ri);
        l[1] = rq28(c0 * li + c2 * ri + c4 * lr + c6 * rr);
        r[0] = rq28(c1 * lr + c3 * rr + n5 * li + n7 * ri);
        r[1] = rq28(c1 * li + c3 * ri + c5 * lr + c7 * rr);
    }
    h[0] = int32_t(h0), h[1] = int32_t(h1), h[2] = int32_t(h2), h[3] = int32_t(h3);
    h[4] = int32_t(h4), h[5] = int32_t(h5), h[6] = int32_t(h6), h[7] = int32_t(h7);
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

namespace {

// One run of the decorrelator over the band. Sat: saturate as specified;
// otherwise every value that would be saturated is flagged in *over (any
// of them outside the 32-bit range sets a bit above 31) and the results
// stand only if none was.
// Check false: nothing flagged (the caller has shown that no value can
// leave the 32-bit range).
template <bool Sat, bool Check = true>
void decorrelate_run(const int32_t (*in)[2], int32_t ap[3][5][2], const int32_t phi[2], const int32_t qf[3][2],
                     const int32_t *gain, int32_t slope, int32_t *out, int stride, uint64_t *over)
{
    uint64_t ov = 0;
    auto S = [&ov](int64_t v) -> int32_t {
        if (Sat)
            return sat(v);
        if (Check)
            ov |= uint64_t(v + (int64_t(1) << 31));
        return int32_t(v);
    };
    // a(m) slope stays below 0.66: its products never saturate, nor does the
    // final gain (at most 1.0)
    int64_t ag[3];
    for (int m = 0; m < 3; m++)
        ag[m] = int32_t((int64_t(kLinkA[m]) * slope) >> 31);
    int32_t line[3][5 + 32][2];
    for (int m = 0; m < 3; m++)
        memcpy(line[m], ap[m], sizeof ap[m]);
    const int64_t p0 = phi[0], p1 = phi[1];
    int32_t s[32][2];
    for (int t = 0; t < 32; t++) {
        const int64_t xr = in[t][0], xi = in[t][1];
        s[t][0] = S(rnd(xr * p0 - xi * p1, 30));
        s[t][1] = S(rnd(xr * p1 + xi * p0, 30));
    }
    // link by link over the slots: a link reads only its own line (3 to 5
    // slots back) and the previous link's output of the same slot
    for (int m = 0; m < 3; m++) {
        const int64_t q0 = qf[m][0], q1 = qf[m][1], g = ag[m];
        int32_t(*ln)[2] = line[m];
        for (int t = 0; t < 32; t++) {
            const int32_t *z = ln[t + 2 - m];
            const int64_t sr = s[t][0], si = s[t][1];
            const int64_t zr = S(rnd(z[0] * q0 - z[1] * q1, 30)), zi = S(rnd(z[0] * q1 + z[1] * q0, 30));
            const int32_t wr = S(zr - rnd(g * sr, 31)), wi = S(zi - rnd(g * si, 31));
            ln[t + 5][0] = S(sr + rnd(g * wr, 31));
            ln[t + 5][1] = S(si + rnd(g * wi, 31));
            s[t][0] = wr;
            s[t][1] = wi;
        }
    }
    for (int t = 0; t < 32; t++, out += stride) {
        out[0] = int32_t(rnd(int64_t(s[t][0]) * gain[t], 16));
        out[1] = int32_t(rnd(int64_t(s[t][1]) * gain[t], 16));
    }
    *over = ov;
    if (Sat || !(ov >> 32))
        for (int m = 0; m < 3; m++)
            memcpy(ap[m], line[m] + 32, sizeof ap[m]);
}

}  // namespace

// True when no value of the run can leave the 32-bit range: every input and
// line component below 2^25 in magnitude and the four phasors of at most unit
// magnitude (within their rounding). Then, with g <= 0.652 and |q| <= 1, a
// link fed samples of magnitude S keeps its line within max(L, 1.65 S) (L
// the largest stored value, as l' = (1 - g^2) s + g q z) and gives at most
// |q| 1.65 S + g S + L <= 2.32 S + L; the three links from S0 <= sqrt2 M
// stay within about 9 L + 13 S0 <= 30 M (M the largest component), below
// 2^30 with room for the rounding of each step.
bool ps_decorrelator_bounded(const int32_t (*in)[2], const int32_t ap[3][5][2], const int32_t phi[2],
                             const int32_t qf[3][2])
{
    uint32_t m = 0;
    auto mag = [](int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); };
    for (int t = 0; t < 32; t++)
        m |= mag(in[t][0]) | mag(in[t][1]);
    for (int k = 0; k < 3; k++)
        for (int r = 0; r < 5; r++)
            m |= mag(ap[k][r][0]) | mag(ap[k][r][1]);
    if (m >> 25)
        return false;
    constexpr int64_t unit = (int64_t(1) << 60) + (int64_t(1) << 32);
    auto ok = [](const int32_t *q) { return int64_t(q[0]) * q[0] + int64_t(q[1]) * q[1] <= unit; };
    return ok(phi) && ok(qf[0]) && ok(qf[1]) && ok(qf[2]);
}


void ps_decorrelate_ref(const int32_t (*in)[2], int32_t ap[3][5][2], const int32_t phi[2], const int32_t qf[3][2],
                        const int32_t *gain, int32_t slope, int32_t *out, int stride)
{
    uint64_t over;
    if (ps_decorrelator_bounded(in, ap, phi, qf)) {
        decorrelate_run<false, false>(in, ap, phi, qf, gain, slope, out, stride, &over);
        return;
    }
    // without saturation first: the same values whenever none is needed
    decorrelate_run<false>(in, ap, phi, qf, gain, slope, out, stride, &over);
    if (over >> 32)
        decorrelate_run<true>(in, ap, phi, qf, gain, slope, out, stride, &over);
}

namespace {

using v2d = double __attribute__((vector_size(16)));
using v2l = int64_t __attribute__((vector_size(16)));

#define SAACD_AI inline __attribute__((always_inline))

SAACD_AI v2d splat(double x) { return v2d{x, x}; }
SAACD_AI v2d vabs(v2d x) { return (v2d)((v2l)x & v2l{INT64_MAX, INT64_MAX}); }

// Nearest integers of y (the references' rounding by a power of two, half
// up, wherever y is not within eps of a half); dev keeps the largest
// distance of a y from its integer.
SAACD_AI v2d rnd_d(v2d y, v2d &dev)
{
    const v2d big = splat(6755399441055744.0);  // 1.5 2^52: adding and taking it off rounds to an integer
    const v2d r = (y + big) - big;
    const v2d d = vabs(y - r);
    dev = d > dev ? d : dev;
    return r;
}

}  // namespace

// Every value of a bounded run stays below 2^30; a rounded product of two
// such values (a complex one: two products and a sum) over 2^30 or 2^31 is
// within 2^-20 of its exact quotient as a double, so a distance from a half
// of at least 2^-17 decides the rounding.
int ps_decorrelate2_dbl(const ps_decor_band *b, int n)
{
    constexpr double kQ30 = 1.0 / 1073741824.0, kQ31 = 1.0 / 2147483648.0, kQ16 = 1.0 / 65536.0;
    if (n <= 0)
        return 0;
    const ps_decor_band *B[2];
    for (int j = 0; j < 2; j++)
        B[j] = &b[j < n ? j : 0];
    v2d p0, p1, q0[3], q1[3], g[3];
    for (int j = 0; j < 2; j++) {
        p0[j] = B[j]->phi[0] * kQ30;
        p1[j] = B[j]->phi[1] * kQ30;
        for (int m = 0; m < 3; m++) {
            q0[m][j] = B[j]->qf[m][0] * kQ30;
            q1[m][j] = B[j]->qf[m][1] * kQ30;
            g[m][j] = int32_t((int64_t(kLinkA[m]) * B[j]->slope) >> 31) * kQ31;
        }
    }
    v2d dev = splat(0.0);
    v2d sr[32], si[32];
    for (int t = 0; t < 32; t++) {
        v2d xr, xi;
        for (int j = 0; j < 2; j++)
            xr[j] = B[j]->in[t][0], xi[j] = B[j]->in[t][1];
        sr[t] = rnd_d(xr * p0 - xi * p1, dev);
        si[t] = rnd_d(xr * p1 + xi * p0, dev);
    }
    v2d lr[3][37], li[3][37];
    for (int m = 0; m < 3; m++) {
        for (int r = 0; r < 5; r++)
            for (int j = 0; j < 2; j++)
                lr[m][r][j] = B[j]->ap[m][r][0], li[m][r][j] = B[j]->ap[m][r][1];
        // link by link over the slots, as the reference
        const v2d a0 = q0[m], a1 = q1[m], gm = g[m];
        for (int t = 0; t < 32; t++) {
            const v2d zr0 = lr[m][t + 2 - m], zi0 = li[m][t + 2 - m];
            const v2d zr = rnd_d(zr0 * a0 - zi0 * a1, dev), zi = rnd_d(zr0 * a1 + zi0 * a0, dev);
            const v2d wr = zr - rnd_d(gm * sr[t], dev), wi = zi - rnd_d(gm * si[t], dev);
            lr[m][t + 5] = sr[t] + rnd_d(gm * wr, dev);
            li[m][t + 5] = si[t] + rnd_d(gm * wi, dev);
            sr[t] = wr;
            si[t] = wi;
        }
    }
    v2d orr[32], oi[32];
    for (int t = 0; t < 32; t++) {
        v2d gt;
        for (int j = 0; j < 2; j++)
            gt[j] = B[j]->gain[t] * kQ16;
        orr[t] = rnd_d(sr[t] * gt, dev);
        oi[t] = rnd_d(si[t] * gt, dev);
    }
    const v2l bad = dev >= splat(0.5 - 1.0 / 131072);
    int refused = 0;
    for (int j = 0; j < n; j++) {
        if (bad[j]) {
            refused |= 1 << j;
            continue;
        }
        int32_t *o = B[j]->out;
        for (int t = 0; t < 32; t++, o += B[j]->stride) {
            o[0] = int32_t(orr[t][j]);
            o[1] = int32_t(oi[t][j]);
        }
        for (int m = 0; m < 3; m++)
            for (int r = 0; r < 5; r++) {
                B[j]->ap[m][r][0] = int32_t(lr[m][32 + r][j]);
                B[j]->ap[m][r][1] = int32_t(li[m][32 + r][j]);
            }
    }
    return refused;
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
