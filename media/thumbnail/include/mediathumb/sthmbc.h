/* Decoder front of libmediathumb and the thumbnail decoder interface.
 *
 * A decoder is a triple create / decode / delete. decode reads the
 * input's address and the low 32 bits of its data size, decodes its
 * first complete picture and hands it to sthmbcd_rsz, which crops, fits
 * or stretches it into the output. Codes: -101 no memory, -102 stream
 * feature not decoded, -103 bad handle, argument, option or media type,
 * -105 corrupt or refused data, -306 input ended before a picture,
 * -307 colour conversion failed (front only), -2000 impossible unit
 * length, colour format or decoder set-up. */
#ifndef MEDIATHUMB_STHMBC_H
#define MEDIATHUMB_STHMBC_H

#include <stdint.h>

#include <vornscmn/simgp_img.h>
#include <vornscmn/sthmb_bitb.h>

#define STHMBC_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define STHMBCD_TAG 0x54484D44u /* "THMD" */

#define STHMBC_ERR_NOMEM (-101)
#define STHMBC_ERR_FEATURE (-102)
#define STHMBC_ERR_ARG (-103)
#define STHMBC_ERR_DATA (-105)
#define STHMBC_ERR_ENDED (-306)
#define STHMBC_ERR_CSC (-307)
#define STHMBC_ERR_FORMAT (-2000)

typedef struct sthmbc_opt {
    int32_t crop_width;  /* 0: no crop */
    int32_t crop_height;
    int32_t fit;         /* fit flags (sthmb.h STHMB_FIT_*) */
    int32_t dither;      /* 1: dither 16-bit RGB output */
} sthmbc_opt;

typedef struct sthmbc_info {
    int32_t decoded_width;
    int32_t decoded_height;
    int32_t picture;     /* 1 when a picture was produced */
    int32_t out_width;   /* rectangle of the output that got the picture */
    int32_t out_height;
    int32_t out_x;
    int32_t out_y;
} sthmbc_info;

typedef void *(*sthmbc_create_fn)(int32_t option, int32_t *err);
typedef int32_t (*sthmbc_decode_fn)(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                    sthmbc_info *info);
typedef void (*sthmbc_delete_fn)(void *handle);

/* One row of the decoder table: media type, the input framing option the
 * engine passes, the decoder triple. */
typedef struct sthmbc_dec_row {
    int32_t mt;
    int32_t option;
    sthmbc_create_fn create;
    sthmbc_decode_fn decode;
    sthmbc_delete_fn del;
} sthmbc_dec_row;

typedef struct sthmbcd_ctx sthmbcd_ctx;

STHMBC_API sthmbcd_ctx *sthmbcd_create(int32_t mt, int32_t option, int32_t *err);
STHMBC_API int32_t sthmbcd_decode(sthmbcd_ctx *front, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info);
STHMBC_API void sthmbcd_delete(sthmbcd_ctx *front);
/* 0, or -2000 when the resizer refused the pair (nothing written). */
STHMBC_API int32_t sthmbcd_rsz(simgp_img *pic, const sthmbc_opt *opt, simgp_img *out, sthmbc_info *info);

/* The decoder table: rows for the media types that have a decoder. The
 * row for mt, or NULL. */
STHMBC_API const sthmbc_dec_row *sthmbc_find_decoder(int32_t mt);
STHMBC_API int32_t sthmbc_decoder_count(void);
STHMBC_API const sthmbc_dec_row *sthmbc_decoder_at(int32_t index);

/* Borderless planar 4:2:0 frame buffer of a decoder. */
typedef struct sthmbc_frmbuf {
    uint8_t *base[3];
    uint8_t *origin[3];
    int32_t luma_stride;
    int32_t chroma_stride;
    int32_t width;
    int32_t height;
    int32_t chroma_width;
    int32_t chroma_height;
} sthmbc_frmbuf;

STHMBC_API int32_t sthmbc_frmbuf_alloc(sthmbc_frmbuf *fb, int32_t width, int32_t height);
STHMBC_API void sthmbc_frmbuf_free(sthmbc_frmbuf *fb);

STHMBC_API int32_t sthmbc_dbuf_alloc_yuv(int32_t width, int32_t height, int32_t fmt, simgp_img *img);
STHMBC_API int32_t sthmbc_dbuf_alloc_rgb(int32_t width, int32_t height, int32_t fmt, simgp_img *img);
STHMBC_API void sthmbc_dbuf_free(simgp_img *img);

/* ---- HEVC and VP9 wrappers ---- */

STHMBC_API void *s265td_create(int32_t option, int32_t *err);
STHMBC_API int32_t s265td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info);
STHMBC_API void s265td_delete(void *handle);

STHMBC_API void *svp9td_create(int32_t option, int32_t *err);
STHMBC_API int32_t svp9td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info);
STHMBC_API void svp9td_delete(void *handle);

#ifdef __cplusplus
}
#endif

#endif
