// SBR synthesis window in double precision for hosts without NEON.
//
// Ring values (31-bit integers) and coefficients scaled by 2^-38 are exact
// doubles; each product (below 2^24 in output units) and each partial sum
// (below 2^28) is off by at most half an ulp, so the double sum is within
// 2^-21 of the exact sum. An output whose sum lies at least 2^-18 away from
// an integer floors to the floor of the exact sum.
#include "saacd_sbr_kernels.h"

#include <string.h>

#include "saacd_sbr_tables.h"

namespace saacd {

namespace {

using v2d = double __attribute__((vector_size(16)));
using v2l = int64_t __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));
using v4d = double __attribute__((vector_size(32)));

struct syn_table {
    alignas(16) double c[640];  // sbr_qmf_c 2^-38
    syn_table()
    {
        for (int i = 0; i < 640; i++)
            c[i] = double(sbr_qmf_c[i]) * (1.0 / 274877906944.0);
    }
};

const syn_table &table()
{
    static const syn_table t;
    return t;
}

inline v2d splat(double x) { return v2d{x, x}; }
inline v2d load(const double *p)
{
    v2d t;
    memcpy(&t, p, sizeof t);
    return t;
}
inline v2d sel(v2l m, v2d a, v2d b) { return (v2d)(((v2l)a & m) | ((v2l)b & ~m)); }

// floor of y (|y| below 2^51) limited to the 16-bit range; lanes of *bad set
// where y lies within 2^-18 of an integer or beyond 2^24
inline v2d floor16(v2d y, v2l *bad)
{
    const v2d big = splat(6755399441055744.0);  // 1.5 2^52: adding and taking it off rounds to an integer
    v2d r = (y + big) - big;
    r -= sel(r > y, splat(1.0), splat(0.0));
    const v2d fr = y - r;
    const double eps = 1.0 / 262144;
    *bad |= (fr < splat(eps)) | (fr > splat(1.0 - eps)) | (y > splat(16777216.0)) | (y < splat(-16777216.0));
    r = sel(r > splat(32767.0), splat(32767.0), r);
    return sel(r < splat(-32768.0), splat(-32768.0), r);
}

}  // namespace

void saacd_win_syn_dbl(const int32_t *v, const double *vd, int32_t *out)
{
    static const int kV[10] = {0, 192, 256, 448, 512, 704, 768, 960, 1024, 1216};
    static const int kC[10] = {0, 64, 128, 192, 256, 320, 384, 448, 512, 576};
    const double *c = table().c;
    v2l bad = {0, 0};
    for (int n = 0; n < 64; n += 4) {
        v2d lo = load(vd + n) * load(c + n), hi = load(vd + n + 2) * load(c + n + 2);
        for (int i = 1; i < 10; i++) {
            lo += load(vd + n + kV[i]) * load(c + n + kC[i]);
            hi += load(vd + n + kV[i] + 2) * load(c + n + kC[i] + 2);
        }
        const v2d f[2] = {floor16(lo, &bad), floor16(hi, &bad)};
        v4d fd;
        memcpy(&fd, f, sizeof fd);
        const v4i r = __builtin_convertvector(fd, v4i) * 512;
        memcpy(out + n, &r, sizeof r);
    }
    if (bad[0] | bad[1])
        saacd_win_syn_ref(v, out);
}

}  // namespace saacd
