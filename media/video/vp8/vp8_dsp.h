// Pixel kernels of the VP8 decoder: inverse transforms, sub-pixel
// interpolation and the loop filters, each as a portable reference (the
// namespace-level functions below) and a NEON form (vp8_neon.cpp) that
// gives the same bytes. The decoder calls them through the table that
// dsp() returns. Plain functions over caller memory; they check nothing.
#ifndef MEDIA_VIDEO_VP8_VP8_DSP_H
#define MEDIA_VIDEO_VP8_VP8_DSP_H

#include <stddef.h>
#include <stdint.h>

namespace vp8 {

// Inverse WHT of the second-order block: out[i] is the DC of luma block i.
void iwht4x4(const int16_t in[16], int16_t out[16]);
// Inverse DCT of one 4x4 block added to dst (clamped to 0..255).
void idct4x4_add(const int16_t in[16], uint8_t *dst, int stride);
void idct_dc_add(int16_t dc, uint8_t *dst, int stride);
// 16 residuals (raster order) added to a 4x4 block of dst, clamped.
void res_add(const int16_t *res, uint8_t *dst, int stride);
// The residuals of a macroblock's 16 luma blocks (co[b], block-end counts
// eob[b], raster order) added to the 16x16 block at dst: the inverse DCT
// where the count is above 1, else the DC-only one ((co[b][0] + 4) >> 3 on
// every pixel). add_uv: the same for the four U blocks (co[0..3], 8x8 at
// u) and the four V blocks (co[4..7], at v).
void add_y(const int16_t (*co)[16], const uint8_t *eob, uint8_t *dst, int stride);
void add_uv(const int16_t (*co)[16], const uint8_t *eob, uint8_t *u, uint8_t *v, int stride);
// TrueMotion prediction of the n x n block at dst (n 16 or 8): pixel (x, y)
// = clamp(left[y] + above[x] - above[-1]), from the row above dst and the
// column left of it.
void pred_tm(uint8_t *dst, int stride, int n);

// Sub-pixel prediction of a w x h block (w, h in 4, 8, 16) from src with
// eighth-pel fractions fx, fy (0..7); src must be readable from 2 rows and
// 2 columns before to 3 rows and 3 columns past the block.
void pred_sixtap(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy);
void pred_bilinear(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy);

// Loop filters over the edge before p (vertical edge: pixels run along a
// row, step 1 across the edge; horizontal: step = stride). count lines.
void lf_mb_edge(uint8_t *p, int step, int pitch, int count, int blimit, int limit, int hev);
void lf_inner_edge(uint8_t *p, int step, int pitch, int count, int blimit, int limit, int hev);
void lf_simple_edge(uint8_t *p, int step, int pitch, int count, int blimit);

// The kernel table. Luma edge kernels cover 16 pixels along the edge at
// p (the first pixel after it); chroma kernels the 8 of U at u and the 8
// of V at v. _h: horizontal edge (the rows above p), _v: vertical edge
// (the columns left of p). mb: macroblock-edge filter, in: sub-block
// filter, simple: the simple filter (luma only). Edge limits (blimit) are
// at most 254; the decoder's are at most 2 * 65 + 63.
using idct_add_fn = void (*)(const int16_t *in, uint8_t *dst, int stride);
using idct_dc_fn = void (*)(int16_t dc, uint8_t *dst, int stride);
using iwht_fn = void (*)(const int16_t *in, int16_t *out);
using add_y_fn = void (*)(const int16_t (*co)[16], const uint8_t *eob, uint8_t *dst, int stride);
using add_uv_fn = void (*)(const int16_t (*co)[16], const uint8_t *eob, uint8_t *u, uint8_t *v, int stride);
using pred_tm_fn = void (*)(uint8_t *dst, int stride, int n);
using pred_fn = void (*)(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy);
using lf_y_fn = void (*)(uint8_t *p, int stride, int blimit, int limit, int hev);
using lf_uv_fn = void (*)(uint8_t *u, uint8_t *v, int stride, int blimit, int limit, int hev);
using lf_s_fn = void (*)(uint8_t *p, int stride, int blimit);
// All vertical luma edges of the macroblock at p, in order: the left edge
// (limit mb_blimit) when flags has 1, the three inner ones (blimit) when
// it has 2. Touches columns -4 .. 15.
using lf_yv_fn = void (*)(uint8_t *p, int stride, int mb_blimit, int blimit, int limit, int hev, int flags);
using fill_fn = void *(*)(void *dst, int value, size_t size);
// Every edge of the macroblock at y, u, v with the normal filter: the
// vertical ones (luma as edges_v_y, then chroma: the left edge when flags
// has 1, the inner one when it has 2), then the horizontal ones (the top
// edge of luma and chroma when flags has 4, the inner ones when it has 2),
// each plane's edges in that order.
using lf_mb_fn = void (*)(uint8_t *y, uint8_t *u, uint8_t *v, int ys, int cs, int mb_blimit, int blimit, int limit,
                          int hev, int flags);

struct Dsp {
    idct_add_fn idct_add;
    idct_dc_fn idct_dc_add;
    idct_add_fn res_add;
    iwht_fn iwht;
    pred_fn sixtap, bilinear;
    lf_y_fn mb_h_y, mb_v_y, in_h_y, in_v_y;
    lf_uv_fn mb_h_uv, mb_v_uv, in_h_uv, in_v_uv;
    lf_s_fn simple_h, simple_v;
    fill_fn fill;
    lf_yv_fn edges_v_y;
    add_y_fn add_y;
    add_uv_fn add_uv;
    lf_mb_fn mb_edges;
    pred_tm_fn pred_tm;
};

enum { DSP_PORTABLE = 0, DSP_NEON = 1 };

// Fills t with the portable kernels, or with the NEON ones.
void dsp_fill(Dsp *t, int which);
// The table the decoder runs, fixed when the library loads: NEON where
// the target has it; where NEON is only emulated, per kernel whichever
// of the two is faster.
extern const Dsp kDsp;
inline const Dsp &dsp() { return kDsp; }

// Byte fill: the portable reference and the NEON form of vp8u_memset.
void *fill_ref(void *dst, int value, size_t size);

namespace neon {
void iwht4x4(const int16_t *in, int16_t *out);
void idct4x4_add(const int16_t *in, uint8_t *dst, int stride);
void idct_dc_add(int16_t dc, uint8_t *dst, int stride);
void res_add(const int16_t *res, uint8_t *dst, int stride);
void add_y(const int16_t (*co)[16], const uint8_t *eob, uint8_t *dst, int stride);
void add_uv(const int16_t (*co)[16], const uint8_t *eob, uint8_t *u, uint8_t *v, int stride);
void pred_tm(uint8_t *dst, int stride, int n);
void pred_sixtap(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy);
void pred_bilinear(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy);
void mb_h_y(uint8_t *p, int stride, int blimit, int limit, int hev);
void mb_v_y(uint8_t *p, int stride, int blimit, int limit, int hev);
void in_h_y(uint8_t *p, int stride, int blimit, int limit, int hev);
void in_v_y(uint8_t *p, int stride, int blimit, int limit, int hev);
void mb_h_uv(uint8_t *u, uint8_t *v, int stride, int blimit, int limit, int hev);
void mb_v_uv(uint8_t *u, uint8_t *v, int stride, int blimit, int limit, int hev);
void in_h_uv(uint8_t *u, uint8_t *v, int stride, int blimit, int limit, int hev);
void in_v_uv(uint8_t *u, uint8_t *v, int stride, int blimit, int limit, int hev);
void simple_h(uint8_t *p, int stride, int blimit);
void simple_v(uint8_t *p, int stride, int blimit);
void *fill(void *dst, int value, size_t size);
void edges_v_y(uint8_t *p, int stride, int mb_blimit, int blimit, int limit, int hev, int flags);
void mb_edges(uint8_t *y, uint8_t *u, uint8_t *v, int ys, int cs, int mb_blimit, int blimit, int limit, int hev,
              int flags);
}  // namespace neon

}  // namespace vp8

#endif
