/* FLAC file parser of libvornff: metadata, frames found by sync code and
 * header CRC-8, seeking by interpolation on frame numbers. No stream
 * level: every call takes the parser handle. Times are 100 ns units. */
#ifndef VORNFF_SFLACFD_H
#define VORNFF_SFLACFD_H

#include <stddef.h>
#include <stdint.h>

#include <vornscmn/scmn_mfal.h>

#include "vornff.h"
#include "vornff_export.h"

VORNFF_BEGIN_DECLS

#define SFLACFD_ERR_HANDLE (-1)
#define SFLACFD_ERR_NOMEM (-2)
#define SFLACFD_ERR_NOFRAME (-3) /* no frame / cannot seek / bad block */
#define SFLACFD_ERR_OPEN (-4)
#define SFLACFD_ERR_FORMAT (-5)  /* not FLAC or no usable STREAMINFO */
#define SFLACFD_ERR_VARBLOCK (-6)
#define SFLACFD_ERR_TOOBIG (-7)  /* frame above the maximum frame size, skipped */

#define SFLACFD_CONFIG_SIZE 42

/* Ring reader (same layout as saacf_fal). */
typedef struct sflacf_fal {
    scmn_mfal table;
    void *file;
    uint8_t *buf;
    int32_t rd;
    int32_t wr;
    int32_t size;
    int32_t eof;
} sflacf_fal;

/* File information (18 32-bit words on a 32-bit target). */
typedef struct sflacfd_info {
    int32_t format_tag;      /* 61868 */
    int32_t max_frame;       /* bytes */
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t channels;
    int32_t seekable;
    int32_t byte_rate;
    int32_t reserved7;
    int64_t total_samples;
    int32_t min_block;
    int32_t max_block;
    int32_t min_frame;
    int32_t reserved13;
    int64_t duration;        /* 100 ns */
    scmn_tags *tags;         /* NULL without comments or pictures */
    int32_t reserved17;
} sflacfd_info;

#if defined(__cplusplus) && UINTPTR_MAX == 0xffffffff
static_assert(sizeof(sflacfd_info) == 72, "sflacfd_info is 18 words");
static_assert(offsetof(sflacfd_info, duration) == 56, "duration at word 14");
static_assert(offsetof(sflacfd_info, tags) == 64, "tags at word 16");
#endif

typedef struct sflacfd sflacfd;

/* CRC-16 of the FLAC frame footer (x^16 + x^15 + x^2 + 1, MSB first). */
VORNFF_API extern const uint16_t tbl_crc16[256];

/* duration: 0 computes it, else taken as the duration. */
VORNFF_API sflacfd *sflacfd_create(const scmn_mfal *table, const int64_t *duration, sflacfd_info *out,
                                   int32_t *error);
VORNFF_API int32_t sflacfd_delete(sflacfd *h);
VORNFF_API int32_t sflacfd_get_info(sflacfd *h, sflacfd_info *out);
/* Next frame: 0 delivered (buf NULL: measured, nothing consumed), 1 end,
 * -1 bad handle, -7 frame larger than the maximum frame size or than
 * capacity (skipped). capacity 0 or less: max_frame bytes. */
VORNFF_API int32_t sflacfd_get_frm(sflacfd *h, uint8_t *buf, int32_t capacity, int32_t *length,
                                   int64_t *start, int64_t *end);
/* 0 positioned on the frame holding the target (reached is its start),
 * -1 bad handle, -3 cannot seek or target past the end. */
VORNFF_API int32_t sflacfd_seek(sflacfd *h, const int64_t *target, int64_t *reached);
/* "fLaC" marker and STREAMINFO block, always 42 bytes. */
VORNFF_API int32_t sflacfd_get_fmt(sflacfd *h, uint8_t *buf, int32_t *length);

VORNFF_API int32_t sflacfd_check_flac(sflacfd *h);
VORNFF_API int32_t sflacfd_parse_meta(sflacfd *h);
VORNFF_API int32_t sflacfd_find_frm(sflacfd *h, int32_t *size, int64_t *number);
VORNFF_API int32_t sflacfd_find_frm2(sflacfd *h, int32_t *size, int64_t *number);
VORNFF_API int32_t sflacfd_find_prev_frm(sflacfd *h, int64_t *number);
VORNFF_API int32_t parse_vorbis_comment(sflacf_fal *r, uint32_t block_length, scmn_tags *tags);

VORNFF_API int32_t sflacf_fal_create(sflacf_fal *r, const scmn_mfal *table, int32_t min_capacity);
VORNFF_API int32_t sflacf_fal_delete(sflacf_fal *r);
VORNFF_API int32_t sflacf_fal_peek1(sflacf_fal *r, int32_t offset);
VORNFF_API int32_t sflacf_fal_read1(sflacf_fal *r);
VORNFF_API uint32_t sflacf_fal_peek4(sflacf_fal *r, int32_t offset);
VORNFF_API uint32_t sflacf_fal_read4(sflacf_fal *r);
VORNFF_API int32_t sflacf_fal_read(sflacf_fal *r, void *dst, int32_t count);
VORNFF_API int32_t sflacf_fal_peek(sflacf_fal *r, void *dst, int32_t count);
VORNFF_API int32_t sflacf_fal_skip(sflacf_fal *r, int32_t count);
VORNFF_API int32_t sflacf_fal_getpos(sflacf_fal *r, int64_t *pos);
VORNFF_API int32_t sflacf_fal_setpos(sflacf_fal *r, const int64_t *pos);
VORNFF_API int32_t sflacf_fal_getsize(sflacf_fal *r, int64_t *size);
VORNFF_API int32_t sflacf_fal_resize_buf(sflacf_fal *r, int32_t capacity);
VORNFF_API int32_t sflacf_fal_bytes_peek(sflacf_fal *r);

VORNFF_END_DECLS

#endif
