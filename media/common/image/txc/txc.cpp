// Transcode scalers: conversion, fixed-ratio sampling or general resize,
// rotation; and the DCT-domain path with rotation.
#include <cstddef>
#include <cstring>

#include <simd/neon.h>

#include "vornscmn/scmn.h"
#include "vornscmn/simgp_csc.h"
#include "vornscmn/simgp_rot.h"
#include "vornscmn/simgp_rsz.h"
#include "vornscmn/simgp_txc.h"

namespace {

constexpr int kMaxSide = 16384;

// NV12 picture of exactly w x h with readable rows.
bool nv12_geometry(const simgp_img *im, int w, int h)
{
    return im && im->fmt == SIMGP_FMT_NV12 && im->plane[0] && im->plane[1] &&
           im->width[0] == w && im->height[0] == h && im->stride[0] >= w &&
           im->width[1] == w / 2 && im->height[1] == h / 2 && im->stride[1] >= w;
}

bool is_size(const simgp_img *im, int w, int h) { return im->width[0] == w && im->height[0] == h; }
bool either(const simgp_img *im, int w, int h) { return is_size(im, w, h) || is_size(im, h, w); }

int round_up(int v, int a) { return (v + a - 1) / a * a; }

// Pair rows go through 16-bit lanes only when both rows allow it.
bool pairs_aligned(const uint8_t *a, const uint8_t *b)
{
    return ((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) & 1) == 0;
}

// One NV12 working picture of w x h in a single aligned block.
int make_nv12(simgp_img *im, int w, int h)
{
    memset(im, 0, sizeof(*im));
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
        return -1;
    const int64_t n = int64_t(w) * h + int64_t(w) * (h / 2);
    uint8_t *p = static_cast<uint8_t *>(scmn_malloc_align32(static_cast<int>(n)));
    if (!p)
        return -1;
    im->fmt = SIMGP_FMT_NV12;
    im->width[0] = w;
    im->height[0] = h;
    im->stride[0] = w;
    im->buf_height[0] = h;
    im->width[1] = w / 2;
    im->height[1] = h / 2;
    im->stride[1] = w;
    im->buf_height[1] = h / 2;
    im->plane[0] = p;
    im->plane[1] = p + int64_t(w) * h;
    return 0;
}

void drop(simgp_img *im)
{
    if (im && im->plane[0])
        scmn_mfree_align32(im->plane[0]);
    if (im)
        memset(im, 0, sizeof(*im));
}

// Scaler choice for writing `t` from NV12 `s`; the fixed paths only for
// the landscape geometry they sample, everything else resized.
int choose_scale(const simgp_img *s, simgp_img *t, const simgp_img *final_dst)
{
    int r = -1;
    if (either(final_dst, 960, 540)) {
        if (either(s, 1920, 1080))
            r = simgp_txc_rsz_1080p_qhd(s, t);
        else if (either(s, 1280, 720))
            r = simgp_txc_rsz_720p_qhd(s, t);
    } else if (either(final_dst, 1280, 720)) {
        if (either(s, 1920, 1080))
            r = simgp_txc_rsz_1080p_720p(s, t);
    } else if (t->width[0] > 0 && t->height[0] > 0) {
        const int qx = s->width[0] / t->width[0], qy = s->height[0] / t->height[0];
        const float ratio = static_cast<float>(s->width[0]) / static_cast<float>(t->width[0]);
        // The special shrink checks nothing: only whole NV12 pairs.
        if (qx == qy && ratio > 2.0f && ratio < 8.0f && nv12_geometry(s, s->width[0], s->height[0]) &&
            nv12_geometry(t, t->width[0], t->height[0]) && t->width[1] > 0 && t->height[1] > 0)
            return simgp_rsz_8b_down_special(s, t);
    }
    if (r == 0)
        return 0;
    return simgp_rsz(s, t);
}

} // namespace

extern "C" {

SCMN_API void simgp_txc_rsz_1080p_720p_luma(const uint8_t *src, uint8_t *dst, int dw, int dh,
                                            int src_stride, int dst_stride)
{
    for (int y = 0; y < dh; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y / 2 * 3 + y % 2) * src_stride;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        int x = 0;
        for (; x + 32 <= dw; x += 32) {
            const uint8x16x3_t v = vld3q_u8(s + x / 2 * 3);
            uint8x16x2_t o;
            o.val[0] = v.val[0];
            o.val[1] = v.val[1];
            vst2q_u8(d + x, o);
        }
        for (; x < dw; ++x)
            d[x] = s[x / 2 * 3 + x % 2];
    }
}

