// The exported kernel names over the decoder's kernel table.
#include <mediathumb/svp8t.h>

#include "svp8t_dsp.h"

namespace {

// Looks the table up on each call, so the exports below hold no state of their own.
const svp8t_dsp &T() { return *svp8t_dsp_default(); }

} // namespace

extern "C" {

// The exported order is interior limit then edge limit (i, e), while the table kernels take the
// edge limit first. Both are plain byte pointers, so the compiler would not notice a swap; keep
// the crossed order in the eight forwards from here to the simple filters.
void svp8t_mbloop_filt_ver_edge_luma(uint8_t *p, int32_t s, const uint8_t *i, const uint8_t *e, const uint8_t *h)
{
    T().mbloop_ver_luma(p, s, e, i, h);
}
void svp8t_mbloop_filt_hor_edge_luma(uint8_t *p, int32_t s, const uint8_t *i, const uint8_t *e, const uint8_t *h)
{
    T().mbloop_hor_luma(p, s, e, i, h);
}
void svp8t_loop_filt_ver_edge_luma(uint8_t *p, int32_t s, const uint8_t *i, const uint8_t *e, const uint8_t *h)
{
    T().loop_ver_luma(p, s, e, i, h);
}
void svp8t_loop_filt_hor_edge_luma(uint8_t *p, int32_t s, const uint8_t *i, const uint8_t *e, const uint8_t *h)
{
    T().loop_hor_luma(p, s, e, i, h);
}
void svp8t_mbloop_filt_ver_edge_chroma(uint8_t *u, uint8_t *v, int32_t s, const uint8_t *i, const uint8_t *e,
                                       const uint8_t *h)
{
    T().mbloop_ver_chroma(u, v, s, e, i, h);
}
void svp8t_mbloop_filt_hor_edge_chroma(uint8_t *u, uint8_t *v, int32_t s, const uint8_t *i, const uint8_t *e,
                                       const uint8_t *h)
{
    T().mbloop_hor_chroma(u, v, s, e, i, h);
}
void svp8t_loop_filt_ver_edge_chroma(uint8_t *u, uint8_t *v, int32_t s, const uint8_t *i, const uint8_t *e,
                                     const uint8_t *h)
{
    T().loop_ver_chroma(u, v, s, e, i, h);
}
void svp8t_loop_filt_hor_edge_chroma(uint8_t *u, uint8_t *v, int32_t s, const uint8_t *i, const uint8_t *e,
                                     const uint8_t *h)
{
    T().loop_hor_chroma(u, v, s, e, i, h);
}
void svp8t_loop_filt_simple_ver_edge(uint8_t *p, int32_t s, const uint8_t *e) { T().simple_ver(p, s, e); }
void svp8t_loop_filt_simple_hor_edge(uint8_t *p, int32_t s, const uint8_t *e) { T().simple_hor(p, s, e); }

// Masking keeps the mode within the four whole-block predictors, so 4 (SVP8_B_PRED) ends up as 0.
// The last two arguments say whether the row above and the column to the left exist.
void svp8t_ipred_16x16_l(int32_t mode, uint8_t *dst, int32_t s, int32_t a, int32_t l)
{
    T().ipred_16x16_l(mode & 3, dst, s, a, l);
}
void svp8t_ipred_8x8_c(int32_t mode, uint8_t *dst, int32_t s, int32_t a, int32_t l)
{
    T().ipred_8x8_c(mode & 3, dst, s, a, l);
}
void svp8t_ipred_4x4_l(int32_t mode, uint8_t *dst, int32_t s) { svp8t_ipred_4x4(mode, dst, s); }

// Works in place, and each product is cut to 16 bits.
void svp8t_itdq_mul16_block(int16_t *coef, const int16_t *dq)
{
    for (int i = 0; i < 16; ++i) coef[i] = int16_t(coef[i] * dq[i]);
}
void svp8t_itdq_4x4(int16_t *coef, const int16_t *dq, uint8_t *dst, int32_t s) { T().itdq_4x4(coef, dq, dst, s); }
void svp8t_itdq_inv_walsh4x4(const int16_t *in, int16_t *out) { T().inv_walsh(in, out); }
// Stands in for the full inverse Walsh when the DC is the sole coefficient. The outputs lie 16
// apart, which is the DC slot of each luma block: dc 20 gives (20 + 3) >> 3 = 2 in all sixteen.
void svp8t_itdq_inv_walsh4x4_short(int16_t dc, int16_t *out)
{
    const int16_t v = int16_t((dc + 3) >> 3);
    for (int i = 0; i < 16; ++i) out[16 * i] = v;
}
// The residual is packed four to a row while dst steps by s. Sums are clamped to a byte, so 250 +
// 10 becomes 255.
void svp8t_recon(const int16_t *res, uint8_t *dst, int32_t s)
{
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            const int v = dst[r * s + k] + res[4 * r + k];
            dst[r * s + k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

} // extern "C"
