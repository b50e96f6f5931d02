/* Red-cyan anaglyph from a side-by-side RGB888 stereo picture. */
#ifndef VORNSCMN_SIMGP_FPA_H
#define VORNSCMN_SIMGP_FPA_H

#include <stdint.h>

#include "scmn_export.h"
#include "simgp_img.h"

SCMN_BEGIN_DECLS

/* src: RGB888, left view in the left half, rows packed (stride 6 dw);
 * dst: RGB888, dw x h, stride 3 dw. Order 1: red from the left view,
 * green and blue from the right; order 2 the other way round. 0, or -1
 * (nothing written) for any other geometry, format or order. */
SCMN_API int simgp_fpa(const simgp_img *src, simgp_img *dst, int order);

/* Per pixel: R of the first view, G and B of the second, over w pixels
 * and h rows (view rows src_stride apart, destination rows dst_stride). */
SCMN_API void simgp_fpa_frm_pack(const uint8_t *first, const uint8_t *second, int w, int h,
                                 int src_stride, int dst_stride, uint8_t *dst);

SCMN_END_DECLS

#endif