SCMN_API void simgp_txc_rsz_1080p_720p_chroma(const uint8_t *src, uint8_t *dst, int dw, int dh,
                                              int src_stride, int dst_stride)
{
    for (int y = 0; y < dh; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y / 2 * 3 + y % 2) * src_stride;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        int x = 0;
        for (; pairs_aligned(s, d) && x + 16 <= dw; x += 16) {
            const uint16x8x3_t v = vld3q_u16(reinterpret_cast<const uint16_t *>(s + 2 * (x / 2 * 3)));
            uint16x8x2_t o;
            o.val[0] = v.val[0];
            o.val[1] = v.val[1];
            vst2q_u16(reinterpret_cast<uint16_t *>(d + 2 * x), o);
        }
        for (; x < dw; ++x)
            memcpy(d + 2 * x, s + 2 * (x / 2 * 3 + x % 2), 2);
    }
}

SCMN_API void simgp_txc_rsz_720p_qhd_luma(const uint8_t *src, uint8_t *dst, int dw, int dh,
                                          int src_stride, int dst_stride)
{
    for (int y = 0; y < dh; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y / 3 * 4 + y % 3) * src_stride;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        int x = 0;
        for (; x + 24 <= dw; x += 24) {
            const uint8x8x4_t v = vld4_u8(s + x / 3 * 4);
            uint8x8x3_t o;
            o.val[0] = v.val[0];
            o.val[1] = v.val[1];
            o.val[2] = v.val[2];
            vst3_u8(d + x, o);
        }
        for (; x < dw; ++x)
            d[x] = s[x / 3 * 4 + x % 3];
    }
}

SCMN_API void simgp_txc_rsz_720p_qhd_chroma(const uint8_t *src, uint8_t *dst, int dw, int dh,
                                            int src_stride, int dst_stride)
{
    for (int y = 0; y < dh; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y / 3 * 4 + y % 3) * src_stride;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        int x = 0;
        for (; pairs_aligned(s, d) && x + 12 <= dw; x += 12) {
            const uint16x4x4_t v = vld4_u16(reinterpret_cast<const uint16_t *>(s + 2 * (x / 3 * 4)));
            uint16x4x3_t o;
            o.val[0] = v.val[0];
            o.val[1] = v.val[1];
            o.val[2] = v.val[2];
            vst3_u16(reinterpret_cast<uint16_t *>(d + 2 * x), o);
        }
        for (; x < dw; ++x)
            memcpy(d + 2 * x, s + 2 * (x / 3 * 4 + x % 3), 2);
    }
}

SCMN_API void simgp_txc_rsz_1080p_qhd_luma(const uint8_t *src, uint8_t *dst, int src_stride,
                                           int dst_stride)
{
    for (int y = 0; y < 540; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(2 * y) * src_stride;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        for (int x = 0; x < 960; x += 16)
            vst1q_u8(d + x, vld2q_u8(s + 2 * x).val[0]);
    }
}

SCMN_API void simgp_txc_rsz_1080p_qhd_chroma(const uint8_t *src, uint8_t *dst, int src_stride,
                                             int dst_stride)
{
    for (int y = 0; y < 270; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(2 * y) * src_stride;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        int x = 0;
        for (; pairs_aligned(s, d) && x < 480; x += 8)
            vst1q_u16(reinterpret_cast<uint16_t *>(d + 2 * x),
                      vld2q_u16(reinterpret_cast<const uint16_t *>(s + 4 * x)).val[0]);
        for (; x < 480; ++x)
            memcpy(d + 2 * x, s + 4 * x, 2);
    }
}

SCMN_API int simgp_txc_rsz_1080p_720p(const simgp_img *src, simgp_img *dst)
{
    if (!nv12_geometry(src, 1920, 1080) || !nv12_geometry(dst, 1280, 720))
        return -1;
    simgp_txc_rsz_1080p_720p_luma(src->plane[0], dst->plane[0], 1280, 720, src->stride[0],
                                  dst->stride[0]);
    simgp_txc_rsz_1080p_720p_chroma(src->plane[1], dst->plane[1], 640, 360, src->stride[1],
                                    dst->stride[1]);
    return 0;
}

