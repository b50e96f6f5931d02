// The H.264 decoder's kernel table: interpolation, bi-prediction
// averaging, transforms, intra prediction and deblocking strengths. s264_dsp_init fills it with the portable kernels, which
// define every result, and then, when asked, with the NEON ones, which
// must give identical bytes. s264_dsp_default() is the table the decoder
// runs: NEON where NEON is native, portable elsewhere.
#ifndef VIDCODEC_H264_S264D_DSP_H
#define VIDCODEC_H264_S264D_DSP_H

#include <stdint.h>

#include <vidcodec/s264_kernels.h>

// Luma: a W-wide (16, 8, 4), h-row block at quarter-sample fraction
// (fx, fy) of the integer sample src; table entry 4 fx + fy. Reads src
// columns -2 .. W + 2 and rows -2 .. h + 2 (the NEON forms read further to
// the right: columns up to W + 13).
using s264_qpel_fn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int h);
// Chroma: a W-wide (8, 4, 2) block at eighth-sample fraction (fx, fy);
// reads columns 0 .. W (NEON: up to 8) and rows 0 .. h.
using s264_epel_fn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int h, int fx,
                              int fy);
// In place, W wide (16, 8, 4, 2): dst = (dst + src + 1) >> 1.
using s264_avg_fn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int h);
// Explicit or implicit weighting (H.264 clause 8.4.2.3.2) in place, W wide:
// bi: dst = Clip1(((dst w0 + src w1 + 2^d) >> (d + 1)) + o);
// uni: dst = Clip1(((dst w0 + 2^(d - 1)) >> d) + o), or Clip1(dst w0 + o) for d = 0.
// Weights -128..128, offsets -128..127 (o of bi is the combined offset).
using s264_wbi_fn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int h, int d, int w0,
                             int w1, int o);
using s264_wuni_fn = void (*)(uint8_t *dst, int dst_stride, int h, int d, int w0, int o);

// Index of a width in the tables: 16 -> 0, 8 -> 1, 4 -> 2, 2 -> 3.
inline int s264_wclass(int w) { return w >= 16 ? 0 : w >= 8 ? 1 : w >= 4 ? 2 : 3; }

// One edge of the deblocking filter: 16 luma or 8 chroma lines across
// the edge at q0 (the first sample of q), bs and tc0 per four luma or two
// chroma lines. dir 0: a vertical edge (lines are rows), 1: horizontal.
using s264_df_fn = void (*)(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);

// 4x4 inverse transform in place (rows of `stride` elements), output
// kept scaled by 64; and the addition of such a residual to the size x size
// prediction in dst: Clip1(dst + ((r + 32) >> 6)).
using s264_idct_fn = void (*)(int16_t *blk, int stride);
using s264_add_fn = void (*)(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size);
// 8x8 inverse transform in place, output scaled by 64, in 16-bit
// arithmetic; and 8x8 scaling in place: v = ((v ls) << shift + 32) >> 6
// with ls 8 rows of 8, each result truncated to 16 bits.
using s264_idct8_fn = void (*)(int16_t *blk, int stride);
using s264_dq8_fn = void (*)(int16_t *blk, int stride, const int16_t *ls, int shift);
// Plane intra prediction of a 16x16 luma (centre 7) or 8x8 chroma (centre
// 3) block: dst = Clip1((a + b (x - centre) + c (y - centre) + 16) >> 5),
// with a, b, c as clause 8.3.3.4 / 8.3.4.4 derive them from 8-bit samples
// (every sum then fits in 16 bits).
using s264_plane_fn = void (*)(uint8_t *dst, int stride, int a, int b, int c);
// Deblocking strengths of the inner edges 1-3 of one direction (ver 1:
// vertical edges) into bs[4 .. 15], from the macroblock's coded-block bits
// (cur, bit per 4x4 block), its 16 blocks' vectors and reference pairs and
// the reference identity map; with t8 edges 1 and 3 are left as they are.
using s264_bs_inner_fn = void (*)(int ver, int t8, uint32_t cur, const int16_t *mv, const int8_t *ref,
                                  const int32_t *map, uint8_t *bs);
// Deblocking strengths of the macroblock edge (edge 0) of one direction
// into bs[0 .. 3]: Q blocks of the macroblock (mv, ref), P blocks of the
// neighbour before the edge (nmv, nref: its 16 blocks); nz holds the
// macroblock's coded-block bits in bits 0-15, the neighbour's in 16-31.
using s264_bs_outer_fn = void (*)(int ver, uint32_t nz, const int16_t *mv, const int8_t *ref, const int16_t *nmv,
                                  const int8_t *nref, const int32_t *map, uint8_t *bs);
