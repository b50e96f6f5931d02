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

VIDCODEC_END_DECLS

#endif
