// Scalar forms of the saturation table and the detail filter.
#ifndef SIMGP_VQE_REF_H
#define SIMGP_VQE_REF_H

#include <cstdint>

namespace simgp_vqe_ref {

inline uint8_t sat_entry(int i, int16_t gain)
{
    const int t = ((i - 128) * gain) >> 10;
    const int v = t + 128;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Filtered value of the interior pixel at p (rows w bytes apart).
inline uint8_t detail_px(const uint8_t *p, int w)
{
    const int s = 2 * (p[-1] + p[1] + p[-w] + p[w]) + p[-w - 1] + p[-w + 1] + p[w - 1] +
                  p[w + 1] + p[-2] + p[2] + p[-2 * w] + p[2 * w];
    const int16_t d = static_cast<int16_t>(static_cast<int16_t>(16 * p[0] - s) >> 4);
    const int v = p[0] + d;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void detail_plane(const uint8_t *src, int w, int h, uint8_t *dst)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const long o = static_cast<long>(y) * w + x;
            dst[o] = (y < 2 || y >= h - 2 || x < 2 || x >= w - 2) ? src[o] : detail_px(src + o, w);
        }
}

} // namespace simgp_vqe_ref

#endif
