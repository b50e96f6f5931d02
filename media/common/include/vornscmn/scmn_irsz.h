/* Integer bilinear resizer for single-plane pictures, run on the whole
 * picture or band by band. */
#ifndef VORNSCMN_SCMN_IRSZ_H
#define VORNSCMN_SCMN_IRSZ_H

#include <stdint.h>

#include "scmn_export.h"

SCMN_BEGIN_DECLS

/* Format codes. */
enum scmn_irsz_fmt {
    SCMN_IRSZ_8B = 20,           /* grey to grey */
    SCMN_IRSZ_8B8B8B = 21,       /* RGB888 to RGB888 */
    SCMN_IRSZ_8B8B8B_5B6B5B = 23, /* RGB888 to RGB565 */
    SCMN_IRSZ_5B6B5B = 25,       /* RGB565 to RGB565 */
    SCMN_IRSZ_8B8B8B8B = 29,     /* 4-byte pixels */
};

/* Modes. */
#define SCMN_IRSZ_WHOLE 10
#define SCMN_IRSZ_BANDS 11

/* Picture sizes the resizer takes: 1 to SCMN_IRSZ_MAX_SIZE pixels per
 * side (positions are 18-bit fractions in 32 bits). */
#define SCMN_IRSZ_MAX_SIZE 16384

typedef struct scmn_irsz_cfg {
    int32_t fmt;
    int32_t mode;
    int32_t src_w;
    int32_t src_h;
    int32_t src_row;  /* pixels per source row, at least src_w */
    int32_t band_rows; /* mode 11: rows per band, a power of two */
    int32_t dst_w;
    int32_t dst_h;
    int32_t dst_row;  /* pixels per destination row, at least dst_w */
    void *dst;
} scmn_irsz_cfg;

typedef struct scmn_irsz_ctx scmn_irsz_ctx;
typedef int (*scmn_irsz_fn)(scmn_irsz_ctx *ctx, const void *src, int first, int rows);

/* Row lengths are bytes, 16-bit units for RGB565 sources and
 * destinations. Positions and steps carry 18 fraction bits. */
struct scmn_irsz_ctx {
    int32_t fmt;
    int32_t mode;
    int32_t xstep;
    int32_t ystep;
    uint32_t ypos;        /* vertical position of the next output row */
    int32_t htap;         /* horizontal tap distance in pixels */
    int32_t src_row_len;
    int32_t dst_w;
    int32_t dst_h;
    int32_t dst_row_len;
    int32_t hshift;
    int32_t vshift;
    int32_t vtap;         /* vertical tap distance in row-length units */
    int32_t carry_off;    /* offset of the pending row's lower row in the next band */
    int32_t carry_pending;
    int32_t band_size;
    int32_t rows_done;
    int32_t enlarge;
    int32_t carry_reuse;
    scmn_irsz_fn resample;
    uint8_t *carry;       /* one source row (mode 11) */
    void *dst;
};

/* New context, or NULL with *err (err may be NULL) -3 out of memory,
 * -2 mode not 10 or 11, -4 unknown format, -1 sizes out of range
 * (below 1, above SCMN_IRSZ_MAX_SIZE, row lengths below the widths, a
 * band that is not a power of two at least the vertical tap distance,
 * or no destination). *err is 0 on success. */
SCMN_API scmn_irsz_ctx *scmn_irsz_create(const scmn_irsz_cfg *cfg, int *err);
/* Mode 10: src is the whole picture. Mode 11: src is the band of rows
 * first to first+rows-1 (rows = band rows, first a multiple of it,
 * below the source height); 0, or -1 for a band outside that rule. */
SCMN_API int scmn_irsz(scmn_irsz_ctx *ctx, const void *src, int first, int rows);
SCMN_API void scmn_irsz_delete(scmn_irsz_ctx *ctx);

SCMN_API int scmn_irsz8b(scmn_irsz_ctx *ctx, const void *src, int first, int rows);
SCMN_API int scmn_irsz8b8b8b(scmn_irsz_ctx *ctx, const void *src, int first, int rows);
SCMN_API int scmn_irsz8b8b8b_5b6b5b(scmn_irsz_ctx *ctx, const void *src, int first, int rows);
SCMN_API int scmn_irsz5b6b5b(scmn_irsz_ctx *ctx, const void *src, int first, int rows);
SCMN_API int scmn_irsz8b8b8b8b(scmn_irsz_ctx *ctx, const void *src, int first, int rows);

/* Line kernels: (upper row, lower row, weight table at the vertical
 * fraction's entry, dw, horizontal shift, horizontal tap distance,
 * horizontal step, destination row). */
#define SCMN_IRSZ_LINE(name, S, D)                                                              \
    SCMN_API void name(const S *top, const S *bot, const uint8_t *wrow, int dw, int hshift,     \
                       int htap, int xstep, D *dst);
/* Whole-picture kernels: (source, source row length, dw, dh, destination
 * row length, destination, xparam, yparam); a parameter is the step
 * shifted left by 3 with the shift in bits 0-2. */
#define SCMN_IRSZ_FULL(name, S, D)                                                              \
    SCMN_API void name(const S *src, int src_row_len, int dw, int dh, int dst_row_len, D *dst,  \
                       int xparam, int yparam);
SCMN_IRSZ_LINE(scmn_irsz8b_line, uint8_t, uint8_t)
SCMN_IRSZ_LINE(scmn_irsz8b8b8b_line, uint8_t, uint8_t)
SCMN_IRSZ_LINE(scmn_irsz8b8b8b_5b6b5b_line, uint8_t, uint16_t)
SCMN_IRSZ_LINE(scmn_irsz5b6b5b_line, uint16_t, uint16_t)
SCMN_IRSZ_LINE(scmn_irsz8b8b8b8b_line, uint8_t, uint8_t)
SCMN_IRSZ_FULL(scmn_irsz8b_full, uint8_t, uint8_t)
SCMN_IRSZ_FULL(scmn_irsz8b8b8b_full, uint8_t, uint8_t)
SCMN_IRSZ_FULL(scmn_irsz8b8b8b_5b6b5b_full, uint8_t, uint16_t)
SCMN_IRSZ_FULL(scmn_irsz5b6b5b_full, uint16_t, uint16_t)
SCMN_IRSZ_FULL(scmn_irsz8b8b8b8b_full, uint8_t, uint8_t)
#undef SCMN_IRSZ_LINE
#undef SCMN_IRSZ_FULL

SCMN_END_DECLS

#endif
