// Colour-conversion entry points: the format-pair dispatcher, the
// dithering and JFIF variants and the same-format copy.
#include "csc_internal.h"

namespace {

struct pair_kernel {
    int16_t src, dst;
    simgp_csc_kernel fn;
};

#define P(s, d, sn, dn) {SIMGP_FMT_##s, SIMGP_FMT_##d, simgp_csc_##sn##_to_##dn},
#define P_RGB8(s, sn)                                                                              \
    P(s, RGB565, sn, rgb565) P(s, BGR565, sn, bgr565) P(s, RGB888, sn, rgb888)                     \
    P(s, BGR888, sn, bgr888) P(s, RGBA8888, sn, rgba8888) P(s, BGRA8888, sn, bgra8888)             \
    P(s, ARGB8888, sn, argb8888) P(s, ABGR8888, sn, abgr8888)
#define P_YUV4(s, sn) P(s, YUV420, sn, yuv420) P(s, YV12, sn, yv12) P(s, NV12, sn, nv12) P(s, NV21, sn, nv21)

const pair_kernel pairs[] = {
    P(YUV400, RGB565, yuv400, rgb565) P(YUV400, RGB888, yuv400, rgb888)
    P(YUV420, YUV422N, yuv420, yuv422n) P(YUV420, YV12, yuv420, yv12) P(YUV420, NV12, yuv420, nv12)
    P(YUV420, NV21, yuv420, nv21) P(YUV420, T64X32, yuv420, t64x32) P_RGB8(YUV420, yuv420)
    P(YUV422N, YUV420, yuv422n, yuv420) P(YUV422N, YV12, yuv422n, yv12) P_RGB8(YUV422N, yuv422n)
    P(YUV444, YUV420, yuv444, yuv420) P_RGB8(YUV444, yuv444)
    P_RGB8(YV12, yv12)
    P(YV16, YUV420, yv16, yuv420) P(YV16, YV12, yv16, yv12)
    P(NV12, YUV420, nv12, yuv420) P(NV12, YV12, nv12, yv12) P_RGB8(NV12, nv12)
    P(NV21, YUV420, nv21, yuv420) P(NV21, YV12, nv21, yv12) P(NV21, NV12, nv21, nv12) P_RGB8(NV21, nv21)
    P(YUV422W, RGB565, yuv422w, rgb565) P(YUV422W, BGR565, yuv422w, bgr565)
    P(T64X32, YUV420, t64x32, yuv420) P(T64X32, YV12, t64x32, yv12) P(T64X32, NV12, t64x32, nv12)
    P(T64X32, NV21, t64x32, nv21) P_RGB8(T64X32, t64x32)
    P(T16X16, YUV420, t16x16, yuv420) P(T16X16, NV12, t16x16, nv12) P(T16X16, RGBA8888, t16x16, rgba8888)
    P(T8X8, RGBA8888, t8x8, rgba8888)
    P(T256X16, RGBA8888, t256x16, rgba8888)
    P_RGB8(UYVY, uyvy) P_RGB8(YUYV, yuyv)
    P_YUV4(RGB565, rgb565) P(RGB565, RGBA8888, rgb565, rgba8888)
    P_YUV4(BGR565, bgr565) P_YUV4(BGR888, bgr888) P_YUV4(BGRA8888, bgra8888) P_YUV4(ABGR8888, abgr8888)
    P_YUV4(RGB888, rgb888) P(RGB888, RGB565, rgb888, rgb565)
    P_YUV4(RGBA8888, rgba8888) P(RGBA8888, YUV444, rgba8888, yuv444) P(RGBA8888, RGB565, rgba8888, rgb565)
    P_YUV4(ARGB8888, argb8888) P(ARGB8888, YUV444, argb8888, yuv444)
};
#undef P
#undef P_RGB8
#undef P_YUV4

static_assert(sizeof(pairs) / sizeof(pairs[0]) == 137, "137 format pairs");

simgp_csc_kernel find_pair(int32_t s, int32_t d)
{
    for (const pair_kernel &p : pairs)
        if (p.src == s && p.dst == d) return p.fn;
    return nullptr;
}

void run(simgp_csc_kernel fn, const simgp_img *src, simgp_img *dst)
{
    fn(src->plane, src->width, src->height, src->stride, dst->stride, dst->plane);
}

bool too_small(const simgp_img *src, const simgp_img *dst)
{
    return src->width[0] < 8 || src->height[0] < 8 || dst->width[0] < 8 || dst->height[0] < 8;
}

}  // namespace

// Widest T256x16 picture: a band holds eight 256-byte tiles.
#define T256X16_MAX_WIDTH 2048