// Intra NxN luma prediction in place, modes 0-8 (N = 4; N = 8 with the
// reference sample filtering first): the samples above at dst - stride
// (those above-right with avail bit 64, else the last above sample
// repeated), the left ones at dst - 1 down the rows, the corner at
// dst - stride - 1; only the neighbours that avail names are read (bits
// 1 above, 2 left, 32 corner, 64 above-right). The caller has checked
// that the mode's neighbours are there.
using s264_ipred_fn = void (*)(uint8_t *dst, int stride, int mode, int avail);

struct s264_dsp {
    s264_qpel_fn mc_luma[3][16];  // widths 16, 8, 4
    s264_epel_fn mc_chroma[3];    // widths 8, 4, 2
    s264_avg_fn avg[4];           // widths 16, 8, 4, 2
    s264_wbi_fn weight_bi[4];
    s264_wuni_fn weight_uni[4];
    s264_df_fn df_luma[2], df_chroma[2];
    s264_idct_fn idct4;
    s264_add_fn add;
    s264_idct8_fn idct8;
    s264_dq8_fn dq8;
    s264_plane_fn plane16, plane8;
    s264_bs_inner_fn bs_inner;
    s264_bs_outer_fn bs_outer;
    s264_ipred_fn ipred4, ipred8;
};

enum { S264_DSP_PORTABLE = 0, S264_DSP_NEON = 1 };

void s264_dsp_init(s264_dsp *t, int flags);
const s264_dsp &s264_dsp_default();

// The portable kernels of the interpolation and weighting entries, and the
// NEON ones (every entry filled by each).
void s264_dsp_fill_portable(s264_dsp *t);
void s264_dsp_fill_neon(s264_dsp *t);
// The formulas of the standard, sample by sample: what every kernel must give.
void s264_mc_luma_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy);
void s264_mc_chroma_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy);
void s264_avg_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h);
void s264_weight_bi_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int d, int w0,
                        int w1, int o);
void s264_weight_uni_ref(uint8_t *dst, int dst_stride, int w, int h, int d, int w0, int o);
void s264_df_luma_portable_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);
void s264_df_luma_portable_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);
void s264_df_chroma_portable_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);
void s264_df_chroma_portable_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);
void s264_df_luma_neon_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);
void s264_df_luma_neon_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);
void s264_df_chroma_neon_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);
void s264_df_chroma_neon_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);
void s264_idct4_portable(int16_t *blk, int stride);
void s264_idct4_neon(int16_t *blk, int stride);
void s264_idct8_portable(int16_t *blk, int stride);
void s264_idct8_neon(int16_t *blk, int stride);
void s264_dq8_portable(int16_t *__restrict blk, int stride, const int16_t *__restrict ls, int shift);
void s264_dq8_neon(int16_t *blk, int stride, const int16_t *ls, int shift);
void s264_plane16_portable(uint8_t *dst, int stride, int a, int b, int c);
void s264_plane8_portable(uint8_t *dst, int stride, int a, int b, int c);
void s264_plane16_neon(uint8_t *dst, int stride, int a, int b, int c);
void s264_plane8_neon(uint8_t *dst, int stride, int a, int b, int c);
void s264_bs_inner_portable(int ver, int t8, uint32_t cur, const int16_t *mv, const int8_t *ref,
                             const int32_t *map, uint8_t *bs);
void s264_bs_inner_neon(int ver, int t8, uint32_t cur, const int16_t *mv, const int8_t *ref, const int32_t *map,
                        uint8_t *bs);
void s264_bs_outer_portable(int ver, uint32_t nz, const int16_t *mv, const int8_t *ref, const int16_t *nmv,
                             const int8_t *nref, const int32_t *map, uint8_t *bs);
void s264_bs_outer_neon(int ver, uint32_t nz, const int16_t *mv, const int8_t *ref, const int16_t *nmv,
                        const int8_t *nref, const int32_t *map, uint8_t *bs);
void s264_ipred4_portable(uint8_t *dst, int stride, int mode, int avail);
void s264_ipred8_portable(uint8_t *dst, int stride, int mode, int avail);
void s264_ipred4_neon(uint8_t *dst, int stride, int mode, int avail);
void s264_ipred8_neon(uint8_t *dst, int stride, int mode, int avail);
void s264_add_portable(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size);
void s264_add_neon(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size);
#endif
