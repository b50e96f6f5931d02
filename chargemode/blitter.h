// The software rasteriser the renderer draws with: solid rectangles, opaque
// and alpha-blended texture copies on 32-bit pixels, one texel per pixel.
#ifndef CHARGEMODE_BLITTER_H
#define CHARGEMODE_BLITTER_H

#include <stdint.h>

// Pixel formats of a surface.
enum {
    GGL_PIXEL_FORMAT_RGBA_8888 = 1,
    GGL_PIXEL_FORMAT_RGBX_8888 = 2,
    GGL_PIXEL_FORMAT_A_8 = 8,
    GGL_PIXEL_FORMAT_L_8 = 9,
};

// The rasteriser's surface record; images allocate it and their pixels in
// one block, pixels directly after the record.
struct GGLSurface {
    uint32_t version;  // sizeof(GGLSurface)
    uint32_t width;
    uint32_t height;
    int32_t stride;  // in pixels
    uint8_t *data;
    uint8_t format;
    uint8_t reserved[3];
    uint32_t reserved_word;
    void *reserved_pointer;
};
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(GGLSurface) == 32, "the surface record is 32 bytes");
#endif

typedef int32_t GGLfixed;  // 16.16

class Blitter {
public:
    void color_buffer(const GGLSurface *surface) { target_ = surface ? *surface : GGLSurface{}; }
    void color(GGLfixed r, GGLfixed g, GGLfixed b, GGLfixed a);
    void texturing(bool on) { texturing_ = on; }
    void blending(bool on) { blending_ = on; }
    // Only "alpha greater than 0" is supported as the alpha test.
    void alpha_test(bool on) { alpha_test_ = on; }
    void texture(const GGLSurface *surface) { texture_ = surface ? *surface : GGLSurface{}; }
    // Texel (x + dx, y + dy) lands on pixel (x, y).
    void texture_offset(int dx, int dy) { dx_ = dx, dy_ = dy; }
    // Fills or copies into [left, right) x [top, bottom), clipped to the
    // target (and, when texturing, to the texture).
    void recti(int left, int top, int right, int bottom);

private:
    void fill(int left, int top, int right, int bottom);
    void copy(int left, int top, int right, int bottom);

    GGLSurface target_{};
    GGLSurface texture_{};
    uint8_t rgba_[4] = {0, 0, 0, 0};
    bool texturing_ = false, blending_ = false, alpha_test_ = false;
    int dx_ = 0, dy_ = 0;
};

// One straight-alpha source pixel over an opaque destination, per channel:
// (s * a + d * (255 - a)) / 255, rounded.
static inline uint8_t blend_channel(unsigned s, unsigned d, unsigned a)
{
    const unsigned t = s * a + d * (255 - a) + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

#endif
