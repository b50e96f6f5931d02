/* H.264 decoder: one NAL unit per decode call (Annex B start code
 * optional, by the create record's annexb word), frames only, 8-bit
 * 4:2:0 output, profiles 66, 77, 100, 110, 122 and 144.
 *
 * s264_init (vcodec.h) must run once before s264d_create. The create
 * record is vcodec_cdsc_264d. s264d_decode returns 0, a negative
 * vcodec_err code, or VCODEC_NEW_SIZE when a slice started a new picture
 * size; at most one picture is output per call and the rest are drained
 * with s264d_dpb_flush (a null image resets the output state instead).
 * The image points into the decoder's own pictures, valid until a later
 * call reuses them.
 *
 * Thread modes 3 and 4 (create record word 2, or VCODEC_CFG_SET_THREADS 3
 * and 4 at any time) decode on the caller's thread plus 2 or 3 workers that
 * reconstruct and deblock each picture while the caller parses it and the
 * next one; the pictures are those of one thread, in the same order, each
 * given out one picture later (at the call that completes the next
 * picture, or by s264d_dpb_flush, which gives the late one first). In these
 * modes a decode call with data size 0 ends the stream: it returns 0 once
 * the picture on the workers is done. Every worker is joined by
 * s264d_delete, by a change of thread count and at a change of picture
 * size (the late picture of the old size is then given out by the next
 * call that gives out no other picture).
 *
 * Streams this decoder does not take (other chroma formats, bit depths,
 * lossless or interlaced coding, sides above 4080) are refused with
 * VCODEC_ERR_UNSUPPORTED at their SPS, and so are the PPS and slices that
 * refer to it; s264d_refused_feature names the feature. VCODEC_CFG_GET_SAR
 * reads the sample aspect ratio of the SPS in use.
 *
 * s264d_dec_2dwave_without_db decodes one NAL unit like s264d_decode but
 * without the pipeline: in thread modes 3 and 4 the workers finish each
 * picture before the call that completes it returns, and the output is
 * reported at the same calls as on one thread (data size 0 is refused as
 * there). In the other modes it is s264d_decode. */
#ifndef VIDCODEC_S264D_H
#define VIDCODEC_S264D_H

#include <vornscmn/simgp_img.h>

#include "vcodec.h"

VIDCODEC_BEGIN_DECLS

typedef struct s264d_ctx s264d_ctx;

VIDCODEC_API s264d_ctx *s264d_create(const vcodec_cdsc *cdsc, int *err);
VIDCODEC_API int s264d_config(s264d_ctx *h, int id, int32_t *value, int *size);
VIDCODEC_API int s264d_decode(s264d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *st);
VIDCODEC_API void s264d_delete(s264d_ctx *h);
VIDCODEC_API int s264d_dpb_flush(s264d_ctx *h, simgp_img *img, vcodec_stat *st);
VIDCODEC_API int s264d_dec_2dwave_without_db(s264d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *st);
/* The stream feature behind the last VCODEC_ERR_UNSUPPORTED of a decode
 * call (an SPS of 4:2:2 chroma, of interlaced coding, ..., and the PPS and
 * slices that refer to it), as a short text; null when there was none. */
VIDCODEC_API const char *s264d_refused_feature(const s264d_ctx *h);

VIDCODEC_END_DECLS

#endif
