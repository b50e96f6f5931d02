// Integer bilinear resizer: creation, whole-picture and band drivers,
// per-format line kernels (the grey one in NEON).
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <simd/neon.h>

#include "irsz_ref.h"
#include "vornscmn/scmn_irsz.h"
#include "vornscmn/simgp_rsz.h"

namespace {


int shift_for(int s, int d)
{
    int q = s / d;
    if (q > 31)
        q = 31;
    if (q <= 2)
        return 0;
    if (q <= 4)
        return 1;
    if (q <= 8)
        return 2;
    if (q <= 16)
        return 3;
    return 4;
}

int32_t step_for(int s, int d, int shift)
{
    return static_cast<int32_t>((static_cast<uint32_t>((s - 1) >> shift) << 18) /
                                static_cast<uint32_t>(d));
}

template <typename S, typename D>
using LineFn = void (*)(const S *, const S *, const uint8_t *, int, int, int, int, D *);

template <typename S, typename D, LineFn<S, D> line>
void full(const S *src, int src_row_len, int dw, int dh, int dst_row_len, D *dst, int xparam,
          int yparam)
{
    const int xstep = static_cast<int>(static_cast<uint32_t>(xparam) >> 3);
    const int ystep = static_cast<int>(static_cast<uint32_t>(yparam) >> 3);
    const int hs = xparam & 7, vs = yparam & 7;
    // A source of one column or row has step 0: its second tap (weight 0)
    // is the first one rather than a sample past the picture.
    const int htap = xstep ? 1 << hs : 0;
    const ptrdiff_t vtap = ystep ? static_cast<ptrdiff_t>(src_row_len) << vs : 0;
    for (int j = 0; j < dh; ++j) {
        const uint32_t y = static_cast<uint32_t>(j) * static_cast<uint32_t>(ystep);
        const S *top = src + static_cast<ptrdiff_t>((y >> 18) << vs) * src_row_len;
        line(top, top + vtap, tbl_rsz_weight + 4 * ((y >> 15) & 7), dw, hs, htap, xstep,
             dst + static_cast<ptrdiff_t>(j) * dst_row_len);
    }
}

// Band mode: produces every output row whose two source rows have been
// seen, carrying the upper row of a row whose lower row is in the next
// band.
template <typename S, typename D, LineFn<S, D> line>
int bands(scmn_irsz_ctx *c, const S *band, int first, int rows)
{
    const int n = c->band_size / c->src_row_len; // rows per band
    const int end = first + rows;
    const int vrows = c->ystep ? 1 << c->vshift : 0;
    S *carry = reinterpret_cast<S *>(c->carry);
    D *dst = static_cast<D *>(c->dst);
    while (c->rows_done < c->dst_h) {
        const uint32_t y = c->ypos;
        const int r = static_cast<int>((y >> 18) << c->vshift);
        const int rl = r + vrows;
        if (r >= end)
            break;
        const S *top;
        const S *bot;
        if (c->carry_pending) {
            top = carry;
            bot = band + c->carry_off;
            c->carry_pending = 0;
            c->carry_reuse = 1; // rows after it may share the carried upper row
        } else {
            if (r < first && c->carry_reuse) {
                top = carry;
            } else {
                c->carry_reuse = 0;
                top = band + static_cast<ptrdiff_t>(r % n) * c->src_row_len;
            }
            if (rl >= end) {
                if (top != carry)
                    memcpy(carry, top, sizeof(S) * static_cast<size_t>(c->src_row_len));
                c->carry_off = (rl % n) * c->src_row_len;
                c->carry_pending = 1;
                break;
            }
            bot = band + static_cast<ptrdiff_t>(rl % n) * c->src_row_len;
        }
        line(top, bot, tbl_rsz_weight + 4 * ((y >> 15) & 7), c->dst_w, c->hshift, c->htap, c->xstep,
             dst + static_cast<ptrdiff_t>(c->rows_done) * c->dst_row_len);
        ++c->rows_done;
        c->ypos += static_cast<uint32_t>(c->ystep);
    }
    return 0;
}

template <typename S, typename D, LineFn<S, D> line>
int resample(scmn_irsz_ctx *c, const void *src, int first, int rows)
{
    if (!c || !src)
        return -1;
    if (c->mode == SCMN_IRSZ_WHOLE) {
        full<S, D, line>(static_cast<const S *>(src), c->src_row_len, c->dst_w, c->dst_h,
                         c->dst_row_len, static_cast<D *>(c->dst), (c->xstep << 3) | c->hshift,
                         (c->ystep << 3) | c->vshift);
        return 0;
    }
    const int n = c->band_size / c->src_row_len;
    if (rows != n || first < 0 || first % n != 0)
        return -1;
    return bands<S, D, line>(c, static_cast<const S *>(src), first, rows);
}

} // namespace

