// SBR HF generator and adjuster kernels: scalar references and NEON forms.
#include "saacd_sbr_hf_kernels.h"

#include <string.h>

#include <simd/neon.h>

#include "saacd_sbr.h"
#include "saacd_sbr_tables.h"

namespace saacd {

namespace {

inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Shifts that take the band's samples to 25 magnitude bits (right, left).
bool cov_shifts(const sbr_slot *X, int p, int n, int *sh, int *up)
{
    int32_t mx = 0;
    for (int t = 0; t < n; t++) {
        const int32_t r = X[t].v[p][0], i = X[t].v[p][1];
        mx |= (r < 0 ? ~r : r) | (i < 0 ? ~i : i);
    }
    if (mx == 0)
        return false;
    const int bits = 32 - __builtin_clz(uint32_t(mx));
    *sh = bits > 25 ? bits - 25 : 0;
    *up = bits < 25 ? (25 - bits < 24 ? 25 - bits : 24) : 0;
    return true;
}

}  // namespace

bool saacd_cov_matrix_ref(const sbr_slot *X, int p, int n, int64_t out[8])
{
    int sh, up;
    if (!cov_shifts(X, p, n, &sh, &up))
        return false;
    int64_t xr[kSbrMatrix], xi[kSbrMatrix];
    for (int t = 0; t < n; t++) {
        xr[t] = (int64_t(X[t].v[p][0]) >> sh) * (int64_t(1) << up);
        xi[t] = (int64_t(X[t].v[p][1]) >> sh) * (int64_t(1) << up);
    }
    int64_t r01 = 0, i01 = 0, r02 = 0, i02 = 0, p11 = 0;
    for (int t = 2; t < n; t++) {
        r01 += xr[t] * xr[t - 1] + xi[t] * xi[t - 1];
        i01 += xi[t] * xr[t - 1] - xr[t] * xi[t - 1];
        r02 += xr[t] * xr[t - 2] + xi[t] * xi[t - 2];
        i02 += xi[t] * xr[t - 2] - xr[t] * xi[t - 2];
        p11 += xr[t - 1] * xr[t - 1] + xi[t - 1] * xi[t - 1];
    }
    // the lag-one sums one slot earlier: the same exact sums from the ends
    const int64_t r12 = r01 - (xr[n - 1] * xr[n - 2] + xi[n - 1] * xi[n - 2]) + (xr[1] * xr[0] + xi[1] * xi[0]);
    const int64_t i12 = i01 - (xi[n - 1] * xr[n - 2] - xr[n - 1] * xi[n - 2]) + (xi[1] * xr[0] - xr[1] * xi[0]);
    const int64_t p22 = p11 - (xr[n - 2] * xr[n - 2] + xi[n - 2] * xi[n - 2]) + (xr[0] * xr[0] + xi[0] * xi[0]);
    out[0] = r01, out[1] = i01, out[2] = r02, out[3] = i02;
    out[4] = r12, out[5] = i12, out[6] = p11, out[7] = p22;
    return true;
}

bool saacd_cov_matrix_neon(const sbr_slot *X, int p, int n, int64_t out[8])
{
    int sh, up;
    if (!cov_shifts(X, p, n, &sh, &up))
        return false;
    // samples below 2^25 after the shifts: every product and sum is exact
    const int32x2_t s = vdup_n_s32(up - sh);
    const int32x2_t neg_re = {1, -1};
    auto load = [&](int t) { return vshl_s32(vld1_s32(X[t].v[p]), s); };
    int64x2_t a01 = vdupq_n_s64(0), b01 = a01, a02 = a01, b02 = a01, q11 = a01;
    const int32x2_t x0 = load(0), x1 = load(1);
    int32x2_t z = x0, y = x1;
    for (int t = 2; t < n; t++) {
        const int32x2_t x = load(t);
        // (im, -re) against (re, im) gives the imaginary part of x c*
        const int32x2_t xj = vmul_s32(vrev64_s32(x), neg_re);
        a01 = vmlal_s32(a01, x, y);
        b01 = vmlal_s32(b01, xj, y);
        a02 = vmlal_s32(a02, x, z);
        b02 = vmlal_s32(b02, xj, z);
        q11 = vmlal_s32(q11, y, y);
        z = y;
        y = x;
    }
    // y, z: slots n-1, n-2; the lag-one sums one slot earlier from the ends
    const int64x2_t e12 = vmlsl_s32(vmull_s32(x1, x0), y, z);
    const int64x2_t f12 = vmlsl_s32(vmull_s32(vmul_s32(vrev64_s32(x1), neg_re), x0), vmul_s32(vrev64_s32(y), neg_re), z);
    const int64x2_t e22 = vmlsl_s32(vmull_s32(x0, x0), z, z);
    auto sum = [](int64x2_t v) { return vgetq_lane_s64(v, 0) + vgetq_lane_s64(v, 1); };
    out[0] = sum(a01), out[1] = sum(b01), out[2] = sum(a02), out[3] = sum(b02);
    out[4] = out[0] + sum(e12), out[5] = out[1] + sum(f12), out[6] = sum(q11), out[7] = out[6] + sum(e22);
    return true;
}

bool saacd_cov_matrix_dbl(const sbr_slot *X, int p, int n, int64_t out[8])
{
    using v2d = double __attribute__((vector_size(16)));
    using v2i = int32_t __attribute__((vector_size(8)));
    auto load = [&](int t) {
        v2i v;
        memcpy(&v, X[t].v[p], sizeof v);
        return v;
    };
    // the shifts of cov_shifts, both parts at once
    v2i mv = {0, 0};
    for (int t = 0; t < n; t++) {
        const v2i v = load(t);
        mv |= v ^ (v >> 31);
    }
    const int32_t mx = mv[0] | mv[1];
    if (mx == 0)
        return false;
    const int bits = 32 - __builtin_clz(uint32_t(mx));
    const int sh = bits > 25 ? bits - 25 : 0;
    const int up = bits < 25 ? (25 - bits < 24 ? 25 - bits : 24) : 0;
    // samples below 2^25 in magnitude: each product is at most 2^50 and
    // exact, a lane's sum of eight at most 2^53 and exact; the lanes go to
    // the 64-bit sums every eight slots
    const v2d scale = v2d{1, 1} * double(int64_t(1) << up);
    v2d x[kSbrMatrix], xs[kSbrMatrix];  // (re, im), (im, re)
    for (int t = 0; t < n; t++) {
        const v2d d = __builtin_convertvector(load(t) >> sh, v2d) * scale;
        x[t] = d;
        xs[t] = v2d{d[1], d[0]};
    }
    int64_t r01 = 0, i01 = 0, r02 = 0, i02 = 0, p11 = 0;
    for (int t0 = 2; t0 < n; t0 += 8) {
        const int t1 = t0 + 8 < n ? t0 + 8 : n;
        v2d a01 = {0, 0}, b01 = a01, a02 = a01, b02 = a01, q11 = a01;
        v2d z = x[t0 - 2], y = x[t0 - 1];
        for (int t = t0; t < t1; t++) {
            const v2d c = x[t], cs = xs[t];
            a01 += c * y;
            b01 += cs * y;
            a02 += c * z;
            b02 += cs * z;
            q11 += y * y;
            z = y;
            y = c;
        }
        r01 += int64_t(a01[0]) + int64_t(a01[1]);
        i01 += int64_t(b01[0]) - int64_t(b01[1]);
        r02 += int64_t(a02[0]) + int64_t(a02[1]);
        i02 += int64_t(b02[0]) - int64_t(b02[1]);
        p11 += int64_t(q11[0]) + int64_t(q11[1]);
    }
    auto re = [&](int t) { return int64_t(x[t][0]); };
    auto im = [&](int t) { return int64_t(x[t][1]); };
    const int64_t r12 = r01 - (re(n - 1) * re(n - 2) + im(n - 1) * im(n - 2)) + (re(1) * re(0) + im(1) * im(0));
    const int64_t i12 = i01 - (im(n - 1) * re(n - 2) - re(n - 1) * im(n - 2)) + (im(1) * re(0) - re(1) * im(0));
    const int64_t p22 = p11 - (re(n - 2) * re(n - 2) + im(n - 2) * im(n - 2)) + (re(0) * re(0) + im(0) * im(0));
    out[0] = r01, out[1] = i01, out[2] = r02, out[3] = i02;
    out[4] = r12, out[5] = i12, out[6] = p11, out[7] = p22;
    return true;
}

void saacd_apply_lpc_ref(int n, int32_t bw, const int32_t alpha[4], const int32_t *src, int32_t *dst)
{
    const int64_t b2 = (int64_t(bw) * bw) >> 31;
    const int64_t c0r = (int64_t(alpha[0]) * bw) >> 31, c0i = (int64_t(alpha[1]) * bw) >> 31;
    const int64_t c1r = (int64_t(alpha[2]) * b2) >> 31, c1i = (int64_t(alpha[3]) * b2) >> 31;
    for (int t = 0; t < n; t++, src += 128, dst += 128) {
        const int64_t x2r = src[0], x2i = src[1], x1r = src[128], x1i = src[129];
        const int64_t pr = ((c0r * x1r) >> 27) - ((c0i * x1i) >> 27) + ((c1r * x2r) >> 27) - ((c1i * x2i) >> 27);
        const int64_t pi = ((c0r * x1i) >> 27) + ((c0i * x1r) >> 27) + ((c1r * x2i) >> 27) + ((c1i * x2r) >> 27);
        dst[0] = sat32(src[256] + pr);
        dst[1] = sat32(src[257] + pi);
    }
}

void saacd_apply_lpc_neon(int n, int32_t bw, const int32_t alpha[4], const int32_t *src, int32_t *dst)
{
    const int64_t b2 = (int64_t(bw) * bw) >> 31;
    const int32_t c0r = int32_t((int64_t(alpha[0]) * bw) >> 31), c0i = int32_t((int64_t(alpha[1]) * bw) >> 31);
    const int32_t c1r = int32_t((int64_t(alpha[2]) * b2) >> 31), c1i = int32_t((int64_t(alpha[3]) * b2) >> 31);
    // lanes (re, im): the c.im terms come in against (im, re) and are
    // negated in the real lane after their shift
    const int64x2_t m = {-1, 0};
    for (int t = 0; t < n; t++, src += 128, dst += 128) {
        const int32x2_t x2 = vld1_s32(src), x1 = vld1_s32(src + 128), x0 = vld1_s32(src + 256);
        int64x2_t acc = vaddq_s64(vshrq_n_s64(vmull_n_s32(x1, c0r), 27), vshrq_n_s64(vmull_n_s32(x2, c1r), 27));
        const int64x2_t j0 = vshrq_n_s64(vmull_n_s32(vrev64_s32(x1), c0i), 27);
        const int64x2_t j1 = vshrq_n_s64(vmull_n_s32(vrev64_s32(x2), c1i), 27);
        acc = vaddq_s64(acc, vsubq_s64(veorq_s64(j0, m), m));
        acc = vaddq_s64(acc, vsubq_s64(veorq_s64(j1, m), m));
        vst1_s32(dst, vqmovn_s64(vaddw_s32(acc, x0)));
    }
}

void saacd_apply_lpc_dbl(int n, int32_t bw, const int32_t alpha[4], const int32_t *src, int32_t *dst)
{
    using v2d = double __attribute__((vector_size(16)));
    using v2i = int32_t __attribute__((vector_size(8)));
    if (n <= 0)
        return;
    const int64_t b2 = (int64_t(bw) * bw) >> 31;
    const int64_t c[4] = {(int64_t(alpha[0]) * bw) >> 31, (int64_t(alpha[1]) * bw) >> 31,
                          (int64_t(alpha[2]) * b2) >> 31, (int64_t(alpha[3]) * b2) >> 31};
    int64_t cmax = 0;
    for (int64_t v : c)
        cmax = v > cmax ? v : -v > cmax ? -v : cmax;
    // each coefficient times 2^-27 (exact): a product with a sample is then
    // the reference's product over 2^27, exact while below 2^53 / 2^27
    const v2d c0r = v2d{1, 1} * (double(c[0]) / 134217728.0), c0i = v2d{1, 1} * (double(c[1]) / 134217728.0);
    const v2d c1r = v2d{1, 1} * (double(c[2]) / 134217728.0), c1i = v2d{1, 1} * (double(c[3]) / 134217728.0);
    auto load = [](const int32_t *p) { return v2d{double(p[0]), double(p[1])}; };
    // floor of an exact t with |t| < 2^24 and 27 fraction bits: t - 1/2 +
    // 2^-28 (exact) rounded to the nearest integer, never a tie
    const v2d off = {-0.5 + 1.0 / 268435456.0, -0.5 + 1.0 / 268435456.0};
    const v2d big = {6755399441055744.0, 6755399441055744.0};  // 1.5 2^52
    auto fl = [&](v2d t) { return ((t + off) + big) - big; };
    const v2d neg_re = {-1, 1};
    v2d x2 = load(src), x1 = load(src + 128), mx = x2 > -x2 ? x2 : -x2;
    mx = mx > x1 ? mx : x1;
    mx = mx > -x1 ? mx : -x1;
    for (int t = 0; t < n; t++, src += 128) {
        const v2d x0 = load(src + 256);
        const v2d s1 = {x1[1], x1[0]}, s2 = {x2[1], x2[0]};
        // (re, im): c0r x1 + c1r x2 +- (c0i x1 + c1i x2) swapped, each
        // product floored on its own
        const v2d a = fl(x1 * c0r) + fl(x2 * c1r), b = fl(s1 * c0i) + fl(s2 * c1i);
        const v2i r = __builtin_convertvector(x0 + a + b * neg_re, v2i);
        memcpy(dst, &r, sizeof r);
        dst += 128;
        mx = mx > x0 ? mx : x0;
        mx = mx > -x0 ? mx : -x0;
        x2 = x1;
        x1 = x0;
    }
    // every product below 2^51 (exact; the four floors of a sum below 2^26)
    // and every sample below 2^30 (no sum saturates): otherwise redone
    const double m = mx[0] > mx[1] ? mx[0] : mx[1];
    if (m * double(cmax) >= 2251799813685248.0 || m >= 1073741824.0)
        saacd_apply_lpc_ref(n, bw, alpha, src - 128 * n, dst - 128 * n);
}

int saacd_gen_qmf_matrix_ref(int k0, int sine_idx, int noise_idx, int n, const int64_t *gain, const int32_t *noise,
                             const int32_t *sine, int32_t *x)
{
    int ni = noise_idx;
    // the sinusoid's weights on the two parts (the imaginary one flips with
    // the band's parity)
    const int si = sine_idx & 3;
    const int64_t wr = si == 0 ? 1 : si == 2 ? -1 : 0, wi = si == 1 ? 1 : si == 3 ? -1 : 0;
    for (int i = 0; i < n; i++, x += 2) {
        const int64_t g = gain[i];
        int64_t yr, yi;
        if (g < (int64_t(1) << 31)) {
            yr = (x[0] * g) >> 22;
            yi = (x[1] * g) >> 22;
        } else {
            yr = (x[0] * (g >> 10)) >> 12;
            yi = (x[1] * (g >> 10)) >> 12;
        }
        ni = (ni + 1) & 511;
        yr += (int64_t(saacd_tbl_noise[2 * ni]) * noise[i]) >> 31;
        yi += (int64_t(saacd_tbl_noise[2 * ni + 1]) * noise[i]) >> 31;
        // sinusoids are rare
        if (const int64_t sv = sine[i]) {
            yr += wr * sv;
            yi += (((k0 + i) & 1) ? -wi : wi) * sv;
        }
        const int64_t b = int64_t(1) << 31;
        if ((uint64_t(yr + b) | uint64_t(yi + b)) >> 32) {
            x[0] = sat32(yr);
            x[1] = sat32(yi);
        } else {
            x[0] = int32_t(yr);
            x[1] = int32_t(yi);
        }
    }
    return ni;
}

int saacd_gen_qmf_matrix_neon(int k0, int sine_idx, int noise_idx, int n, const int64_t *gain, const int32_t *noise,
                              const int32_t *sine, int32_t *x)
{
    int ni = noise_idx;
    // the sinusoid's lane and sign by index, and the sign flip of odd bands
    // for the imaginary ones
    static const int32_t kSin[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const int32x2_t sd = vld1_s32(kSin[sine_idx & 3]);
    const int32x2_t alt = (sine_idx & 1) ? vdup_n_s32(-1) : vdup_n_s32(1);
    for (int i = 0; i < n; i++, x += 2) {
        const int64_t g = gain[i];
        const int32x2_t v = vld1_s32(x);
        int64x2_t y;
        if (g < (int64_t(1) << 31))
            y = vshrq_n_s64(vmull_n_s32(v, int32_t(g)), 22);
        else
            y = vshrq_n_s64(vmull_n_s32(v, int32_t(g >> 10)), 12);
        ni = (ni + 1) & 511;
        y = vaddq_s64(y, vshrq_n_s64(vmull_n_s32(vld1_s32(saacd_tbl_noise + 2 * ni), noise[i]), 31));
        const int32x2_t sg = ((k0 + i) & 1) ? vmul_s32(sd, alt) : sd;
        y = vaddq_s64(y, vmull_n_s32(sg, sine[i]));
        vst1_s32(x, vqmovn_s64(y));
    }
    return ni;
}

}  // namespace saacd
