/* DCT-domain shrinking resizer for 4:2:0 pictures: NV12 source, NV12 or
 * YUV420 destination, 4 x 4 output blocks from N x N input blocks,
 * optionally after an exact 2:1 or 4:1 box shrink. */
#ifndef VORNSCMN_SIMGP_DCT_RSZ_H
#define VORNSCMN_SIMGP_DCT_RSZ_H

#include <stdint.h>

#include "scmn_export.h"
#include "simgp_img.h"

SCMN_BEGIN_DECLS

/* Largest 4 x ratio of the transform stage (its block size). */
#define SIMGP_RSZ_NEW_MAX_BLOCK 64

/* Prepared state for one geometry and mode. Index [k]: plane kind, 0
 * luma, 1 chroma; [t]: block type (bit 0 one column wider, bit 1 one
 * row higher). */
typedef struct simgp_rsz_new_ctx {
    int32_t in_w[2], in_h[2];       /* transform-stage input */
    int32_t out_w[2], out_h[2];     /* output, multiples of 4 */
    int32_t src_pitch[2];           /* source row pitch of the stage */
    int32_t src_rows[2];            /* source rows that exist */
    int32_t src_cols[2];            /* source columns that exist */
    int32_t dst_stride[2], dst_buf_h[2];
    float ratio_w[2], ratio_h[2];
    int32_t blk_w[2][4], blk_h[2][4];
    int32_t hx[2], hy[2];           /* sub-blocks per block */
    int32_t ex_w[2][4], ex_h[2][4]; /* 4 H minus the block size */
    int32_t ntypes[2];
    int32_t nsx[2], nlx[2], nsy[2], nly[2]; /* blocks of size N and N + 1 */
    int32_t norm[2][4][16];

    uint8_t *blk_type;              /* per output block, luma then chroma */
    int32_t *org_x, *org_y;
    int32_t *acc[2];                /* 16 coefficients per kind */
    uint8_t *gather[2];             /* 4 Hy rows of 4 Hx bytes per kind */

    uint8_t *pre_y, *pre_uv;        /* box-shrunk source (modes 2 and 4) */
    uint8_t *split_cb, *split_cr;   /* source chroma split */
    uint8_t *rsz_cb, *rsz_cr;       /* resized chroma before interleaving */
    uint8_t *exact_uv;              /* exact-ratio chroma (YUV420 destination) */
    int16_t *own_y, *own_x;         /* chroma matrices when its blocks differ from luma's */

    int32_t mode;
    int32_t pad_edge;
    int32_t exact;
    int32_t misaligned[2];          /* per source plane */
    int32_t aligned_w[2];
    int32_t ready;
    int32_t nblk[2];                /* output blocks per kind */
    /* Geometry given to init, checked on every resize. */
    int32_t geo[2][3][4];           /* [image][plane][width, height, stride, buf_h] */
    int32_t fmt[2];
} simgp_rsz_new_ctx;

/* pair[0] source (NV12), pair[1] destination (NV12 or YUV420); mode 0,
 * 2 or 4. Fills ctx and the two matrix sets *y, *x (chroma uses them too
 * when its block sizes are luma's). 0, or -1 when an
 * allocation fails or the geometry is not one the resizer handles
 * (nothing stays allocated). */
SCMN_API int simgp_rsz_new_init(const simgp_img pair[2], simgp_rsz_new_ctx *ctx, int16_t **y,
                                int16_t **x, int mode);
/* Resizes one picture of init's geometry (the source's row and buffer
 * padding may be overwritten in modes 2 and 4). 0, or -1 for an
 * unprepared context or another geometry (nothing written). */
SCMN_API int simgp_rsz_new(simgp_img *src, simgp_img *dst, simgp_rsz_new_ctx *ctx, int16_t **y,
                           int16_t **x);
/* Releases what init allocated; 0. */
SCMN_API int simgp_rsz_new_deinit(const simgp_img pair[2], simgp_rsz_new_ctx *ctx, int16_t **y,
                                  int16_t **x);
/* Fills strides, buffer heights and NV12 chroma sizes of both images
 * from the destination's layout word; 0. */
SCMN_API int simgp_rsz_new_set_img(simgp_img pair[2]);

/* ---- kernels ---- */

/* 4 x 4 float matrix F to 16-bit: flag 0 V(u,r) = sum_v F(u,v) B(v,r),
 * flag 1 X(r,v) = sum_u B(u,r) F(u,v), B the 4-point DCT basis. */
SCMN_API void MatNxN_float_compute(const float *f, int16_t *out, int flag);
/* acc += ((V x P) >> 4) x X for the 4 x 4 samples P at p (rows pstride
 * apart). */
SCMN_API void simgp_fdct_blocknxn_full_compute(const uint8_t *p, int pstride, const int16_t *v,
                                               const int16_t *x, int32_t *acc);
/* Scales acc by the factors and writes the inverse 4 x 4 block. */
SCMN_API void simgp_idct_block4x4(const int32_t *acc, const int32_t *factor, uint8_t *dst,
                                  int stride);
/* Inverse of 16 coefficients, writing only cols x rows (at most 4 x 4). */
SCMN_API void simgp_idct_blocknxn_float(const int16_t *coef, uint8_t *dst, int stride, int cols,
                                        int rows);
/* Inverse of 16 coefficients written at (row, col) of a plane. */
SCMN_API void simgp_idct_block4x4_float(const int16_t *coef, uint8_t *plane, int row, int col,
                                        int stride);
/* Repeats each row's last sample (pair) up to the stride and the last row
 * down to the buffer height; width in bytes. */
SCMN_API void padding_edge_y(uint8_t *plane, int width, int height, int stride, int buf_h);
SCMN_API void padding_edge_uv(uint8_t *plane, int width, int height, int stride, int buf_h);
/* Exact box means of every sample of the block (per channel for pairs);
 * w destination bytes, rows destination rows. */
#define SIMGP_RSZ_NON_DCT(name)                                                                 \
    SCMN_API void name(const uint8_t *src, int src_stride, uint8_t *dst, int dst_stride, int w, \
                       int rows);
SIMGP_RSZ_NON_DCT(simgp_8b_rsz_down_2x2_non_dct)
SIMGP_RSZ_NON_DCT(simgp_8b8b_rsz_down_2x2_non_dct)
SIMGP_RSZ_NON_DCT(simgp_8b_rsz_down_4x4_non_dct)
SIMGP_RSZ_NON_DCT(simgp_8b8b_rsz_down_4x4_non_dct)
#undef SIMGP_RSZ_NON_DCT
/* Destination columns from..to-1 of each row after a non-aligned box
 * shrink (source rows 2 or 4 destination strides apart). */
#define SIMGP_RSZ_REMAIN(name)                                                                  \
    SCMN_API void name(const uint8_t *src, uint8_t *dst, int dst_stride, int rows, int from,   \
                       int to);
SIMGP_RSZ_REMAIN(simgp_8b_rsz_down_2x2_non_alignment_remain)
SIMGP_RSZ_REMAIN(simgp_8b8b_rsz_down_2x2_non_alignment_remain)
SIMGP_RSZ_REMAIN(simgp_8b_rsz_down_4x4_non_alignment_remain)
SIMGP_RSZ_REMAIN(simgp_8b8b_rsz_down_4x4_non_alignment_remain)
#undef SIMGP_RSZ_REMAIN

SCMN_END_DECLS

#endif
