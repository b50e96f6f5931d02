/* Thumbnail and metadata engine of libmediathumb: open a media file by
 * path, memory block or the caller's file-access table, read its tracks,
 * tags and covers, extract one decoded video frame, close.
 *
 * A handle is used by one thread at a time; handles are independent.
 * Times are signed 64-bit counts of 100 ns. Results are 0 or negative:
 * -1 bad argument / index / time, -2 no memory, -3 path too long or bad
 * block, codec without decoder, -4 the source cannot be opened, -5 no
 * adapter for the container, -6 the file cannot be read or decoded,
 * -7 frame read failed, -8 seek or cover request failed. */
#ifndef MEDIATHUMB_STHMB_H
#define MEDIATHUMB_STHMB_H

#include <stddef.h>
#include <stdint.h>

#include <vornscmn/scmn.h>
#include <vornscmn/scmn_mfal.h>
#include <vornscmn/simgp_img.h>
#include <vornscmn/sthmb_bitb.h>
#include <vornff/vornff.h>

#define STHMB_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define STHMB_TAG 0x54484D42u /* "THMB" */

#define STHMB_MAX_VIDEO 4
#define STHMB_MAX_IMAGES 4
#define STHMB_MAX_AUDIO 16
#define STHMB_MAX_TEXT 16
#define STHMB_MAX_STREAMS 36

/* Request flags. */
#define STHMB_FLAG_SEEK_NEXT 0x20000u    /* next key frame after the time */
#define STHMB_FLAG_SEEK_NEAREST 0x40000u /* key frame nearest to the time */
#define STHMB_FLAG_DITHER 0x80000000u
#define STHMB_FIT_STRETCH 0x0
#define STHMB_FIT_INSIDE 0x4
#define STHMB_FIT_CROP 0x6
#define STHMB_FIT_TOP 0x100
#define STHMB_FIT_BOTTOM 0x400
#define STHMB_FIT_LEFT 0x800
#define STHMB_FIT_RIGHT 0x2000
#define STHMB_FIT_PACKED 0x4000

/* The parsers' tag record; a cover is the record's sthmb_bitb: data
 * address, reserved, byte size (low word of the 64-bit size), reserved,
 * image type. */
typedef scmn_tags sthmb_tagset;
typedef sthmb_bitb sthmb_cover;

typedef struct sthmb_info_vid {
    int32_t mt;           /* scmn_mt 102-121, 299 no decoder family */
    int32_t width;
    int32_t height;
    int32_t frame_rate;   /* whole frames per second */
    int32_t frame_count;
    int32_t bit_rate;     /* bits per second */
    int32_t detail_flags; /* sthmb_get_details; bit 31 DivX, bits 29-30 rotation / 90 */
} sthmb_info_vid;

typedef struct sthmb_info_img {
    int32_t type;   /* 500 BMP, 501 JPEG, 502 GIF, 503 PNG, 699 unknown */
    int32_t width;
    int32_t height;
    int32_t flag;   /* 1 progressive JPEG or animated PNG */
} sthmb_info_img;

typedef struct sthmb_info_aud {
    int32_t mt;
    int32_t sample_rate;
    int32_t channels;
    int32_t bits_per_sample;
    int32_t bit_rate;
    char language[4]; /* ISO 639-2 and a NUL, or zero */
    scmn_text name;   /* zero when the container names no track */
    int32_t codec_tag; /* the container's own codec code where it has one
                          (WAVE format tag in WAV, AVI and ASF; the
                          FourCC in RealMedia and FLV), else 0 */
    int32_t detail;   /* MPEG audio: 1 VBR header; AAC: 1 ADTS, 2 ADIF */
} sthmb_info_aud;

typedef struct sthmb_info_txt {
    int32_t mt; /* 3000-3008, 3199 other */
    char language[4];
    scmn_text name;
    int32_t reserved[2];
} sthmb_info_txt;

typedef struct sthmb_info {
    int32_t video_count;
    int32_t image_count;
    int32_t audio_count;
    int32_t text_count;
    int64_t duration; /* 0 when the parser gives none */
    sthmb_info_vid video[STHMB_MAX_VIDEO];
    sthmb_info_img images[STHMB_MAX_IMAGES];
    sthmb_info_aud audio[STHMB_MAX_AUDIO];
    sthmb_info_txt text[STHMB_MAX_TEXT];
    int32_t container_type; /* 2000-2011, or 303-305, 311, 322 */
    sthmb_tagset *tags;     /* the parser's; NULL when none */
    int32_t qnf_value1;     /* MP4: 'swtr' */
    int32_t qnf_value2;     /* MP4: 'saut' */
    int64_t qnf_id;         /* MP4: 'scid' */
    int32_t reserved1[4];
    int32_t qnf_flags;      /* MP4: bit 0 the 360-degree-video mark */
    int32_t qnf_value3;     /* MP4: the last one-byte 'saut' entry */
    int32_t drm_kind;       /* 0 none, 1 AVI DivX DRM, 2 ASF content encryption */
    int32_t reserved2;
} sthmb_info;

/* Extract request. */
typedef struct sthmb_req {
    int32_t track;    /* video track, or a cover index for files without video */
    int32_t reserved;
    int64_t time;     /* 100 ns; -1 none chosen */
    uint32_t flags;   /* seek mode bits, dither bit 31, fit flags in bits 0-15 */
} sthmb_req;

#if UINTPTR_MAX == 0xffffffff && defined(__cplusplus)
static_assert(sizeof(sthmb_info_vid) == 7 * 4, "video entry is 7 words");
static_assert(sizeof(sthmb_info_img) == 4 * 4, "image entry is 4 words");
static_assert(sizeof(sthmb_info_aud) == 11 * 4, "audio entry is 11 words");
static_assert(sizeof(sthmb_info_txt) == 7 * 4, "text entry is 7 words");
#endif

