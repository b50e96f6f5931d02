/* The MPEG-4 Visual module of libvidcodec: module initialisation, its
 * frame-buffer family, and the kernels the MPEG-4 codecs use. Most
 * kernels are the H.263 module's under a second name (same function,
 * same behaviour; see s263.h for the macroblock layout); the quarter-
 * sample filters, the B-VOP average and the encoder's AC/DC reset are
 * the module's own. */
#ifndef VIDCODEC_SMP4V_H
#define VIDCODEC_SMP4V_H

#include "s263.h"

VIDCODEC_BEGIN_DECLS

/* ---- module frame ---- */

VIDCODEC_API int smp4v_init(void);
VIDCODEC_API void smp4v_deinit(void);
VIDCODEC_API int smp4v_platform_init(int *err);
VIDCODEC_API void smp4v_platform_deinit(void);

/* As the s263_frmbuf_ family, over the "fast" allocator pair. */
VIDCODEC_API int smp4v_frmbuf_alloc(frmbuf *fb, int width, int height);
VIDCODEC_API int smp4v_frmbuf_alloc_no_pad(frmbuf *fb, int width, int height);
VIDCODEC_API void smp4v_frmbuf_free(frmbuf *fb);
VIDCODEC_API void smp4v_frmbuf_expand(frmbuf *fb);
/* Exchanges two frame pointers. */
VIDCODEC_API void smp4vd_frmbuf_swap(frmbuf **a, frmbuf **b);

/* ---- tables ---- */

/* Element offsets of the six 8x8 blocks (Y0 Y1 Y2 Y3 U V). */
VIDCODEC_API extern const int32_t smp4v_tbl_blk_off_pel[6];
/* The default AC/DC predictor: DC 1024, seven AC values 0. */
VIDCODEC_API extern const int16_t smp4v_tbl_acdc_default[8];

/* ---- border expansion: as the s263_ kernels; the fifth argument is not read ---- */

VIDCODEC_API void smp4v_expand_frm_edge_ver_l(const uint8_t *src, uint8_t *dst, int rows, int stride, int unused);
VIDCODEC_API void smp4v_expand_frm_edge_ver_c(const uint8_t *src, uint8_t *dst, int rows, int stride, int unused);
VIDCODEC_API void smp4v_expand_frm_edge_hor_l(const uint8_t *src_row, uint8_t *dst, int width, int rows);
VIDCODEC_API void smp4v_expand_frm_edge_hor_c(const uint8_t *src_row, uint8_t *dst, int width, int unused);

/* ---- aliases of the H.263 module's kernels ---- */