SCMN_API int simgp_txc_rsz_1080p_qhd(const simgp_img *src, simgp_img *dst)
{
    if (!nv12_geometry(src, 1920, 1080) || !nv12_geometry(dst, 960, 540))
        return -1;
    simgp_txc_rsz_1080p_qhd_luma(src->plane[0], dst->plane[0], src->stride[0], dst->stride[0]);
    simgp_txc_rsz_1080p_qhd_chroma(src->plane[1], dst->plane[1], src->stride[1], dst->stride[1]);
    return 0;
}

SCMN_API int simgp_txc_rsz_720p_qhd(const simgp_img *src, simgp_img *dst)
{
    if (!nv12_geometry(src, 1280, 720) || !nv12_geometry(dst, 960, 540))
        return -1;
    simgp_txc_rsz_720p_qhd_luma(src->plane[0], dst->plane[0], 960, 540, src->stride[0],
                                dst->stride[0]);
    simgp_txc_rsz_720p_qhd_chroma(src->plane[1], dst->plane[1], 480, 270, src->stride[1],
                                  dst->stride[1]);
    return 0;
}

SCMN_API int simgp_txc_csc_rsz_rot_init(const simgp_img *src, const simgp_img *dst, unsigned rot,
                                        simgp_img *conv, simgp_img *prerot)
{
    if (rot > 3 || !src || !dst || !conv || (rot && !prerot))
        return -1;
    if (make_nv12(conv, src->width[0], src->height[0]))
        return -1;
    if (rot) {
        const bool turn = rot == 1 || rot == 2;
        if (make_nv12(prerot, turn ? dst->height[0] : dst->width[0],
                      turn ? dst->width[0] : dst->height[0])) {
            drop(conv);
            return -1;
        }
    }
    return 0;
}

SCMN_API int simgp_txc_csc_rsz_rot_deinit(unsigned rot, simgp_img *conv, simgp_img *prerot)
{
    if (rot > 3)
        return -1;
    drop(conv);
    if (rot)
        drop(prerot);
    return 0;
}

SCMN_API int simgp_txc_csc_rsz_rot(const simgp_img *src, simgp_img *dst, unsigned rot,
                                   simgp_img *conv, simgp_img *prerot)
{
    if (!src || !dst || rot > 3)
        return -1;
    if (src->fmt != SIMGP_FMT_YUV420 && src->fmt != SIMGP_FMT_NV12 &&
        src->fmt != SIMGP_FMT_T64X32 && src->fmt != SIMGP_FMT_T16X16)
        return -1;
    if (dst->fmt != SIMGP_FMT_NV12 || !conv || (rot && (!prerot || !prerot->plane[0])))
        return -1;
    const simgp_img *s = src;
    if (src->fmt != SIMGP_FMT_NV12) {
        // The conversion picture holds exactly the source size of init.
        if (!conv->plane[0] || !is_size(conv, src->width[0], src->height[0]))
            return -1;
        if (simgp_csc(src, conv))
            return -1;
        s = conv;
    }
    simgp_img *t = rot ? prerot : dst;
    if (rot) {
        const bool turn = rot == 1 || rot == 2;
        if (!is_size(dst, turn ? prerot->height[0] : prerot->width[0],
                     turn ? prerot->width[0] : prerot->height[0]))
            return -1;
    }
    if (choose_scale(s, t, dst))
        return -1;
    if (rot && simgp_rot(prerot, static_cast<int>(rot), dst))
        return -1;
    return 0;
}

