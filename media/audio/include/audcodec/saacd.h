/* AAC decoder of libaudcodec: one raw_data_block() per decode call (the
 * caller strips ADTS/ADIF framing), fixed-point, output 8/16/24-bit PCM. */
#ifndef AUDCODEC_SAACD_H
#define AUDCODEC_SAACD_H

#include "acodec.h"

AUDCODEC_BEGIN_DECLS

typedef struct saacd_ctx saacd_ctx;

/* Largest frame per channel and channel count the caller's buffers hold. */
#define SAACD_MAX_FRAME 2048
#define SAACD_MAX_CHANNELS 6

AUDCODEC_API extern int32_t saac_inited;

AUDCODEC_API int saac_init(void);
AUDCODEC_API void saac_deinit(void);
AUDCODEC_API int saac_platform_init(int *err);
AUDCODEC_API void saac_platform_deinit(void);

/* cdsc->aacd; NULL with *err set on failure (err may be NULL). */
AUDCODEC_API saacd_ctx *saacd_create(const acodec_cdsc *cdsc, int *err);
/* AudioSpecificConfig; call after create, before the first decode. */
AUDCODEC_API int saacd_decode_asi(saacd_ctx *h, const uint8_t *asc, int size);
AUDCODEC_API int saacd_decode(saacd_ctx *h, const acodec_bs *in, acodec_pcm *out, acodec_stat *stat);
AUDCODEC_API int saacd_info(saacd_ctx *h, const acodec_bs *in, acodec_info *info);
AUDCODEC_API void saacd_reset(saacd_ctx *h);
AUDCODEC_API void saacd_delete(saacd_ctx *h);

/* Hooks installed by saacd_platform_init; used by create and delete. */
AUDCODEC_API int saacd_platform_init(saacd_ctx *h);
AUDCODEC_API void saacd_platform_deinit(saacd_ctx *h);
AUDCODEC_API int saacd_ready(saacd_ctx *h);
AUDCODEC_API void saacd_flush(saacd_ctx *h);

AUDCODEC_END_DECLS

#endif
