/* File-access callback table through which every container parser of the
 * media family reads its file. The caller fills it; a parser copies it by
 * value into its handle and calls only its copy. */
#ifndef VORNSCMN_SCMN_MFAL_H
#define VORNSCMN_SCMN_MFAL_H

#include <stdint.h>

#include "scmn_export.h"

SCMN_BEGIN_DECLS

typedef struct scmn_mfal scmn_mfal;

/* Seventeen pointer-sized slots. Every file handle is independent and
 * keeps its own position; several may be open on one table at once. */
struct scmn_mfal {
    /* 0: new handle at the start of the file, or NULL. mode is a bit set:
     * bit 0 asks for a writable handle, bits 1 and 2 are access hints
     * (0 header reading, 2 audio data, 6 video data, 10 an index cursor,
     * 18 used by the FLAC reader); a table may ignore them. */
    void *(*open)(const scmn_mfal *table, int32_t mode);
    /* 1 */
    int32_t (*close)(void *file);
    /* 2: bytes read, n unless the file ends; 0 or less at the end or on
     * failure. */
    int32_t (*read)(void *file, void *buf, int32_t n);
    /* 3: never called by the parsers. */
    int32_t (*write)(void *file, const void *buf, int32_t n);
    /* 4: 0 and the current byte position, or -1. */
    int32_t (*tell)(void *file, int64_t *pos);
    /* 5: absolute position, which may lie beyond the end; 0 or -1. */
    int32_t (*seek)(void *file, const int64_t *pos);
    /* 6: forward by a positive count; 0, or -1 for a zero or negative one. */
    int32_t (*skip)(void *file, const int64_t *count);
    /* 7: 0 and the file size, or -1. */
    int32_t (*size)(void *file, int64_t *size);
    void *reserved8[5];  /* 8 to 12, zero */
    void *user;          /* 13: the builder's; parsers never read it */
    void *reserved14[3]; /* 14 to 16, zero */
};

#ifdef __cplusplus
static_assert(sizeof(scmn_mfal) == 17 * sizeof(void *), "scmn_mfal is 17 slots");
#endif

SCMN_END_DECLS

#endif
