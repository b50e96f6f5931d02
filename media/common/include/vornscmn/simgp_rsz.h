/* Resizing of simgp_img pictures: dispatch, per-format resizers, scaler
 * kernels, resize with rotation and resize with colour conversion. */
#ifndef VORNSCMN_SIMGP_RSZ_H
#define VORNSCMN_SIMGP_RSZ_H

#include <stdint.h>

#include "scmn_export.h"
#include "simgp_img.h"

SCMN_BEGIN_DECLS

/* ---- dispatch ---- */

/* Resizes src into dst of the same format. 0 done, -1 formats differ,
 * a plane size is not positive or the scratch cannot be had, -3 format
 * not resizable. */
SCMN_API int simgp_rsz(const simgp_img *src, simgp_img *dst);

/* Per-format resizers: (source, sw, sh, dw, dh, destination, scratch,
 * source stride, destination stride, resize mode). Sizes in elements,
 * strides in bytes; scratch holds dw elements x sh rows unless both
 * directions shrink. -1 for a size that is not positive, else 0. */
typedef int (*simgp_rsz_plane_fn)(const uint8_t *src, int sw, int sh, int dw, int dh,
                                  uint8_t *dst, uint8_t *scratch, int src_stride,
                                  int dst_stride, int mode);
#define SIMGP_RSZ_RESIZER(name)                                                                  \
    SCMN_API int name(const uint8_t *src, int sw, int sh, int dw, int dh, uint8_t *dst,          \
                      uint8_t *scratch, int src_stride, int dst_stride, int mode);
SIMGP_RSZ_RESIZER(simgp_rsz_8b)
SIMGP_RSZ_RESIZER(simgp_rsz_8b8b)
SIMGP_RSZ_RESIZER(simgp_rsz_5b6b5b)
SIMGP_RSZ_RESIZER(simgp_rsz_8b8b8b)
SIMGP_RSZ_RESIZER(simgp_rsz_8b8b8b8b)

/* Bilinear weights: entry (fx, fy) at byte 32 fx + 4 fy holds the
 * top-left, top-right, bottom-left and bottom-right weights. */
SCMN_API extern const uint8_t simgp_tbl_rsz_weight[256];
SCMN_API extern const uint8_t tbl_rsz_weight[256];

/* Bilinear resampler of one byte plane into w x h outputs; xparam and
 * yparam are packed steps (bits 0-2 shift k, bits 3+ step in 2^k units
 * with 18 fraction bits). */
SCMN_API void simgp_rsz_8b_org(const uint8_t *src, int src_stride, int w, int h,
                               int dst_stride, uint8_t *dst, int xparam, int yparam);

/* Shrink of a semi-planar picture by a ratio of 2 to 7 (plane 0 bytes,
 * plane 1 pairs); formats and sizes are not checked. 0, or -1 when the
 * scratch cannot be had. */
SCMN_API int simgp_rsz_8b_down_special(const simgp_img *src, simgp_img *dst);

/* Does nothing. */
SCMN_API void simgp_rsz_8b_rot_90r_quarter(void);

/* ---- scaler kernels ----
 * Strides are in bytes, except for the 5b6b5b kernels (16-bit pixels).
 * Kernels check nothing: callers keep every position inside the planes. */

/* Weight step of the mode-1 ramps for a group of n outputs. */
SCMN_API extern const int32_t scale[34];

#define SIMGP_RSZ_KERNELS(K, T)                                                                  \
    SCMN_API void simgp_##K##_rsz_down_mult(const T *src, T *dst, int dw, int dh, int xq,       \
                                            int src_stride, int row_step, int dst_stride);      \
    SCMN_API void simgp_##K##_rsz_down_non_mult(const T *src, T *dst, int dw, int dh, int xq,   \
                                                int src_stride, int row_step, int xr, int yr,   \
                                                int dst_stride);                                \
    SCMN_API void simgp_##K##_rsz_down_w(const T *src, T *scratch, int src_stride, int dw,      \
                                         int rows, int xq, int xr);                             \
    SCMN_API void simgp_##K##_rsz_up(const T *src, T *scratch, int dw, int sw, int rows, int xq, \
                                     int xr, int src_stride);                                   \
    SCMN_API void simgp_##K##_rsz_up_mode1(const T *src, T *scratch, int dw, int sw, int rows,  \
                                           int xq, int xr, int src_stride);
