/* Matroska/WebM parser: file level smkvd_, stream level smkvds_. */
#ifndef VORNFF_SMKVD_H
#define VORNFF_SMKVD_H

#include "vornff.h"

VORNFF_BEGIN_DECLS

#define SMKVD_MAX_STREAMS 32
#define SMKVD_MAX_REGIONS 16

/* Error codes. */
#define SMKVD_ERR_READ (-1)       /* read failure */
#define SMKVD_ERR_NO_TRACK (-2)   /* create: no track; stream: not open, bad lacing */
#define SMKVD_ERR_STATE (-3)      /* unsupported request or structure */
#define SMKVD_ERR_OPEN (-4)       /* file could not be opened; short pending read */
#define SMKVD_ERR_FORMAT (-6)     /* not Matroska or headers unreadable */
#define SMKVD_ERR_HANDLE (-7)     /* bad handle, track index or argument */
#define SMKVD_ERR_NOMEM (-8)      /* create: no memory */
#define SMKVD_ERR_SHORT_BUF (-8)  /* buffer shorter than the frame or table */

/* Stream kinds. */
#define SMKVD_KIND_VIDEO 1
#define SMKVD_KIND_AUDIO 2
#define SMKVD_KIND_TEXT 17

typedef struct smkvd smkvd;   /* parser handle, tag "MKVD" */
typedef struct smkvds smkvds; /* stream handle, tag "MKDS" */

typedef scmn_region smkvd_region;

typedef struct smkvd_info {
    int32_t stream_count;
    int32_t video_count;
    int32_t audio_count;
    int32_t text_count;
    int32_t kind[SMKVD_MAX_STREAMS];     /* SMKVD_KIND_*, 0 other */
    uint32_t fourcc[SMKVD_MAX_STREAMS];  /* 0 when unknown */
    int64_t duration;                    /* 100 ns */
    int32_t seekable;                    /* always 1 */
    int32_t region_count;
    smkvd_region regions[SMKVD_MAX_REGIONS]; /* first Cluster (0), Cues (2) */
    scmn_tags *tags;                     /* NULL when no tag, title or date */
} smkvd_info;

typedef struct smkvd_info_vid {
    int32_t index;
    uint32_t fourcc;
    int32_t max_frame_bytes; /* width * height * 3 / 2 */
    int32_t width;
    int32_t height;
    int32_t available;   /* always 1 */
    int32_t frame_count; /* 0 without DefaultDuration */
    int32_t reserved;
    int32_t frame_rate;  /* frames per second, 0 without DefaultDuration */
    int32_t mt;          /* scmn_mt */
} smkvd_info_vid;

typedef struct smkvd_info_aud {
    int32_t index;
    uint32_t fourcc;
    int32_t unused0;
    int32_t sample_rate;
    int32_t bits_per_sample; /* 16 when absent */
    int32_t channels;
    int32_t available; /* always 1 */
    int32_t unused1;
    int32_t mt;
    char language[4];
    scmn_text name; /* UTF-8, NUL-terminated; length without the NUL */
    int32_t reserved;
    int64_t seek_preroll; /* ns */
    int64_t codec_delay;  /* ns */
} smkvd_info_aud;

typedef struct smkvd_info_txt {
    int32_t index;
    uint32_t fourcc;
    int32_t available; /* always 1 */
    int32_t mt;
    char language[4];
    scmn_text name;
    int32_t reserved;
} smkvd_info_txt;

/* One key-frame index entry (16 bytes). */
typedef struct smkvd_idx_entry {
    int32_t zero;
    int32_t reserved;
    int64_t time; /* 100 ns */
} smkvd_idx_entry;

#ifdef __cplusplus
static_assert(sizeof(smkvd_idx_entry) == 16, "index entry is 16 bytes");
#if UINTPTR_MAX == 0xffffffff
static_assert(offsetof(smkvd_info_aud, name) == 40, "name after the language");
static_assert(offsetof(smkvd_info_txt, name) == 20, "name after the language");
#endif
#endif