typedef struct sthmb_ctx sthmb_ctx;

/* ---- open, extract, close ---- */

STHMB_API sthmb_ctx *sthmb_open(const char *path, sthmb_info *info, int32_t *err);
/* Only the block address and the data size are read; the block stays
 * the caller's and must outlive the handle. */
STHMB_API sthmb_ctx *sthmb_open_bitb(const sthmb_bitb *block, sthmb_info *info, int32_t *err);
/* The table is copied; its user data (NULL or the media's NUL-terminated
 * name) is used in place until sthmb_close. */
STHMB_API sthmb_ctx *sthmb_open_mfal(const scmn_mfal *table, sthmb_info *info, int32_t *err);
STHMB_API void sthmb_close(sthmb_ctx *ctx);
STHMB_API int32_t sthmb_extract(sthmb_ctx *ctx, const sthmb_req *req, simgp_img *out, int64_t *time_found);

/* ---- detection ---- */

/* The container or audio type of the open file (2199: not recognised);
 * the handle's position is kept. 0 or -6. */
STHMB_API int32_t sthmb_get_file_type(const scmn_mfal *table, void *file, int32_t *type);
STHMB_API int32_t sthmb_skip_id3v2(const uint8_t head[16], const scmn_mfal *table, void *file);

/* ---- helpers ---- */

STHMB_API int32_t sthmb_get_details(int32_t mt, const uint8_t *config, int32_t length);
STHMB_API int32_t sthmb_vc1_enc_slm(const uint8_t *config, int32_t length, uint8_t out[36], int32_t width,
                                    int32_t height);
STHMB_API int32_t sthmb_get_img_info(const sthmb_cover *cover, sthmb_info_img *out);
STHMB_API int32_t sthmb_get_img_info_jpg(const sthmb_cover *cover, sthmb_info_img *out);
STHMB_API int32_t sthmb_get_img_info_bmp(const sthmb_cover *cover, sthmb_info_img *out);
STHMB_API int32_t sthmb_get_img_info_png(const sthmb_cover *cover, sthmb_info_img *out);
STHMB_API int32_t sthmb_get_img_info_gif(const sthmb_cover *cover, sthmb_info_img *out);
STHMB_API int32_t sthmb_check_utf8(const uint8_t *text, int32_t length);

typedef struct sthmb_blk {
    int32_t reserved[2];
    int64_t offset;
    int64_t count;
} sthmb_blk;
STHMB_API int32_t sthmb_read_blk(const scmn_mfal *table, void *file, const sthmb_blk *blk, void *dst);
STHMB_API int32_t sthmb_file_to_bitb(const scmn_mfal *table, void *file, int32_t mt, sthmb_bitb *out);

/* ---- the engine's own sources ---- */

/* User data of the memory source. */
typedef struct sthmb_mem_src {
    const uint8_t *addr;
    int32_t reserved;
    int64_t size;
} sthmb_mem_src;

STHMB_API void *sthmb_mem_open(const scmn_mfal *table, int32_t mode);
STHMB_API int32_t sthmb_mem_close(void *file);
STHMB_API int32_t sthmb_mem_read(void *file, void *buf, int32_t n);
STHMB_API int32_t sthmb_mem_write(void *file, const void *buf, int32_t n);
STHMB_API int32_t sthmb_mem_tell(void *file, int64_t *pos);
STHMB_API int32_t sthmb_mem_seek(void *file, const int64_t *pos);
STHMB_API int32_t sthmb_mem_skip(void *file, const int64_t *delta);
STHMB_API int32_t sthmb_mem_size(void *file, int64_t *size);

STHMB_API void *sthmb_file_open(const scmn_mfal *table, int32_t mode);
STHMB_API int32_t sthmb_file_close(void *file);
STHMB_API int32_t sthmb_file_read(void *file, void *buf, int32_t n);
STHMB_API int32_t sthmb_file_write(void *file, const void *buf, int32_t n);
STHMB_API int32_t sthmb_file_tell(void *file, int64_t *pos);
STHMB_API int32_t sthmb_file_seek(void *file, const int64_t *pos);
STHMB_API int32_t sthmb_file_skip(void *file, const int64_t *delta);
STHMB_API int32_t sthmb_file_size(void *file, int64_t *size);

/* ---- container adapters (called by the engine) ---- */

#define STHMB_ADAPTER(name)                                                                               \
    STHMB_API int32_t sthmb_##name##_open(sthmb_ctx *ctx, sthmb_info *info);                              \
    STHMB_API void sthmb_##name##_close(sthmb_ctx *ctx);                                                  \
    STHMB_API int32_t sthmb_##name##_extract(sthmb_ctx *ctx, const sthmb_req *req, sthmb_bitb *frame,     \
                                             int64_t *time_out);                                          \
    STHMB_API void sthmb_##name##_release(sthmb_ctx *ctx, sthmb_bitb *frame);
STHMB_ADAPTER(mp4)
STHMB_ADAPTER(mkv)
STHMB_ADAPTER(rmf)
STHMB_ADAPTER(flac)
STHMB_ADAPTER(aac)
STHMB_ADAPTER(mp123)
STHMB_ADAPTER(amr)
STHMB_ADAPTER(wav)
STHMB_ADAPTER(qcp)
STHMB_ADAPTER(avi)
STHMB_ADAPTER(wmf)
STHMB_ADAPTER(flv)
#undef STHMB_ADAPTER

#ifdef __cplusplus
}
#endif

#endif
