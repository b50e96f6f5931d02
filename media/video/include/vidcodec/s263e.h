/* The H.263 encoder of libvidcodec: baseline H.263 (option profile 0)
 * and an H.263 version 2 set (option profile 3: PLUSPTYPE, deblocking
 * filter with four vectors and vectors over the picture edge, and slices
 * when a slice size is given). One call codes one picture; every picture
 * carries its own header.
 *
 * The output buffer's capacity is vcodec_bs.bsize (or .size when bsize
 * is not above 0): a picture that does not fit returns VCODEC_ERR_ARG
 * and reports 0 bytes; the reference stays as it was. */
#ifndef VIDCODEC_S263E_H
#define VIDCODEC_S263E_H

#include "s263.h"
#include "vcodec_enc.h"

VIDCODEC_BEGIN_DECLS

/* Null with *err: -305 before s263_init, -103 bad words, -101 memory,
 * -102 platform word not 0. */
VIDCODEC_API void *s263e_create(const vcodec_cdsc_enc *cd, int *err);
VIDCODEC_API int s263e_encode(void *h, const simgp_img *in, const vcodec_enc_opt *opt, vcodec_bs *out,
                              vcodec_enc_stat *stat);
/* Describes encoder-owned input frame index (0..input_frames-1). */
VIDCODEC_API int s263e_get_inbuf(void *h, int index, simgp_img *img);
VIDCODEC_API void s263e_delete(void *h);

/* ---- motion-estimation helpers (nothing in the library needs them
 * exported; the encoders' own predictors are built on the first two) ---- */

/* Where the candidates of the vector predictors of macroblock mb_num lie:
 * for each candidate (left, above, above-right) of the one-vector
 * predictor (entries 0..2), or of blocks 0..3 of a four-vector macroblock
 * (entries 3k..3k+2), the macroblock number and the luma block (0..3)
 * that hold it, -1 and -1 for an unavailable one. avail: bit 0 above,
 * bit 1 left, bit 3 above-right (the encoders' availability bits). */
VIDCODEC_API void s263e_get_mb_mvp_pos(int mb_num, int avail, int cols, int one_vector, int32_t *pos,
                                       int32_t *blk);
/* The predictor of up to three such candidates by the MPEG-4 rule: the
 * one available candidate, (0, 0) with none, else the component-wise
 * median with the missing ones as (0, 0). mv: the vector array, four
 * (x, y) pairs of half samples per macroblock. */
VIDCODEC_API void s263e_get_mvp_blk(const int16_t *mv, const int32_t pos[3], const int32_t blk[3], int16_t out[2]);
/* weight x the sum of |b - a| over count samples taken one row and one
 * column apart (the diagonal from a and b). */
VIDCODEC_API int s263e_sad(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b, int weight, int count);

VIDCODEC_END_DECLS

#endif