/* File level. hint is ignored. */
VORNFF_API smkvd *smkvd_create(scmn_mfal *table, int32_t hint, smkvd_info *info, int32_t *error);
VORNFF_API void smkvd_delete(smkvd *h);
VORNFF_API int32_t smkvd_get_info_vid(smkvd *h, int32_t track, smkvd_info_vid *out);
VORNFF_API int32_t smkvd_get_info_aud(smkvd *h, int32_t track, smkvd_info_aud *out);
VORNFF_API int32_t smkvd_get_info_txt(smkvd *h, int32_t track, smkvd_info_txt *out);
/* Codec configuration; with a NULL buffer only *length is stored. */
VORNFF_API int32_t smkvd_get_format(smkvd *h, int32_t track, uint8_t *buf, int32_t *length);
VORNFF_API int32_t smkvd_get_idx_table(smkvd *h, int32_t track, void *buf, int32_t buf_bytes,
                                       int32_t *bytes, int32_t *entries);

/* Stream level. */
VORNFF_API smkvds *smkvds_open(smkvd *h, int32_t track, int32_t *error);
VORNFF_API void smkvds_close(smkvds *s);
/* 0 a frame (measured with a NULL buffer, then delivered by the next call),
 * 1 end of track, negative an error. Times when both pointers are given. */
VORNFF_API int32_t smkvds_get_frm(smkvds *s, uint8_t *buf, int32_t buf_len, int32_t *frame_len,
                                  int64_t *start, int64_t *end);
/* Audio: with on != 0 every frame of a laced block is delivered by its own
 * call, stamped the block's time plus its place times the DefaultDuration
 * (the block's time without one). 0, or SMKVD_ERR_STATE for other kinds. */
VORNFF_API int32_t smkvds_set_lace_split(smkvds *s, int32_t on);
VORNFF_API int32_t smkvds_seek(smkvds *s, int64_t *target, int64_t *reached, int32_t mode);
VORNFF_API int32_t smkvds_get_format(smkvds *s, uint8_t *buf, int32_t *length);
VORNFF_API int32_t smkvds_get_info_vid(smkvds *s, smkvd_info_vid *out);
VORNFF_API int32_t smkvds_get_info_aud(smkvds *s, smkvd_info_aud *out);
VORNFF_API int32_t smkvds_get_info_txt(smkvds *s, smkvd_info_txt *out);
VORNFF_API int32_t smkvds_get_idx_table(smkvds *s, void *buf, int32_t buf_bytes, int32_t *bytes,
                                        int32_t *entries);

/* EBML primitives over a file handle of the table; 0 or -1. */
VORNFF_API int32_t smkvd_get_clz(int32_t byte);
VORNFF_API int32_t smkvd_ebml_get_id_len64(const scmn_mfal *t, void *file, int32_t *id, int64_t *size);
VORNFF_API int32_t smkvd_ebml_get_id_len32(const scmn_mfal *t, void *file, int32_t *id, int32_t *size);
VORNFF_API int32_t smkvd_ebml_get_len64(const scmn_mfal *t, void *file, int64_t *value);
VORNFF_API int32_t smkvd_ebml_get_len32(const scmn_mfal *t, void *file, int32_t *value);
VORNFF_API int32_t smkvd_ebml_get_len32_rel(const scmn_mfal *t, void *file, int32_t *value, int32_t *bytes);
/* Header length, or -1 when the header does not fit strictly inside avail. */
VORNFF_API int32_t smkvd_ebml_get_id_len64_buff(const uint8_t *p, int32_t avail, int32_t *id, int64_t *size);
VORNFF_API uint64_t smkvd_b2v_u64(const uint8_t *p, int32_t n);
VORNFF_API uint32_t smkvd_b2v_u32(const uint8_t *p, int32_t n);
VORNFF_API int32_t get_aac_frequency_index(int32_t rate);

VORNFF_END_DECLS

#endif
