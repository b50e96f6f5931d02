// Fit step of every thumbnail decoder (crop, fit inside, crop to fill,
// stretch) and the decoders' picture buffers.
#include <cstdlib>
#include <cstring>

#include <mediathumb/sthmbc.h>
#include <vornscmn/scmn.h>
#include <vornscmn/simgp_rsz.h>

#include "sthmbc_internal.h"

namespace {

// Scales a decoded picture into the output and provides the buffers around that step. sthmbcd_rsz
// edits copies of the two descriptors: it narrows the source for crop and fill, or the destination
// for fit inside, and then leaves the pixels to simgp_rsz. Rounding to even keeps a luma offset in
// step with the chroma offset at half its value. Frame buffers and picture buffers come from
// different allocators, so each kind must go back through its own free function.
inline int32_t even(int32_t v) { return v & ~1; }

// a * b / c in single precision, truncated toward zero.
inline int32_t muldiv(int32_t a, int32_t b, int32_t c)
{
    // The product is formed in 64 bits because two int32_t sides can overflow 32. A float holds 24
    // significant bits, so a quotient just below a whole number can round up to it, unlike integer
    // division.
    return int32_t(float(int64_t(a) * b) / float(c));
}

} // namespace

extern "C" int32_t sthmbcd_rsz(simgp_img *pic, const sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    if (!pic || !out) return STHMBC_ERR_ARG;
    simgp_img src = *pic;
    const int32_t crop_w = opt ? opt->crop_width : 0, crop_h = opt ? opt->crop_height : 0;
    // The crop keeps the top left corner: the plane pointers stay and just the sizes shrink. It
    // runs before the fit, so the aspect ratio used below is that of the cropped picture.
    if (crop_w > 0 && crop_w < src.width[0]) {
        src.width[0] = crop_w;
        src.width[1] = src.width[2] = crop_w / 2;
    }
    if (crop_h > 0 && crop_h < src.height[0]) {
        src.height[0] = crop_h;
        src.height[1] = src.height[2] = crop_h / 2;
    }
    const int32_t flags = sthmbc_fit_flags(opt ? opt->fit : 0);
    const int32_t sw = src.width[0], sh = src.height[0];
    const int32_t dw = out->width[0], dh = out->height[0];
    simgp_img dst = *out;

    // Crop to fill needs both bits and is tested first, since its value also contains the
    // fit-inside bit 4.
    if ((flags & 6) == 6) {
        // A size of 0 or less on either side leaves nothing to fill.
        if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return 0;
        int32_t x0 = 0, y0 = 0;
        // Cross products compare the aspect ratios without dividing. For 640x480 into 100x100,
        // 64000 is not below 48000, so the sides are cut: 480 columns stay and x0 is 80.
        if (int64_t(sw) * dh < int64_t(dw) * sh)
            y0 = even((sh - even(muldiv(sw, dh, dw))) >> 1);
        else
            x0 = even((sw - even(muldiv(dw, sh, dh))) >> 1);
        const int32_t w = sw - 2 * x0, h = sh - 2 * y0;
        src.plane[0] = pic->plane[0] + x0 + int64_t(y0) * pic->stride[0];
        src.width[0] = w;
        src.height[0] = h;
        for (int p = 1; p < 3; ++p) {
            src.plane[p] = pic->plane[p] + x0 / 2 + int64_t(y0 / 2) * pic->stride[p];
            src.width[p] = (w + 1) / 2;
            src.height[p] = (h + 1) / 2;
        }
        for (int p = 1; p < 3; ++p) {
            dst.width[p] = (dw + 1) / 2;
            dst.height[p] = (dh + 1) / 2;
        }
    } else if (flags & 4) {
        int32_t w = 0, h = 0, x = 0, y = 0;
        if (sw > 0 && sh > 0 && dw > 0 && dh > 0) {
            // 640x360 into 320x240 gives 153600 against 115200, so the width decides: h is 180,
            // and centring puts y at 30.
            if (int64_t(sw) * dh > int64_t(dw) * sh) {
                h = even(muldiv(dw, sh, sw));
                w = even(dw);
                // Top wins over bottom when both bits are set; with neither, the picture is
                // centred.
                if (flags & 0x100) y = 0;
                else if (flags & 0x400) y = even(dh - h);
                else y = even((dh - h) / 2);
            } else {
                w = even(muldiv(sw, dh, sh));
                h = even(dh);
                if (flags & 0x800) x = 0;
                else if (flags & 0x2000) x = dw - w;
                else x = even((dw - w) / 2);
            }
        }
        if (w > 0 || h > 0) {
            dst.width[0] = w;
            dst.height[0] = h;
            dst.plane[0] = out->plane[0] + x + int64_t(y) * out->stride[0];
            for (int p = 1; p < 3; ++p) {
                dst.width[p] = w / 2;
                dst.height[p] = h / 2;
                dst.plane[p] = out->plane[p] + x / 2 + int64_t(y / 2) * out->stride[p];
            }
            dst.fmt = SIMGP_FMT_YUV420;
            if (info) {
                info->out_width = w;
                info->out_height = h;
                info->out_x = x;
                info->out_y = y;
            }
        }
    }
    // simgp_rsz's result is reported: a refused pair leaves the output
    // unwritten and the caller must not take it for a picture.
    return simgp_rsz(&src, &dst) == 0 ? 0 : STHMBC_ERR_FORMAT;
}