SIMGP_RSZ_KERNELS(8b, uint8_t)
SIMGP_RSZ_KERNELS(8b8b, uint8_t)
SIMGP_RSZ_KERNELS(5b6b5b, uint16_t)
SIMGP_RSZ_KERNELS(8b8b8b, uint8_t)
SIMGP_RSZ_KERNELS(8b8b8b8b, uint8_t)
#undef SIMGP_RSZ_KERNELS

/* Vertical passes (the 8b ones also serve 24- and 32-bit rows, w in
 * bytes): scratch rows are w elements long and w apart. */
#define SIMGP_RSZ_VKERNELS(K, T)                                                                 \
    SCMN_API void simgp_##K##_rsz_down_h(const T *scratch, T *dst, int w, int dst_stride,       \
                                         int dh, int yq, int yr);                               \
    SCMN_API void simgp_##K##_rsz_up_h(const T *scratch, T *dst, int w, int sh, int dh, int yq, \
                                       int yr, int dst_stride);                                 \
    SCMN_API void simgp_##K##_rsz_up_h_mode1(const T *scratch, T *dst, int w, int sh, int dh,   \
                                             int yq, int yr, int dst_stride);
SIMGP_RSZ_VKERNELS(8b, uint8_t)
SIMGP_RSZ_VKERNELS(8b8b, uint8_t)
SIMGP_RSZ_VKERNELS(5b6b5b, uint16_t)
#undef SIMGP_RSZ_VKERNELS

/* Fixed 16-to-9 width shrink with one or two source rows per output
 * row; xq and row_step are not used, dw is a multiple of 9. */
SCMN_API void simgp_8b_rsz_down_non_mult_720p_720x404(const uint8_t *src, uint8_t *dst, int dw,
                                                      int dh, int xq, int src_stride,
                                                      int row_step, int xr, int yr,
                                                      int dst_stride);
SCMN_API void simgp_8b8b_rsz_down_non_mult_720p_720x404(const uint8_t *src, uint8_t *dst, int dw,
                                                        int dh, int xq, int src_stride,
                                                        int row_step, int xr, int yr,
                                                        int dst_stride);

/* Pre-averaged shrinks: 2x-plus for ratios 2 to 4 (xr = (sw/2) % dw,
 * yr = (sh/2) % dh), 4x-plus for 4 to 8 through a half-size scratch. */
SCMN_API void simgp_8b_rsz_down_2xplus(const uint8_t *src, uint8_t *dst, int dw, int dh, int xr,
                                       int yr, int src_stride, int dst_stride);
SCMN_API void simgp_8b8b_rsz_down_2xplus(const uint8_t *src, uint8_t *dst, int dw, int dh, int xr,
                                         int yr, int src_stride, int dst_stride);
SCMN_API void simgp_8b_rsz_down_4xplus(const uint8_t *src, uint8_t *dst, int dw, int dh, int sw,
                                       int sh, int src_stride, int dst_stride, uint8_t *scratch);
SCMN_API void simgp_8b8b_rsz_down_4xplus(const uint8_t *src, uint8_t *dst, int dw, int dh, int sw,
                                         int sh, int src_stride, int dst_stride, uint8_t *scratch);

/* Exact box shrinks; w counts destination bytes, rows destination rows.
 * Aligned forms: packed rows (source rows 2w or 4w bytes). Non-aligned
 * forms: destination stride given, source stride 2 or 4 times it. */
SCMN_API void simgp_8b_rsz_down_2x2(const uint8_t *src, uint8_t *dst, int w, int rows);
SCMN_API void simgp_8b_rsz_down_2x2_non_alignment(const uint8_t *src, uint8_t *dst,
                                                  int dst_stride, int rows, int w);
SCMN_API void simgp_8b8b_rsz_down_2x2(const uint8_t *src, uint8_t *dst, int w, int rows);
SCMN_API void simgp_8b8b_rsz_down_2x2_non_alignment(const uint8_t *src, uint8_t *dst,
                                                    int dst_stride, int rows, int w);
SCMN_API void simgp_8b_rsz_down_4x4(const uint8_t *src, uint8_t *dst, int w, int rows);
SCMN_API void simgp_8b_rsz_down_4x4_non_alignment(const uint8_t *src, uint8_t *dst,
                                                  int dst_stride, int rows, int w);
SCMN_API void simgp_8b8b_rsz_down_4x4(const uint8_t *src, uint8_t *dst, int w, int rows);
SCMN_API void simgp_8b8b_rsz_down_4x4_non_alignment(const uint8_t *src, uint8_t *dst,
                                                    int dst_stride, int rows, int w);

