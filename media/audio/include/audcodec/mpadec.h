/* libaudcodec: MPEG-1/2/2.5 audio decoder, layers I, II and III.
 *
 * One whole frame per decode call, starting at its first header byte;
 * the caller finds the frames (the decoder does not search for sync).
 * Create words (acodec_cdsc.mp3d): packing (1 interleaved, else one
 * buffer per channel in buffers 1 and 2), output channels (0 as coded,
 * 1 or 2), output bytes per sample (0 or 2: 16-bit, 1: 8-bit), platform
 * word (0). Samples per channel and frame: 384 (Layer I), 1152 (Layer II,
 * MPEG-1 Layer III), 576 (MPEG-2 / 2.5 Layer III).
 */
#ifndef AUDCODEC_MPADEC_H
#define AUDCODEC_MPADEC_H

#include <stdint.h>

#include "acodec.h"

AUDCODEC_BEGIN_DECLS

/* Decoder-specific result code: Layer III side information invalid. */
#define SMP123_ERR_SIDE_INFO (-10)

typedef struct smp123d smp123d;

AUDCODEC_API extern int32_t smp123_inited;

AUDCODEC_API int smp123_init(void);
AUDCODEC_API void smp123_deinit(void);
AUDCODEC_API int smp123_platform_init(int *err);
AUDCODEC_API void smp123_platform_deinit(void);

AUDCODEC_API smp123d *smp123d_create(const acodec_cdsc *cdsc, int *err);
AUDCODEC_API int smp123d_decode(smp123d *h, const acodec_bs *in, acodec_pcm *out,
                                acodec_stat *stat);
AUDCODEC_API int smp123d_reset(smp123d *h);
AUDCODEC_API void smp123d_delete(smp123d *h);

/* Hooks installed by smp123d_platform_init; called by create, decode,
 * reset and delete only. */
AUDCODEC_API int smp123d_platform_init(smp123d *h);
AUDCODEC_API void smp123d_platform_deinit(smp123d *h);
AUDCODEC_API int smp123d_ready(smp123d *h);
AUDCODEC_API int smp123d_flush(smp123d *h);
AUDCODEC_API int smp123d_dec(smp123d *h, const acodec_bs *in, acodec_pcm *out,
                             acodec_stat *stat);
AUDCODEC_API int smp123d_rst(smp123d *h);

/* Fixed-point helpers; hi(x) is the upper word of a 64-bit product. */
AUDCODEC_API int32_t smp123_mul(int32_t a, int32_t b);
AUDCODEC_API int32_t smp123_square(int32_t a);
AUDCODEC_API int32_t smp123_muldd(int32_t a, int32_t b);
AUDCODEC_API int32_t smp123_muldd_m(int32_t a, int32_t b);
AUDCODEC_API int32_t smp123_mulddsr(int32_t a, int32_t b, int s);
AUDCODEC_API int32_t smp123_mulddsr1(int32_t a, int32_t b);
AUDCODEC_API int32_t smp123_mulddsl(int32_t a, int32_t b, int s);
AUDCODEC_API int32_t smp123_mulddsl_m(int32_t a, int32_t b, int s);
AUDCODEC_API int32_t smp123_mulddsl1(int32_t a, int32_t b);
AUDCODEC_API int32_t smp123_muldd64(int32_t a, int32_t b, uint32_t *lo);
AUDCODEC_API int32_t smp123_mladd64(int32_t h, int32_t a, int32_t b, uint32_t *lo);
AUDCODEC_API int32_t smp123_round_off(int32_t x);
AUDCODEC_API int32_t smp123_mul_us(uint32_t a, int32_t b);
AUDCODEC_API int32_t smp123_mul_ss_1632(int32_t a, int32_t b);
AUDCODEC_API int32_t smp123_mul_ss_left_sft(int32_t a, int32_t b, int s);
AUDCODEC_API int32_t smp123_sadd(int32_t a, int32_t b);
AUDCODEC_API int smp123_clz(uint32_t x);
AUDCODEC_API int smp123_cls(int32_t x);
AUDCODEC_API int32_t smp123_div(int32_t x, int8_t *exp);
AUDCODEC_API int32_t smp123_loge(int32_t x);
AUDCODEC_API int32_t smp123_log_approx(int32_t x, int8_t *exp);

AUDCODEC_END_DECLS

#endif
