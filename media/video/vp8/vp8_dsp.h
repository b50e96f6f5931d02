// Pixel kernels of the VP8 decoder: inverse transforms, intra predictors,
// sub-pixel interpolation and the loop filters. Plain functions over
// caller memory; they check nothing.
#ifndef MEDIA_VIDEO_VP8_VP8_DSP_H
#define MEDIA_VIDEO_VP8_VP8_DSP_H

#include <stdint.h>

namespace vp8 {

// Inverse WHT of the second-order block: out[i] is the DC of luma block i.
void iwht4x4(const int16_t in[16], int16_t out[16]);
// Inverse DCT of one 4x4 block added to dst (clamped to 0..255).
void idct4x4_add(const int16_t in[16], uint8_t *dst, int stride);
void idct_dc_add(int16_t dc, uint8_t *dst, int stride);

// Sub-pixel prediction of a w x h block (w, h in 4, 8, 16) from src with
// eighth-pel fractions fx, fy (0..7); src must be readable from 2 rows and
// 2 columns before to 3 rows and 3 columns past the block.
void pred_sixtap(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy);
void pred_bilinear(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy);

// Loop filters over the edge before p (vertical edge: pixels run along a
// row, step 1 across the edge; horizontal: step = stride). count lines.
struct lf_params {
    int mblim, blim, lim, hev;
};
void lf_mb_edge(uint8_t *p, int step, int pitch, int count, int blimit, int limit, int hev);
void lf_inner_edge(uint8_t *p, int step, int pitch, int count, int blimit, int limit, int hev);
void lf_simple_edge(uint8_t *p, int step, int pitch, int count, int blimit);

}  // namespace vp8

#endif
