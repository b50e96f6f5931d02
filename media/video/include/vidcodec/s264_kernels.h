/* The block kernels and tables of the H.264 codec that libvidcodec
 * exports: plain functions over caller memory that keep no state, check
 * nothing and may run on any thread. Callers keep every access inside
 * bordered pictures (32 luma and 16 chroma samples of border).
 *
 * Coefficient arrays: luma int16[256] as a 16x16 raster, chroma int16[64]
 * per plane as an 8x8 raster; 4x4 block r (raster, r = 4y + x) starts at
 * element 64y + 4x, 8x8 block k at 128 (k / 2) + 8 (k mod 2), chroma 4x4
 * block i at 32 (i / 2) + 4 (i mod 2). After the inverse transforms the
 * arrays hold residuals times 64; reconstruction applies (r + 32) >> 6. */
#ifndef VIDCODEC_S264_KERNELS_H
#define VIDCODEC_S264_KERNELS_H

#include <stdint.h>

#include "vidcodec_export.h"

VIDCODEC_BEGIN_DECLS

/* ---- dequantisation (in place; shift = qP / 6, row = the table row or
 * scaling-matrix row of qP mod 6) ---- */

/* Every 4x4 block whose bit (raster) is set in mask, all 16 positions;
 * flat: row of s264_tbl_dq_scale; matrix: LevelScale4x4 row of 16. */
VIDCODEC_API void s264_dq_l(int16_t *coef, uint32_t mask, int shift, const int16_t *row);
VIDCODEC_API void s264_dq_l_matrix(int16_t *coef, uint32_t mask, int shift, const int16_t *row);
/* Intra 16x16: the DC Hadamard and scaling, then the 15 AC positions of
 * the blocks in mask. */
VIDCODEC_API void s264_dq_l_i16(int16_t *coef, uint32_t mask, int shift, const int16_t *row);
VIDCODEC_API void s264_dq_l_i16_matrix(int16_t *coef, uint32_t mask, int shift, const int16_t *row);
/* Every 8x8 block whose bit k is set, 64 positions; flat: row of
 * s264_tbl_dq_scale_blk8 (4 values per row, 8 rows); matrix: row of 64. */
VIDCODEC_API void s264_dq_l_i8(int16_t *coef, uint32_t mask, int shift, const int16_t *row);
VIDCODEC_API void s264_dq_l_i8_matrix(int16_t *coef, uint32_t mask, int shift, const int16_t *row);
/* Both chroma DC 2x2 transforms and scalings (shift[0] Cb, shift[1] Cr);
 * with ac the 15 AC positions of all eight 4x4 blocks. */
VIDCODEC_API void s264_dq_c(int16_t *cb, int16_t *cr, const int shift[2], const int16_t *row_cb,
                            const int16_t *row_cr, int ac);
VIDCODEC_API void s264_dq_c_matrix(int16_t *cb, int16_t *cr, const int shift[2], const int16_t *row_cb,
                                   const int16_t *row_cr, int ac);

/* ---- inverse transforms (in place) ---- */

/* 4x4 transform of every block in mask; with dc a block whose bit is
 * clear is filled with its element 0. */
VIDCODEC_API void s264_it_l(int16_t *coef, uint32_t mask, int dc);
VIDCODEC_API void s264_it_l_i8(int16_t *coef, uint32_t mask);
/* With ac the 4x4 transform of all four blocks of both planes, without it
 * each block filled with its element 0; s264_it_c2 per plane (bit 0 Cb,
 * bit 1 Cr). */
VIDCODEC_API void s264_it_c(int16_t *cb, int16_t *cr, int ac);
VIDCODEC_API void s264_it_c2(int16_t *cb, int16_t *cr, int planes);

/* ---- reconstruction ---- */

/* dst = Clip1(pred + ((r + 32) >> 6)) of a 4x4 block (pred packed, 16
 * bytes), or pred without the residual flag; returns res advanced by 4
 * rows when the flag is set, res otherwise. */
VIDCODEC_API const int16_t *s264_recon_pred4(const int16_t *res, const uint8_t *pred, int flag, int res_stride,
                                             int dst_stride, uint8_t *dst);
/* The 16 luma 4x4 blocks in raster order (prediction stride 16), each
 * with its mask bit as the residual flag. */
VIDCODEC_API void s264_recon_16x16_l_cbp(const int16_t *coef, const uint8_t *pred, uint32_t mask, int dst_stride,
                                         uint8_t *dst);

/* ---- dequantisation tables ---- */

VIDCODEC_API extern const uint8_t s264_tbl_qp_div_6[52];
VIDCODEC_API extern const int16_t s264_tbl_dq_scale[6][4];
VIDCODEC_API extern const int16_t s264_tbl_dq_scale_blk8[6][32];
VIDCODEC_API extern const int16_t s264_tbl_dq_scale_zzs[6][16];
/* normAdjust4x4 and normAdjust8x8 per qP mod 6 in raster order, and the
 * default scaling lists (Tables 7-3, 7-4) in raster order. */
