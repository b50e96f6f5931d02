/* The H.263 decoder of libvidcodec: ITU-T H.263 baseline with the
 * picture-layer options it accepts (unrestricted vectors, four vectors
 * per macroblock, advanced intra coding, deblocking, slices, modified
 * quantisation) and Sorenson Spark, into bordered 4:2:0 frames.
 *
 * One decode call takes the data from a start code on and decodes up to
 * one picture (or the GOBs or slices the data holds); the status says
 * how many bytes were used. A returned picture stays valid until the
 * next call on the handle. */
#ifndef VIDCODEC_S263D_H
#define VIDCODEC_S263D_H

#include <vornscmn/simgp_img.h>

#include "vcodec.h"

VIDCODEC_BEGIN_DECLS

typedef struct s263d_ctx s263d_ctx;

/* Needs s263_init first (else -305); cdsc->dec.conceal switches error
 * concealment, cdsc->dec.platform must be 0 (else -102); -101 when out
 * of memory. *err (when given) receives the code; null on failure. */
VIDCODEC_API s263d_ctx *s263d_create(const vcodec_cdsc *cdsc, int *err);
/* 0, VCODEC_NEW_SIZE when this call sized frame memory, or a negative
 * vcodec_err (VCODEC_ERR_UNSUPPORTED for a refused feature, below). stat is written on every call; img when a picture is out. */
VIDCODEC_API int s263d_decode(s263d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *stat);
/* Null or foreign handles are ignored. */
VIDCODEC_API void s263d_delete(s263d_ctx *h);
/* A picture header of a feature the decoder does not take (4CIF or 16CIF
 * without PLUSPTYPE, Annexes E, G, M, N, O, P, Q, R, S, continuous presence
 * multipoint, rectangular slices, a change of size) gives
 * VCODEC_ERR_UNSUPPORTED; this names the feature of the last one, or is
 * null. */
VIDCODEC_API const char *s263d_refused_feature(const s263d_ctx *h);

VIDCODEC_END_DECLS

#endif
