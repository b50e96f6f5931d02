/* AAC file parser (ADTS and ADIF) of libvornff.
 *
 * The parser has no stream level: get_frm, seek and get_fmt act on the
 * parser handle. Times are 100 ns units. */
#ifndef VORNFF_SAACFD_H
#define VORNFF_SAACFD_H

#include <stddef.h>
#include <stdint.h>

#include <vornscmn/scmn_mfal.h>

#include "vornff.h"
#include "vornff_export.h"

VORNFF_BEGIN_DECLS

/* Largest access unit the parser hands out, in bytes; a caller's frame
 * buffer holds at least this much. */
#define SAACFD_MAX_FRAME 4608

/* Error codes. */
#define SAACFD_ERR_NOMEM (-1)
#define SAACFD_ERR_HANDLE (-2)  /* bad handle or argument */
#define SAACFD_ERR_FORMAT (-3)  /* not AAC / frame too large */
#define SAACFD_ERR_OPEN (-4)
#define SAACFD_ERR_STREAM (-6)

/* Duration hints for saacfd_create. */
#define SAACFD_HINT_SCAN 0        /* scan every frame */
#define SAACFD_HINT_SCAN_1000 (-1) /* scan at most 1000 frames, extrapolate */
#define SAACFD_HINT_NONE (-2)     /* no duration */

/* Buffered ring reader over one file handle. */
typedef struct saacf_fal {
    scmn_mfal table; /* the caller's table, copied */
    void *file;
    uint8_t *buf;
    int32_t rd;   /* read index */
    int32_t wr;   /* write index */
    int32_t size; /* power of two */
    int32_t eof;
} saacf_fal;

/* File information (fourteen 32-bit words). */
typedef struct saacfd_info {
    int32_t format_tag;     /* 255 */
    int32_t kind;           /* 0 ADIF, 1 ADTS */
    int32_t max_frame;      /* 4608 */
    int32_t sample_rate;    /* Hz */
    int32_t bits_per_sample; /* 16 */
    int32_t channels;
    int32_t has_duration;   /* 0 when hint -2 */
    int32_t byte_rate;      /* bytes per second, 0 when unknown */
    int32_t vbr;
    int32_t reserved9;
    int64_t duration;       /* 100 ns */
    int32_t reserved12[2];
} saacfd_info;

/* Parsed transport header of one frame (ADIF: of the file). */
typedef struct saacfd_frm_hdr {
    int32_t sample_rate;
    int32_t channel_config;
    int32_t bit_rate;  /* ADIF only */
    int32_t vbr;
    int32_t frame_length; /* bytes, header included */
    int64_t frame_dur;    /* 100 ns */
    int32_t profile;
    int32_t protection_absent; /* ADTS: 0 when a CRC follows the header */
} saacfd_frm_hdr;

typedef struct saacfd saacfd;

#if defined(__cplusplus) && UINTPTR_MAX == 0xffffffff
static_assert(sizeof(saacfd_info) == 56, "saacfd_info is 14 words");
static_assert(offsetof(saacfd_info, duration) == 40, "duration at word 10");
#endif

/* ---- ring reader ---- */
VORNFF_API int32_t saacf_fal_create(saacf_fal *r, const scmn_mfal *table, int32_t min_capacity);
VORNFF_API int32_t saacf_fal_delete(saacf_fal *r);
VORNFF_API int32_t saacf_fal_peek1(saacf_fal *r, int32_t offset);
VORNFF_API int32_t saacf_fal_read1(saacf_fal *r);
VORNFF_API uint32_t saacf_fal_peek4(saacf_fal *r, int32_t offset);
VORNFF_API uint32_t saacf_fal_read4(saacf_fal *r);
VORNFF_API int32_t saacf_fal_read(saacf_fal *r, void *dst, int32_t count);
VORNFF_API int32_t saacf_fal_peek(saacf_fal *r, void *dst, int32_t count);
VORNFF_API int32_t saacf_fal_skip(saacf_fal *r, int32_t count);
VORNFF_API int32_t saacf_fal_getpos(saacf_fal *r, int64_t *pos);
VORNFF_API int32_t saacf_fal_setpos(saacf_fal *r, const int64_t *pos);
VORNFF_API int32_t saacf_fal_getsize(saacf_fal *r, int64_t *size);

/* ---- frame layer ---- */

/* hint: 0 scan, -1 scan 1000 frames, -2 no duration, else the duration;
 * a NULL hint is taken as 0. */
VORNFF_API saacfd *saacfd_create(const scmn_mfal *table, const int64_t *hint, saacfd_info *out,
                                 int32_t *error);
/* The tags of an ID3v2 tag in front of the stream, or NULL when the file
 * has none; valid until delete. */
VORNFF_API scmn_tags *saacfd_get_tags(saacfd *h);
VORNFF_API int32_t saacfd_delete(saacfd *h);
/* Next access unit: ADTS payload without its header, or one ADIF raw data
 * block. buf NULL measures without consuming. capacity is the buffer's
 * size (0 or less: SAACFD_MAX_FRAME); a frame that does not fit is skipped
 * with -3. 0 frame, 1 end,
 * -2 bad handle, -3 frame too large, -6 bad stream kind. */
VORNFF_API int32_t saacfd_get_frm(saacfd *h, uint8_t *buf, int32_t capacity, int32_t *length,
                                  int64_t *start, int64_t *end);
VORNFF_API int32_t saacfd_seek(saacfd *h, const int64_t *target, int64_t *reached);
/* Two-byte AudioSpecificConfig. NULL buffer with capacity 0: size query. */
VORNFF_API int32_t saacfd_get_fmt(saacfd *h, uint8_t *buf, int32_t capacity, int32_t *length);
VORNFF_API int32_t saacfd_frequency_index(int32_t rate);

VORNFF_API int32_t saacfd_seek_frm0(saacfd *h, saacfd_frm_hdr *hdr, int32_t *kind);
VORNFF_API int32_t saacfd_seek_frm(saacfd *h, saacfd_frm_hdr *hdr);
VORNFF_API int32_t saacfd_add_idx(saacfd *h, const int64_t *time, const int64_t *pos);
VORNFF_API int32_t saacfd_get_info(saacfd *h, saacfd_info *info);

/* ---- raw data block walker ---- */

typedef struct saacfd_saacd_in {
    const uint8_t *data; /* first byte of the raw data block */
    int32_t size;        /* bytes available */
} saacfd_saacd_in;

typedef struct saacfd_saacd saacfd_saacd; /* walker state */

/* Walks one raw_data_block: 0 with its length in bytes and its channel
 * count, or -2 no memory, -3 unsupported, -5 syntax, -9 input ended,
 * -11 reserved codebook. */
VORNFF_API int32_t saacfd_saacd_pre(int32_t sample_rate, const saacfd_saacd_in *in, int32_t *length,
                                    int32_t *channels);
VORNFF_API int32_t saacfd_saacd_vld(saacfd_saacd *s);
VORNFF_API int32_t saacfd_saacd_get_ch_num(int32_t pce_seen, int32_t id, int32_t tag, int32_t pos,
                                           int32_t channels, saacfd_saacd *s);
VORNFF_API int32_t saacfd_saacd_ready(saacfd_saacd *s);
VORNFF_API void saacfd_saacd_flush(saacfd_saacd *s);

VORNFF_END_DECLS

#endif
