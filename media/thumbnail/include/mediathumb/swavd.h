/* WAV file parser of the thumbnail engine: the RIFF WAVE header's format
 * and the duration of its data chunk; raw byte reads and seeks in whole
 * seconds for other callers.
 *
 * create: *err 0, -3 not RIFF WAVE / no data chunk before the limit /
 * data before fmt / no channels, -4 the source does not open, -8 no
 * memory. A data chunk is taken as far as the file holds it. get_info,
 * get_frm and seek: 0, or 1 for a bad handle (get_frm also for a short
 * read); get_frm -4 when tell fails. */
#ifndef MEDIATHUMB_SWAVD_H
#define MEDIATHUMB_SWAVD_H

#include <stdint.h>

#include <vornscmn/scmn_mfal.h>
#include <vornff/vornff.h>

#define SWAVD_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define SWAVD_TAG 0x57415644u

typedef struct swavd_info {
    int32_t mt;          /* 300 for PCM (format tag 1), else 0 */
    uint32_t id;         /* SWAVD_TAG */
    int32_t format_tag;  /* of the fmt chunk; an extensible format's sub-format */
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t channels;
    int64_t duration;    /* 100 ns, whole seconds */
    int32_t seekable;    /* 1 */
    int32_t bytes_per_second;
} swavd_info;

typedef struct swavd swavd;

SWAVD_API swavd *swavd_create(const scmn_mfal *table, swavd_info *info, int32_t *err);
SWAVD_API void swavd_delete(swavd *h);
SWAVD_API int32_t swavd_get_info(swavd *h, swavd_info *info);
/* The tags of the file's LIST/INFO chunk (title, artist, album, genre,
 * date, track), or NULL when it has none; valid until delete. */
SWAVD_API scmn_tags *swavd_get_tags(swavd *h);
/* Up to size raw bytes from the current position; the times are whole
 * seconds from the start of the file. */
SWAVD_API int32_t swavd_get_frm(swavd *h, uint8_t *buf, int32_t size, int32_t *length, int64_t *start,
                                int64_t *end);
/* time in seconds: the file goes to time x bytes per second. */
SWAVD_API int32_t swavd_seek(swavd *h, const int64_t *time, int64_t *found);

#ifdef __cplusplus
}
#endif

#endif
