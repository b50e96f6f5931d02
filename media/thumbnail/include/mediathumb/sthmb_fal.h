/* The buffered file reader of the thumbnail engine's AMR and MPEG audio
 * parsers: a ring of S bytes (a power of two) over an scmn_mfal file,
 * filled in 4096-byte, 4096-aligned reads. Each parser has its own
 * instance (samrf_fal_, smp123f_fal_); the two differ only where the
 * function comments say so.
 *
 * create: 0, 1 for an empty file, -4 the file does not open, or the
 * instance's memory code (-2 AMR, -1 MPEG audio). skip and setpos: 0, or 1
 * when the end of the file was reached. Reads past the end give 0 or short
 * counts; peeks beyond the buffered bytes give 0. */
#ifndef MEDIATHUMB_STHMB_FAL_H
#define MEDIATHUMB_STHMB_FAL_H

#include <stdint.h>

#include <vornscmn/scmn_mfal.h>

#define STHMB_FAL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sthmb_fal {
    scmn_mfal table;
    void *file;
    uint8_t *buf;
    uint32_t size; /* S */
    uint32_t r;    /* read index */
    uint32_t w;    /* fill index */
    int32_t eof;
    int64_t pos;   /* file position of index w */
} sthmb_fal;

typedef sthmb_fal samrf_fal;
typedef sthmb_fal smp123f_fal;

#define STHMB_FAL_DECLARE(p)                                                                          \
    STHMB_FAL_API int32_t p##create(sthmb_fal *fal, const scmn_mfal *table, int32_t hint);            \
    STHMB_FAL_API int32_t p##delete(sthmb_fal *fal);                                                  \
    STHMB_FAL_API uint32_t p##peek1(sthmb_fal *fal, int32_t offset);                                  \
    STHMB_FAL_API uint32_t p##read1(sthmb_fal *fal);                                                  \
    STHMB_FAL_API uint32_t p##peek4(sthmb_fal *fal, int32_t offset);                                  \
    STHMB_FAL_API uint32_t p##read4(sthmb_fal *fal);                                                  \
    STHMB_FAL_API int32_t p##read(sthmb_fal *fal, void *dst, int32_t n);                              \
    STHMB_FAL_API int32_t p##skip(sthmb_fal *fal, int64_t n);                                         \
    STHMB_FAL_API int32_t p##getpos(sthmb_fal *fal, int64_t *pos);                                    \
    STHMB_FAL_API int32_t p##setpos(sthmb_fal *fal, const int64_t *pos);                              \
    STHMB_FAL_API int32_t p##getsize(sthmb_fal *fal, int64_t *size);

/* AMR: memory code -2; setpos checks the size first and accepts the exact
 * file size; skip refills at once. check_str: 0 when the next n bytes equal
 * text, else -1. */
STHMB_FAL_DECLARE(samrf_fal_)
STHMB_FAL_API int32_t samrf_fal_check_str(sthmb_fal *fal, const char *text, int32_t n);
/* MPEG audio: memory code -1; setpos to the file size or beyond gives 1
 * and clears the end-of-file flag. */
STHMB_FAL_DECLARE(smp123f_fal_)

#undef STHMB_FAL_DECLARE

#ifdef __cplusplus
}
#endif

#endif
