// Scalar references of the RealVideo 3.0/4.0 kernels.
#include "srvxxt_dsp.h"
#include "srvxxtd_dbf_rv9.h"

namespace {

inline int16_t sat16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

void it4x4_c(int16_t *b)
{
    int32_t o[16];
    srvxxt_it_core(b, o);
    // Adding 512, half of the divisor 1024, rounds to nearest. sat16 then clamps values outside 16
    // bits instead of letting them wrap, as the vector form's narrowing does.
    for (int i = 0; i < 16; ++i) b[i] = sat16((o[i] + 512) >> 10);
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
        // Strength 0 leaves the column untouched. Otherwise only the two samples beside the edge
        // are passed by address; the outer two, one row further out on each side, just feed the
        // filter.
        if (!s) continue;
        srvxxt_rv8_line(p + x - stride, p + x, p[x - 2 * stride], p[x + stride], s);
    }
}

const srvxxt_dsp kRef = {it4x4_c, add4x4_c, dbf_h_rv8_c, dbf_4h, dbf_4v};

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
