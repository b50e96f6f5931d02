/* AVI file parser of the thumbnail engine: RIFF AVI 1.0 with the OpenDML
 * extensions. The file level (savid_) walks the headers once; the stream
 * level (savids_) reads and seeks one stream through an index reader
 * (idx1, OpenDML, or a crawl of the movi data). Every file access goes
 * through the caller's scmn_mfal. */
#ifndef MEDIATHUMB_SAVID_H
#define MEDIATHUMB_SAVID_H

#include <stdint.h>

#include <vornff/vornff.h>
#include <vornscmn/scmn_mfal.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAVID_TAG 0x41564944u  /* "AVID" */
#define SAVIDS_TAG 0x41564453u /* "AVDS" */

#define SAVID_MAX_STREAMS 32
#define SAVID_MAX_RANGES 16

/* Index modes. */
#define SAVID_MODE_FULL 0
#define SAVID_MODE_NONE 1
#define SAVID_MODE_SEEKONLY 2

/* Stream kinds. */
#define SAVID_KIND_OTHER 0
#define SAVID_KIND_AUDIO 1
#define SAVID_KIND_VIDEO 2
#define SAVID_KIND_DRM 3

/* Result codes beyond the common -1 to -8. */
#define SAVID_ERR_STDIDX -9
#define SAVID_ERR_NOMEM -10

typedef struct savid savid;
typedef struct savids savids;

typedef struct savid_range {
    int32_t kind; /* SCMN_REGION_MEDIA or SCMN_REGION_INDEX */
    int32_t reserved;
    int64_t pos;
    int64_t len;
} savid_range;

typedef struct savid_info {
    int32_t stream_count;
    int32_t video_count;
    int32_t audio_count;
    int32_t drm_count;
    int32_t kinds[SAVID_MAX_STREAMS];
    uint32_t codec_tags[SAVID_MAX_STREAMS];
    int64_t duration; /* 100 ns */
    int32_t seek_cap; /* 3 through an index, 1 by crawling, 0 none */
    int32_t range_count;
    savid_range ranges[SAVID_MAX_RANGES];
    scmn_tags *tags; /* the handle's, or NULL without an INFO list */
} savid_info;

typedef struct savid_info_vid {
    int32_t stream;
    uint32_t codec_tag;
    int32_t max_frame;
    int32_t width;
    int32_t height;
    int32_t frame_count;
    int32_t seek_cap;
    int32_t avg_bytes_per_sec;
    int32_t fps;
    int32_t mt;
} savid_info_vid;

typedef struct savid_info_aud {
    int32_t stream;
    int32_t format_tag;
    int32_t max_frame;
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t channels;
    int32_t seek_cap;
    int32_t avg_bytes_per_sec;
    int32_t mt;
    uint32_t language; /* "und", first letter lowest */
    scmn_text name;
    int32_t reserved;
} savid_info_aud;

typedef struct savid_info_drm {
    int32_t stream;
    uint32_t codec_tag; /* "divx" */
    int32_t max_frame;
    int32_t seek_cap;
    int32_t video_stream;
    int32_t frame_count;
    int32_t mt;
} savid_info_drm;

/* File level. mode points at the index mode (0 full, 1 none, 2 seek-only). */
savid *savid_create(const scmn_mfal *mfal, const int32_t *mode, savid_info *info, int32_t *err);
void savid_delete(savid *h);
int32_t savid_get_info(savid *h, savid_info *info);
int32_t savid_get_info_vid(savid *h, int32_t stream, savid_info_vid *rec);
int32_t savid_get_info_aud(savid *h, int32_t stream, savid_info_aud *rec);
int32_t savid_get_info_drm(savid *h, int32_t stream, savid_info_drm *rec);
int32_t savid_get_format(savid *h, int32_t stream, uint8_t *buf, int32_t *len);
int32_t savid_get_strd(savid *h, uint8_t *buf, int32_t *len);
/* 792 bytes plus 16 per movi segment. */
int32_t savid_dump(savid *h, uint8_t *buf, int32_t flag, int32_t bufsize);

/* Stream level. */
savids *savids_open(savid *h, int32_t stream, int32_t *err);
void savids_close(savids *s);
/* 0 a frame, 1 end of stream, -8 buffer too small (frame consumed), -4,
 * -2 not open, -7 bad handle. */
int32_t savids_get_frm(savids *s, uint8_t *buf, int32_t bufsize, int32_t *size, int64_t *start, int64_t *end);
/* mode 0 reader's choice at or before, 1 next key frame, 2 previous key
 * frame, 3 nearest. */
int32_t savids_seek(savids *s, const int64_t *time, int64_t *out, int32_t mode);
int32_t savids_get_format(savids *s, uint8_t *buf, int32_t *len);
int32_t savids_get_info_vid(savids *s, savid_info_vid *rec);
int32_t savids_get_info_aud(savids *s, savid_info_aud *rec);
int32_t savids_get_info_drm(savids *s, savid_info_drm *rec);

/* 252 bytes plus the strf and strd payloads and the index reader's own
 * dump (the idx1 readers': idx1 position, size, entry count, offsets flag,
 * then the key-frame table's blocks); *size only when buf is NULL. */
int32_t savids_dump(savids *s, uint8_t *buf, int32_t *size, int32_t bufsize);

/* Key-frame table of a video stream: 16-byte items {frame or entry number
 * (int32), 0 (int32), time (int64, 100 ns)}; *len bytes, *count items.
 * Streams read by a seek-only reader or crawled have none (-3). */
int32_t savids_get_idx_table(savids *s, uint8_t *buf, int32_t bufsize, int32_t *len, int32_t *count);
int32_t savids_get_keyfrm_avg_interval(savids *s, int64_t *out);
int32_t savid_get_idx_table(savid *h, int32_t stream, uint8_t *buf, int32_t bufsize, int32_t *len, int32_t *count);
int32_t savid_get_keyfrm_avg_interval(savid *h, int32_t stream, int64_t *out);

/* The RIFF walk over a table of chunk handlers sorted by identifier. A
 * handler gets the chunk's identifier (a list's type) and its size
 * rounded up to even (a list's without its type), with the file after
 * the header; 0 goes on (into a list; after a plain chunk). Unknown
 * chunks are skipped. The walk ends with 1 when no header is left, with
 * a handler's other result, or with 1 when a second main header was met. */
typedef struct savid_chunk {
    uint32_t id;
    int64_t size;
} savid_chunk;
typedef int32_t (*savid_riff_fn)(const scmn_mfal *mfal, void *file, savid *h, const savid_chunk *chunk);
typedef struct savid_riff_handler {
    uint32_t id;
    savid_riff_fn fn;
} savid_riff_handler;
int32_t savid_riff_parse(const scmn_mfal *mfal, void *file, const savid_riff_handler *table, int32_t count, savid *h);
/* One step of the walk: unknown chunks are skipped up to the first chunk
 * with a handler, whose result is returned. */
int32_t savids_riff_parse_avix(const scmn_mfal *mfal, void *file, const savid_riff_handler *table, int32_t count,
                               savid *h);

/* Helpers shared by the readers. */
int32_t savi_is_known_fourcc(uint32_t id);
int32_t savid_array_find(int32_t value, const int32_t *array, int32_t count);
void *savid_bsearch(const void *base, int32_t count, int32_t size, const void *key,
                    int (*compare)(const void *key, const void *elem, void *ctx), void *ctx);
void savid_print_fourcc(uint32_t id, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
