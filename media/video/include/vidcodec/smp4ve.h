/* The MPEG-4 Visual encoder of libvidcodec: Simple Profile I- and
 * P-VOPs with optional resync markers and data partitioning. The stream
 * starts with the output of smp4ve_encode_header; each encode call then
 * writes one VOP. Output capacity as in s263e.h. */
#ifndef VIDCODEC_SMP4VE_H
#define VIDCODEC_SMP4VE_H

#include "smp4v.h"
#include "vcodec_enc.h"

VIDCODEC_BEGIN_DECLS

/* Writes 0 into word 11 of *cd (AC prediction is never used). */
VIDCODEC_API void *smp4ve_create(vcodec_cdsc_enc *cd, int *err);
VIDCODEC_API int smp4ve_encode(void *h, const simgp_img *in, const vcodec_enc_opt *opt, vcodec_bs *out,
                               vcodec_enc_stat *stat);
/* The visual object sequence, visual object, video object and VOL
 * headers; result[0] = 0, result[1] = bytes. */
VIDCODEC_API int smp4ve_encode_header(void *h, vcodec_bs *out, int32_t result[2]);
VIDCODEC_API int smp4ve_get_inbuf(void *h, int index, simgp_img *img);
/* No configuration id is supported: -102 for a valid handle. */
VIDCODEC_API int smp4ve_config(void *h, int id, void *value, int *size);
VIDCODEC_API void smp4ve_delete(void *h);

/* ---- motion-estimation helpers (not called by the encoder) ---- */

/* The motion-estimation context of the two encoders (opaque). */
typedef struct s263e_pinter s263e_pinter;
/* The zero-vector check of the H.263 search: with the integer search's
 * relative vector vec (relative to the integer predictor), its cost and
 * SAD, tests the absolute vector (0, 0) costed against the predictor;
 * when cheaper, vec becomes minus the integer predictor and *best_sad
 * its SAD. Returns the resulting cost. */
VIDCODEC_API int smp4ve_check_zero_mv(s263e_pinter *me, int32_t vec[2], int32_t *best_sad, int32_t cost);
/* Plain SAD of a width x height block. */
VIDCODEC_API int smp4ve_sad(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b, int width, int height);

VIDCODEC_END_DECLS

#endif
