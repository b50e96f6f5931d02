// Motion-compensation kernels of the thumbnail HEVC decoder (H.265
// 8.5.3.3.3): luma 8-tap and chroma 4-tap interpolation into the 14-bit
// intermediate, and the uni, bi, weighted and weighted-bi sample writers.
// Scalar references for 8-bit (uint8_t) and high bit depth (uint16_t)
// pictures; the NEON forms produce the same values.
#pragma once

#include <cstddef>
#include <cstdint>

extern const int8_t arac_tbl_mc_luma[4][8];
extern const int8_t arac_tbl_mc_chroma[8][4];

// Interpolation of a w x h block at src (which has 3 samples of margin on
// the left/top and 4 on the right/bottom for luma, 1 and 2 for chroma).
// fx, fy: quarter (luma) or eighth (chroma) fractions. dst: int16 rows of
// dst_stride elements. The 2-D path keeps its vertical result in 16 bits
// as ffmpeg and libde265 do (it wraps only on 8-bit 0/255 extremes).
typedef void (*arac_mc_fn)(int16_t *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride, int w,
                           int h, int fx, int fy, int bd);
template <typename T>
void arac_mc_l(int16_t *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride, int w, int h, int fx,
               int fy, int bd);
template <typename T>
void arac_mc_c(int16_t *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride, int w, int h, int fx,
               int fy, int bd);

// Writers from the intermediate (rows of src_stride elements) into pictures.
typedef void (*arac_put_fn)(void *dst, ptrdiff_t dst_stride, const int16_t *src, ptrdiff_t src_stride, int w,
                            int h, int bd);
typedef void (*arac_put_bi_fn)(void *dst, ptrdiff_t dst_stride, const int16_t *a, const int16_t *b,
                               ptrdiff_t src_stride, int w, int h, int bd);
typedef void (*arac_put_wp_fn)(void *dst, ptrdiff_t dst_stride, const int16_t *src, ptrdiff_t src_stride, int w,
                               int h, int bd, int log2wd, int w0, int o0);
typedef void (*arac_put_bi_wp_fn)(void *dst, ptrdiff_t dst_stride, const int16_t *a, const int16_t *b,
                                  ptrdiff_t src_stride, int w, int h, int bd, int log2wd, int w0, int w1, int o0,
                                  int o1);
template <typename T>
void arac_mc_put(void *dst, ptrdiff_t dst_stride, const int16_t *src, ptrdiff_t src_stride, int w, int h, int bd);
template <typename T>
void arac_mc_bi_avg(void *dst, ptrdiff_t dst_stride, const int16_t *a, const int16_t *b, ptrdiff_t src_stride,
                    int w, int h, int bd);
template <typename T>
void arac_mc_wp(void *dst, ptrdiff_t dst_stride, const int16_t *src, ptrdiff_t src_stride, int w, int h, int bd,
                int log2wd, int w0, int o0);
template <typename T>
void arac_mc_bi_avg_wp(void *dst, ptrdiff_t dst_stride, const int16_t *a, const int16_t *b, ptrdiff_t src_stride,
                       int w, int h, int bd, int log2wd, int w0, int w1, int o0, int o1);

// NEON forms (SIMDe off ARM), 4 lanes at a time in 32-bit sums; columns
// past a multiple of 4 go through the scalar kernel
template <typename T>
void arac_mc_l_neon(int16_t *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride, int w, int h, int fx,
                    int fy, int bd);
template <typename T>
void arac_mc_c_neon(int16_t *dst, ptrdiff_t dst_stride, const void *src, ptrdiff_t src_stride, int w, int h, int fx,
                    int fy, int bd);
template <typename T>
void arac_mc_put_neon(void *dst, ptrdiff_t dst_stride, const int16_t *src, ptrdiff_t src_stride, int w, int h,
                      int bd);
template <typename T>
void arac_mc_bi_avg_neon(void *dst, ptrdiff_t dst_stride, const int16_t *a, const int16_t *b, ptrdiff_t src_stride,
                         int w, int h, int bd);
template <typename T>
void arac_mc_wp_neon(void *dst, ptrdiff_t dst_stride, const int16_t *src, ptrdiff_t src_stride, int w, int h,
                     int bd, int log2wd, int w0, int o0);
template <typename T>
void arac_mc_bi_avg_wp_neon(void *dst, ptrdiff_t dst_stride, const int16_t *a, const int16_t *b,
                            ptrdiff_t src_stride, int w, int h, int bd, int log2wd, int w0, int w1, int o0, int o1);
