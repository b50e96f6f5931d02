// 8x8 deblocking: the H.263 Annex J edge filter over block edges.
#include <cstddef>

#include "vornscmn/simgp_dbf.h"

namespace {

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int iabs(int v) { return v < 0 ? -v : v; }

// p1, p0 | q0, q1 across one edge, `step` bytes apart.
inline void edge(uint8_t *q0p, ptrdiff_t step, int s)
{
    const int p1 = q0p[-2 * step], p0 = q0p[-step], q0 = q0p[0], q1 = q0p[step];
    const int d = (p1 - 4 * p0 + 4 * q0 - q1) >> 3;
    const int ad = iabs(d);
    const int ramp = 2 * (ad - s) > 0 ? 2 * (ad - s) : 0;
    int m = ad - ramp > 0 ? ad - ramp : 0;
    const int d1 = d < 0 ? -m : m;
    const int lim = iabs(d1) >> 1;
    int d2 = (p1 - q1) >> 2;
    d2 = d2 < -lim ? -lim : d2 > lim ? lim : d2;
    q0p[-2 * step] = static_cast<uint8_t>(p1 - d2);
    q0p[-step] = static_cast<uint8_t>(clamp255(p0 + d1));
    q0p[0] = static_cast<uint8_t>(clamp255(q0 - d1));
    q0p[step] = static_cast<uint8_t>(q1 + d2);
}

// A negative strength filters nothing, like 0.
inline int norm_strength(int s) { return s < 0 ? 0 : s > 0xFFFF ? 0xFFFF : s; }

} // namespace

extern "C" {

SCMN_API void simgp_dbf8x8_h263_hor(uint8_t *plane, int strength, int stride, int width,
                                    int height)
{
    if (!plane)
        return;
    const int s = norm_strength(strength);
    for (int k = 1; k < height / 8; ++k) {
        uint8_t *row = plane + static_cast<ptrdiff_t>(8 * k) * stride;
        for (int x = 0; x < width; ++x)
            edge(row + x, stride, s);
    }
}

SCMN_API void simgp_dbf8x8_h263_ver(uint8_t *plane, int strength, int stride, int width,
                                    int height)
{
    if (!plane)
        return;
    const int s = norm_strength(strength);
    for (int k = 1; k < width / 8; ++k)
        for (int y = 0; y < height; ++y)
            edge(plane + static_cast<ptrdiff_t>(y) * stride + 8 * k, 1, s);
}

SCMN_API void simgp_dbf8x8(uint8_t *plane, int strength, int stride, int width, int height)
{
    if (strength > 12)
        strength = 12;
    simgp_dbf8x8_h263_hor(plane, strength, stride, width, height);
    simgp_dbf8x8_h263_ver(plane, strength, stride, width, height);
}

SCMN_API int simgp_dbf8x8_yuv(simgp_img *img, unsigned strength)
{
    if (!img || strength > 15)
        return -1;
    for (int p = 0; p < 3; ++p) {
        if (!img->plane[p])
            continue;
        simgp_dbf8x8_h263_hor(img->plane[p], static_cast<int>(strength), img->stride[p],
                              img->width[p], img->height[p]);
        simgp_dbf8x8_h263_ver(img->plane[p], static_cast<int>(strength), img->stride[p],
                              img->width[p], img->height[p]);
    }
    return 0;
}

} // extern "C"
