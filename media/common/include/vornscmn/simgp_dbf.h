/* 8x8 block-edge deblocking of 8-bit planes, in place, with the edge
 * filter of ITU-T H.263 Annex J. */
#ifndef VORNSCMN_SIMGP_DBF_H
#define VORNSCMN_SIMGP_DBF_H

#include <stdint.h>

#include "scmn_export.h"
#include "simgp_img.h"

SCMN_BEGIN_DECLS

/* Edges between rows 8k-1 and 8k (k = 1 .. height/8 - 1), full width. */
SCMN_API void simgp_dbf8x8_h263_hor(uint8_t *plane, int strength, int stride, int width,
                                    int height);
/* Edges between columns 8k-1 and 8k (k = 1 .. width/8 - 1), full height. */
SCMN_API void simgp_dbf8x8_h263_ver(uint8_t *plane, int strength, int stride, int width,
                                    int height);
/* Strength limited to 12; horizontal edges, then vertical edges. */
SCMN_API void simgp_dbf8x8(uint8_t *plane, int strength, int stride, int width, int height);
/* Planes 0 to 2 (null planes skipped) with the strength as given; -1 and
 * nothing filtered when it is above 15, else 0. */
SCMN_API int simgp_dbf8x8_yuv(simgp_img *img, unsigned strength);

SCMN_END_DECLS

#endif
