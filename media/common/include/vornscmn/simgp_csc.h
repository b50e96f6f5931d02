/* Colour-format conversion of simgp_img pictures: dispatchers, plane
 * routines and conversion kernels. */
#ifndef VORNSCMN_SIMGP_CSC_H
#define VORNSCMN_SIMGP_CSC_H

#include <stdint.h>

#include "scmn_export.h"
#include "simgp_img.h"

SCMN_BEGIN_DECLS

/* ---- dispatchers: 0 done, -1 equal (copy: differing) formats, -3 pair
 * not supported or picture below 8 x 8; a refused call writes nothing ---- */

SCMN_API int simgp_csc(const simgp_img *src, simgp_img *dst);
SCMN_API int simgp_csc_dither(const simgp_img *src, simgp_img *dst);
SCMN_API int simgp_csc_jfif(const simgp_img *src, simgp_img *dst);
SCMN_API int simgp_cpy(const simgp_img *src, simgp_img *dst);

/* ---- conversion kernels ----
 * Arguments are the four-element arrays of the two records: source
 * planes, widths, heights and strides, destination strides and planes
 * (for example src->plane, src->width, src->height, src->stride,
 * dst->stride, dst->plane). The size is element 0 of the source widths
 * and heights; nothing is checked. */
typedef void (*simgp_csc_kernel)(uint8_t *const sp[4], const int32_t sw[4],
                                 const int32_t sh[4], const int32_t ss[4],
                                 const int32_t ds[4], uint8_t *const dp[4]);

#define SIMGP_CSC_KERNEL(name)                                                  \
    SCMN_API void name(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], \
                       const int32_t ss[4], const int32_t ds[4], uint8_t *const dp[4])

/* ---- plane routines: w, h in elements, strides in bytes ---- */

SCMN_API void simgp_cpy_8b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
SCMN_API void simgp_cpy_16b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
SCMN_API void simgp_cpy_24b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
SCMN_API void simgp_cpy_32b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
/* top-left sample of every 2 x 2 block */
SCMN_API void simgp_csc_2x2_to_1x1(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
/* every row written twice */
SCMN_API void simgp_csc_1x1_to_1x2(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
/* even rows only (h/2 rows out); with the turn left or right */
SCMN_API void simgp_csc_1x2_to_1x1(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
SCMN_API void simgp_csc_1x2_to_1x1_rot_90l(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
SCMN_API void simgp_csc_1x2_to_1x1_rot_90r(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
/* luma error-diffusion dither (copy, then in place) */
SCMN_API void simgp_dit_8b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
/* dst[2j] = a[j], dst[2j+1] = b[j] over w columns and h rows */
SCMN_API void simgp_csc_8b8b_pck(const uint8_t *a, const uint8_t *b, int32_t w, int32_t h,
                                 int32_t sa, int32_t sb, int32_t ds, uint8_t *dst);
/* even bytes of the first n of each row to a, odd bytes to b */
SCMN_API void simgp_csc_8b8b_unpck(const uint8_t *src, int32_t n, int32_t rows, int32_t ss,
                                   int32_t sa, int32_t sb, uint8_t *a, uint8_t *b);

/* ---- plane reshuffles and simple converters ---- */

SIMGP_CSC_KERNEL(simgp_csc_yuv400_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_yuv400_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_yuv422n);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_yv16_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_yv16_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_yuv422w_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_yuv422w_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_rgba8888_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_rgb565_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_argb8888_to_yuv444);

/* Dithered conversions into 16-bit RGB. The dithered luma is staged in
 * the lower half of the destination, which must hold h x stride bytes. */
SIMGP_CSC_KERNEL(simgp_csc_yuv400_to_rgb565_dither);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_rgb565_dither);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_bgr565_dither);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_rgb565_dither);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_bgr565_dither);
SIMGP_CSC_KERNEL(simgp_csc_yuv422w_to_rgb565_dither);
SIMGP_CSC_KERNEL(simgp_csc_yuv422w_to_bgr565_dither);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_rgb565_dither);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_bgr565_dither);
SIMGP_CSC_KERNEL(simgp_csc_rgb888_to_rgb565_dither);

/* ---- YUV to RGB (BT.601 studio range, 8.8 fixed point) ---- */

SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_yv12_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_yv12_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_yv12_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_yv12_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_yv12_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_yv12_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_yv12_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_yv12_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv422n_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv444_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_nv12_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_uyvy_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_uyvy_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_uyvy_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_uyvy_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_uyvy_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_uyvy_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_uyvy_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_uyvy_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_rgb888_to_rgb565);

/* ---- RGB to YUV (chroma point-sampled at the top-left of each 2 x 2) ---- */

SIMGP_CSC_KERNEL(simgp_csc_rgba8888_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_rgba8888_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_rgba8888_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_rgba8888_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_bgra8888_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_bgra8888_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_bgra8888_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_bgra8888_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_argb8888_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_argb8888_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_argb8888_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_argb8888_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_abgr8888_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_abgr8888_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_abgr8888_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_abgr8888_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_rgb888_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_rgb888_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_rgb888_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_rgb888_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_bgr888_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_bgr888_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_bgr888_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_bgr888_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_rgb565_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_rgb565_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_rgb565_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_rgb565_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_bgr565_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_bgr565_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_bgr565_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_bgr565_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_rgba8888_to_yuv444);
/* full-range JFIF matrix; chroma planes ceil(w/2) x ceil(h/2) */
SIMGP_CSC_KERNEL(simgp_csc_jfif_rgba8888_to_yuv420);
/* packed planes only (stride = w on both sides) */
SIMGP_CSC_KERNEL(simgp_csc_nv21_to_nv12);

/* ---- T64x32 tiled NV12: 64 x 32-byte tiles in Z-ordered groups of four ---- */

/* byte offset of (x, y) in a tiled plane of width w bytes and h rows */
SCMN_API int32_t simgp_get_tile_offset(int32_t w, int32_t h, int32_t x, int32_t y);
SCMN_API void simgp_csc_copy_tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds, uint8_t *dst);
SCMN_API void simgp_csc_unpack_tiles_to_linear(const uint8_t *src, int32_t w, int32_t h,
                                               int32_t sa, uint8_t *a, int32_t sb, uint8_t *b);
/* swaps the bytes of every pair in the first a x b bytes (a, b taken as
 * int16); at least one pair */
SCMN_API void simgp_csc_swap_8byte8(uint8_t *p, int32_t a, int32_t b);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_yv12);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_nv21);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_rgb565);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_bgr565);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_rgb888);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_bgr888);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_bgra8888);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_argb8888);
SIMGP_CSC_KERNEL(simgp_csc_t64x32_to_abgr8888);
SIMGP_CSC_KERNEL(simgp_csc_yuv420_to_t64x32);

/* ---- T16x16, T8x8 and T256x16 tiled layouts ---- */

SCMN_API void simgp_csc_copy_16x16tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds, uint8_t *dst);
SCMN_API void simgp_csc_copy_16x8tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds, uint8_t *dst);
SCMN_API void simgp_csc_unpack_16x8tiles_to_linear(const uint8_t *src, int32_t w, int32_t h,
                                                   int32_t su, uint8_t *u, int32_t sv, uint8_t *v);
SCMN_API void simgp_csc_copy_8x8tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds, uint8_t *dst);
SCMN_API void simgp_csc_copy_8x4tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds, uint8_t *dst);
SIMGP_CSC_KERNEL(simgp_csc_t16x16_to_yuv420);
SIMGP_CSC_KERNEL(simgp_csc_t16x16_to_nv12);
SIMGP_CSC_KERNEL(simgp_csc_t16x16_to_rgba8888);
SIMGP_CSC_KERNEL(simgp_csc_t256x16_to_rgba8888); /* at most 2048 columns */
/* 5-6-5 precision; writes a packed destination (row pitch 4 w) */
SIMGP_CSC_KERNEL(simgp_csc_t8x8_to_rgba8888);

/* ---- YUYV to BGRA8888 with a turn: 90 clockwise, 90 counter-clockwise,
 * 180; the destination has the turned size. w even, at least 8 ---- */

SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_bgra8888_90r);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_bgra8888_90l);
SIMGP_CSC_KERNEL(simgp_csc_yuyv_to_bgra8888_180);

SCMN_END_DECLS

#endif
