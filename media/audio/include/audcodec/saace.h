/* libaudcodec: the AAC-LC encoder. One raw_data_block() per call for
 * exactly 1024 16-bit frames (mono, or stereo interleaved L, R); no
 * transport header. The decode of unit n reproduces the input of call
 * n - 2 (2048 samples of delay). */
#ifndef AUDCODEC_SAACE_H
#define AUDCODEC_SAACE_H

#include "acodec.h"

AUDCODEC_BEGIN_DECLS

typedef struct saace_ctx saace_ctx;

/* cdsc->aace: bit rate (bit/s, at most 320000), sampling rate (8000 to
 * 96000 Hz, the twelve AAC rates), channels (1 or 2). *err (may be NULL)
 * gets 0, ACODEC_ERR_NOMEM or ACODEC_ERR_HANDLE for a refused word. */
AUDCODEC_API saace_ctx *saace_create(const acodec_cdsc *cdsc, int *err);
/* in->buf[0]: 1024 frames of little-endian s16 (any alignment);
 * out->data: where the unit goes, out->len its capacity in bytes (bits that
 * do not fit are dropped). stat: frame_out = 1, consumed = bytes written,
 * frame_no + 1. Returns 0. */
AUDCODEC_API int saace_encode(saace_ctx *h, const acodec_pcm *in, acodec_bs *out, acodec_stat *stat);
AUDCODEC_API void saace_delete(saace_ctx *h);
/* a != 0: |a| shifted left until bit 30 is set (|INT32_MIN| one place
 * right), returned shifted right by 8 with the sign of a, and *exp = the
 * shift less 8; a = 0: 0 and *exp = 0. Not used by the encoder itself. */
AUDCODEC_API int32_t saace_fq_norm(int32_t a, int32_t *exp);

AUDCODEC_END_DECLS

#endif
