// The long inverse MDCT's 512-point FFT in double precision for hosts
// without NEON: the reference's operations on split real and imaginary
// parts, two butterflies at a time.
//
// Sums of integers are exact. A twiddle product (x w + 2^30) >> 31 is the
// nearest integer of x (w / 2^31), rounded half up; the double product lies
// within 2^-24 of the exact quotient while |x| < 2^30, so rounding it to the
// nearest gives the reference's value unless it lies within 2^-22 of a half,
// which refuses the transform. With every stage's input below 2^28 no sum
// of the reference leaves 32 bits (t < 2^29, x = u < 2^30, outputs < 2^31);
// the magnitudes are watched where a bound does not give them.
#include <string.h>

#include "saacd_tables.h"
#include "saacd_tf_kernels.h"

namespace saacd {

namespace {

using v2d = double __attribute__((vector_size(16)));
using v2l = int64_t __attribute__((vector_size(16)));
using v2i = int32_t __attribute__((vector_size(8)));

inline v2d splat(double x) { return v2d{x, x}; }
inline v2d load(const double *p)
{
    v2d v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double *p, v2d v) { memcpy(p, &v, sizeof v); }
inline v2d vabs(v2d x) { return (v2d)((v2l)x & v2l{INT64_MAX, INT64_MAX}); }
inline v2d vmax(v2d a, v2d b) { return a > b ? a : b; }

// nearest integer of y; dev keeps the largest distance from it
inline __attribute__((always_inline)) v2d rnd(v2d y, v2d &dev)
{
    const v2d big = splat(6755399441055744.0);  // 1.5 2^52
    const v2d r = (y + big) - big;
    dev = vmax(dev, vabs(y - r));
    return r;
}

struct tw_tables {
    double tw[1008];  // the radix-4 rows of fft_tab().tw_l over 2^31
    double c8;
    tw_tables()
    {
        const fft_tables &t = fft_tab();
        for (int i = 0; i < 1008; i++)
            tw[i] = t.tw_l[i] * (1.0 / 2147483648.0);
        c8 = fft_cos512[64] * (1.0 / 2147483648.0);
    }
};

const tw_tables &tables()
{
    static const tw_tables t;
    return t;
}

// one radix-4 stage of groups of lp points, butterflies k and k + 1 in the
// lanes; with TRACK mx keeps the largest output magnitude
template <bool TRACK>
void rad4(double *re, double *im, int lp, const double *tw, v2d &dev, v2d &mx)
{
    const int q = lp / 4;
    for (int base = 0; base < 512; base += lp) {
        for (int k = 0; k < q; k += 2) {
            const double *w = tw + 24 * (k >> 2) + (k & 3);
            const v2d s1 = load(w), c1 = load(w + 4), s2 = load(w + 8), c2 = load(w + 12);
            const v2d s3 = load(w + 16), c3 = load(w + 20);
            const int i0 = base + k, i1 = i0 + q, i2 = i1 + q, i3 = i2 + q;
            const v2d p0r = load(re + i0), p0i = load(im + i0), p1r = load(re + i1), p1i = load(im + i1);
            const v2d p2r = load(re + i2), p2i = load(im + i2), p3r = load(re + i3), p3i = load(im + i3);
            const v2d t0r = p0r + p2r, t0i = p0i + p2i, t1r = p0r - p2r, t1i = p0i - p2i;
            const v2d t2r = p1r + p3r, t2i = p1i + p3i, t3r = p1r - p3r, t3i = p1i - p3i;
            const v2d o0r = t0r + t2r, o0i = t0i + t2i;
            const v2d u1r = t1r + t3i, u1i = t1i - t3r, u2r = t0r - t2r, u2i = t0i - t2i;
            const v2d u3r = t1r - t3i, u3i = t1i + t3r;
            const v2d o1r = rnd(u1r * c1, dev) + rnd(u1i * s1, dev), o1i = rnd(u1i * c1, dev) - rnd(u1r * s1, dev);
            const v2d o2r = rnd(u2r * c2, dev) + rnd(u2i * s2, dev), o2i = rnd(u2i * c2, dev) - rnd(u2r * s2, dev);
            const v2d o3r = rnd(u3r * c3, dev) + rnd(u3i * s3, dev), o3i = rnd(u3i * c3, dev) - rnd(u3r * s3, dev);
            store(re + i0, o0r), store(im + i0, o0i), store(re + i1, o1r), store(im + i1, o1i);
            store(re + i2, o2r), store(im + i2, o2i), store(re + i3, o3r), store(im + i3, o3i);
            if (TRACK) {
                mx = vmax(mx, vmax(vmax(vabs(o0r), vabs(o0i)), vmax(vabs(o1r), vabs(o1i))));
                mx = vmax(mx, vmax(vmax(vabs(o2r), vabs(o2i)), vmax(vabs(o3r), vabs(o3i))));
            }
        }
    }
}

}  // namespace

bool fft512_dbl(const int32_t *z, int32_t *Z)
{
    const tw_tables &T = tables();
    alignas(16) double re[512], im[512];
    v2d mx = splat(0.0), dev = splat(0.0);
    for (int i = 0; i < 512; i += 2) {
        const v2d r = {double(z[2 * i]), double(z[2 * i + 2])}, m = {double(z[2 * i + 1]), double(z[2 * i + 3])};
        store(re + i, r);
        store(im + i, m);
        mx = vmax(mx, vmax(vabs(r), vabs(m)));
    }
    // A stage takes inputs below M to outputs below 4 sqrt(2) M + 1: from
    // inputs below 2^22 the first two stages' outputs stay below 2^28 and
    // need no watch; the third stage's outputs are watched (below 2^27, the
    // last radix-4 stage's outputs stay below 2^30 and their sums in 32 bits).
    const bool small = (mx[0] > mx[1] ? mx[0] : mx[1]) < 4194304.0;
    if (small) {
        rad4<false>(re, im, 512, T.tw, dev, mx);
        rad4<false>(re, im, 128, T.tw + 768, dev, mx);
    } else {
        rad4<true>(re, im, 512, T.tw, dev, mx);
        rad4<true>(re, im, 128, T.tw + 768, dev, mx);
    }
    rad4<true>(re, im, 32, T.tw + 960, dev, mx);
    const v2d lim = splat(134217728.0);  // 2^27
    // the last radix-4 stage: in a group of 8 points the butterfly of the
    // even points has no twiddles (lane 0), the odd one those of the eighth
    // roots (lane 1)
    const v2d c8 = splat(T.c8);
    const v2l odd = {0, -1};
    auto pick = [&](v2d even, v2d o) { return (v2d)(((v2l)even & ~odd) | ((v2l)o & odd)); };
    for (int b = 0; b < 512; b += 8) {
        const v2d x0r = load(re + b), x0i = load(im + b), x1r = load(re + b + 2), x1i = load(im + b + 2);
        const v2d x2r = load(re + b + 4), x2i = load(im + b + 4), x3r = load(re + b + 6), x3i = load(im + b + 6);
        const v2d t0r = x0r + x2r, t0i = x0i + x2i, t1r = x0r - x2r, t1i = x0i - x2i;
        const v2d t2r = x1r + x3r, t2i = x1i + x3i, t3r = x1r - x3r, t3i = x1i - x3i;
        const v2d u1r = t1r + t3i, u1i = t1i - t3r, u2r = t0r - t2r, u2i = t0i - t2i;
        const v2d u3r = t1r - t3i, u3i = t1i + t3r;
        const v2d o0r = t0r + t2r, o0i = t0i + t2i;
        const v2d o1r = pick(u1r, rnd((u1r + u1i) * c8, dev)), o1i = pick(u1i, rnd((u1i - u1r) * c8, dev));
        const v2d o2r = pick(u2r, u2i), o2i = pick(u2i, -u2r);
        const v2d o3r = pick(u3r, rnd((u3i - u3r) * c8, dev)), o3i = pick(u3i, rnd((-u3r - u3i) * c8, dev));
        store(re + b, o0r), store(im + b, o0i), store(re + b + 2, o1r), store(im + b + 2, o1i);
        store(re + b + 4, o2r), store(im + b + 4, o2i), store(re + b + 6, o3r), store(im + b + 6, o3i);
    }
    const v2l bad = (mx >= lim) | (dev >= splat(0.5 - 1.0 / 4194304));
    if (bad[0] | bad[1])
        return false;
    // the radix-2 stage of point pairs into Z in natural order
    const fft_tables &t = fft_tab();
    for (int p = 0; p < 256; p++) {
        const v2d a = {re[2 * p], im[2 * p]}, c = {re[2 * p + 1], im[2 * p + 1]};
        const v2i y0 = __builtin_convertvector(a + c, v2i), y1 = __builtin_convertvector(a - c, v2i);
        memcpy(Z + 2 * t.rev_l[p], &y0, sizeof y0);
        memcpy(Z + 2 * t.rev_l[p] + 512, &y1, sizeof y1);
    }
    return true;
}

}  // namespace saacd