/* ---- resize with rotation ---- */

/* Resizes and turns by rot (1 90 left, 2 90 right, 3 180; other codes
 * resize only). 0 done, -1 formats differ, a size is not positive or
 * the scratch cannot be had, -3 format not handled, or what simgp_rot
 * returns when the sizes already fit. */
SCMN_API int simgp_rsz_rot(const simgp_img *src, int rot, simgp_img *dst);

SIMGP_RSZ_RESIZER(simgp_rsz_8b_rot_90l)
SIMGP_RSZ_RESIZER(simgp_rsz_8b_rot_90r)
SIMGP_RSZ_RESIZER(simgp_rsz_8b_rot_180)
SIMGP_RSZ_RESIZER(simgp_rsz_8b8b_rot_90l)
SIMGP_RSZ_RESIZER(simgp_rsz_8b8b_rot_90r)
SIMGP_RSZ_RESIZER(simgp_rsz_8b8b_rot_180)

/* ow, oh are the destination's width and height. */
#define SIMGP_RSZ_ROT_KERNELS(K, R)                                                              \
    SCMN_API void simgp_##K##_rsz_rot_##R##_down_mult(const uint8_t *src, uint8_t *dst, int ow,  \
                                                      int oh, int xq, int src_stride,            \
                                                      int row_step, int dst_stride);             \
    SCMN_API void simgp_##K##_rsz_rot_##R##_down_non_mult(                                       \
        const uint8_t *src, uint8_t *dst, int ow, int oh, int xq, int src_stride, int row_step, \
        int xr, int yr, int dst_stride);                                                         \
    SCMN_API void simgp_##K##_rsz_rot_##R##_down_w(const uint8_t *src, uint8_t *scratch,         \
                                                   int src_stride, int len, int rows, int q,     \
                                                   int r);                                       \
    SCMN_API void simgp_##K##_rsz_rot_##R##_up(const uint8_t *src, uint8_t *scratch, int len,    \
                                               int src_len, int rows, int q, int r,              \
                                               int src_stride);                                  \
    SCMN_API void simgp_##K##_rsz_rot_##R##_up_mode1(const uint8_t *src, uint8_t *scratch,       \
                                                     int len, int src_len, int rows, int q,      \
                                                     int r, int src_stride);                     \
    SCMN_API void simgp_##K##_rsz_rot_##R##_down_h(const uint8_t *scratch, uint8_t *dst,         \
                                                   int lines, int dst_stride, int row_len,       \
                                                   int q, int r);                                \
    SCMN_API void simgp_##K##_rsz_rot_##R##_up_h(const uint8_t *scratch, uint8_t *dst,           \
                                                 int lines, int scratch_rows, int row_len,       \
                                                 int q, int r, int dst_stride);                  \
    SCMN_API void simgp_##K##_rsz_rot_##R##_up_h_mode1(const uint8_t *scratch, uint8_t *dst,     \
                                                       int lines, int scratch_rows, int row_len, \
                                                       int q, int r, int dst_stride);
SIMGP_RSZ_ROT_KERNELS(8b, 90l)
SIMGP_RSZ_ROT_KERNELS(8b, 90r)
SIMGP_RSZ_ROT_KERNELS(8b, 180)
SIMGP_RSZ_ROT_KERNELS(8b8b, 90l)
SIMGP_RSZ_ROT_KERNELS(8b8b, 90r)
SIMGP_RSZ_ROT_KERNELS(8b8b, 180)
#undef SIMGP_RSZ_ROT_KERNELS
#undef SIMGP_RSZ_RESIZER

/* ---- tiled NV12 (T64x32) first-pass kernels ----
 * Samples are fetched at simgp_get_tile_offset(tiled width, rows, x, y);
 * the chroma forms split the U,V pairs into two packed planes. */
SCMN_API void simgp_nv12t_rsz_up_mode1(const uint8_t *src, uint8_t *scratch, int dw, int sw,
                                       int rows, int xq, int xr, int tiled_width);
SCMN_API void simgp_nv12t_rsz_up_c_mode1(const uint8_t *src, uint8_t *scratch_u,
                                         uint8_t *scratch_v, int dw, int src_bytes, int rows,
                                         int xq, int xr, int tiled_width);
SCMN_API void simgp_nv12t_rsz_up(const uint8_t *src, uint8_t *scratch, int len, int src_len,
                                 int rows, int q, int r, int tiled_width);
