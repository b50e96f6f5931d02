/* Picture descriptor and colour-format codes of the media family. */
#ifndef VORNSCMN_SIMGP_IMG_H
#define VORNSCMN_SIMGP_IMG_H

#include <stddef.h>
#include <stdint.h>

#include "scmn_export.h"

SCMN_BEGIN_DECLS

/* Colour-format codes. Bytes of packed formats are listed at increasing
 * addresses; the 16-bit formats are little-endian words. */
enum simgp_fmt {
    SIMGP_FMT_YUV400 = 0,   /* grey: plane 0 only */
    SIMGP_FMT_YUV420 = 1,   /* Y, U, V; chroma half width, half height */
    SIMGP_FMT_YUV422N = 2,  /* Y, U, V; chroma half width, full height */
    SIMGP_FMT_YUV444 = 3,   /* Y, U, V at full size */
    SIMGP_FMT_YV12 = 4,     /* Y, V, U (plane 1 holds V), 4:2:0 */
    SIMGP_FMT_YV16 = 5,     /* Y, V, U; chroma half width, full height */
    SIMGP_FMT_NV12 = 6,     /* Y, then U,V pairs at half height */
    SIMGP_FMT_NV21 = 7,     /* Y, then V,U pairs at half height */
    SIMGP_FMT_YUV422W = 8,  /* Y, U, V; chroma full width, half height */
    SIMGP_FMT_T64X32 = 11,  /* tiled 4:2:0 layouts */
    SIMGP_FMT_T16X16 = 12,
    SIMGP_FMT_T8X8 = 13,
    SIMGP_FMT_T256X16 = 14,
    SIMGP_FMT_UYVY = 100,   /* U, Y0, V, Y1 */
    SIMGP_FMT_YUYV = 101,   /* Y0, U, Y1, V */
    SIMGP_FMT_RGB565 = 200, /* red in bits 15-11 */
    SIMGP_FMT_BGR565 = 201, /* blue in bits 15-11 */
    SIMGP_FMT_RGB888 = 400, /* R, G, B */
    SIMGP_FMT_BGR888 = 401, /* B, G, R */
    SIMGP_FMT_RGBA8888 = 500,
    SIMGP_FMT_BGRA8888 = 501,
    SIMGP_FMT_ARGB8888 = 502,
    SIMGP_FMT_ABGR8888 = 503,
};

/* Resize-mode word that selects the mode-1 enlarging kernels ("mod1",
 * "m" in the most significant byte). */
#define SIMGP_RSZ_MODE1 0x6D6F6431

/* The picture descriptor, 44 words on the 32-bit target. Per plane:
 * width and visible height in elements, stride in bytes, buffer height
 * (rows the plane buffer holds) and pointer. Planes 0 to 2 are used. */
typedef struct simgp_img {
    int32_t width[4];      /* words 0-3 */
    int32_t height[4];     /* words 4-7 */
    int32_t stride[4];     /* words 8-11 */
    int32_t buf_height[4]; /* words 12-15 */
    uint8_t *plane[4];     /* words 16-19 */
    int32_t reserved20[4]; /* words 20-23 */
    int32_t fmt;           /* word 24: simgp_fmt */
    int32_t reserved25[3]; /* words 25-27 */
    int32_t layout;        /* word 28: padding layout, 0 or 1 */
    int32_t rsz_mode;      /* word 29: SIMGP_RSZ_MODE1 or another value */
    int32_t reserved30[14]; /* words 30-43 */
} simgp_img;

#if UINTPTR_MAX == 0xffffffff
#ifdef __cplusplus
static_assert(sizeof(simgp_img) == 44 * 4, "simgp_img is 44 words");
static_assert(offsetof(simgp_img, plane) == 16 * 4, "plane pointers at word 16");
static_assert(offsetof(simgp_img, fmt) == 24 * 4, "format at word 24");
static_assert(offsetof(simgp_img, layout) == 28 * 4, "layout at word 28");
static_assert(offsetof(simgp_img, rsz_mode) == 29 * 4, "resize mode at word 29");
#endif
#endif

SCMN_END_DECLS

#endif
