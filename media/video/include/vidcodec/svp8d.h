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

VIDCODEC_END_DECLS

#endif
