/* The H.263 module of libvidcodec: module initialisation, the bordered
 * frame buffer and the block kernels that the H.263 codecs (and, under
 * their own prefixes, the other codecs of the library) use.
 *
 * Macroblock working layout shared by every kernel here:
 * - coefficient array: 384 int16 in 24 rows of 16; rows 0-15 the 16x16
 *   luma block, rows 16-23 Cb in columns 0-7 and Cr in columns 8-15. The
 *   six 8x8 blocks start at s263_tbl_blk_off_pel (Y0 Y1 Y2 Y3 Cb Cr) and
 *   are addressed with a row stride of 16 elements. Inside a block,
 *   element (v, u) holds the coefficient of horizontal frequency u and
 *   vertical frequency v.
 * - prediction array: 384 bytes in the same 16-wide layout.
 * The kernels keep no state, never fail and trust their caller for
 * sizes, alignment and bounds. */
#ifndef VIDCODEC_S263_H
#define VIDCODEC_S263_H

#include "vcodec.h"

VIDCODEC_BEGIN_DECLS

/* ---- module frame ---- */

/* Sets the module flag that the H.263 creates check; 0. */
VIDCODEC_API int s263_init(void);
/* Runs the (empty) platform step; the module stays initialised. */
VIDCODEC_API void s263_deinit(void);
/* Writes 0 to *err when given; 0. */
VIDCODEC_API int s263_platform_init(int *err);
VIDCODEC_API void s263_platform_deinit(void);

/* Bordered planes for a width x height picture (width a multiple of 16,
 * height of 4, both 16..VCODEC_MAX_SIDE); 0, or -1 when an allocation
 * fails or the size is out of range, with the three allocation pointers
 * then null and the other fields untouched. */
VIDCODEC_API int s263_frmbuf_alloc(frmbuf *fb, int width, int height);
/* Unpadded planes (encoder input pictures): strides width and width/2. */
VIDCODEC_API int s263_frmbuf_alloc_no_pad(frmbuf *fb, int width, int height);
/* As s263_frmbuf_alloc, every plane (border included) cleared to 0. */
VIDCODEC_API int s263_frmbuf_alloc_cleared(frmbuf *fb, int width, int height);
/* Frees the planes (null accepted) and clears all twelve fields. */
VIDCODEC_API void s263_frmbuf_free(frmbuf *fb);
/* Fills the 32/16-pixel border from the picture edges; corners take the
 * corner pixels. */
VIDCODEC_API void s263_frmbuf_expand(frmbuf *fb);
/* Exchanges the two pointers of a (current, reference) pair. */
VIDCODEC_API void s263_frmbuf_flip(frmbuf **pair);

/* ---- tables ---- */

/* Element offsets of the six 8x8 blocks in the coefficient array. */
VIDCODEC_API extern const int32_t s263_tbl_blk_off_pel[6];
/* Deblocking STRENGTH by quantiser 0..31 (H.263 Table J.2). */
VIDCODEC_API extern const uint8_t s263_tbl_df_st[32];
/* Chroma quantiser by luma quantiser 0..31 in modified quantisation
 * mode (H.263 Table T.1). */
VIDCODEC_API extern const uint8_t s263_tbl_mq_qp_chroma[32];

/* ---- border expansion (rows a multiple of 4, widths of 16 / 8) ---- */

/* For rows r: the 32 (_l) or 16 (_c) bytes at dst + r*stride are set to
 * the byte at src + r*stride. */
VIDCODEC_API void s263_expand_frm_edge_ver_l(const uint8_t *src, uint8_t *dst, int rows, int stride);
VIDCODEC_API void s263_expand_frm_edge_ver_c(const uint8_t *src, uint8_t *dst, int rows, int stride);
/* The first width bytes of src_row are copied into consecutive rows from
 * dst on, width bytes apart: _l writes 32 rows (rows is honoured by the
 * first 16-byte strip only; callers pass 32), _c always 16 rows. */
VIDCODEC_API void s263_expand_frm_edge_hor_l(const uint8_t *src_row, uint8_t *dst, int width, int rows);
VIDCODEC_API void s263_expand_frm_edge_hor_c(const uint8_t *src_row, uint8_t *dst, int width, int unused);

/* ---- reconstruction stores ---- */

/* The 16x16 luma elements of coef, saturated to 0..255, into the picture. */
VIDCODEC_API void s263_recon_mb_cpy16x16_coef(const int16_t *coef, int stride, uint8_t *pic);
/* One 8x8 block (row stride 16), saturated to 0..255. */
VIDCODEC_API void s263_recon_mb_cpy8x8_coef(const int16_t *blk, int stride, uint8_t *pic);
/* One 8x8 block of the prediction array (row stride 16) copied. */
VIDCODEC_API void s263_recon_mb_cpy8x8_pred(const uint8_t *pred, int stride, uint8_t *pic);
/* pic = sat0..255(pred + res) over one 8x8 block. */
VIDCODEC_API void s263_recon_mb_add8x8(const int16_t *res, const uint8_t *pred, int stride, uint8_t *pic);

/* ---- encoder block movers ---- */

