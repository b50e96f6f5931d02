/* Rotation and flips of simgp_img pictures, and the rotating
 * conversions. */
#ifndef VORNSCMN_SIMGP_ROT_H
#define VORNSCMN_SIMGP_ROT_H

#include <stdint.h>

#include "scmn_export.h"
#include "simgp_csc.h"
#include "simgp_img.h"

SCMN_BEGIN_DECLS

/* Rotation codes; they also index every rotation table. Source pixel
 * (x, y) of a w x h plane goes to: */
enum simgp_rot_mode {
    SIMGP_ROT_NONE = 0, /* (x, y) */
    SIMGP_ROT_90L = 1,  /* column y, row w-1-x; h wide, w high */
    SIMGP_ROT_90R = 2,  /* column h-1-y, row x; h wide, w high */
    SIMGP_ROT_180 = 3,  /* column w-1-x, row h-1-y */
    SIMGP_ROT_HORI = 4, /* column w-1-x, row y */
    SIMGP_ROT_VERT = 5, /* column x, row h-1-y */
    SIMGP_ROT_COUNT = 6
};

/* Plane routine: (source, w, h, source stride, destination stride,
 * destination); w and h count elements, strides count bytes. */
typedef void (*simgp_rot_plane_fn)(const uint8_t *src, int w, int h, int src_stride,
                                   int dst_stride, uint8_t *dst);

/* Six entries in code order; entry 0 is the plane copy. */
SCMN_API extern simgp_rot_plane_fn const simgp_tbl_fn_rot_8b[SIMGP_ROT_COUNT];
SCMN_API extern simgp_rot_plane_fn const simgp_tbl_fn_rot_16b[SIMGP_ROT_COUNT];
SCMN_API extern simgp_rot_plane_fn const simgp_tbl_fn_rot_24b[SIMGP_ROT_COUNT];

#define SIMGP_ROT_DECL(sz)                                                                       \
    SCMN_API void simgp_rot_##sz##_90l(const uint8_t *src, int w, int h, int src_stride,         \
                                       int dst_stride, uint8_t *dst);                            \
    SCMN_API void simgp_rot_##sz##_90r(const uint8_t *src, int w, int h, int src_stride,         \
                                       int dst_stride, uint8_t *dst);                            \
    SCMN_API void simgp_rot_##sz##_180(const uint8_t *src, int w, int h, int src_stride,         \
                                       int dst_stride, uint8_t *dst);                            \
    SCMN_API void simgp_rot_##sz##_hori(const uint8_t *src, int w, int h, int src_stride,        \
                                        int dst_stride, uint8_t *dst);                           \
    SCMN_API void simgp_rot_##sz##_vert(const uint8_t *src, int w, int h, int src_stride,        \
                                        int dst_stride, uint8_t *dst);
SIMGP_ROT_DECL(8b)
SIMGP_ROT_DECL(16b)
SIMGP_ROT_DECL(24b)
#undef SIMGP_ROT_DECL

/* Tables of the rotating conversion, six entries in code order (empty
 * entries are NULL): chroma halving of 4:2:2 planes for codes 0 to 2,
 * YUYV to BGRA8888 for codes 0 to 3. */
SCMN_API extern simgp_rot_plane_fn const simgp_tbl_fn_csc_1x2_to_1x1_rot[SIMGP_ROT_COUNT];
SCMN_API extern simgp_csc_kernel const simgp_csc_rot_yuyv2bgra8888[SIMGP_ROT_COUNT];

/* Turns or mirrors src into dst (prepared at the rotated size) in the
 * same colour format. 0 done, -3 format not rotatable or bad code. */
SCMN_API int simgp_rot(const simgp_img *src, int rot, simgp_img *dst);

/* Converts and rotates in one call: YUV422N/YV16 to YUV420/YV12 with
 * codes 0 to 2, YUYV to BGRA8888 with codes 0 to 3. 0 done, -1 equal
 * formats, -3 pair or code not supported. */
SCMN_API int simgp_csc_rot(const simgp_img *src, int rot, simgp_img *dst);

SCMN_END_DECLS

#endif
