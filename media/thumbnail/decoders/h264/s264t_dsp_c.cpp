// Portable sample kernels of the H.264 thumbnail decoder: the reference
// every vector kernel must match byte for byte.
#include <cstdlib>
#include <cstring>

#include <mediathumb/s264td.h>

#include "s264t_dsp.h"

namespace {

// Rebuilds blocks from prediction plus residual, fills 16x16 blocks and smooths luma edges one
// line at a time. The edge loops step along the edge and hand each line to luma_line or
// luma_line4, which take the sample distance across the edge as off, so one body serves both
// directions. s264t_dsp_fill_c puts the kernels in the caller's table, and s264t_dsp_init picks
// between that and the NEON set. No kernel keeps state between calls.
inline uint8_t clip1(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// The sum is done in int, so a large residual cannot wrap before the shift. With pred 250 and res
// 640, (640 + 32) >> 6 is 10, and 260 is clipped to 255.
template <int N> void recon(uint8_t *dst, int stride, const uint8_t *pred, const int16_t *res, int pitch)
{
    for (int y = 0; y < N; ++y) {
        uint8_t *__restrict d = dst + y * stride;
        const uint8_t *__restrict q = pred + y * pitch;
        const int16_t *__restrict r = res + y * pitch;
        for (int x = 0; x < N; ++x) d[x] = clip1(q[x] + ((int(r[x]) + 32) >> 6));
    }
}

void fill16_v(uint8_t *dst, int pitch, const uint8_t *top)
{
    for (int y = 0; y < 16; ++y) std::memcpy(dst + y * pitch, top, 16);
}

void fill16_h(uint8_t *dst, int pitch, const uint8_t *left, int left_stride)
{
    for (int y = 0; y < 16; ++y) std::memset(dst + y * pitch, left[y * left_stride], 16);
}

void fill16_dc(uint8_t *dst, int pitch, uint8_t v)
{
    for (int y = 0; y < 16; ++y) std::memset(dst + y * pitch, v, 16);
}

// One line across an edge: s points at q0, off steps across it.
inline void luma_line(uint8_t *s, int off, int alpha, int beta, int tc0)
{
    const int p2 = s[-3 * off], p1 = s[-2 * off], p0 = s[-off], q0 = s[0], q1 = s[off], q2 = s[2 * off];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    // Each smooth side widens the limit by one. For 60 60 60 | 68 68 68 with alpha 20, beta 5 and
    // tc0 1, tc is 3 and d is 28 >> 3 = 3, so p0 becomes 63 and q0 65, while p1 and q1 move by tc0
    // to 61 and 67.
    const int tc = tc0 + ap + aq;
    const int d = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
    s[-off] = clip1(p0 + d);
    s[0] = clip1(q0 - d);
    // No clip1 is needed: the unlimited step would land on the mean of p2 and the edge average,
    // and the limit only shortens it.
    if (ap) s[-2 * off] = uint8_t(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
    if (aq) s[off] = uint8_t(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
}

inline void luma_line4(uint8_t *s, int off, int alpha, int beta)
{
    const int p3 = s[-4 * off], p2 = s[-3 * off], p1 = s[-2 * off], p0 = s[-off];
    const int q0 = s[0], q1 = s[off], q2 = s[2 * off], q3 = s[3 * off];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
    // The long filter needs a step well below alpha: with alpha 40 the bound is 12. Each side then
    // decides alone, from samples read before any write.
    const bool near = std::abs(p0 - q0) < ((alpha >> 2) + 2);
    if (near && std::abs(p2 - p0) < beta) {
        s[-off] = uint8_t((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        s[-2 * off] = uint8_t((p2 + p1 + p0 + q0 + 2) >> 2);
        s[-3 * off] = uint8_t((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        s[-off] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (near && std::abs(q2 - q0) < beta) {
        s[0] = uint8_t((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        s[off] = uint8_t((p0 + q0 + q1 + q2 + 2) >> 2);
        s[2 * off] = uint8_t((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        s[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

void df_ver_l(uint8_t *p, int stride, int alpha, int beta, const int8_t *tc0)
{
    // A tc0 of 0 still filters, since smooth sides can raise tc to 2.
    for (int seg = 0; seg < 4; ++seg)
        if (tc0[seg] >= 0) s264t_filt_ver_l(p + 4 * seg * stride, stride, alpha, beta, tc0[seg]);
}

void df_hor_l(uint8_t *p, int stride, int alpha, int beta, const int8_t *tc0)
{
    for (int seg = 0; seg < 4; ++seg)
        if (tc0[seg] >= 0) s264t_filt_hor_l(p + 4 * seg, stride, alpha, beta, tc0[seg]);
}

void df_ver_l4(uint8_t *p, int stride, int alpha, int beta)
{
    for (int i = 0; i < 16; ++i) luma_line4(p + i * stride, 1, alpha, beta);
}

void df_hor_l4(uint8_t *p, int stride, int alpha, int beta)
{
    for (int i = 0; i < 16; ++i) luma_line4(p + i, stride, alpha, beta);
}

} // namespace

extern "C" void s264t_filt_ver_l(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta, int32_t tc0)
{
    for (int i = 0; i < 4; ++i) luma_line(p + i * stride, 1, alpha, beta, tc0);
}

extern "C" void s264t_filt_hor_l(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta, int32_t tc0)
{
    for (int i = 0; i < 4; ++i) luma_line(p + i, stride, alpha, beta, tc0);
}

void s264t_dsp_fill_c(s264t_dsp *t)
{
    t->recon[0] = recon<4>;
    t->recon[1] = recon<8>;
    t->recon[2] = recon<16>;
    t->fill16_v = fill16_v;
    t->fill16_h = fill16_h;
    t->fill16_dc = fill16_dc;
    t->df_ver_l = df_ver_l;
    t->df_hor_l = df_hor_l;
    t->df_ver_l4 = df_ver_l4;
    t->df_hor_l4 = df_hor_l4;
}

void s264t_dsp_init(s264t_dsp *t, int flags)
{
    if (flags & S264T_DSP_NEON)
        s264t_dsp_fill_neon(t);
    else
        s264t_dsp_fill_c(t);
}

const s264t_dsp *s264t_dsp_default()
{
    // Built once, on the first call; later callers share the same read-only table.
    static const s264t_dsp table = [] {
        s264t_dsp t;
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
        s264t_dsp_init(&t, S264T_DSP_NEON);
#else
        s264t_dsp_init(&t, S264T_DSP_PORTABLE);
#endif
        return t;
    }();
    return &table;
}