extern "C" SCMN_API int simgp_csc(const simgp_img *src, simgp_img *dst)
{
    if (!src || !dst) return -1;
    if (src->fmt == dst->fmt) return -1;
    if (too_small(src, dst)) return -3;
    const simgp_csc_kernel fn = find_pair(src->fmt, dst->fmt);
    if (!fn) return -3;
    if (src->fmt == SIMGP_FMT_T256X16 && (src->width[0] <= 1280 || src->width[0] > T256X16_MAX_WIDTH))
        return -3;
    run(fn, src, dst);
    return 0;
}

extern "C" SCMN_API int simgp_csc_dither(const simgp_img *src, simgp_img *dst)
{
    if (!src || !dst) return -1;
    const int32_t s = src->fmt, d = dst->fmt;
    simgp_csc_kernel fn = nullptr;
    bool swap_uv = false;
    switch (s) {
    case SIMGP_FMT_YUV400:
        if (d == SIMGP_FMT_RGB565) fn = simgp_csc_yuv400_to_rgb565_dither;
        break;
    case SIMGP_FMT_YUV420:
        if (d == SIMGP_FMT_YUV420) {
            simgp_dit_8b(src->plane[0], src->width[0], src->height[0], src->stride[0], dst->stride[0],
                         dst->plane[0]);
            for (int i = 1; i < 3; ++i)
                simgp_cpy_8b(src->plane[i], src->width[i], src->height[i], src->stride[i], dst->stride[i],
                             dst->plane[i]);
            return 0;
        }
        [[fallthrough]];
    case SIMGP_FMT_YV12:
        swap_uv = s == SIMGP_FMT_YV12;
        if (d == SIMGP_FMT_RGB565) fn = simgp_csc_yuv420_to_rgb565_dither;
        if (d == SIMGP_FMT_BGR565) fn = simgp_csc_yuv420_to_bgr565_dither;
        break;
    case SIMGP_FMT_YUV422N:
        if (d == SIMGP_FMT_RGB565) fn = simgp_csc_yuv422n_to_rgb565_dither;
        if (d == SIMGP_FMT_BGR565) fn = simgp_csc_yuv422n_to_bgr565_dither;
        break;
    case SIMGP_FMT_YUV444:
        if (d == SIMGP_FMT_RGB565) fn = simgp_csc_yuv444_to_rgb565_dither;
        if (d == SIMGP_FMT_BGR565) fn = simgp_csc_yuv444_to_bgr565_dither;
        break;
    case SIMGP_FMT_YUV422W:
        if (d == SIMGP_FMT_RGB565) fn = simgp_csc_yuv422w_to_rgb565_dither;
        if (d == SIMGP_FMT_BGR565) fn = simgp_csc_yuv422w_to_bgr565_dither;
        break;
    case SIMGP_FMT_RGB888:
        if (d == SIMGP_FMT_RGB565) fn = simgp_csc_rgb888_to_rgb565_dither;
        break;
    default:
        break;
    }
    if (!fn) return -3;
    if (swap_uv) {
        // plane pointers exchanged; widths, heights and strides stay
        uint8_t *const p[4] = {src->plane[0], src->plane[2], src->plane[1], src->plane[3]};
        fn(p, src->width, src->height, src->stride, dst->stride, dst->plane);
    } else {
        run(fn, src, dst);
    }
    return 0;
}

extern "C" SCMN_API int simgp_csc_jfif(const simgp_img *src, simgp_img *dst)
{
    if (!src || !dst) return -1;
    if (src->fmt == dst->fmt) return -1;
    if (too_small(src, dst) || src->fmt != SIMGP_FMT_RGBA8888 || dst->fmt != SIMGP_FMT_YUV420) return -3;
    run(simgp_csc_jfif_rgba8888_to_yuv420, src, dst);
    return 0;
}

extern "C" SCMN_API int simgp_cpy(const simgp_img *src, simgp_img *dst)
{
    if (!src || !dst) return -1;
    const int32_t f = src->fmt;
    if (f != dst->fmt) return -1;
    if (f >= 200 && f <= 299) {
        simgp_cpy_16b(src->plane[0], src->width[0], src->height[0], src->stride[0], dst->stride[0], dst->plane[0]);
        return 0;
    }
    if (f >= 100 || f == SIMGP_FMT_T64X32) return -3;
    simgp_cpy_8b(src->plane[0], src->width[0], src->height[0], src->stride[0], dst->stride[0], dst->plane[0]);
    if (f == SIMGP_FMT_NV12 || f == SIMGP_FMT_NV21) {
        simgp_cpy_16b(src->plane[1], src->width[1], src->height[1], src->stride[1], dst->stride[1], dst->plane[1]);
    } else if (f != SIMGP_FMT_YUV400) {
        // planes a layout does not use may be left NULL
        for (int i = 1; i < 3; ++i)
            if (src->plane[i] && dst->plane[i])
                simgp_cpy_8b(src->plane[i], src->width[i], src->height[i], src->stride[i], dst->stride[i],
                             dst->plane[i]);
    }
    return 0;
}
