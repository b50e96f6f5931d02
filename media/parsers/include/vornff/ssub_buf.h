/* Buffered reader over a subtitle file handle (exported for outside
 * callers; the subtitle parsers read through their own unit reader). */
#ifndef VORNFF_SSUB_BUF_H
#define VORNFF_SSUB_BUF_H

#include <stdint.h>

#include <vornscmn/scmn_mfal.h>

#include "vornff_export.h"

VORNFF_BEGIN_DECLS

typedef struct ssub_buf {
    uint8_t *buf;
    int32_t capacity; /* at least 16 */
    uint8_t *cur;     /* next unread byte */
    int32_t avail;    /* unread bytes from cur */
    int64_t consumed; /* bytes consumed since set-up or reset */
    int32_t encoding; /* 700, 701, 702 or 703 */
    const scmn_mfal *table;
    void *file;
} ssub_buf;

/* 0, or -2 when the buffer cannot be allocated. */
VORNFF_API int32_t ssub_buf_init(const scmn_mfal *table, void *file, ssub_buf *r, int32_t capacity,
                                 int32_t encoding);
VORNFF_API void ssub_buf_deinit(ssub_buf *r);
VORNFF_API void ssub_buf_reset(ssub_buf *r);
VORNFF_API int32_t ssub_buf_fread(ssub_buf *r, int32_t n);
VORNFF_API int32_t ssub_buf_skip(ssub_buf *r, int32_t n);
/* 0 and the character, 1 at the end. In UTF-16 text a zero byte and the
 * byte after it are one character, the latter. */
VORNFF_API int32_t ssub_buf_get_ch(ssub_buf *r, char *c);
VORNFF_API int32_t ssub_buf_peek_ch(ssub_buf *r, char *c);
/* Distance to the next byte c (the reader is left as it was), -1 absent. */
VORNFF_API int32_t ssub_buf_search(ssub_buf *r, int32_t c);
/* Consumes up to and including c: the bytes consumed, -1 at the end. */
VORNFF_API int32_t ssub_buf_skip_ch(ssub_buf *r, int32_t c);
/* As ssub_buf_skip_ch; a lower-case c also matches its upper-case form
 * unless case_sensitive; 0 after limit characters (limit non-zero); -1 at
 * the end or at stop (which is left unconsumed). */
VORNFF_API int32_t ssub_buf_skip_ch_ex(ssub_buf *r, int32_t c, int32_t stop, int32_t limit,
                                       int32_t case_sensitive);
/* Advances until the current byte is c (not consumed): bytes skipped, or
 * -1 at the end. */
VORNFF_API int32_t ssub_buf_meet_ch(ssub_buf *r, int32_t c);
/* Advances past the next occurrence of text in the buffered bytes; NULL
 * (and nothing consumed) when it is not buffered. */
VORNFF_API const uint8_t *ssub_buf_skip_str(ssub_buf *r, const char *text);
VORNFF_API uint32_t read_num(ssub_buf *r);
VORNFF_API double read_num_f(ssub_buf *r);

VORNFF_END_DECLS

#endif
