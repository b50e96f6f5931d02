/* VP8 decoder (RFC 6386): one frame per decode call, planar 4:2:0 out.
 *
 * svp8_init must run once before svp8d_create. The create record is
 * five words; word 3 must be 0 (else *err = VCODEC_ERR_UNSUPPORTED).
 * svp8d_decode takes one whole frame in bs->addr/bs->size and fills the
 * image (pointers into the decoder's own frames, valid until the next
 * call) and the first seven status words: picture out, width, height,
 * bytes consumed, output number, error mark (-1 when the first frame is
 * not a usable key frame), frame type (0 key, 1 inter).
 *
 * Refused with VCODEC_ERR_DATA and nothing decoded: frames under 3 bytes
 * (10 for key frames), a first partition or a token partition that runs
 * past the data, a key frame without its start code, an inter frame
 * before any key frame. Refused with VCODEC_ERR_UNSUPPORTED: a key frame
 * wider or taller than VCODEC_MAX_SIDE or with a zero side.
 *
 * Config: VCODEC_CFG_SET_AFFINITY (value 0/1, before the first frame)
 * pins the process to the cores counted in the system's possible-CPU
 * list; VCODEC_CFG_GET_AFFINITY reads it back. Values are 32-bit, the
 * size word must hold 4. The decoder starts one worker thread per extra
 * core (at most 8 cores) and uses them for frames with several token
 * partitions; the result is identical to one core. */
#ifndef VIDCODEC_SVP8D_H
#define VIDCODEC_SVP8D_H

#include <vornscmn/simgp_img.h>

#include "vcodec.h"

VIDCODEC_BEGIN_DECLS

typedef struct svp8d_ctx svp8d_ctx;

VIDCODEC_API int svp8_init(void);
VIDCODEC_API void svp8_deinit(void);
VIDCODEC_API svp8d_ctx *svp8d_create(const vcodec_cdsc *cdsc, int *err);
VIDCODEC_API int svp8d_config(svp8d_ctx *h, int id, uint32_t *value, int *size);
VIDCODEC_API int svp8d_decode(svp8d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *st);
VIDCODEC_API void svp8d_delete(svp8d_ctx *h);

/* Test hook: the worker count the next first frame uses instead of the
 * counted cores (0: count them). Process-wide. */
VIDCODEC_API void svp8d_set_core_override(int cores);

/* ---- kernels and tables of the module (plain functions over caller
 * memory; they check nothing unless said) ---- */

/* Motion vector: eighth pels of the plane it moves, row then column. */
typedef struct svp8_mv {
    int16_t row;
    int16_t col;
} svp8_mv;

/* The vector at src into 16 (luma blocks) or 8 (4 U, 4 V) vectors at dst;
 * propagate_mv_loop16 takes the destination first. */
VIDCODEC_API void svp8_mc_propagate_mv16(const svp8_mv *src, svp8_mv *dst);
VIDCODEC_API void propagate_mv_loop16(svp8_mv *dst, const svp8_mv *src);
VIDCODEC_API void svp8_mc_propagate_mv8(const svp8_mv *src, svp8_mv *dst);
/* Chroma vectors of a split macroblock: result k (0, 1) from the vectors
 * at a0 + 2k, a1 + 2k, a2 + 2k, a3 + 2k, per component the sum s as
 * sign(s) * ((|s| + 4) >> 3), with full_pixel its low 3 bits cleared; into
 * u[k] and v[k]. svp8_build_uv_set writes (row, col) into dst[0..3]. */
VIDCODEC_API void svp8_build_uv_sum(const svp8_mv *a0, const svp8_mv *a1, const svp8_mv *a2, const svp8_mv *a3,
                                    svp8_mv *u, svp8_mv *v, int full_pixel);
VIDCODEC_API void svp8_build_uv_set(int row, int col, svp8_mv *dst, int full_pixel);