SCMN_API void simgp_nv12t_rsz_down_w(const uint8_t *src, uint8_t *scratch, int tiled_width,
                                     int len, int rows, int q, int r);
SCMN_API void simgp_nv12t_rsz_up_c(const uint8_t *src, uint8_t *scratch_u, uint8_t *scratch_v,
                                   int len, int src_bytes, int rows, int q, int r,
                                   int tiled_width);
SCMN_API void simgp_nv12t_rsz_down_w_c(const uint8_t *src, uint8_t *scratch_u,
                                       uint8_t *scratch_v, int tiled_width, int len, int rows,
                                       int q, int r);

/* ---- resize with colour conversion ---- */

/* YUV420 or T64x32 to RGB565, YUV420 to RGB888 or grey, grey to YUV420
 * or RGB888, RGB888 to YUV420. 0 done, -1 equal formats, a size that is
 * not positive or memory that cannot be had, -3 pair not handled. */
SCMN_API int simgp_rsz_csc(const simgp_img *src, simgp_img *dst);

/* Drivers over the records' arrays; the RGB565 ones take the scratch
 * and the resize mode. Scratch bytes: dw sh + cw (sh1 + sh2) + dw dh
 * + 2 cw ch, with cw = (dw + 1) / 2, ch = (dh + 1) / 2 and sh1, sh2 the
 * source chroma heights (for T64x32 both are plane 1's). */
SCMN_API int simgp_rsz_csc_yuv420_to_rgb565(uint8_t *const sp[4], const int32_t sw[4],
                                            const int32_t sh[4], const int32_t ss[4],
                                            const int32_t dw[4], const int32_t dh[4],
                                            const int32_t ds[4], uint8_t *const dp[4],
                                            uint8_t *scratch, int32_t mode);
SCMN_API int simgp_rsz_csc_t64x32_to_rgb565(uint8_t *const sp[4], const int32_t sw[4],
                                            const int32_t sh[4], const int32_t ss[4],
                                            const int32_t dw[4], const int32_t dh[4],
                                            const int32_t ds[4], uint8_t *const dp[4],
                                            uint8_t *scratch, int32_t mode);
SCMN_API void simgp_rsz_csc_yuv420_to_rgb888(uint8_t *const sp[4], const int32_t sw[4],
                                             const int32_t sh[4], const int32_t ss[4],
                                             const int32_t dw[4], const int32_t dh[4],
                                             const int32_t ds[4], uint8_t *const dp[4]);
/* Single-pass shrink and conversion: U and V of each 2 x 2 output block
 * from one chroma position; factors are the luma ones. */
SCMN_API void simgp_8b_rsz_csc_down_mult_yuvtorgb565(uint8_t *const sp[4], uint8_t *dst, int dw,
                                                     int dh, int kx, int ky, const int32_t ss[4],
                                                     int ds);
SCMN_API void simgp_8b_rsz_csc_down_non_multyuvtorgb565(uint8_t *const sp[4], uint8_t *dst,
                                                        int dw, int dh, int kx, int ky,
                                                        const int32_t ss[4], int ds, int xr,
                                                        int yr, int cxr, int cyr);
SCMN_API void simgp_8b_rsz_csc_down_mult_t64x32torgb565(uint8_t *const sp[4], uint8_t *dst,
                                                        int dw, int dh, int kx, int ky,
                                                        const int32_t ss[4], int ds, int sh);
SCMN_API void simgp_8b_rsz_csc_down_non_multt64x32torgb565(uint8_t *const sp[4], uint8_t *dst,
                                                           int dw, int dh, int kx, int ky,
                                                           const int32_t ss[4], int ds, int xr,
                                                           int yr, int cxr, int cyr, int sh);
/* Packed Y (dw a row), U and V ((dw + 1) / 2 a row) to RGB565 rows of
 * the destination; one or two rows a step, the same pixels. */
SCMN_API void simgp_rsz_csc_up_h_yuv420_to_rgb565_gen(const uint8_t *y, const uint8_t *u,
                                                      const uint8_t *v, uint8_t *dst,
                                                      const int32_t ds[4], const int32_t dh[4],
                                                      const int32_t dw[4]);
SCMN_API void simgp_rsz_csc_up_h2x_yuv420_to_rgb565_gen(const uint8_t *y, const uint8_t *u,
                                                        const uint8_t *v, uint8_t *dst,
                                                        const int32_t ds[4], const int32_t dh[4],
                                                        const int32_t dw[4]);

SCMN_END_DECLS

#endif
