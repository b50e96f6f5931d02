/* The MPEG-4 Visual decoder of libvidcodec: ISO/IEC 14496-2 rectangular,
 * progressive, 8-bit video (I-, P- and B-VOPs, four vectors, quarter
 * samples, AC/DC prediction, both quantisation methods, resync markers)
 * into bordered 4:2:0 frames.
 *
 * One decode call takes one unit from its first byte on (a start code,
 * or a resync marker continuing a VOP) and returns at most one picture,
 * valid until the next call. With low_delay 0 reference VOPs come out one
 * VOP late; the call with size VCODEC_BS_SIZE_EOS hands out the last. */
#ifndef VIDCODEC_SMP4VD_H
#define VIDCODEC_SMP4VD_H

#include <vornscmn/simgp_img.h>

#include "vcodec.h"

VIDCODEC_BEGIN_DECLS

typedef struct smp4vd_ctx smp4vd_ctx;

/* Needs smp4v_init first (else -305); cdsc->dec.platform must be 0
 * (else -102); -101 when out of memory. Null on failure. */
VIDCODEC_API smp4vd_ctx *smp4vd_create(const vcodec_cdsc *cdsc, int *err);
/* VCODEC_CFG_SET_SHORT_HEADER (0/1) and VCODEC_CFG_GET_SHORT_HEADER;
 * *size must be 4. */
VIDCODEC_API int smp4vd_config(smp4vd_ctx *h, int id, void *value, int *size);
/* 0, VCODEC_NEW_SIZE, or a negative vcodec_err (-102 refused feature). */
VIDCODEC_API int smp4vd_decode(smp4vd_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *stat);
VIDCODEC_API void smp4vd_delete(smp4vd_ctx *h);

/* Output helpers. frm_to_img clears img and describes frame (one of the
 * decoder's frames) with the stream's picture size. make_stat fills all
 * eight status words for the call in progress: with a frame, picture out
 * 1, the picture size, the picture counter and the current VOP's type;
 * without, picture out 0, type 10, and the picture size only when the
 * call began with a VOL start code. A null or foreign handle does
 * nothing. */
VIDCODEC_API void smp4vd_frm_to_img(smp4vd_ctx *h, const frmbuf *frame, simgp_img *img);
VIDCODEC_API void smp4vd_make_stat(smp4vd_ctx *h, const frmbuf *frame, vcodec_stat *stat);

VIDCODEC_END_DECLS

#endif