/* Prediction of a w x h block (16x16, 8x8, 8 wide by 4 high, 4x4) from
 * src, the integer position in the reference plane, with the fractions
 * (component & 7) of mv_col and mv_row; src and dst share the stride. The
 * six-tap kernels read 2 pixels left of / above and 3 right of / below
 * the block, the bilinear ones 1 right and below. _00 copies. */
typedef void (*svp8_mc_fn)(const uint8_t *src, int mv_col, int mv_row, int stride, uint8_t *dst, int h, int w);
VIDCODEC_API void svp8_mc_nxn_6t_00(const uint8_t *src, int mv_col, int mv_row, int stride, uint8_t *dst, int h,
                                    int w);
VIDCODEC_API void svp8_mc_nxn_6t_nn(const uint8_t *src, int mv_col, int mv_row, int stride, uint8_t *dst, int h,
                                    int w);
VIDCODEC_API void svp8_mc_nxn_2t_00(const uint8_t *src, int mv_col, int mv_row, int stride, uint8_t *dst, int h,
                                    int w);
VIDCODEC_API void svp8_mc_nxn_2t_nn(const uint8_t *src, int mv_col, int mv_row, int stride, uint8_t *dst, int h,
                                    int w);
/* Entry 0 the copy, entry 1 the fractional kernel. */
VIDCODEC_API extern const svp8_mc_fn svp8_mc_6t[2];
VIDCODEC_API extern const svp8_mc_fn svp8_mc_2t[2];

/* Reconstruction of an n x n grid (n 4, 2 or 1) of 4x4 blocks whose
 * prediction sits in dst: a block with eobs > 1 gets its 16 residuals
 * added, any other its DC array element as (dc + 4) >> 3 (and its first
 * coefficient cleared); clamped to 0..255. Per block coeffs and residuals
 * step 16 values, dc and eobs one; width is 4n (unused when n is 1). */
VIDCODEC_API void svp8_recon(int16_t *coeffs, const int16_t *residuals, const int16_t *dc, uint8_t *dst,
                             const uint8_t *eobs, int n, int stride, int width);
/* DC arrays: out[k] = coeffs[16k] * factors[0] (k 0..15), or
 * coeffs[offset + 16k] * factors[0] (k 0..3), low 16 bits. */
VIDCODEC_API void svp8_recon_y_offset(const int16_t *coeffs, const int16_t *factors, int16_t *dc_out);
VIDCODEC_API void svp8_recon_uv_offset(const int16_t *coeffs, const int16_t *factors, int16_t *dc_out, int offset);
VIDCODEC_API void svp8d_pred_mul_offset(const int16_t *coeffs, const int16_t *factors, int16_t *dc_out, int offset);
/* p[0..3] = p[-1] for each of the three pointers. */
VIDCODEC_API void svp8_expand_mb_row_loop(uint8_t *y, uint8_t *u, uint8_t *v);
VIDCODEC_API void svp8d_extend_mb_row_loop(uint8_t *y, uint8_t *u, uint8_t *v);

/* Loop-filter edge kernels over limit-table values (one byte each): the
 * edge limit is 2 * *level + *limit, *thresh the high-variance threshold.
 * Luma: p is the first pixel after the edge, 16 pixels along it; count is
 * ignored. Chroma: the 8 pixels of U at u and of V at v, one stride. ver:
 * the vertical edge left of p, hor: the horizontal edge above it, vh: the
 * left then the top edge. All use the macroblock-edge filter. */
VIDCODEC_API void svp8_mbloop_filt_ver_edge_luma(uint8_t *p, int stride, const uint8_t *level, const uint8_t *limit,
                                                 const uint8_t *thresh, int count);
VIDCODEC_API void svp8_mbloop_filt_hor_edge_luma(uint8_t *p, int stride, const uint8_t *level, const uint8_t *limit,
                                                 const uint8_t *thresh, int count);
VIDCODEC_API void svp8_mbloop_filt_vh_edge_luma(uint8_t *p, int stride, const uint8_t *level, const uint8_t *limit,
                                                const uint8_t *thresh);
