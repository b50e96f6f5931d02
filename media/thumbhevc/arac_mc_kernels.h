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

// Luma interpolation with one fraction pair built in (8-bit only; the
// first digit xFrac, the second yFrac): same output as arac_mc_l<uint8_t>
// for that pair. ref: luma plane origin; x, y: quarter-sample position of
// the block (its low two bits are not read); dst: u8 final samples when
// inter is 0, else i16 intermediates, rows dst_stride elements apart. The
// last two arguments (bit depth, work area) are not read. Widths 4, 8, 12,
// 16, 24, 32, 48, 64; heights multiples of 4 (the vertical-only ones).
extern "C" {
#define ARAC_MC_FIXED_DECL(XY)                                                                                     \
    __attribute__((visibility("default"))) void arac_mc_l_##XY(const uint8_t *ref, int x, int y, int ref_stride,  \
                                                               int dst_stride, void *dst, int w, int h, int inter, \
                                                               int bit_depth, void *work);
ARAC_MC_FIXED_DECL(01)
ARAC_MC_FIXED_DECL(02)
ARAC_MC_FIXED_DECL(03)
ARAC_MC_FIXED_DECL(10)
ARAC_MC_FIXED_DECL(20)
ARAC_MC_FIXED_DECL(30)
ARAC_MC_FIXED_DECL(11)
ARAC_MC_FIXED_DECL(12)
ARAC_MC_FIXED_DECL(13)
ARAC_MC_FIXED_DECL(21)
ARAC_MC_FIXED_DECL(22)
ARAC_MC_FIXED_DECL(23)
ARAC_MC_FIXED_DECL(31)
ARAC_MC_FIXED_DECL(32)
ARAC_MC_FIXED_DECL(33)
#undef ARAC_MC_FIXED_DECL
}
typedef void (*arac_mc_fixed_fn)(const uint8_t *ref, int x, int y, int ref_stride, int dst_stride, void *dst, int w,
                                 int h, int inter, int bit_depth, void *work);