extern "C" {

SCMN_API void scmn_irsz8b_line(const uint8_t *top, const uint8_t *bot, const uint8_t *wrow, int dw,
                               int hshift, int htap, int xstep, uint8_t *dst)
{
    int i = 0;
    alignas(8) uint16_t a[4][4], w[4][4];
    for (; i + 4 <= dw; i += 4) {
        for (int l = 0; l < 4; ++l) {
            const uint32_t x = static_cast<uint32_t>(i + l) * static_cast<uint32_t>(xstep);
            const int c = static_cast<int>((x >> 18) << hshift);
            const uint8_t *e = wrow + 32 * ((x >> 15) & 7);
            a[0][l] = top[c];
            a[1][l] = top[c + htap];
            a[2][l] = bot[c];
            a[3][l] = bot[c + htap];
            for (int k = 0; k < 4; ++k)
                w[k][l] = e[k];
        }
        uint16x4_t acc = vmul_u16(vld1_u16(a[0]), vld1_u16(w[0]));
        acc = vmla_u16(acc, vld1_u16(a[1]), vld1_u16(w[1]));
        acc = vmla_u16(acc, vld1_u16(a[2]), vld1_u16(w[2]));
        acc = vmla_u16(acc, vld1_u16(a[3]), vld1_u16(w[3]));
        const uint8x8_t out = vmovn_u16(vcombine_u16(vshr_n_u16(acc, 6), vdup_n_u16(0)));
        vst1_lane_u32(reinterpret_cast<uint32_t *>(a[0]), vreinterpret_u32_u8(out), 0);
        memcpy(dst + i, a[0], 4);
    }
    if (i < dw) {
        // Tail of fewer than 4 outputs, same arithmetic.
        for (; i < dw; ++i) {
            const uint32_t x = static_cast<uint32_t>(i) * static_cast<uint32_t>(xstep);
            const int c = static_cast<int>((x >> 18) << hshift);
            const uint8_t *e = wrow + 32 * ((x >> 15) & 7);
            dst[i] = static_cast<uint8_t>(
                scmn_irsz_ref::blend(e, top[c], top[c + htap], bot[c], bot[c + htap]));
        }
    }
}

SCMN_API void scmn_irsz8b8b8b_line(const uint8_t *top, const uint8_t *bot, const uint8_t *wrow,
                                   int dw, int hshift, int htap, int xstep, uint8_t *dst)
{
    scmn_irsz_ref::line_bytes(top, bot, wrow, dw, hshift, htap, xstep, dst, 3);
}

SCMN_API void scmn_irsz8b8b8b8b_line(const uint8_t *top, const uint8_t *bot, const uint8_t *wrow,
                                     int dw, int hshift, int htap, int xstep, uint8_t *dst)
{
    scmn_irsz_ref::line_bytes(top, bot, wrow, dw, hshift, htap, xstep, dst, 4);
}

SCMN_API void scmn_irsz8b8b8b_5b6b5b_line(const uint8_t *top, const uint8_t *bot,
                                          const uint8_t *wrow, int dw, int hshift, int htap,
                                          int xstep, uint16_t *dst)
{
    scmn_irsz_ref::line_888_565(top, bot, wrow, dw, hshift, htap, xstep, dst);
}

SCMN_API void scmn_irsz5b6b5b_line(const uint16_t *top, const uint16_t *bot, const uint8_t *wrow,
                                   int dw, int hshift, int htap, int xstep, uint16_t *dst)
{
    scmn_irsz_ref::line_565(top, bot, wrow, dw, hshift, htap, xstep, dst);
}

#define IRSZ_FORMAT(name, S, D)                                                                 \
    SCMN_API void name##_full(const S *src, int src_row_len, int dw, int dh, int dst_row_len,  \
                              D *dst, int xparam, int yparam)                                   \
    {                                                                                           \
        full<S, D, name##_line>(src, src_row_len, dw, dh, dst_row_len, dst, xparam, yparam);   \
    }                                                                                           \
    SCMN_API int name(scmn_irsz_ctx *ctx, const void *src, int first, int rows)                 \
    {                                                                                           \
        return resample<S, D, name##_line>(ctx, src, first, rows);                              \
    }
