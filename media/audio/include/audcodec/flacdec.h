/* FLAC decoder of libaudcodec: one buffer per decode call, which may start
 * with "fLaC" and metadata blocks and otherwise holds at least one frame;
 * the decoder decodes the first frame it finds and reports the bytes it
 * consumed.
 *
 * Create words (cdsc->flcd): interleave, out_channels (0 as coded, 1 or 2),
 * out_bytes (0 native width, 2 16-bit), platform (must be 0).
 *
 * Output buffers: one frame in the chosen format. After a STREAMINFO run
 * that is at most max_block samples per channel of the STREAMINFO channel
 * count and width; frames that would exceed it are refused. Without
 * STREAMINFO, size them for SFLACD_MAX_BLOCK x SFLACD_MAX_CHANNELS samples
 * of 4 bytes. Interleaved output uses buffer 0, planar buffer k per channel.
 *
 * Status (acodec_stat): frame_out, consumed, frame_no (of the last frame of
 * a fixed-block-size stream), u.f.kind (SFLACD_KIND_*), u.f.channels, bits
 * and rate of the delivered PCM.
 */
#ifndef AUDCODEC_FLACDEC_H
#define AUDCODEC_FLACDEC_H

#include "acodec.h"

AUDCODEC_BEGIN_DECLS

typedef struct sflacd_ctx sflacd_ctx;

#define SFLACD_MAX_BLOCK 65535
#define SFLACD_MAX_CHANNELS 8

/* Status kinds (acodec_stat.u.f.kind, acodec_info.flac.kind). */
#define SFLACD_KIND_FRAME 0
#define SFLACD_KIND_META 1
#define SFLACD_KIND_META_FRAME 2
#define SFLACD_KIND_NONE 10

/* Codes of this decoder beyond the shared ones. */
#define SFLACD_ERR_NOSYNC (-6)  /* internal: reported as result 0, kind 1 or 10 */
#define SFLACD_ERR_SHORT (-9)   /* STREAMINFO or frame data cut short */
#define SFLACD_ERR_CRC (-10)    /* frame header CRC-8 or frame CRC-16 mismatch */

AUDCODEC_API extern int32_t sflac_inited;

AUDCODEC_API int sflac_init(void);
AUDCODEC_API void sflac_deinit(void);
AUDCODEC_API int sflac_platform_init(int *err);
AUDCODEC_API void sflac_platform_deinit(void);

AUDCODEC_API sflacd_ctx *sflacd_create(const acodec_cdsc *cdsc, int *err);
/* out may be NULL: metadata is parsed, no frame decoded. */
AUDCODEC_API int sflacd_decode(sflacd_ctx *h, const acodec_bs *in, acodec_pcm *out,
                               acodec_stat *stat);
/* The handle is not used. */
AUDCODEC_API int sflacd_info(sflacd_ctx *h, const acodec_bs *in, acodec_info *info);
AUDCODEC_API int sflacd_reset(sflacd_ctx *h);
AUDCODEC_API void sflacd_delete(sflacd_ctx *h);

/* Hooks installed by sflacd_platform_init. */
AUDCODEC_API int sflacd_platform_init(sflacd_ctx *h);
AUDCODEC_API void sflacd_platform_deinit(sflacd_ctx *h);
AUDCODEC_API int sflacd_ready(sflacd_ctx *h);
AUDCODEC_API void sflacd_flush(sflacd_ctx *h);
AUDCODEC_API int sflacd_dec(sflacd_ctx *h, const acodec_bs *in, acodec_pcm *out,
                            acodec_stat *stat);
/* Decodes the first frame at or after data[0]; 0 and *consumed (bytes up
 * to the end of the frame), or a negative code (-6 when no sync). */
AUDCODEC_API int sflacd_dec_frm(sflacd_ctx *h, const uint8_t *data, int size, acodec_pcm *out,
                                int *consumed);

/* Output functions: channel buffers, block size, coded channels, coded
 * bits per sample, the PCM record's buffer addresses. 0, or -3 when the
 * width cannot be written (nothing is then written). */
typedef int (*sflacd_mux_fn)(int32_t *const *ch, int n, int nch, int bps, void *const *out);

AUDCODEC_API int sflacd_mux_1ch_to_pck(int32_t *const *ch, int n, int nch, int bps,
                                       void *const *out);
AUDCODEC_API int sflacd_mux_1ch_pck_1ch16b(int32_t *const *ch, int n, int nch, int bps,
                                           void *const *out);
AUDCODEC_API int sflacd_mux_1ch_to_pck_2ch(int32_t *const *ch, int n, int nch, int bps,
                                           void *const *out);
AUDCODEC_API int sflacd_mux_1ch_pck_2ch16b(int32_t *const *ch, int n, int nch, int bps,
                                           void *const *out);
AUDCODEC_API int sflacd_mux_2ch_to_pck(int32_t *const *ch, int n, int nch, int bps,
                                       void *const *out);
AUDCODEC_API int sflacd_mux_2ch_to_pck2ch16b(int32_t *const *ch, int n, int nch, int bps,
                                             void *const *out);
AUDCODEC_API int sflacd_mux_6ch_to_pck6ch(int32_t *const *ch, int n, int nch, int bps,
                                          void *const *out);
AUDCODEC_API int sflacd_mux_6ch_to_pck6ch16b(int32_t *const *ch, int n, int nch, int bps,
                                             void *const *out);
AUDCODEC_API int sflacd_mux_6ch_to_pck2ch16b(int32_t *const *ch, int n, int nch, int bps,
                                             void *const *out);
AUDCODEC_API int sflacd_mux_nch_to_unpck(int32_t *const *ch, int n, int nch, int bps,
                                         void *const *out);
AUDCODEC_API int sflacd_mux_nch_to_unpck16b(int32_t *const *ch, int n, int nch, int bps,
                                            void *const *out);
/* Six channels (L, R, C, LFE, Ls, Rs) to two, in place in ch[0], ch[1]. */
AUDCODEC_API void dnmix_6ch_to_2ch(int32_t *const *ch, int n, int bps);

/* Index: out_bytes + 3 x out_channels + 9 x (coded channels - 1); NULL
 * where no variant exists. */
AUDCODEC_API extern sflacd_mux_fn const sflacd_tbl_fn_mux_pck[72];
AUDCODEC_API extern sflacd_mux_fn const sflacd_tbl_fn_mux_unpck[72];

AUDCODEC_END_DECLS

#endif