VIDCODEC_API extern const uint8_t s264_tbl_dq_matrix[6][16];
VIDCODEC_API extern const uint8_t s264_tbl_dq_matrix8x8[6][64];
VIDCODEC_API extern const uint8_t s264_tbl_dq_intra_default[16];
VIDCODEC_API extern const uint8_t s264_tbl_dq_inter_default[16];
VIDCODEC_API extern const uint8_t s264_tbl_dq8x8_intra_default[64];
VIDCODEC_API extern const uint8_t s264_tbl_dq8x8_inter_default[64];

/* ---- motion-vector predictor slots ----
 * slot(W4 = 4 x width in macroblocks, avail (2 left, 1 above, 64
 * above-right, 32 above-left), mb_ref entry of the partition's top-left
 * block in list 0, its mb_mv entry in list 0, list, out pair, partition
 * height). The target reference is read at the partition's top-left
 * block and list. Slot = 16 x width class (4, 8, 16 samples) + top-left
 * block; empty slots are null. */
typedef void (*s264_pmv_slot)(int w4, int avail, const int8_t *ref, const int16_t *mv, int list, int16_t *out,
                              int height);
VIDCODEC_API extern const s264_pmv_slot s264_get_pmv[48];
VIDCODEC_API void pmv_median3(unsigned ref_a, unsigned ref_b, unsigned ref_c, unsigned target, const int16_t *mv_a,
                              const int16_t *mv_b, const int16_t *mv_c, int b_or_c, int16_t *out);

/* ---- deblocking (16 strengths per direction, entry 4 edge + segment) ---- */

VIDCODEC_API int s264_df_get_bs_ver(int w4, int edge0, int cur_type, int left_type, uint32_t nz, const int16_t *mv,
                                    const int8_t *ref, const int32_t *map, uint8_t *bs, int t8x8);
VIDCODEC_API int s264_df_get_bs_hor(int w4, int edge0, int cur_type, int top_type, uint32_t nz, const int16_t *mv,
                                    const int8_t *ref, const int32_t *map, uint8_t *bs, int t8x8);
VIDCODEC_API int s264_df_get_bs_ver_sub(int unused, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref,
                                        const int32_t *map, uint8_t *bs);
VIDCODEC_API int s264_df_get_bs_hor_sub(int w4, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref,
                                        const int32_t *map, uint8_t *bs);
VIDCODEC_API int s264_df_get_bs_ver_sub_8x8(int unused, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref,
                                            const int32_t *map, uint8_t *bs);
VIDCODEC_API int s264_df_get_bs_hor_sub_8x8(int w4, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref,
                                            const int32_t *map, uint8_t *bs);
VIDCODEC_API void s264_df_get_tc0_alpha_beta(const uint8_t *bs, int edge0, int qp, int qp_nb, int off_a, int off_b,
                                             int8_t *tc0, uint8_t *alpha, uint8_t *beta);
VIDCODEC_API void s264_df_ver_l(uint8_t *y, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha,
                                const uint8_t *beta, int stride);
VIDCODEC_API void s264_df_hor_l(uint8_t *y, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha,
                                const uint8_t *beta, int stride);
VIDCODEC_API void s264_df_ver_c(uint8_t *cb, uint8_t *cr, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha,
                                const uint8_t *beta, int stride);
VIDCODEC_API void s264_df_hor_c(uint8_t *cb, uint8_t *cr, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha,
                                const uint8_t *beta, int stride);
VIDCODEC_API extern const uint8_t s264_tbl_df_alpha_w_clip51[80];
VIDCODEC_API extern const uint8_t s264_tbl_df_beta_w_clip51[80];
VIDCODEC_API extern const uint8_t s264_tbl_df_tc0_w_clip51[80][5];

/* ---- interpolation ----
 * s264_mc_l[4 (x & 3) + (y & 3)] and s264_mc_c[2 (x has a fraction) +
 * (y has a fraction)]: kernel(plane origin, x, y, source stride,
 * destination stride, destination, width, height) with x, y absolute
 * positions in quarter luma or eighth chroma samples. */
typedef void (*s264_mc_entry)(const uint8_t *origin, int x, int y, int src_stride, int dst_stride, uint8_t *dst,
                              int w, int h);
VIDCODEC_API extern const s264_mc_entry s264_mc_l[16];
VIDCODEC_API extern const s264_mc_entry s264_mc_c[4];
/* 16x16 half samples, source and destination sharing one stride: b (src 2
 * columns left of the block), h (src 2 rows above), j (2 rows above and 2
 * columns left). */
VIDCODEC_API void compute_hpel_h_mb(const uint8_t *src, int stride, uint8_t *dst);
VIDCODEC_API void compute_hpel_v_mb(const uint8_t *src, int stride, uint8_t *dst);
VIDCODEC_API void compute_hpel_d_mb(const uint8_t *src, int stride, uint8_t *dst);
/* (x + y + 1) >> 1 per sample, widths 16, 8, 4; and a copy (heights
 * multiples of 4). */
VIDCODEC_API void avg_pel_new(const uint8_t *a, const uint8_t *b, uint8_t *dst, int src_stride, int dst_stride, int w,
                              int h);
VIDCODEC_API void copy_pel_new(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride, int w, int h);

VIDCODEC_END_DECLS

#endif
