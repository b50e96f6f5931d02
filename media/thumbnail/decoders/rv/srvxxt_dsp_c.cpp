// Scalar references of the RealVideo 3.0/4.0 kernels.
#include "srvxxt_dsp.h"

namespace {

inline int16_t sat16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

void it4x4_c(int16_t *b)
{
    int32_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int32_t x0 = b[i], x1 = b[4 + i], x2 = b[8 + i], x3 = b[12 + i];
        const int32_t z0 = 13 * (x0 + x2), z1 = 13 * (x0 - x2);
        const int32_t z2 = 7 * x1 - 17 * x3, z3 = 17 * x1 + 7 * x3;
        t[i] = z0 + z3;
        t[4 + i] = z1 + z2;
        t[8 + i] = z1 - z2;
        t[12 + i] = z0 - z3;
    }
    for (int r = 0; r < 4; ++r) {
        const int32_t *x = t + 4 * r;
        const int32_t z0 = 13 * (x[0] + x[2]), z1 = 13 * (x[0] - x[2]);
        const int32_t z2 = 7 * x[1] - 17 * x[3], z3 = 17 * x[1] + 7 * x[3];
        b[4 * r + 0] = sat16((z0 + z3 + 512) >> 10);
        b[4 * r + 1] = sat16((z1 + z2 + 512) >> 10);
        b[4 * r + 2] = sat16((z1 - z2 + 512) >> 10);
        b[4 * r + 3] = sat16((z0 - z3 + 512) >> 10);
    }
}

void add4x4_c(uint8_t *dst, int32_t ds, const uint8_t *pred, int32_t ps, const int16_t *res)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int32_t v = pred[y * ps + x] + res[4 * y + x];
            dst[y * ds + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

void dbf_h_rv8_c(uint8_t *p, int32_t stride, int32_t width, const uint8_t *str)
{
    for (int32_t x = 0; x < width; ++x) {
        const int32_t s = str[x];
        if (!s) continue;
        const int32_t p1 = p[x - 2 * stride], p0 = p[x - stride], q0 = p[x], q1 = p[x + stride];
        int32_t d = (p1 - q1 + 4 * (q0 - p0)) >> 3;
        d = d < -s ? -s : d > s ? s : d;
        const int32_t a = p0 + d, c = q0 - d;
        p[x - stride] = uint8_t(a < 0 ? 0 : a > 255 ? 255 : a);
        p[x] = uint8_t(c < 0 ? 0 : c > 255 ? 255 : c);
    }
}

const srvxxt_dsp kRef = {it4x4_c, add4x4_c, dbf_h_rv8_c};

} // namespace

extern "C" const srvxxt_dsp *srvxxt_dsp_ref(void) { return &kRef; }

extern "C" const srvxxt_dsp *srvxxt_dsp_best(void)
{
#if defined(__ARM_NEON) || defined(__aarch64__)
    return srvxxt_dsp_simd();
#else
    return &kRef;
#endif
}
