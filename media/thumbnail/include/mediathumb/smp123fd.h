/* MPEG audio file parser of the thumbnail engine (MPEG-1, 2 and 2.5,
 * layers I-III): first frame behind ID3v2, Xing/Info/VBRI headers, the
 * duration, a time-to-position index, ID3v2.2-2.4 and ID3v1 tags and APIC
 * covers. All reads go through the smp123f_fal_ ring reader.
 *
 * Results: 0 success; 1 end of data (frame read) or no frame found by the
 * sync search; -1 no memory; -2 bad handle; -3 no frame in the file / no
 * ID3v1 tag; -4 the file does not open or a buffer smaller than the frame;
 * -6 ID3v2 version not 2, 3 or 4. */
#ifndef MEDIATHUMB_SMP123FD_H
#define MEDIATHUMB_SMP123FD_H

#include <stdint.h>

#include <mediathumb/sthmb_fal.h>
#include <vornff/vornff.h>
#include <vornscmn/scmn_mfal.h>

#define SMP123FD_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define SMP123FD_TAG 0x4D334644u

typedef struct smp123fd_info {
    int32_t format_tag;       /* 85 for every layer */
    int32_t max_frame_bytes;  /* 2048 */
    int32_t sample_rate;
    int32_t bits_per_sample;  /* 16 */
    int32_t channels;         /* 1 single channel, else 2 */
    int32_t samples_per_frame;
    int32_t seekable;         /* 1 */
    int32_t bytes_per_second; /* of the first frame's bit rate */
    int32_t vbr;              /* 1 "Xing" or "VBRI" */
    int32_t layer;            /* 1-3 */
    int64_t duration;         /* 100 ns */
    scmn_tags *tags;          /* NULL without a tag */
    int32_t reserved;
} smp123fd_info;

typedef struct smp123fd_frm {
    int32_t version; /* header bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 */
    int32_t layer;
    int32_t bytes_per_second;
    int32_t samples_per_frame;
    int32_t sample_rate;
    int32_t channels;
    int32_t length; /* bytes, padding included */
    int64_t duration;
} smp123fd_frm;

typedef struct smp123fd smp123fd;

SMP123FD_API smp123fd *smp123fd_create(const scmn_mfal *table, const int64_t *hint, smp123fd_info *info,
                                       int32_t *err);
SMP123FD_API void smp123fd_delete(smp123fd *h);
/* NULL buffer: the frame length and times without reading. */
SMP123FD_API int32_t smp123fd_get_frm(smp123fd *h, uint8_t *buf, int32_t size, int32_t *length, int64_t *start,
                                      int64_t *end);
SMP123FD_API int32_t smp123fd_seek(smp123fd *h, const int64_t *time, int64_t *found);
SMP123FD_API int32_t smp123fd_seek_frm(smp123fd *h, smp123fd_frm *frm);
SMP123FD_API int32_t smp123fd_add_idx(smp123fd *h, const int64_t *time, const int64_t *pos);
SMP123FD_API int32_t smp123fd_get_info(smp123fd *h, smp123fd_info *info);
SMP123FD_API int32_t smp123fd_parse_id3v1(smp123fd *h);
SMP123FD_API int32_t smp123fd_parse_id3v2(smp123fd *h);
/* The ID3v1 genre list, 148 names. */
SMP123FD_API const char *smp123fd_genre(int32_t n);
/* Test seams: the reader position and the index entry count. */
SMP123FD_API int64_t smp123fd_position(smp123fd *h);
SMP123FD_API int32_t smp123fd_index_count(smp123fd *h);

#ifdef __cplusplus
}
#endif

#endif
