/* RealMedia (.rm) and bare RealAudio (.ra) parser of libvornff. Stream
 * records live inside the parser handle; close every stream before
 * srmfd_delete. Times are 100 ns units except index entries (ms). */
#ifndef VORNFF_SRMFD_H
#define VORNFF_SRMFD_H

#include <stddef.h>
#include <stdint.h>

#include <vornscmn/scmn_mfal.h>

#include "vornff.h"
#include "vornff_export.h"

VORNFF_BEGIN_DECLS

#define SRMFD_MAX_TRACKS 32
#define SRMFD_MAX_REGIONS 64

#define SRMFD_ERR_NOTOPEN (-2)
#define SRMFD_ERR_FORMAT (-3)
#define SRMFD_ERR_OPEN (-4)
#define SRMFD_ERR_HANDLE (-7)
#define SRMFD_ERR_NOMEM (-8)   /* create; for frames: buffer too small */

#define SRMFD_KIND_VIDEO 1
#define SRMFD_KIND_AUDIO 2

typedef struct srmfd_info {
    int32_t track_count;
    int32_t video_count;
    int32_t audio_count;
    int32_t kind[SRMFD_MAX_TRACKS];   /* 1 video, 2 audio, 0 other */
    uint32_t fourcc[SRMFD_MAX_TRACKS]; /* the four file bytes in file order */
    int32_t reserved67;
    int64_t duration;                 /* 100 ns */
    int32_t has_index;
    int32_t region_count;
    scmn_region regions[SRMFD_MAX_REGIONS]; /* kind 1 header, 0 data, 2 index */
    scmn_tags *tags;                  /* NULL without CONT data */
    int32_t reserved457;
} srmfd_info;

typedef struct srmfd_info_vid {
    int32_t track;
    uint32_t fourcc;
    int32_t reserved2;
    int32_t width;
    int32_t height;
    int32_t has_index;
    int32_t reserved6;
    int32_t avg_bit_rate;
    int32_t reserved8;
} srmfd_info_vid;

typedef struct srmfd_info_aud {
    int32_t track;
    uint32_t fourcc;
    int32_t superblock_size;
    int32_t sample_rate;
    int32_t sample_size;
    int32_t channels;
    int32_t has_index;
    int32_t bit_rate;
    int32_t flavor;
    int32_t deint_block;
    int32_t codec_data_len; /* at most 256 */
    uint8_t codec_data[256];
} srmfd_info_aud;

#if defined(__cplusplus) && UINTPTR_MAX == 0xffffffff
static_assert(offsetof(srmfd_info, duration) == 68 * 4, "duration at word 68");
static_assert(offsetof(srmfd_info, regions) == 72 * 4, "regions at word 72");
static_assert(offsetof(srmfd_info, tags) == 456 * 4, "tags at word 456");
#endif

typedef struct srmfd srmfd;
typedef struct srmfds srmfds;

VORNFF_API srmfd *srmfd_create(const scmn_mfal *table, int32_t ignored, srmfd_info *out, int32_t *error);
VORNFF_API void srmfd_delete(srmfd *h);
VORNFF_API int32_t srmfd_get_info_vid(srmfd *h, int32_t track, srmfd_info_vid *out);
VORNFF_API int32_t srmfd_get_info_aud(srmfd *h, int32_t track, srmfd_info_aud *out);
VORNFF_API int32_t srmfd_get_format(srmfd *h, int32_t track, uint8_t *buf, int32_t *length);
VORNFF_API int32_t srmfd_get_idx_table(srmfd *h, int32_t track, uint8_t *buf, int32_t capacity, int32_t *bytes,
                                       int32_t *entries);

/* Fills the tag set from the CONT chunk (title, author as artist,
 * comment as genre); nothing when the file has no CONT data. */
VORNFF_API void srmfd_get_tags(srmfd *h);
/* Byte-swap a 16- or 32-bit value in place. */
VORNFF_API void srmfd_conv_u16(uint16_t *v);
VORNFF_API void srmfd_conv_u32(uint32_t *v);

VORNFF_API srmfds *srmfds_open(srmfd *h, int32_t track, int32_t *error);
VORNFF_API void srmfds_close(srmfds *s);
/* 0 a frame, 1 end of the stream, -8 the frame exceeds capacity (nothing
 * written), other negative codes on errors. NULL buf: size query. */
VORNFF_API int32_t srmfds_get_frm(srmfds *s, uint8_t *buf, int32_t capacity, int32_t *length, int64_t *start,
                                  int64_t *end);
VORNFF_API int32_t srmfds_seek(srmfds *s, const int64_t *target, int64_t *reached, int32_t mode);
VORNFF_API int32_t srmfds_get_idx_table(srmfds *s, uint8_t *buf, int32_t capacity, int32_t *bytes,
                                        int32_t *entries);
VORNFF_API int32_t srmfds_get_format(srmfds *s, uint8_t *buf, int32_t *length);
VORNFF_API int32_t srmfds_get_info_vid(srmfds *s, srmfd_info_vid *out);
VORNFF_API int32_t srmfds_get_info_aud(srmfds *s, srmfd_info_aud *out);

VORNFF_API extern const int32_t srmf_ra_sequencial[100];
VORNFF_API extern const int32_t srmf_ra_voice_interleave[96];

VORNFF_END_DECLS

#endif