SCMN_API int simgp_txc_new_init(const simgp_img pair[2], simgp_img *tmp, simgp_rsz_new_ctx *ctx,
                                int16_t **y, int16_t **x, int mode, int with_tmp)
{
    if (simgp_rsz_new_init(pair, ctx, y, x, mode))
        return -1;
    if (!with_tmp)
        return 0;
    if (!tmp) {
        simgp_rsz_new_deinit(pair, ctx, y, x);
        return -1;
    }
    const simgp_img &d = pair[1];
    memset(tmp, 0, sizeof(*tmp));
    const int np = d.fmt == SIMGP_FMT_YUV420 ? 3 : 2;
    int64_t total = 0;
    for (int p = 0; p < np; ++p) {
        tmp->width[p] = d.width[p];
        tmp->height[p] = d.height[p];
        tmp->stride[p] = d.stride[p];
        tmp->buf_height[p] = d.buf_height[p];
        total += int64_t(d.stride[p]) * d.buf_height[p];
    }
    tmp->fmt = d.fmt;
    tmp->layout = d.layout;
    if (d.fmt == SIMGP_FMT_NV12 || d.fmt == SIMGP_FMT_YUV420) {
        uint8_t *b = total > 0 && total <= (int64_t(1) << 30)
                         ? static_cast<uint8_t *>(scmn_malloc_align32(static_cast<int>(total)))
                         : nullptr;
        if (!b) {
            simgp_rsz_new_deinit(pair, ctx, y, x);
            memset(tmp, 0, sizeof(*tmp));
            return -1;
        }
        for (int p = 0; p < np; ++p) {
            tmp->plane[p] = b;
            b += int64_t(d.stride[p]) * d.buf_height[p];
        }
    }
    return 0;
}

SCMN_API int simgp_txc_new_deinit(const simgp_img pair[2], simgp_img *tmp,
                                  simgp_rsz_new_ctx *ctx, int16_t **y, int16_t **x, int with_tmp)
{
    simgp_rsz_new_deinit(pair, ctx, y, x);
    if (with_tmp && tmp) {
        if (tmp->plane[0])
            scmn_mfree_align32(tmp->plane[0]);
        memset(tmp->plane, 0, sizeof(tmp->plane));
    }
    return 0;
}

SCMN_API int simgp_txc_new(simgp_img *src, simgp_img *dst, simgp_img *tmp,
                           simgp_rsz_new_ctx *ctx, int16_t **y, int16_t **x, int rot)
{
    if (!dst || rot < 0 || rot > 3)
        return -1;
    if (rot == 0)
        return simgp_rsz_new(src, dst, ctx, y, x) ? -1 : 0;
    if (!tmp || !tmp->plane[0] || simgp_rsz_new(src, tmp, ctx, y, x))
        return -1;
    const int tw = tmp->width[0], th = tmp->height[0], ts = tmp->stride[0],
              tb = tmp->buf_height[0];
    const bool turn = rot == 1 || rot == 2;
    if (dst->fmt == SIMGP_FMT_NV12 && (dst->layout == 0 || dst->layout == 1)) {
        if (turn) {
            const int a = dst->layout == 0 ? 128 : 16;
            dst->width[0] = th;
            dst->height[0] = tw;
            dst->stride[0] = dst->stride[1] = round_up(th, a);
            dst->buf_height[0] = round_up(tw, dst->layout == 0 ? 32 : 16);
            dst->width[1] = th / 2;
            dst->height[1] = tw / 2;
            dst->buf_height[1] =
                dst->layout == 0 ? dst->buf_height[0] / 2 : round_up(tw / 2, 16);
        } else {
            for (int p = 0; p < 2; ++p) {
                dst->width[p] = tmp->width[p];
                dst->height[p] = tmp->height[p];
                dst->stride[p] = tmp->stride[p];
                dst->buf_height[p] = tmp->buf_height[p];
            }
        }
    } else if (dst->fmt == SIMGP_FMT_YUV420) {
        if (turn) {
            dst->width[0] = th;
            dst->height[0] = tw;
            dst->stride[0] = tb;
            dst->buf_height[0] = ts;
            for (int p = 1; p < 3; ++p) {
                dst->width[p] = th / 2;
                dst->height[p] = tw / 2;
                dst->stride[p] = tb / 2;
                dst->buf_height[p] = ts / 2;
            }
        } else {
            for (int p = 0; p < 3; ++p) {
                const int q = p < 2 ? p : 1;
                dst->width[p] = tmp->width[q];
                dst->height[p] = tmp->height[q];
                dst->stride[p] = tmp->stride[q];
                dst->buf_height[p] = tmp->buf_height[q];
            }
        }
    }
    // The turn writes tmp's turned size: the geometry must say so.
    if (dst->width[0] != (turn ? th : tw) || dst->height[0] != (turn ? tw : th))
        return -1;
    return simgp_rot(tmp, rot, dst) ? -1 : 0;
}

SCMN_API int simgp_txc_csc(void) { return 0; }
SCMN_API int simgp_txc_rot(void) { return 0; }

} // extern "C"
