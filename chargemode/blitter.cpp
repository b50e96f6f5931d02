// Software blitter on 32-bit pixels (bytes R, G, B, A/X).
#include "blitter.h"

#include "blend_kernels.h"

#include <algorithm>
#include <cstring>

namespace {

uint8_t fixed_to_byte(GGLfixed v)
{
    if (v <= 0)
        return 0;
    if (v >= 0x10000)
        return 255;
    return uint8_t((int64_t(v) * 255 + 0x8000) >> 16);
}

bool is_32bit(const GGLSurface &s)
{
    return s.data && (s.format == GGL_PIXEL_FORMAT_RGBA_8888 || s.format == GGL_PIXEL_FORMAT_RGBX_8888);
}

uint8_t *pixel(const GGLSurface &s, int x, int y)
{
    return s.data + (size_t(y) * size_t(s.stride) + size_t(x)) * 4;
}

}  // namespace

void Blitter::color(GGLfixed r, GGLfixed g, GGLfixed b, GGLfixed a)
{
    rgba_[0] = fixed_to_byte(r);
    rgba_[1] = fixed_to_byte(g);
    rgba_[2] = fixed_to_byte(b);
    rgba_[3] = fixed_to_byte(a);
}

void Blitter::recti(int left, int top, int right, int bottom)
{
    if (!is_32bit(target_))
        return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min<int64_t>(right, target_.width);
    bottom = std::min<int64_t>(bottom, target_.height);
    if (texturing_)
        copy(left, top, right, bottom);
    else
        fill(left, top, right, bottom);
}

void Blitter::fill(int left, int top, int right, int bottom)
{
    if (left >= right || top >= bottom)
        return;
    const bool opaque = target_.format == GGL_PIXEL_FORMAT_RGBX_8888;
    for (int y = top; y < bottom; ++y) {
        uint8_t *p = pixel(target_, left, y);
        for (int x = left; x < right; ++x, p += 4) {
            if (alpha_test_ && rgba_[3] == 0)
                continue;
            if (blending_) {
                for (int c = 0; c < 3; ++c)
                    p[c] = blend_channel(rgba_[c], p[c], rgba_[3]);
                p[3] = opaque ? 255 : blend_channel(255, p[3], rgba_[3]);
            } else {
                std::memcpy(p, rgba_, 4);
                if (opaque)
                    p[3] = 255;
            }
        }
    }
}

void Blitter::copy(int left, int top, int right, int bottom)
{
    if (!is_32bit(texture_))
        return;
    // Clip to the texels that exist.
    left = int(std::max<int64_t>(left, -int64_t(dx_)));
    top = int(std::max<int64_t>(top, -int64_t(dy_)));
    right = int(std::min<int64_t>(right, int64_t(texture_.width) - dx_));
    bottom = int(std::min<int64_t>(bottom, int64_t(texture_.height) - dy_));
    if (left >= right || top >= bottom)
        return;
    const bool opaque_target = target_.format == GGL_PIXEL_FORMAT_RGBX_8888;
    const bool opaque_source = texture_.format == GGL_PIXEL_FORMAT_RGBX_8888;
    const size_t n = size_t(right - left);
    static const blend_row_fn blend_row = blend_row_kernel();
    for (int y = top; y < bottom; ++y) {
        uint8_t *d = pixel(target_, left, y);
        const uint8_t *s = pixel(texture_, left + dx_, y + dy_);
        if (!blending_ && !alpha_test_) {
            std::memmove(d, s, n * 4);
            if (opaque_target || opaque_source)
                for (size_t i = 0; i < n; ++i)
                    d[i * 4 + 3] = 255;
            continue;
        }
        if (blending_) {
            // Alpha 0 leaves the pixel as it is, with or without the test.
            blend_row(d, s, n, opaque_target, opaque_source);
            continue;
        }
        for (size_t i = 0; i < n; ++i, d += 4, s += 4) {
            const unsigned a = opaque_source ? 255 : s[3];
            if (alpha_test_ && a == 0)
                continue;
            if (!blending_ || a == 255) {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
                d[3] = opaque_target ? 255 : uint8_t(a);
                continue;
            }
            d[0] = blend_channel(s[0], d[0], a);
            d[1] = blend_channel(s[1], d[1], a);
            d[2] = blend_channel(s[2], d[2], a);
            d[3] = opaque_target ? 255 : blend_channel(255, d[3], a);
        }
    }
}