IRSZ_FORMAT(scmn_irsz8b, uint8_t, uint8_t)
IRSZ_FORMAT(scmn_irsz8b8b8b, uint8_t, uint8_t)
IRSZ_FORMAT(scmn_irsz8b8b8b_5b6b5b, uint8_t, uint16_t)
IRSZ_FORMAT(scmn_irsz5b6b5b, uint16_t, uint16_t)
IRSZ_FORMAT(scmn_irsz8b8b8b8b, uint8_t, uint8_t)
#undef IRSZ_FORMAT

SCMN_API scmn_irsz_ctx *scmn_irsz_create(const scmn_irsz_cfg *cfg, int *err)
{
    int e = 0;
    scmn_irsz_ctx *c = static_cast<scmn_irsz_ctx *>(calloc(1, sizeof(scmn_irsz_ctx)));
    if (!c) {
        e = -3;
    } else if (!cfg) {
        e = -1;
    } else if (cfg->mode != SCMN_IRSZ_WHOLE && cfg->mode != SCMN_IRSZ_BANDS) {
        e = -2;
    } else {
        int sbytes = 0, dbytes = 0; // bytes per pixel in row-length units
        switch (cfg->fmt) {
        case SCMN_IRSZ_8B: sbytes = dbytes = 1; c->resample = scmn_irsz8b; break;
        case SCMN_IRSZ_8B8B8B: sbytes = dbytes = 3; c->resample = scmn_irsz8b8b8b; break;
        case SCMN_IRSZ_8B8B8B_5B6B5B:
            sbytes = 3;
            dbytes = 1;
            c->resample = scmn_irsz8b8b8b_5b6b5b;
            break;
        case SCMN_IRSZ_5B6B5B: sbytes = dbytes = 1; c->resample = scmn_irsz5b6b5b; break;
        case SCMN_IRSZ_8B8B8B8B: sbytes = dbytes = 4; c->resample = scmn_irsz8b8b8b8b; break;
        default: e = -4; break;
        }
        const auto in_range = [](int v) { return v >= 1 && v <= SCMN_IRSZ_MAX_SIZE; };
        if (!e && (!in_range(cfg->src_w) || !in_range(cfg->src_h) || !in_range(cfg->dst_w) ||
                   !in_range(cfg->dst_h) || cfg->src_row < cfg->src_w ||
                   cfg->src_row > 4 * SCMN_IRSZ_MAX_SIZE || cfg->dst_row < cfg->dst_w ||
                   cfg->dst_row > 4 * SCMN_IRSZ_MAX_SIZE || !cfg->dst))
            e = -1;
        if (!e) {
            c->fmt = cfg->fmt;
            c->mode = cfg->mode;
            c->hshift = shift_for(cfg->src_w, cfg->dst_w);
            c->vshift = shift_for(cfg->src_h, cfg->dst_h);
            c->xstep = step_for(cfg->src_w, cfg->dst_w, c->hshift);
            c->ystep = step_for(cfg->src_h, cfg->dst_h, c->vshift);
            c->htap = c->xstep ? 1 << c->hshift : 0;
            c->src_row_len = cfg->src_row * sbytes;
            c->dst_w = cfg->dst_w;
            c->dst_h = cfg->dst_h;
            c->dst_row_len = cfg->dst_row * dbytes;
            c->vtap = c->ystep ? c->src_row_len << c->vshift : 0;
            c->enlarge = cfg->dst_w > cfg->src_w || cfg->dst_h > cfg->src_h;
            c->dst = cfg->dst;
            if (cfg->mode == SCMN_IRSZ_BANDS) {
                const int n = cfg->band_rows;
                if (n < 1 || n > SCMN_IRSZ_MAX_SIZE || (n & (n - 1)) || n < (1 << c->vshift)) {
                    e = -1;
                } else {
                    c->band_size = c->src_row_len * n;
                    const size_t elem = cfg->fmt == SCMN_IRSZ_5B6B5B ? 2 : 1;
                    c->carry = static_cast<uint8_t *>(
                        malloc(elem * static_cast<size_t>(c->src_row_len)));
                    if (!c->carry)
                        e = -3;
                }
            }
        }
    }
    if (e && c) {
        free(c->carry);
        free(c);
        c = nullptr;
    }
    if (err)
        *err = e;
    return c;
}

SCMN_API int scmn_irsz(scmn_irsz_ctx *ctx, const void *src, int first, int rows)
{
    if (!ctx || !ctx->resample)
        return -1;
    return ctx->resample(ctx, src, first, rows);
}

SCMN_API void scmn_irsz_delete(scmn_irsz_ctx *ctx)
{
    if (!ctx)
        return;
    free(ctx->carry);
    free(ctx);
}

} // extern "C"
