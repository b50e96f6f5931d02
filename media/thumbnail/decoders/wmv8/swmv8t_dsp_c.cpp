// Scalar references of the WMV8 thumbnail kernels: the definition the
// NEON forms must match byte for byte.
#include "swmv8t_dsp.h"

namespace {

inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// One pair across an edge; s is the distance between samples along the
// line, p points at the sample before the edge (p4 of p1..p8).
inline void filter_pair(uint8_t *p, int32_t s, int32_t q)
{
    const int32_t p1 = p[-3 * s], p2 = p[-2 * s], p3 = p[-s], p4 = p[0];
    const int32_t p5 = p[s], p6 = p[2 * s], p7 = p[3 * s], p8 = p[4 * s];
    const int32_t a0 = (2 * (p3 - p6) - 5 * (p4 - p5) + 4) >> 3;
    const int32_t a0abs = iabs(a0);
    if (a0abs >= q) return;
    const int32_t a1 = (2 * (p1 - p4) - 5 * (p2 - p3) + 4) >> 3;
    const int32_t a2 = (2 * (p5 - p8) - 5 * (p6 - p7) + 4) >> 3;
    const int32_t a3 = iabs(a1) < iabs(a2) ? iabs(a1) : iabs(a2);
    const int32_t clip = (p4 - p5) / 2;
    if (a3 >= a0abs || clip == 0) return;
    int32_t d = 5 * ((a0 < 0 ? -a3 : a3) - a0) / 8;
    if (clip > 0)
        d = d < 0 ? 0 : d > clip ? clip : d;
    else
        d = d > 0 ? 0 : d < clip ? clip : d;
    p[0] = uint8_t(p4 - d);
    p[s] = uint8_t(p5 + d);
}

void df_hor_c(uint8_t *p, int32_t q, int32_t stride, int32_t count)
{
    for (int32_t x = 0; x < count; ++x) filter_pair(p + x, stride, q);
}

void df_ver_c(uint8_t *p, int32_t q, int32_t stride, int32_t count)
{
    for (int32_t y = 0; y < count; ++y) filter_pair(p + y * stride, 1, q);
}

const swmv8t_dsp kRef = {df_hor_c, df_ver_c};

} // namespace

extern "C" const swmv8t_dsp *swmv8t_dsp_ref(void) { return &kRef; }
