/* Transcode scalers: bring a decoded frame into NV12 at the target size,
 * optionally rotated; fixed 1080p / 720p / qHD sampling paths. */
#ifndef VORNSCMN_SIMGP_TXC_H
#define VORNSCMN_SIMGP_TXC_H

#include <stdint.h>

#include "scmn_export.h"
#include "simgp_dct_rsz.h"
#include "simgp_img.h"

SCMN_BEGIN_DECLS

/* Converts (source codes 1, 6, 11, 12), scales into NV12 dst and turns by
 * rot (0 to 3) through the working pictures of init. 0, or -1 for other
 * codes, rot above 3, missing working pictures or a failed step. */
SCMN_API int simgp_txc_csc_rsz_rot(const simgp_img *src, simgp_img *dst, unsigned rot,
                                   simgp_img *conv, simgp_img *prerot);
/* Fills and allocates conv (source size) and, for rot 1 to 3, prerot
 * (the destination before rotation). 0, or -1 for rot above 3, bad sizes
 * or no memory (nothing left allocated). */
SCMN_API int simgp_txc_csc_rsz_rot_init(const simgp_img *src, const simgp_img *dst, unsigned rot,
                                        simgp_img *conv, simgp_img *prerot);
/* Releases what init allocated; -1 for rot above 3, else 0. */
SCMN_API int simgp_txc_csc_rsz_rot_deinit(unsigned rot, simgp_img *conv, simgp_img *prerot);

/* NV12 fixed-ratio scalers; -1 unless src and dst have the landscape
 * geometry of the path (1920x1080 or 1280x720 to 1280x720 or 960x540). */
SCMN_API int simgp_txc_rsz_1080p_720p(const simgp_img *src, simgp_img *dst);
SCMN_API int simgp_txc_rsz_1080p_qhd(const simgp_img *src, simgp_img *dst);
SCMN_API int simgp_txc_rsz_720p_qhd(const simgp_img *src, simgp_img *dst);

/* (source plane, destination plane, destination width, destination
 * height, source stride, destination stride); chroma widths count pairs. */
#define SIMGP_TXC_KERNEL(name)                                                                  \
    SCMN_API void name(const uint8_t *src, uint8_t *dst, int dw, int dh, int src_stride,        \
                       int dst_stride);
SIMGP_TXC_KERNEL(simgp_txc_rsz_1080p_720p_luma)
SIMGP_TXC_KERNEL(simgp_txc_rsz_1080p_720p_chroma)
SIMGP_TXC_KERNEL(simgp_txc_rsz_720p_qhd_luma)
SIMGP_TXC_KERNEL(simgp_txc_rsz_720p_qhd_chroma)
#undef SIMGP_TXC_KERNEL
/* Fixed 960 x 540 luma and 480 x 270 chroma pairs. */
SCMN_API void simgp_txc_rsz_1080p_qhd_luma(const uint8_t *src, uint8_t *dst, int src_stride,
                                           int dst_stride);
SCMN_API void simgp_txc_rsz_1080p_qhd_chroma(const uint8_t *src, uint8_t *dst, int src_stride,
                                             int dst_stride);

/* DCT-domain path: init passes pair, ctx, y, x and mode to
 * simgp_rsz_new_init; with with_tmp, tmp takes the destination's
 * geometry and (NV12, YUV420) one block for its planes. 0, or -1 when
 * the resizer cannot be prepared or tmp cannot be had. */
SCMN_API int simgp_txc_new_init(const simgp_img pair[2], simgp_img *tmp, simgp_rsz_new_ctx *ctx,
                                int16_t **y, int16_t **x, int mode, int with_tmp);
SCMN_API int simgp_txc_new_deinit(const simgp_img pair[2], simgp_img *tmp,
                                  simgp_rsz_new_ctx *ctx, int16_t **y, int16_t **x,
                                  int with_tmp);
/* Resizes src into dst, or with rot 1 to 3 into tmp, rewrites dst's
 * geometry for the turn and rotates tmp into dst. 0, or -1 when a step
 * fails or rot is above 3. */
SCMN_API int simgp_txc_new(simgp_img *src, simgp_img *dst, simgp_img *tmp,
                           simgp_rsz_new_ctx *ctx, int16_t **y, int16_t **x, int rot);

/* Do nothing; 0. */
SCMN_API int simgp_txc_csc(void);
SCMN_API int simgp_txc_rot(void);

SCMN_END_DECLS

#endif