extern "C" int32_t sthmbc_frmbuf_alloc(sthmbc_frmbuf *fb, int32_t width, int32_t height)
{
    if (!fb) return -1;
    // Pointers already in the record are lost here, so a buffer it still owns must be freed before
    // the call.
    std::memset(fb, 0, sizeof *fb);
    if (width <= 0 || height <= 0 || int64_t(width) * height > INT32_MAX) return -1;
    const int32_t cw = width / 2, ch = height / 2;
    fb->base[0] = static_cast<uint8_t *>(scmn_malloc_align32(width * height));
    // A picture one sample wide or high has no chroma left after halving; asking for 1 byte avoids
    // a zero-sized request.
    fb->base[1] = static_cast<uint8_t *>(scmn_malloc_align32(cw * ch > 0 ? cw * ch : 1));
    fb->base[2] = static_cast<uint8_t *>(scmn_malloc_align32(cw * ch > 0 ? cw * ch : 1));
    if (!fb->base[0] || !fb->base[1] || !fb->base[2]) {
        sthmbc_frmbuf_free(fb);
        return -1;
    }
    for (int p = 0; p < 3; ++p) fb->origin[p] = fb->base[p];
    fb->luma_stride = width;
    fb->chroma_stride = cw;
    fb->width = width;
    fb->height = height;
    fb->chroma_width = cw;
    fb->chroma_height = ch;
    return 0;
}

extern "C" void sthmbc_frmbuf_free(sthmbc_frmbuf *fb)
{
    if (!fb) return;
    for (int p = 0; p < 3; ++p) scmn_mfree_align32(fb->base[p]);
    std::memset(fb, 0, sizeof *fb);
}

namespace {

// Needs stride and buf_height set and the planes null on entry, because a failure midway frees the
// whole picture through sthmbc_dbuf_free.
int32_t alloc_planes(simgp_img *img, int planes)
{
    for (int p = 0; p < planes; ++p) {
        const int64_t bytes = int64_t(img->stride[p]) * img->buf_height[p];
        img->plane[p] = bytes > 0 && bytes <= INT32_MAX ? static_cast<uint8_t *>(std::malloc(size_t(bytes)))
                                                         : nullptr;
        if (!img->plane[p]) {
            sthmbc_dbuf_free(img);
            return STHMBC_ERR_NOMEM;
        }
    }
    return 0;
}

} // namespace

extern "C" int32_t sthmbc_dbuf_alloc_yuv(int32_t width, int32_t height, int32_t fmt, simgp_img *img)
{
    if (!img) return STHMBC_ERR_ARG;
    std::memset(img, 0, sizeof *img);
    int32_t cw, ch;
    switch (fmt) {
    case SIMGP_FMT_YUV400: cw = ch = 0; break;
    case SIMGP_FMT_YUV420: cw = (width + 1) / 2; ch = (height + 1) / 2; break;
    case SIMGP_FMT_YUV422N: cw = (width + 1) / 2; ch = height; break;
    case SIMGP_FMT_YUV444: cw = width; ch = height; break;
    case SIMGP_FMT_YUV422W: cw = width; ch = (height + 1) / 2; break;
    default: return STHMBC_ERR_FORMAT;
    }
    if (width <= 0 || height <= 0) return STHMBC_ERR_FORMAT;
    const int planes = fmt == SIMGP_FMT_YUV400 ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
        img->width[p] = p ? cw : width;
        img->height[p] = p ? ch : height;
        // Strides and row counts are rounded up to even: 5x3 in 4:2:0 gets 6x4 bytes of luma and
        // 4x2 bytes for each 3x2 chroma plane.
        img->stride[p] = (img->width[p] + 1) & ~1;
        img->buf_height[p] = (img->height[p] + 1) & ~1;
    }
    img->fmt = fmt;
    return alloc_planes(img, planes);
}

extern "C" int32_t sthmbc_dbuf_alloc_rgb(int32_t width, int32_t height, int32_t fmt, simgp_img *img)
{
    if (!img) return STHMBC_ERR_ARG;
    std::memset(img, 0, sizeof *img);
    int32_t bpp;
    switch (fmt) {
    case 0: bpp = 1; break;
    case 200: case 201: case 210: case 211: bpp = 2; break;
    case 400: case 401: bpp = 3; break;
    case 500: case 501: case 502: case 503: bpp = 4; break;
    default: return STHMBC_ERR_FORMAT;
    }
    // The bound keeps the row size, plus the 1 added for rounding, inside int32_t: 5 pixels of 3
    // bytes give 15, stored as a stride of 16.
    if (width <= 0 || height <= 0 || int64_t(width) * bpp > INT32_MAX / 2) return STHMBC_ERR_FORMAT;
    img->width[0] = width;
    img->height[0] = height;
    img->stride[0] = (width * bpp + 1) & ~1;
    img->buf_height[0] = (height + 1) & ~1;
    img->fmt = fmt;
    return alloc_planes(img, 1);
}

extern "C" void sthmbc_dbuf_free(simgp_img *img)
{
    if (!img) return;
    // std::free accepts null, so unused planes need no test, and nulling each pointer makes a
    // second call do nothing.
    for (int p = 0; p < 4; ++p) {
        std::free(img->plane[p]);
        img->plane[p] = nullptr;
    }
}
