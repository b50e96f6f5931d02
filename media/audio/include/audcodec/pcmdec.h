/* PCM-family decoders of libaudcodec: G.711 A-law and mu-law, G.726 at 16,
 * 24, 32 and 40 kbit/s, IMA ADPCM and Microsoft ADPCM (WAVE blocks), all to
 * 16-bit linear PCM.
 *
 * Create words (cdsc->pcmd): type (SXPCM_TYPE_*), coded channels, block
 * size (IMA, MS: the WAVE block alignment), interleave (0 or 1),
 * out_channels (0 or 1 mono, 2 two channels), two zero words.
 *
 * Output: mono in buffer 0; two channels interleaved in buffer 0; two
 * channels planar in buffers 1 and 2. G.711 gives one sample per input
 * byte, G.726 (bytes x 8) / codeword bits; IMA and MS ADPCM decode one block
 * per call (the smaller of the block size and the input). The sample rate
 * word is not written.
 *
 * The fourth decode argument receives the bytes consumed.
 */
#ifndef AUDCODEC_PCMDEC_H
#define AUDCODEC_PCMDEC_H

#include "acodec.h"

AUDCODEC_BEGIN_DECLS

typedef struct sxpcmd_ctx sxpcmd_ctx;

enum sxpcm_type {
    SXPCM_TYPE_G711_ALAW = 1,
    SXPCM_TYPE_G711_MLAW = 2,
    SXPCM_TYPE_G726_16K = 3,
    SXPCM_TYPE_G726_24K = 4,
    SXPCM_TYPE_G726_32K = 5,
    SXPCM_TYPE_G726_40K = 6,
    SXPCM_TYPE_ADPCM_IMA = 7,
    SXPCM_TYPE_ADPCM_MS = 8
};

typedef int (*sxpcmd_dec_fn)(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out, int *consumed);

/* Per-type descriptor: the initialise function installs the decode
 * function; reset may be NULL. */
typedef struct sxpcm_desc {
    int32_t type;
    int32_t work_size;
    int (*init)(sxpcmd_ctx *h);
    void (*deinit)(sxpcmd_ctx *h);
    int (*reset)(sxpcmd_ctx *h);
} sxpcm_desc;

AUDCODEC_API extern int32_t sxpcm_inited;

AUDCODEC_API int sxpcm_init(void);
AUDCODEC_API void sxpcm_deinit(void);
AUDCODEC_API int sxpcm_platform_init(void);
AUDCODEC_API void sxpcm_platform_deinit(void);

AUDCODEC_API sxpcmd_ctx *sxpcmd_create(const acodec_cdsc *cdsc, int *err);
AUDCODEC_API int sxpcmd_decode(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out,
                               int *consumed);
AUDCODEC_API int sxpcmd_reset(sxpcmd_ctx *h);
AUDCODEC_API void sxpcmd_delete(sxpcmd_ctx *h);
AUDCODEC_API const sxpcm_desc *sxpcmd_search_decoders(int type);

AUDCODEC_API extern const sxpcm_desc sxpcm_g711_alaw_decoder;
AUDCODEC_API extern const sxpcm_desc sxpcm_g711_mlaw_decoder;
AUDCODEC_API extern const sxpcm_desc sxpcm_g726_16k_decoder;
AUDCODEC_API extern const sxpcm_desc sxpcm_g726_24k_decoder;
AUDCODEC_API extern const sxpcm_desc sxpcm_g726_32k_decoder;
AUDCODEC_API extern const sxpcm_desc sxpcm_g726_40k_decoder;
AUDCODEC_API extern const sxpcm_desc sxpcm_adpcm_ima_decoder;
AUDCODEC_API extern const sxpcm_desc sxpcm_adpcm_ms_decoder;

AUDCODEC_API int sxpcmd_g711_platform_init(sxpcmd_ctx *h);
AUDCODEC_API void sxpcmd_g711_platform_deinit(sxpcmd_ctx *h);
AUDCODEC_API int sxpcmd_g726_platform_init(sxpcmd_ctx *h);
AUDCODEC_API void sxpcmd_g726_platform_deinit(sxpcmd_ctx *h);
AUDCODEC_API int sxpcmd_g726_platform_reset(sxpcmd_ctx *h);
AUDCODEC_API int sxpcmd_ima_platform_init(sxpcmd_ctx *h);
AUDCODEC_API void sxpcmd_ima_platform_deinit(sxpcmd_ctx *h);
AUDCODEC_API int sxpcmd_ms_platform_init(sxpcmd_ctx *h);
AUDCODEC_API void sxpcmd_ms_platform_deinit(sxpcmd_ctx *h);

AUDCODEC_API int sxpcmd_g711_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out,
                                 int *consumed);
AUDCODEC_API int sxpcmd_g726_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out,
                                 int *consumed);
AUDCODEC_API int sxpcmd_ima_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out,
                                int *consumed);
AUDCODEC_API int sxpcmd_ms_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out,
                               int *consumed);

AUDCODEC_END_DECLS

#endif
