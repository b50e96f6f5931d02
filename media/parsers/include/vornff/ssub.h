/* External subtitle file parser of libvornff: SubRip, SAMI, MicroDVD,
 * MPSub, SubViewer and TTML. Streams are built at create and freed by
 * ssub_delete. Times are 100 ns units; UTF-16 text comes out as UTF-8. */
#ifndef VORNFF_SSUB_H
#define VORNFF_SSUB_H

#include <stdint.h>

#include <vornscmn/scmn_mfal.h>

#include "vornff_export.h"

VORNFF_BEGIN_DECLS

#define SSUB_ERR_NOMEM (-2)
#define SSUB_ERR_HANDLE (-4) /* also: NULL table at create */
#define SSUB_ERR_FORMAT (-5) /* unsupported, or no timed entry */
#define SSUB_ERR_OPEN (-6)

#define SSUB_MAX_STREAMS 32
#define SSUB_HEAD_SIZE 4096

typedef struct ssub_info {
    int32_t type;     /* scmn_mt: 3000 SubRip ... 3009 TTML */
    int32_t encoding; /* of the delivered text: 700 or 703 */
    int32_t stream_count;
    int64_t duration; /* greatest last start of any stream */
} ssub_info;

typedef struct ssubs_info {
    int32_t max_entry; /* a frame buffer needs max_entry + 1 bytes */
    int64_t last_start;
    char language[4];  /* ISO 639-2, "und" when unknown */
} ssubs_info;

typedef struct ssub ssub;
typedef struct ssubs ssubs;

VORNFF_API ssub *ssub_create(const scmn_mfal *table, const float *frame_rate, ssub_info *out, int32_t *error);
VORNFF_API void ssub_delete(ssub *h);
VORNFF_API int32_t ssub_get_info(ssub *h, int32_t stream, ssubs_info *out);
/* TTML head as UTF-8 into a buffer of SSUB_HEAD_SIZE bytes. */
VORNFF_API int32_t ssub_get_head(ssub *h, uint8_t *buf, int32_t *length);
VORNFF_API ssubs *ssubs_open(ssub *h, int32_t stream);
VORNFF_API void ssubs_close(ssubs *s);
/* 0 a frame (NUL-terminated, at most buf_len - 1 bytes), 1 end (nothing
 * delivered), -4 bad or closed stream. */
VORNFF_API int32_t ssubs_get_frm(ssubs *s, uint8_t *buf, int32_t buf_len, int32_t *text_len, int64_t *start,
                                 int64_t *end);
VORNFF_API int32_t ssubs_seek(ssubs *s, int64_t *time);
VORNFF_API int32_t ssubs_get_info(ssubs *s, ssubs_info *out);

/* 700 8-bit, 701 UTF-16LE, 702 UTF-16BE, 703 UTF-8. */
VORNFF_API int32_t findout_enctype(const uint8_t *bytes, int32_t length);
VORNFF_API int32_t check_utf8(const uint8_t *bytes, int32_t length);

VORNFF_END_DECLS

#endif
