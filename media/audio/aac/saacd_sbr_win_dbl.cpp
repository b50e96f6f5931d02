// SBR QMF windows in double precision for hosts without NEON.
//
// Samples (32-bit integers) and coefficients scaled by the window's final
// shift are exact doubles; each product and each partial sum is off by at
// most half an ulp. Synthesis: products below 2^24 in output units, partial
// sums below 2^28, the double sum within 2^-21 of the exact one. Analysis:
// products below 2^31, partial sums below 2^34, within 2^-16. An output
// whose double sum lies at least 8 times that away from an integer floors
// to the floor of the exact sum.
#include "saacd_sbr_kernels.h"

#include <string.h>

#include "saacd_sbr_tables.h"

namespace saacd {

namespace {

using v2d = double __attribute__((vector_size(16)));
using v2l = int64_t __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));
using v4d = double __attribute__((vector_size(32)));

struct win_tables {
    alignas(16) double syn[640];  // sbr_qmf_c 2^-38
    alignas(16) double an[320];   // sbr_qmf_c_an 2^-31
    win_tables()
    {
        for (int i = 0; i < 640; i++)
            syn[i] = double(sbr_qmf_c[i]) * (1.0 / 274877906944.0);
        for (int i = 0; i < 320; i++)
            an[i] = double(sbr_qmf_c_an[i]) * (1.0 / 2147483648.0);
    }
};

const win_tables &tables()
{
    static const win_tables t;
    return t;
}

inline v2d splat(double x) { return v2d{x, x}; }
inline v2d load(const double *p)
{
    v2d t;
    memcpy(&t, p, sizeof t);
    return t;
}
inline v2l splat_l(int64_t x) { return v2l{x, x}; }

inline v2d vabs(v2d x) { return (v2d)((v2l)x & splat_l(INT64_MAX)); }

inline v2d vmax(v2d a, v2d b) { return a > b ? a : b; }

// the largest distances seen: of y - 1/2 from its nearest integer, and of |y|
struct floor_dev {
    v2d frac = splat(0.0), mag = splat(0.0);
    // set where some y lay within eps of an integer or |y| exceeded lim
    bool refused(double eps, double lim) const
    {
        const v2l b = (frac > splat(0.5 - eps)) | (mag > splat(lim));
        return (b[0] | b[1]) != 0;
    }
};

// floor of y: y - 1/2 rounded to the nearest integer is the floor of y
// except next to an integer (seen in d).
inline v2d floor_checked(v2d y, floor_dev *d)
{
    const v2d big = splat(6755399441055744.0);  // 1.5 2^52: adding and taking it off rounds to an integer
    const v2d h = y - splat(0.5);
    const v2d r = (h + big) - big;
    d->frac = vmax(d->frac, vabs(h - r));
    d->mag = vmax(d->mag, vabs(y));
    return r;
}

// the 16-bit range (a saturating sum is redone) and the 2^30 range of the
// analysis (nothing saturates or wraps below it)
inline bool refused16(const floor_dev &d) { return d.refused(1.0 / 262144, 32767.0); }
inline bool refused32(const floor_dev &d) { return d.refused(1.0 / 16384, 1073741824.0); }

}  // namespace

void saacd_win_syn_dbl(const int32_t *v, const double *vd, int32_t *out)
{
    static const int kV[10] = {0, 192, 256, 448, 512, 704, 768, 960, 1024, 1216};
    static const int kC[10] = {0, 64, 128, 192, 256, 320, 384, 448, 512, 576};
    const double *c = tables().syn;
    floor_dev d;
    // the floors first; converted only when none was flagged
    v2d f[32];
    for (int n = 0; n < 64; n += 4) {
        v2d lo = load(vd + n) * load(c + n), hi = load(vd + n + 2) * load(c + n + 2);
        for (int i = 1; i < 10; i++) {
            lo += load(vd + n + kV[i]) * load(c + n + kC[i]);
            hi += load(vd + n + kV[i] + 2) * load(c + n + kC[i] + 2);
        }
        f[n / 2] = floor_checked(lo, &d);
        f[n / 2 + 1] = floor_checked(hi, &d);
    }
    if (refused16(d)) {
        if (v) {
            saacd_win_syn_ref(v, out);
        } else {
            int32_t vi[1280];
            for (int i = 0; i < 1280; i++)
                vi[i] = int32_t(vd[i]);
            saacd_win_syn_ref(vi, out);
        }
        return;
    }
    for (int n = 0; n < 64; n += 4) {
        v4d fd;
        memcpy(&fd, f + n / 2, sizeof fd);
        const v4i r = __builtin_convertvector(fd, v4i) * 512;
        memcpy(out + n, &r, sizeof r);
    }
}

void saacd_win_an_dbl(const int32_t *x, const double *xd, int32_t *u)
{
    const double *c = tables().an;
    floor_dev d;
    v2d f[32];
    for (int n = 0; n < 64; n += 4) {
        v2d lo = load(xd + n) * load(c + n), hi = load(xd + n + 2) * load(c + n + 2);
        for (int j = 64; j < 320; j += 64) {
            lo += load(xd + n + j) * load(c + n + j);
            hi += load(xd + n + j + 2) * load(c + n + j + 2);
        }
        f[n / 2] = floor_checked(lo, &d);
        f[n / 2 + 1] = floor_checked(hi, &d);
    }
    if (refused32(d)) {
        if (x) {
            saacd_win_an_ref(x, u);
        } else {
            int32_t xi[320];
            for (int i = 0; i < 320; i++)
                xi[i] = int32_t(xd[i]);
            saacd_win_an_ref(xi, u);
        }
        return;
    }
    for (int n = 0; n < 64; n += 4) {
        v4d fd;
        memcpy(&fd, f + n / 2, sizeof fd);
        const v4i r = __builtin_convertvector(fd, v4i);
        memcpy(u + n, &r, sizeof r);
    }
}

}  // namespace saacd