VIDCODEC_API void smp4v_recon_mb_cpy16x16_coef(const int16_t *coef, int stride, uint8_t *pic);
VIDCODEC_API void smp4v_recon_mb_cpy8x8_coef(const int16_t *blk, int stride, uint8_t *pic);
VIDCODEC_API void smp4v_recon_mb_cpy8x8_pred(const uint8_t *pred, int stride, uint8_t *pic);
VIDCODEC_API void smp4v_recon_mb_add8x8(const int16_t *res, const uint8_t *pred, int stride, uint8_t *pic);
VIDCODEC_API void smp4v_mc_hpel8x8_00(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void smp4v_mc_hpel8x8_01(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void smp4v_mc_hpel8x8_10(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void smp4v_mc_hpel8x8_11(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void smp4v_mc_hpel16x16_00(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void smp4v_mc_hpel16x16_01(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void smp4v_mc_hpel16x16_10(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API void smp4v_mc_hpel16x16_11(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
VIDCODEC_API extern const s263_mc_fn smp4v_mc_hpel8x8[4];
VIDCODEC_API extern const s263_mc_fn smp4v_mc_hpel16x16[4];
VIDCODEC_API int smp4ve_sad16x16(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);
VIDCODEC_API int smp4ve_sad8x8(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);

/* ---- dequantisation and inverse transform ---- */

/* The H.263 method of s263_dq_mb; with intra set the six DCs are left
 * as they are (the MPEG-4 codecs scale the intra DC themselves). */
VIDCODEC_API void smp4v_dq_mb_h263(int16_t *coef, int qp, int intra);
/* Same results as s263_idct_blk_in_mb. */
VIDCODEC_API void smp4v_idct_blk_in_mb(int16_t *blk);

/* ---- quarter-sample interpolation (ISO/IEC 14496-2 8-tap filter) ---- */

/* One-dimensional filters over N+1 integer samples per row (_hor) or
 * column (_ver), mirrored at the window edges. _avg_l / _avg_r average
 * the half-sample value with the left/upper or right/lower integer
 * sample. The horizontal kernels produce count rows (N or N+1; any
 * other value acts as N); the vertical kernels ignore count. The 16-wide
 * kernels always write rows 16 bytes apart (dst_stride is not read). */
typedef void (*smp4v_qpel_fn)(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count,
                              int rc);
VIDCODEC_API void smp4v_qpel8x8_hor(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel8x8_hor_avg_l(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel8x8_hor_avg_r(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel8x8_ver(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel8x8_ver_avg_l(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel8x8_ver_avg_r(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel16x16_hor(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel16x16_hor_avg_l(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel16x16_hor_avg_r(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel16x16_ver(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel16x16_ver_avg_l(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
VIDCODEC_API void smp4v_qpel16x16_ver_avg_r(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);

/* Quarter-sample predictors: the arguments of s263_mc_fn with x and y in
 * quarter samples; entry (x & 3)*4 + (y & 3) of the tables, suffix
 * digits horizontal then vertical fraction. */
#define SMP4V_QPEL_DECL(n, p) \
    VIDCODEC_API void smp4v_mc_qpel##n##_##p(const uint8_t *ref, int x, int y, int rc, int ref_stride, \
                                             int dst_stride, uint8_t *dst);
#define SMP4V_QPEL_DECL_ALL(n)                                                                     \
    SMP4V_QPEL_DECL(n, 00) SMP4V_QPEL_DECL(n, 01) SMP4V_QPEL_DECL(n, 02) SMP4V_QPEL_DECL(n, 03)     \
    SMP4V_QPEL_DECL(n, 10) SMP4V_QPEL_DECL(n, 11) SMP4V_QPEL_DECL(n, 12) SMP4V_QPEL_DECL(n, 13)     \
    SMP4V_QPEL_DECL(n, 20) SMP4V_QPEL_DECL(n, 21) SMP4V_QPEL_DECL(n, 22) SMP4V_QPEL_DECL(n, 23)     \
    SMP4V_QPEL_DECL(n, 30) SMP4V_QPEL_DECL(n, 31) SMP4V_QPEL_DECL(n, 32) SMP4V_QPEL_DECL(n, 33)
SMP4V_QPEL_DECL_ALL(8x8)
SMP4V_QPEL_DECL_ALL(16x16)
#undef SMP4V_QPEL_DECL_ALL
#undef SMP4V_QPEL_DECL
VIDCODEC_API extern const s263_mc_fn smp4v_mc_qpel8x8[16];
VIDCODEC_API extern const s263_mc_fn smp4v_mc_qpel16x16[16];

/* ---- B-VOP average (decoder) ---- */

/* Over the 384 bytes of two prediction arrays: dst = (dst + src + 1) >> 1. */
VIDCODEC_API void smp4vd_mc_cal_pred_avg(uint8_t *dst, const uint8_t *src);

/* ---- encoder kernels ---- */

/* The part of the MPEG-4 encoder's AC/DC prediction state that the reset
 * kernel touches, in the encoder record's order. Stores hold one entry
 * per macroblock column plus one (the last luma entry needs only its
 * first 16 bytes). A predictor is eight int16: DC, then seven AC. */
typedef struct smp4ve_acdc {
    int16_t *acdc_above_y;   /* 16 int16 per column: two luma predictors */
    int16_t *acdc_above_u;   /* 8 int16 per column */
    int16_t *acdc_above_v;
    int16_t acdc_left[4][8]; /* left neighbour: two luma, U, V */
    uint16_t *acdc_above_qp; /* quantiser per column */
    uint16_t acdc_left_qp;   /* quantiser of the last macroblock (0 after a non-intra one) */
} smp4ve_acdc;

/* Reset for a macroblock that is not intra: left predictors to the
 * default, above_qp[col] = left_qp then left_qp = 0, entry 0 of each
 * store copied to entry col, then entry 0 set to the default. */
VIDCODEC_API void smp4ve_acdc_mb_default(smp4ve_acdc *s, int col);
/* Forward 8x8 DCT of one block in place (same arithmetic as s263e_dct_blk_in_mb). */
VIDCODEC_API void smp4ve_dct_blk_in_mb(int16_t *blk);
/* The six blocks of a macroblock. */
VIDCODEC_API void smp4ve_dct_mb(int16_t *coef);

VIDCODEC_END_DECLS

#endif
