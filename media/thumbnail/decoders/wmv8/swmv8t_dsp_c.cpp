// Scalar references of the WMV8 thumbnail kernels: the definition the
// NEON forms must match byte for byte.
#include <initializer_list>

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

// X8 block filter: eight lines across the block's top edge (or left edge),
// p0..p9 from five samples before the edge to four after it.
void x8_df_c(uint8_t *origin, int32_t stride, int32_t q, int32_t left_edge)
{
    // a: across the edge, b: along it.
    const int32_t a = left_edge ? 1 : stride, bs = left_edge ? stride : 1;
    const int32_t ql = (q + 10) >> 3;
    uint8_t *ptr = origin;
    for (int i = 0; i < 8; ++i, ptr += bs) {
        const int32_t p0 = ptr[-5 * a], p1 = ptr[-4 * a], p2 = ptr[-3 * a], p3 = ptr[-2 * a], p4 = ptr[-a];
        const int32_t p5 = ptr[0], p6 = ptr[a], p7 = ptr[2 * a], p8 = ptr[3 * a], p9 = ptr[4 * a];
        int32_t t = (iabs(p1 - p2) <= ql) + (iabs(p2 - p3) <= ql) + (iabs(p3 - p4) <= ql) + (iabs(p4 - p5) <= ql);
        if (t > 0) {
            t += (iabs(p5 - p6) <= ql) + (iabs(p6 - p7) <= ql) + (iabs(p7 - p8) <= ql) + (iabs(p8 - p9) <= ql) +
                 (iabs(p0 - p1) <= ql);
            if (t >= 6) {
                int32_t lo = p1, hi = p1;
                for (int32_t v : {p3, p5, p8}) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
                if (hi - lo < 2 * q) {
                    for (int32_t v : {p2, p4, p6, p7}) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
                    if (hi - lo < 2 * q) {
                        ptr[-2 * a] = uint8_t((4 * p2 + 3 * p3 + 1 * p7 + 4) >> 3);
                        ptr[-a] = uint8_t((3 * p2 + 3 * p4 + 2 * p7 + 4) >> 3);
                        ptr[0] = uint8_t((2 * p2 + 3 * p5 + 3 * p7 + 4) >> 3);
                        ptr[a] = uint8_t((1 * p2 + 3 * p6 + 4 * p7 + 4) >> 3);
                        continue;
                    }
                }
            }
        }
        const int32_t x0 = (2 * p3 - 5 * p4 + 5 * p5 - 2 * p6 + 4) >> 3;
        if (iabs(x0) >= q) continue;
        const int32_t x1 = (2 * p1 - 5 * p2 + 5 * p3 - 2 * p4 + 4) >> 3;
        const int32_t x2 = (2 * p5 - 5 * p6 + 5 * p7 - 2 * p8 + 4) >> 3;
        int32_t d = iabs(x0) - (iabs(x1) < iabs(x2) ? iabs(x1) : iabs(x2));
        int32_t m = p4 - p5;
        if (d > 0 && (m ^ x0) < 0) {
            const bool neg = m < 0;
            m = iabs(m) >> 1;
            d = (5 * d) >> 3;
            if (d > m) d = m;
            if (neg) d = -d;
            ptr[-a] = uint8_t(p4 - d);
            ptr[0] = uint8_t(p5 + d);
        }
    }
}

void x8_add_c(uint8_t *dst, int32_t stride, const int16_t *res)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int32_t v = dst[y * stride + x] + res[y * 8 + x];
            dst[y * stride + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

const swmv8t_dsp kRef = {df_hor_c, df_ver_c, x8_df_c, x8_add_c};

} // namespace

extern "C" const swmv8t_dsp *swmv8t_dsp_ref(void) { return &kRef; }