/* Source bytes zero-extended into the array (row stride 16). */
VIDCODEC_API void s263e_copy16x16(int16_t *coef, const uint8_t *src, int stride);
VIDCODEC_API void s263e_copy8x8(int16_t *blk, const uint8_t *src, int stride);
/* coef[r*16+c] = cur[r*stride+c] - pred[r*16+c]. */
VIDCODEC_API void s263e_diff16x16(int16_t *coef, const uint8_t *cur, const uint8_t *pred, int stride);
VIDCODEC_API void s263e_diff8x8(int16_t *blk, const uint8_t *cur, const uint8_t *pred, int stride);

/* ---- dequantisation and inverse transform ---- */

/* H.263 inverse quantisation of all 384 levels in place: |REC| =
 * QP(2|L| + 1) (- 1 for even QP), saturated to 2047, sign of L; 0 stays
 * 0. With intra set the six DCs become 8*DC. unused is not read; mode
 * must be 0. */
VIDCODEC_API void s263_dq_mb(int16_t *coef, int qp, const void *unused, int intra, int mode);
/* Advanced intra coding (Annex I) inverse quantisation of a macroblock's
 * six blocks in place: every level L, DC included, becomes
 * sign(L) * 2 * QP * |L| clamped to -2048..2047. With mq set the chroma
 * blocks use the modified-quantisation chroma QP of s263_tbl_mq_qp_chroma.
 * A block whose dc_only flag (six bytes, or null) is set has only its DC
 * read. */
VIDCODEC_API void s263_dq_mb_aic(int16_t *coef, int qp, const uint8_t *dc_only, int mq);
/* Integer 8x8 inverse DCT of one block (row stride 16), in place, no
 * clipping of the results. */
VIDCODEC_API void s263_idct_blk_in_mb(int16_t *blk);
/* All 64 elements of one block (row stride 16) set to value. */
VIDCODEC_API void s263_idct_mset_blk_in_mb(int16_t *blk, int value);
/* Inverse transform of a macroblock: all six blocks when intra, else
 * those whose cbp bit is set (bit 5 Y0 .. bit 0 Cr); a block with its
 * dc_only flag set is filled with (F00*8 + 32) >> 6. */
VIDCODEC_API void s263_idct_mb(int16_t *coef, int intra, int cbp, const uint8_t *dc_only);

/* ---- half-sample motion compensation ---- */

/* Prediction of one NxN block from a bordered reference plane. ref is
 * the plane origin, (x, y) the block's top-left position in half
 * samples (already clamped so every sample read lies in the border), rc
 * the rounding control (1 rounds averages down), dst_stride 16 in every
 * call. Suffix digits: horizontal, then vertical half flag. */
typedef void (*s263_mc_fn)(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride,
                           uint8_t *dst);
VIDCODEC_API void s263_mc_hpel8x8_00(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void s263_mc_hpel8x8_01(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void s263_mc_hpel8x8_10(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void s263_mc_hpel8x8_11(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void s263_mc_hpel16x16_00(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void s263_mc_hpel16x16_01(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void s263_mc_hpel16x16_10(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void s263_mc_hpel16x16_11(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
/* The four kernels in the order _00 _01 _10 _11: entry (x & 1)*2 + (y & 1). */
VIDCODEC_API extern const s263_mc_fn s263_mc_hpel8x8[4];
VIDCODEC_API extern const s263_mc_fn s263_mc_hpel16x16[4];

/* ---- deblocking (H.263 Annex J) ---- */

/* Filters across the horizontal (_hor: rows above/below) or vertical
 * (_ver: columns left/right) block edges starting at p, the top-left
 * sample of a macroblock (luma 1: edges at 0 and 8, 16 samples long) or
 * of an 8x8 chroma block (luma 0: one edge, 8 long). qp_pair: low byte
 * the quantiser of the first edge, second byte that of the internal luma
 * edge; quantiser 0 skips its edge. */
VIDCODEC_API void s263_filt_hor(uint8_t *p, int qp_pair, int stride, int luma);
VIDCODEC_API void s263_filt_ver(uint8_t *p, int qp_pair, int stride, int luma);

/* ---- encoder transform, quantisation and SAD ---- */

/* Forward 8x8 DCT of one block (row stride 16) in place: integer
 * separable DCT-II, F(0,0) = 8 * mean (rounded down). */
VIDCODEC_API void s263e_dct_blk_in_mb(int16_t *blk);
/* The six blocks of a macroblock in s263_tbl_blk_off_pel order. */
VIDCODEC_API void s263e_dct_mb(int16_t *coef);
/* Quantises a macroblock in place (intra exactly 1 for intra, QP 2..31;
 * QP 1 quantises with step 2) and writes six DC-only flags; returns the
 * coded-block pattern (bit 5 Y0 .. bit 0 Cr). */
VIDCODEC_API int s263e_q_mb(int16_t *coef, int intra, int qp, uint8_t *dc_only);
/* Sums of absolute differences of two 16x16 / 8x8 byte blocks. */
VIDCODEC_API int s263e_sad16x16(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);
VIDCODEC_API int s263e_sad8x8(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);

VIDCODEC_END_DECLS

#endif
