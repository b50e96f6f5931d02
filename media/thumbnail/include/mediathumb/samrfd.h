/* AMR file parser of the thumbnail engine: single-channel AMR-NB and
 * AMR-WB storage files (RFC 4867); the duration and byte rate from a
 * count of the frames, then one frame per read. Reads go through the
 * samrf_fal_ ring reader.
 *
 * create (*err): -2 no memory, -4 the file does not open, -5 no magic line.
 * get_frm: 0 a frame, 1 the end of the data, -1 bad handle or argument,
 * -4 a buffer smaller than the frame (nothing is consumed). */
#ifndef MEDIATHUMB_SAMRFD_H
#define MEDIATHUMB_SAMRFD_H

#include <stdint.h>

#include <mediathumb/sthmb_fal.h>
#include <vornff/vornff.h>
#include <vornscmn/scmn_mfal.h>

#define SAMRFD_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define SAMRFD_TAG 0x414d5246u /* "AMRF" */

typedef struct samrfd_info {
    uint32_t fourcc;     /* "samr" or "sawb", first character lowest */
    int32_t mt;          /* 309 AMR-NB, 310 AMR-WB */
    int32_t sixty_four;  /* 64 */
    int32_t sample_rate; /* 8000 or 16000 */
    int32_t bits_per_sample;
    int32_t channels;
    int32_t zero;
    int32_t byte_rate;   /* file size x 10^7 / duration */
    int64_t duration;    /* 100 ns */
    scmn_tags *tags;     /* always NULL */
    int32_t reserved;
} samrfd_info;

typedef struct samrfd samrfd;

SAMRFD_API samrfd *samrfd_create(const scmn_mfal *table, const void *hint, samrfd_info *info, int32_t *err);
SAMRFD_API void samrfd_delete(samrfd *h);
/* NULL buffer: the size and times of the next frame, nothing consumed. */
SAMRFD_API int32_t samrfd_get_frm(samrfd *h, uint8_t *buf, int32_t size, int32_t *frame_size, int64_t *time,
                                  int64_t *end);
SAMRFD_API int32_t samrfd_seek(samrfd *h, const int64_t *time, int64_t *found);
SAMRFD_API int32_t samrfd_get_fmt(samrfd *h, void *fmt, int32_t *size);
/* Bytes of a frame with this header byte, header included. */
SAMRFD_API int32_t samrfd_frame_size(int32_t wideband, uint32_t header);

#ifdef __cplusplus
}
#endif

#endif
