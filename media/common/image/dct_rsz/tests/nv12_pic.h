// NV12 / YUV420 test pictures with guard bytes around every plane.
#ifndef SIMGP_TEST_NV12_PIC_H
#define SIMGP_TEST_NV12_PIC_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vornscmn/simgp_img.h"

namespace dct_test {

constexpr int kGuard = 64;
constexpr uint8_t kFill = 0xA5;

struct Pic {
    simgp_img img = {};
    std::vector<uint8_t> buf[3];

    // Luma w x h with the given stride and buffer height; chroma half.
    Pic(int fmt, int w, int h, int stride, int buf_h, int cstride = -1, int cbuf_h = -1)
    {
        img.fmt = fmt;
        const int np = fmt == SIMGP_FMT_YUV420 ? 3 : 2;
        for (int p = 0; p < np; ++p) {
            img.width[p] = p ? w / 2 : w;
            img.height[p] = p ? h / 2 : h;
            img.stride[p] = p ? (cstride >= 0 ? cstride : (fmt == SIMGP_FMT_NV12 ? stride : stride / 2))
                              : stride;
            img.buf_height[p] = p ? (cbuf_h >= 0 ? cbuf_h : buf_h / 2) : buf_h;
            buf[p].assign(static_cast<size_t>(img.stride[p]) * img.buf_height[p] + 2 * kGuard, kFill);
            img.plane[p] = buf[p].data() + kGuard;
        }
    }
    Pic(const Pic &o) : img(o.img)
    {
        for (int p = 0; p < 3; ++p) {
            buf[p] = o.buf[p];
            if (!buf[p].empty())
                img.plane[p] = buf[p].data() + kGuard;
        }
    }
    uint8_t &at(int p, int x, int y) { return img.plane[p][static_cast<size_t>(y) * img.stride[p] + x]; }
    bool guards() const
    {
        for (int p = 0; p < 3; ++p) {
            if (buf[p].empty())
                continue;
            for (int k = 0; k < kGuard; ++k)
                if (buf[p][k] != kFill || buf[p][buf[p].size() - 1 - k] != kFill)
                    return false;
        }
        return true;
    }
    // Smooth content over the visible area (and padding filled too).
    void smooth(int seed = 0)
    {
        for (int y = 0; y < img.buf_height[0]; ++y)
            for (int x = 0; x < img.stride[0]; ++x)
                at(0, x, y) = static_cast<uint8_t>(128 + 60 * std::sin((x + seed) * 0.031) +
                                                   50 * std::cos(y * 0.047 + x * 0.011));
        for (int y = 0; y < img.buf_height[1]; ++y)
            for (int x = 0; x < img.stride[1]; ++x)
                at(1, x, y) = static_cast<uint8_t>(128 + 40 * std::sin(x * 0.05 + y * 0.02 + (x & 1)));
    }
};

inline double psnr(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h)
{
    double se = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = double(a[static_cast<size_t>(y) * sa + x]) - b[static_cast<size_t>(y) * sb + x];
            se += d * d;
        }
    if (se == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * w * h / se);
}

} // namespace dct_test

#endif