VIDCODEC_API void svp8_mbloop_filt_ver_edge_chroma(uint8_t *u, int stride, const uint8_t *level,
                                                   const uint8_t *limit, const uint8_t *thresh, uint8_t *v);
VIDCODEC_API void svp8_mbloop_filt_hor_edge_chroma(uint8_t *u, int stride, const uint8_t *level,
                                                   const uint8_t *limit, const uint8_t *thresh, uint8_t *v);
VIDCODEC_API void svp8_mbloop_filt_vh_edge_chroma(uint8_t *u, int stride, const uint8_t *level,
                                                  const uint8_t *limit, const uint8_t *thresh, uint8_t *v);

/* Inverse transforms. itdq_4x4: for each of count blocks (coefficients and
 * residuals step 16 values, dc and eobs one) with eobs > 1: dequantise
 * (coefficient times factor, low 16 bits), with keep_dc 0 take the DC
 * from dc, inverse DCT into 16 residuals and clear the coefficients;
 * blocks with eobs 0 or 1 are left alone. inv_walsh4x4: the Y2 transform
 * into the 16 luma DCs (element i the DC of luma block i); _short: all
 * 16 are (dc + 3) >> 3. mul16_block:
 * dst[i] = src[i] * factors[i], low 16 bits. */
VIDCODEC_API void svp8_itdq_4x4(int16_t *coeffs, const int16_t *factors, const int16_t *dc, const uint8_t *eobs,
                                int count, int keep_dc, int16_t *residuals);
VIDCODEC_API void svp8_itdq_inv_walsh4x4(const int16_t *in, int16_t *dc_out);
VIDCODEC_API void svp8_itdq_inv_walsh4x4_short(int dc, int16_t *dc_out);
VIDCODEC_API void svp8_itdq_mul16_block(int16_t *dst, const int16_t *src, const int16_t *factors);

/* Byte fill of decoder memory: size bytes of (value & 0xff); returns dst. */
VIDCODEC_API void *vp8u_memset(void *dst, int value, size_t size);

/* Branch counts: pairs (count of branch 0, of branch 1), 32-bit each.
 * init clears n pairs; sum gives totals c0 + c1 and numerators
 * 256 * c0 + (c0 + c1) / 2; loop8/4/2 write the 8-bit probabilities of
 * that many nodes: (256 * c0 + t / 2) / t for the total t, 128 for t = 0,
 * clamped to 1..255; loop does n nodes in groups of 8, then 4, then 2,
 * and returns the one left over (n & 1), which it leaves to the caller. */
VIDCODEC_API void branch_ct_init(uint32_t *counts, int n);
VIDCODEC_API void branch_ct_sum(const uint32_t *counts, int n, uint32_t *totals, uint32_t *numerators);
VIDCODEC_API void branch_ct_loop8(const uint32_t *counts, uint8_t *probs);
VIDCODEC_API void branch_ct_loop4(const uint32_t *counts, uint8_t *probs);
VIDCODEC_API void branch_ct_loop2(const uint32_t *counts, uint8_t *probs);
VIDCODEC_API int branch_ct_loop(const uint32_t *counts, uint8_t *probs, int n);

/* The VP8 frame buffer: a bordered frmbuf (32 luma, 16 chroma pixels on
 * every side) of a size rounded up to multiples of 16, and one word that
 * alloc and free clear. alloc: 0, or -1 (nothing held) for no memory or a
 * side outside 1..VCODEC_MAX_SIDE. expand fills the borders from the
 * picture's edge pixels. */
typedef struct svp8_frmbuf {
    frmbuf fb;
    int32_t reserved;
} svp8_frmbuf;
VIDCODEC_API int svp8_frmbuf_alloc(svp8_frmbuf *f, int width, int height);
VIDCODEC_API void svp8_frmbuf_free(svp8_frmbuf *f);
VIDCODEC_API void svp8_frmbuf_expand(svp8_frmbuf *f);

VIDCODEC_END_DECLS

#endif
