// The H.264 decoder's kernel table: interpolation and bi-prediction
// averaging. s264_dsp_init fills it with the portable kernels, which
// define every result, and then, when asked, with the NEON ones, which
// must give identical bytes. s264_dsp_default() is the table the decoder
// runs: NEON where NEON is native, portable elsewhere.
#ifndef VIDCODEC_H264_S264D_DSP_H
#define VIDCODEC_H264_S264D_DSP_H

#include <stdint.h>

#include <vidcodec/vidcodec_export.h>

// w x h block at fractional position (fx, fy) of src (quarter samples for
// luma, eighth samples for chroma). Luma reads src columns -2 .. w + 9
// and rows -2 .. h + 2; chroma columns 0 .. w + 4 and rows 0 .. h.
using s264_mc_fn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx,
                            int fy);
// dst = (a + b + 1) >> 1 over w x h (w 2, 4, 8 or 16); a and b share a stride.
using s264_avg_fn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *a, const uint8_t *b, int src_stride, int w,
                             int h);

// Explicit or implicit weighting (H.264 clause 8.4.2.3.2), w x h:
// bi: Clip1(((a w0 + b w1 + 2^d) >> (d + 1)) + o);
// uni: Clip1(((a w0 + 2^(d - 1)) >> d) + o), or Clip1(a w0 + o) for d = 0.
// Weights -128..127, offsets -128..127 (o of bi is the combined offset).
using s264_wbi_fn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *a, const uint8_t *b, int src_stride, int w,
                             int h, int d, int w0, int w1, int o);
using s264_wuni_fn = void (*)(uint8_t *dst, int dst_stride, const uint8_t *a, int src_stride, int w, int h, int d,
                              int w0, int o);

// One edge of the deblocking filter: 16 luma or 8 chroma lines across
// the edge at q0 (the first sample of q), bs and tc0 per four luma or two
// chroma lines. dir 0: a vertical edge (lines are rows), 1: horizontal.
using s264_df_fn = void (*)(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4]);

// 4x4 inverse transform in place (rows of `stride` elements), output
// kept scaled by 64; and the addition of such a residual to the size x size
// prediction in dst: Clip1(dst + ((r + 32) >> 6)).
using s264_idct_fn = void (*)(int16_t *blk, int stride);
using s264_add_fn = void (*)(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size);

struct s264_dsp {
    s264_mc_fn mc_luma;
    s264_mc_fn mc_chroma;
    s264_avg_fn avg;
    s264_wbi_fn weight_bi;
    s264_wuni_fn weight_uni;
    s264_df_fn df_luma[2], df_chroma[2];
    s264_idct_fn idct4;
    s264_add_fn add;
};

enum { S264_DSP_PORTABLE = 0, S264_DSP_NEON = 1 };

void s264_dsp_init(s264_dsp *t, int flags);
const s264_dsp &s264_dsp_default();

void s264_avg_portable(uint8_t *dst, int dst_stride, const uint8_t *a, const uint8_t *b, int src_stride, int w, int h);
void s264_weight_bi_portable(uint8_t *dst, int dst_stride, const uint8_t *a, const uint8_t *b, int src_stride, int w,
                             int h, int d, int w0, int w1, int o);
void s264_weight_uni_portable(uint8_t *dst, int dst_stride, const uint8_t *a, int src_stride, int w, int h, int d,
                              int w0, int o);
void s264_weight_bi_neon(uint8_t *dst, int dst_stride, const uint8_t *a, const uint8_t *b, int src_stride, int w,
                         int h, int d, int w0, int w1, int o);
void s264_weight_uni_neon(uint8_t *dst, int dst_stride, const uint8_t *a, int src_stride, int w, int h, int d,
                          int w0, int o);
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
void s264_add_portable(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size);
void s264_add_neon(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size);
void s264_mc_luma_neon(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy);
void s264_mc_chroma_neon(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx,
                         int fy);
void s264_avg_neon(uint8_t *dst, int dst_stride, const uint8_t *a, const uint8_t *b, int src_stride, int w, int h);

// The interpolation entries shared with the encoder, by absolute
// position: kernel(plane origin, x, y, source stride, destination stride,
// destination, width, height). Luma: x, y in quarter samples, entry
// 4 * (x & 3) + (y & 3). Chroma: x, y in eighth samples, entry
// 2 * (x has a fraction) + (y has a fraction). The source must be readable
// from 2 samples left of and 2 rows above the block to 9 samples right of
// and 3 rows below it (luma), or to 5 right of and 1 below (chroma).
using s264_mc_entry = void (*)(const uint8_t *origin, int x, int y, int src_stride, int dst_stride, uint8_t *dst,
                               int w, int h);
VIDCODEC_BEGIN_DECLS
VIDCODEC_API extern const s264_mc_entry s264_mc_l[16];
VIDCODEC_API extern const s264_mc_entry s264_mc_c[4];
VIDCODEC_END_DECLS

#endif
