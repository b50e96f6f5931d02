// Resize with colour conversion: YUV420 and T64x32 to RGB565 in one or
// two passes, YUV420 to RGB888 by bilinear taps, and the pairs done by a
// resize followed by the general converter.
#include <cstddef>

#include <vornscmn/scmn.h>
#include <vornscmn/simgp_csc.h>
#include <vornscmn/simgp_rsz.h>

#include "rsz_internal.h"
#include "rsz_plan.h"

namespace simgp {
namespace {

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

inline void yuv_to_rgb(int y, int u, int v, int &r, int &g, int &b)
{
    const int c = 298 * (y - 16), d = u - 128, e = v - 128;
    r = clamp255((c + 409 * e + 128) >> 8);
    g = clamp255((c - 100 * d - 208 * e + 128) >> 8);
    b = clamp255((c + 516 * d + 128) >> 8);
}

inline void put565(uint8_t *p, int y, int u, int v)
{
    int r, g, b;
    yuv_to_rgb(y, u, v, r, g, b);
    const int w = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
}

// Sample readers: linear planes, and T64x32 tiles (luma, or one byte of
// the chroma pair at pair column x).
struct Lin {
    const uint8_t *p;
    ptrdiff_t s;
    int operator()(int x, int y) const { return p[y * s + x]; }
};
struct Tile {
    const uint8_t *p;
    int w, h, pair, off;
    int operator()(int x, int y) const
    {
        return p[simgp_get_tile_offset(w, h, pair ? 2 * x : x, y) + off];
    }
};

// Exact-ratio shrink and conversion. Each 2 x 2 output block shares the
// mean of a 2 x 2 chroma block; a lone last row takes the horizontal
// chroma pair, a lone last column the vertical one.
template <class SY, class SC>
void down_mult_565(const SY &py, const SC &pu, const SC &pv, uint8_t *dst, int dw, int dh, int kx,
                   int ky, int ds)
{
    const int cw = (dw + 1) / 2;
    for (int y = 0; y < dh; ++y) {
        const int t = y / 2, cy = t * ky;
        const bool lone_row = (dh & 1) && y == dh - 1;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * ds;
        for (int u = 0; u < cw; ++u) {
            const int cx = u * kx;
            const bool lone_col = (dw & 1) && u == cw - 1;
            int cu, cv;
            if (lone_row && lone_col) {
                cu = pu(cx, cy);
                cv = pv(cx, cy);
            } else if (lone_row) {
                cu = (pu(cx, cy) + pu(cx + 1, cy)) >> 1;
                cv = (pv(cx, cy) + pv(cx + 1, cy)) >> 1;
            } else if (lone_col) {
                cu = (pu(cx, cy) + pu(cx, cy + 1)) >> 1;
                cv = (pv(cx, cy) + pv(cx, cy + 1)) >> 1;
            } else {
                cu = (pu(cx, cy) + pu(cx + 1, cy) + pu(cx, cy + 1) + pu(cx + 1, cy + 1)) >> 2;
                cv = (pv(cx, cy) + pv(cx + 1, cy) + pv(cx, cy + 1) + pv(cx + 1, cy + 1)) >> 2;
            }
            for (int x = 2 * u; x < 2 * u + 2 && x < dw; ++x) {
                const int lx = x * kx, ly = y * ky;
                const int l = (py(lx, ly) + py(lx + 1, ly) + py(lx, ly + 1) + py(lx + 1, ly + 1)) >> 2;
                put565(d + 2 * x, l, cu, cv);
            }
        }
    }
}

// One direction of the remainder rule: position and whether the next
// sample joins it.
struct Acc {
    int q, r, n, e = 0, pos = 0;
    bool wide = false;
    void step() // decide the current output
    {
        e += r;
        wide = e >= n;
    }
    void next()
    {
        pos += q + int(wide);
        if (wide)
            e -= n;
    }
};

template <class S>
inline int mean(const S &p, int x, int y, bool wide, bool dbl)
{
    int s = p(x, y);
    if (wide)
        s += p(x + 1, y);
    if (dbl) {
        s += p(x, y + 1);
        if (wide)
            s += p(x + 1, y + 1);
    }
    return s >> (int(wide) + int(dbl));
}

// Remainder-driven shrink and conversion; chroma advances once per
// output column pair and once per output row pair.
template <class SY, class SC>
void down_non_mult_565(const SY &py, const SC &pu, const SC &pv, uint8_t *dst, int dw, int dh,
                       int kx, int ky, int ds, int xr, int yr, int cxr, int cyr)
{
    const int cw = (dw + 1) / 2, ch = (dh + 1) / 2;
    Acc vy{ky, yr, dh}, vc{ky, cyr, ch};
    for (int y = 0; y < dh; ++y) {
        if ((y & 1) == 0)
            vc.step();
        vy.step();
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * ds;
        Acc hy{kx, xr, dw}, hc{kx, cxr, cw};
        for (int u = 0; u < cw; ++u) {
            hc.step();
            const int cu = mean(pu, hc.pos, vc.pos, hc.wide, vc.wide);
            const int cv = mean(pv, hc.pos, vc.pos, hc.wide, vc.wide);
            for (int x = 2 * u; x < 2 * u + 2 && x < dw; ++x) {
                hy.step();
                put565(d + 2 * x, mean(py, hy.pos, vy.pos, hy.wide, vy.wide), cu, cv);
                hy.next();
            }
            hc.next();
        }
        vy.next();
        if ((y & 1) == 1 || y == dh - 1)
            vc.next();
    }
}

// Conversion of the packed second-pass planes.
void convert_565(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst, int ds,
                 int dh, int dw, int rows_a_step)
{
    const int cw = (dw + 1) / 2;
    for (int r0 = 0; r0 < dh; r0 += rows_a_step)
        for (int r = r0; r < r0 + rows_a_step && r < dh; ++r) {
            const uint8_t *yr = y + static_cast<ptrdiff_t>(r) * dw;
            const uint8_t *ur = u + static_cast<ptrdiff_t>(r / 2) * cw;
            const uint8_t *vr = v + static_cast<ptrdiff_t>(r / 2) * cw;
            uint8_t *d = dst + static_cast<ptrdiff_t>(r) * ds;
            for (int x = 0; x < dw; ++x)
                put565(d + 2 * x, yr[x], ur[x / 2], vr[x / 2]);
        }
}

// First-pass rows read through a sampler (the tiled source).
template <class S>
void shrink_rows(const S &p, uint8_t *o, int len, int rows, int q, int r)
{
    for (int y = 0; y < rows; ++y, o += len) {
        if (r == 0 && q > 1) {
            for (int i = 0; i < len; ++i)
                o[i] = static_cast<uint8_t>((p(i * q, y) + p(i * q + 1, y)) >> 1);
            continue;
        }
        Acc h{q, r, len};
        for (int i = 0; i < len; ++i) {
            h.step();
            o[i] = static_cast<uint8_t>(h.wide ? (p(h.pos, y) + p(h.pos + 1, y)) >> 1 : p(h.pos, y));
            h.next();
        }
    }
}

template <class S>
void grow_rows(const S &p, uint8_t *o, int len, int slen, int rows, int q, int r, bool m1)
{
    for (int y = 0; y < rows; ++y, o += len) {
        int acc = 0, n = 0;
        for (int i = 0; i < slen && n < len; ++i) {
            const int e = p(i, y), nb = i + 1 < slen ? p(i + 1, y) : e;
            acc += r;
            const int c = acc >= slen ? 1 : 0;
            if (c)
                acc -= slen;
            o[n++] = static_cast<uint8_t>(e);
            for (int k = 1; k <= q - 1 + c && n < len; ++k) {
                int v;
                if (m1) {
                    const int m = q + c;
                    int w = k * ::scale[m < 33 ? m : 33];
                    w = w > 64 ? 64 : w;
                    v = (w * nb + (64 - w) * e) >> 6;
                } else if (k == q) {
                    v = (e + q * nb) / (q + 1);
                } else {
                    v = ((q - 1 + c) * e + nb) / (q + c);
                }
                o[n++] = static_cast<uint8_t>(v);
            }
        }
    }
}

struct Planes565 {
    int sw, sh, csw, csh_u, csh_v, dw, dh, cw, ch;
};

int64_t scratch_565(const Planes565 &g)
{
    return int64_t(g.dw) * g.sh + int64_t(g.cw) * (g.csh_u + g.csh_v) + int64_t(g.dw) * g.dh +
           2 * int64_t(g.cw) * g.ch;
}

// Two-pass path shared by both RGB565 drivers; First runs the first
// pass of one plane (0 luma, 1 U, 2 V) into its scratch plane.
template <class First>
void two_pass_565(const Planes565 &g, uint8_t *scr, uint8_t *dst, int ds, bool m1,
                  const First &first)
{
    uint8_t *y1 = scr, *u1 = y1 + int64_t(g.dw) * g.sh, *v1 = u1 + int64_t(g.cw) * g.csh_u;
    uint8_t *y2 = v1 + int64_t(g.cw) * g.csh_v, *u2 = y2 + int64_t(g.dw) * g.dh,
            *v2 = u2 + int64_t(g.cw) * g.ch;
    const bool grow_x = g.dw / g.sw != 0, grow_y = g.dh / g.sh != 0;
    first(0, y1, grow_x);
    first(1, u1, grow_x);
    first(2, v1, grow_x);
    const struct {
        const uint8_t *in;
        uint8_t *out;
        int w, s, d;
    } v[3] = {{y1, y2, g.dw, g.sh, g.dh}, {u1, u2, g.cw, g.csh_u, g.ch}, {v1, v2, g.cw, g.csh_v, g.ch}};
    for (const auto &p : v) {
        if (!grow_y)
            simgp_8b_rsz_down_h(p.in, p.out, p.w, p.w, p.d, p.s / p.d, p.s % p.d);
        else
            (m1 ? simgp_8b_rsz_up_h_mode1 : simgp_8b_rsz_up_h)(p.in, p.out, p.w, p.s, p.d,
                                                               p.d / p.s, p.d % p.s, p.w);
    }
    const int32_t dsa[4] = {ds, 0, 0, 0}, dha[4] = {g.dh, 0, 0, 0}, dwa[4] = {g.dw, 0, 0, 0};
    ((g.dh & 1) ? simgp_rsz_csc_up_h_yuv420_to_rgb565_gen
                : simgp_rsz_csc_up_h2x_yuv420_to_rgb565_gen)(y2, u2, v2, dst, dsa, dha, dwa);
}

// The single pass needs the chroma ratios to agree with the luma ones
// (always so for even sizes); otherwise each plane is scaled on its own.
bool single_pass_ok(const Planes565 &g)
{
    const int kx = g.sw / g.dw, ky = g.sh / g.dh;
    return g.dw < g.sw && g.dh < g.sh && g.csw / g.cw == kx && g.csh_u / g.ch == ky &&
           g.csh_v / g.ch == ky && g.csw >= g.cw && g.csh_u >= g.ch && g.csh_v >= g.ch;
}

bool exact(const Planes565 &g)
{
    return g.sw % g.dw == 0 && g.sh % g.dh == 0 && g.csw % g.cw == 0 && g.csh_u % g.ch == 0 &&
           g.csh_v % g.ch == 0;
}

// Grey or RGB888 working picture of the destination's plane-0 size.
struct TmpPic {
    simgp_img img{};
    uint8_t *buf = nullptr;
    bool make(int fmt, int w, int h, int stride, int bpp)
    {
        const int64_t n = int64_t(stride) * h;
        if (w <= 0 || h <= 0 || stride < int64_t(w) * bpp || n > kRszScratchMax)
            return false;
        buf = static_cast<uint8_t *>(scmn_malloc_align32(static_cast<int>(n)));
        if (!buf)
            return false;
        img.fmt = fmt;
        img.width[0] = w;
        img.height[0] = h;
        img.stride[0] = stride;
        img.plane[0] = buf;
        return true;
    }
    ~TmpPic()
    {
        if (buf)
            scmn_mfree_align32(buf);
    }
};

// Grey plane 0 resize through the bilinear resampler.
int grey_bilinear(const simgp_img *src, simgp_img *dst)
{
    const int sw = src->width[0], sh = src->height[0], dw = dst->width[0], dh = dst->height[0];
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return -1;
    int xp, yp;
    simgp_rsz_csc_step(sw, sh, dw, dh, &xp, &yp);
    rsz_8b_org(src->plane[0], src->stride[0], dw, dh, dst->stride[0], dst->plane[0], xp, yp,
               sw < 2, sh < 2);
    return 0;
}

} // namespace
} // namespace simgp

using namespace simgp;

extern "C" {

void simgp_8b_rsz_csc_down_mult_yuvtorgb565(uint8_t *const sp[4], uint8_t *dst, int dw, int dh,
                                            int kx, int ky, const int32_t ss[4], int ds)
{
    down_mult_565(Lin{sp[0], ss[0]}, Lin{sp[1], ss[1]}, Lin{sp[2], ss[2]}, dst, dw, dh, kx, ky, ds);
}

void simgp_8b_rsz_csc_down_non_multyuvtorgb565(uint8_t *const sp[4], uint8_t *dst, int dw, int dh,
                                               int kx, int ky, const int32_t ss[4], int ds, int xr,
                                               int yr, int cxr, int cyr)
{
    down_non_mult_565(Lin{sp[0], ss[0]}, Lin{sp[1], ss[1]}, Lin{sp[2], ss[2]}, dst, dw, dh, kx, ky,
                      ds, xr, yr, cxr, cyr);
}

void simgp_8b_rsz_csc_down_mult_t64x32torgb565(uint8_t *const sp[4], uint8_t *dst, int dw, int dh,
                                               int kx, int ky, const int32_t ss[4], int ds, int sh)
{
    down_mult_565(Tile{sp[0], ss[0], sh, 0, 0}, Tile{sp[1], ss[0], sh / 2, 1, 0},
                  Tile{sp[1], ss[0], sh / 2, 1, 1}, dst, dw, dh, kx, ky, ds);
}

void simgp_8b_rsz_csc_down_non_multt64x32torgb565(uint8_t *const sp[4], uint8_t *dst, int dw,
                                                  int dh, int kx, int ky, const int32_t ss[4],
                                                  int ds, int xr, int yr, int cxr, int cyr, int sh)
{
    down_non_mult_565(Tile{sp[0], ss[0], sh, 0, 0}, Tile{sp[1], ss[0], sh / 2, 1, 0},
                      Tile{sp[1], ss[0], sh / 2, 1, 1}, dst, dw, dh, kx, ky, ds, xr, yr, cxr, cyr);
}

void simgp_rsz_csc_up_h_yuv420_to_rgb565_gen(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                             uint8_t *dst, const int32_t ds[4],
                                             const int32_t dh[4], const int32_t dw[4])
{
    convert_565(y, u, v, dst, ds[0], dh[0], dw[0], 1);
}

void simgp_rsz_csc_up_h2x_yuv420_to_rgb565_gen(const uint8_t *y, const uint8_t *u,
                                               const uint8_t *v, uint8_t *dst, const int32_t ds[4],
                                               const int32_t dh[4], const int32_t dw[4])
{
    convert_565(y, u, v, dst, ds[0], dh[0], dw[0], 2);
}

// ---- tiled first-pass kernels ----

void simgp_nv12t_rsz_down_w(const uint8_t *src, uint8_t *scr, int tw, int len, int rows, int q,
                            int r)
{
    shrink_rows(Tile{src, tw, rows, 0, 0}, scr, len, rows, q, r);
}

void simgp_nv12t_rsz_up(const uint8_t *src, uint8_t *scr, int len, int slen, int rows, int q,
                        int r, int tw)
{
    grow_rows(Tile{src, tw, rows, 0, 0}, scr, len, slen, rows, q, r, false);
}

void simgp_nv12t_rsz_up_mode1(const uint8_t *src, uint8_t *scr, int dw, int sw, int rows, int xq,
                              int xr, int tw)
{
    grow_rows(Tile{src, tw, rows, 0, 0}, scr, dw, sw, rows, xq, xr, true);
}

void simgp_nv12t_rsz_down_w_c(const uint8_t *src, uint8_t *su, uint8_t *sv, int tw, int len,
                              int rows, int q, int r)
{
    shrink_rows(Tile{src, tw, rows, 1, 0}, su, len, rows, q, r);
    shrink_rows(Tile{src, tw, rows, 1, 1}, sv, len, rows, q, r);
}

void simgp_nv12t_rsz_up_c(const uint8_t *src, uint8_t *su, uint8_t *sv, int len, int sbytes,
                          int rows, int q, int r, int tw)
{
    grow_rows(Tile{src, tw, rows, 1, 0}, su, len, sbytes / 2, rows, q, r, false);
    grow_rows(Tile{src, tw, rows, 1, 1}, sv, len, sbytes / 2, rows, q, r, false);
}

void simgp_nv12t_rsz_up_c_mode1(const uint8_t *src, uint8_t *su, uint8_t *sv, int dw, int sbytes,
                                int rows, int xq, int xr, int tw)
{
    grow_rows(Tile{src, tw, rows, 1, 0}, su, dw, sbytes / 2, rows, xq, xr, true);
    grow_rows(Tile{src, tw, rows, 1, 1}, sv, dw, sbytes / 2, rows, xq, xr, true);
}

// ---- drivers ----

int simgp_rsz_csc_yuv420_to_rgb565(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4],
                                   const int32_t ss[4], const int32_t dw[4], const int32_t dh[4],
                                   const int32_t ds[4], uint8_t *const dp[4], uint8_t *scr,
                                   int32_t mode)
{
    const Planes565 g{sw[0], sh[0], sw[1], sh[1], sh[2], dw[0], dh[0], (dw[0] + 1) / 2,
                      (dh[0] + 1) / 2};
    if (g.sw <= 0 || g.sh <= 0 || g.dw <= 0 || g.dh <= 0 || g.csw <= 0 || sw[2] != g.csw ||
        g.csh_u <= 0 || g.csh_v <= 0)
        return -1;
    if (single_pass_ok(g)) {
        const int kx = g.sw / g.dw, ky = g.sh / g.dh;
        if (exact(g))
            simgp_8b_rsz_csc_down_mult_yuvtorgb565(sp, dp[0], g.dw, g.dh, kx, ky, ss, ds[0]);
        else
            simgp_8b_rsz_csc_down_non_multyuvtorgb565(sp, dp[0], g.dw, g.dh, kx, ky, ss, ds[0],
                                                      g.sw % g.dw, g.sh % g.dh, g.csw % g.cw,
                                                      g.csh_u % g.ch);
        return 0;
    }
    const bool m1 = mode == SIMGP_RSZ_MODE1;
    if (g.dw < g.sw && g.dh < g.sh) {
        // Shrinking both ways with chroma ratios of their own: each plane
        // in one pass by its own lengths into the second-pass planes.
        uint8_t *y2 = scr + int64_t(g.dw) * g.sh + int64_t(g.cw) * (g.csh_u + g.csh_v);
        uint8_t *u2 = y2 + int64_t(g.dw) * g.dh, *v2 = u2 + int64_t(g.cw) * g.ch;
        simgp_rsz_8b(sp[0], g.sw, g.sh, g.dw, g.dh, y2, nullptr, ss[0], g.dw, mode);
        simgp_rsz_8b(sp[1], g.csw, g.csh_u, g.cw, g.ch, u2, nullptr, ss[1], g.cw, mode);
        simgp_rsz_8b(sp[2], g.csw, g.csh_v, g.cw, g.ch, v2, nullptr, ss[2], g.cw, mode);
        const int32_t dsa[4] = {ds[0], 0, 0, 0}, dha[4] = {g.dh, 0, 0, 0}, dwa[4] = {g.dw, 0, 0, 0};
        ((g.dh & 1) ? simgp_rsz_csc_up_h_yuv420_to_rgb565_gen
                    : simgp_rsz_csc_up_h2x_yuv420_to_rgb565_gen)(y2, u2, v2, dp[0], dsa, dha, dwa);
        return 0;
    }
    two_pass_565(g, scr, dp[0], ds[0], m1, [&](int p, uint8_t *out, bool grow) {
        const int s = p ? g.csw : g.sw, d = p ? g.cw : g.dw;
        if (!grow)
            simgp_8b_rsz_down_w(sp[p], out, ss[p], d, sh[p], s / d, s % d);
        else
            (m1 ? simgp_8b_rsz_up_mode1 : simgp_8b_rsz_up)(sp[p], out, d, s, sh[p], d / s, d % s,
                                                           ss[p]);
    });
    return 0;
}

int simgp_rsz_csc_t64x32_to_rgb565(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4],
                                   const int32_t ss[4], const int32_t dw[4], const int32_t dh[4],
                                   const int32_t ds[4], uint8_t *const dp[4], uint8_t *scr,
                                   int32_t mode)
{
    // Plane 1 width counts bytes: pairs are half of it.
    const Planes565 g{sw[0], sh[0], sw[1] / 2, sh[1], sh[1], dw[0], dh[0], (dw[0] + 1) / 2,
                      (dh[0] + 1) / 2};
    if (g.sw <= 0 || g.sh <= 0 || g.dw <= 0 || g.dh <= 0 || g.csw <= 0 || g.csh_u <= 0)
        return -1;
    if (single_pass_ok(g)) {
        const int kx = g.sw / g.dw, ky = g.sh / g.dh;
        if (exact(g))
            simgp_8b_rsz_csc_down_mult_t64x32torgb565(sp, dp[0], g.dw, g.dh, kx, ky, ss, ds[0],
                                                      g.sh);
        else
            simgp_8b_rsz_csc_down_non_multt64x32torgb565(sp, dp[0], g.dw, g.dh, kx, ky, ss, ds[0],
                                                         g.sw % g.dw, g.sh % g.dh, g.csw % g.cw,
                                                         g.csh_u % g.ch, g.sh);
        return 0;
    }
    const bool m1 = mode == SIMGP_RSZ_MODE1;
    uint8_t *u1 = scr + int64_t(g.dw) * g.sh, *v1 = u1 + int64_t(g.cw) * g.csh_u;
    two_pass_565(g, scr, dp[0], ds[0], m1, [&](int p, uint8_t *out, bool grow) {
        if (p == 2)
            return; // both chroma planes come from the pair plane
        const int tw = ss[0];
        if (p == 0) {
            if (!grow)
                simgp_nv12t_rsz_down_w(sp[0], out, tw, g.dw, g.sh, g.sw / g.dw, g.sw % g.dw);
            else
                (m1 ? simgp_nv12t_rsz_up_mode1 : simgp_nv12t_rsz_up)(
                    sp[0], out, g.dw, g.sw, g.sh, g.dw / g.sw, g.dw % g.sw, tw);
            return;
        }
        if (!grow)
            simgp_nv12t_rsz_down_w_c(sp[1], u1, v1, tw, g.cw, g.csh_u, g.csw / g.cw, g.csw % g.cw);
        else
            (m1 ? simgp_nv12t_rsz_up_c_mode1 : simgp_nv12t_rsz_up_c)(
                sp[1], u1, v1, g.cw, 2 * g.csw, g.csh_u, g.cw / g.csw, g.cw % g.csw, tw);
    });
    return 0;
}

void simgp_rsz_csc_yuv420_to_rgb888(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4],
                                    const int32_t ss[4], const int32_t dw[4], const int32_t dh[4],
                                    const int32_t ds[4], uint8_t *const dp[4])
{
    const int w = dw[0], h = dh[0], cw = (w + 1) / 2, ch = (h + 1) / 2;
    int xp, yp, cxp, cyp;
    simgp_rsz_csc_step(sw[0], sh[0], w, h, &xp, &yp);
    simgp_rsz_csc_step(sw[1], sh[1], cw, ch, &cxp, &cyp);
    struct Axis {
        int k;
        uint32_t inc;
    };
    const Axis lx{xp & 7, uint32_t(xp) >> 3}, ly{yp & 7, uint32_t(yp) >> 3};
    const Axis cx{cxp & 7, uint32_t(cxp) >> 3}, cy{cyp & 7, uint32_t(cyp) >> 3};
    // Neighbours of a one-sample-wide or -high plane are the sample itself
    // (their weight is 0 there).
    const int ldx = sw[0] < 2 ? 0 : 1 << lx.k, cdx = sw[1] < 2 ? 0 : 1 << cx.k;
    const int ldy = sh[0] < 2 ? 0 : ss[0] << ly.k, cdy1 = sh[1] < 2 ? 0 : ss[1] << cy.k,
              cdy2 = sh[2] < 2 ? 0 : ss[2] << cy.k;
    auto tap = [](const uint8_t *p, int stride, const Axis &ax, const Axis &ay, uint32_t x,
                  uint32_t y, int dx, int dy) {
        const int pos = static_cast<int>(((y >> 18) << ay.k) * stride + ((x >> 18) << ax.k));
        const int wo = static_cast<int>(32 * ((x >> 15) & 7) + 4 * ((y >> 15) & 7));
        return simgp_rsz_bilinear_tap(p, simgp_tbl_rsz_weight, pos, wo, dx, dy);
    };
    auto put = [](uint8_t *d, int yv, int u, int v) {
        int r, g, b;
        yuv_to_rgb(yv, u, v, r, g, b);
        d[0] = static_cast<uint8_t>(r);
        d[1] = static_cast<uint8_t>(g);
        d[2] = static_cast<uint8_t>(b);
    };
    uint32_t y = 0, yc = 0;
    for (int row = 0; row < h; row += 2, y += 2 * ly.inc, yc += cy.inc) {
        const int nrows = row + 1 < h ? 2 : 1;
        uint8_t *d = dp[0] + static_cast<ptrdiff_t>(row) * ds[0];
        uint32_t x = 0, xc = 0;
        for (int col = 0; col < w; col += 2, x += 2 * lx.inc, xc += cx.inc) {
            const int u = tap(sp[1], ss[1], cx, cy, xc, yc, cdx, cdy1);
            const int v = tap(sp[2], ss[2], cx, cy, xc, yc, cdx, cdy2);
            for (int r = 0; r < nrows; ++r)
                for (int c = 0; c < 2 && col + c < w; ++c)
                    put(d + static_cast<ptrdiff_t>(r) * ds[0] + 3 * (col + c),
                        tap(sp[0], ss[0], lx, ly, x + c * lx.inc, y + r * ly.inc, ldx, ldy), u, v);
        }
    }
}

int simgp_rsz_csc(const simgp_img *src, simgp_img *dst)
{
    const int32_t s = src->fmt, d = dst->fmt;
    if (s == d)
        return -1;
    if ((s == SIMGP_FMT_T64X32 || s == SIMGP_FMT_YUV420) && d == SIMGP_FMT_RGB565) {
        const bool tiled = s == SIMGP_FMT_T64X32;
        const int dw = dst->width[0], dh = dst->height[0];
        if (dw <= 0 || dh <= 0 || src->height[0] <= 0 || src->height[1] <= 0 ||
            (!tiled && src->height[2] <= 0))
            return -1;
        const Planes565 g{src->width[0], src->height[0], 0, src->height[1],
                          tiled ? src->height[1] : src->height[2], dw, dh, (dw + 1) / 2,
                          (dh + 1) / 2};
        const int64_t n = scratch_565(g);
        uint8_t *scr = rsz_scratch_alloc(n);
        if (!scr)
            return -1;
        const int rc = (tiled ? simgp_rsz_csc_t64x32_to_rgb565 : simgp_rsz_csc_yuv420_to_rgb565)(
            src->plane, src->width, src->height, src->stride, dst->width, dst->height,
            dst->stride, dst->plane, scr, dst->rsz_mode);
        rsz_scratch_free(scr);
        return rc;
    }
    if (s == SIMGP_FMT_YUV420 && d == SIMGP_FMT_RGB888) {
        for (int p = 0; p < 3; ++p)
            if (src->width[p] <= 0 || src->height[p] <= 0)
                return -1;
        if (dst->width[0] <= 0 || dst->height[0] <= 0)
            return -1;
        simgp_rsz_csc_yuv420_to_rgb888(src->plane, src->width, src->height, src->stride,
                                       dst->width, dst->height, dst->stride, dst->plane);
        return 0;
    }
    if (s == SIMGP_FMT_YUV420 && d == SIMGP_FMT_YUV400)
        return grey_bilinear(src, dst);
    if (s == SIMGP_FMT_YUV400 && d == SIMGP_FMT_YUV420) {
        for (int p = 0; p < 3; ++p)
            if (dst->width[p] <= 0 || dst->height[p] <= 0)
                return -1;
        if (src->width[0] <= 0 || src->height[0] <= 0)
            return -1;
        // Row by row, so padded strides get every visible sample.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < dst->height[p]; ++y)
                scmn_mset_x64a(dst->plane[p] + static_cast<ptrdiff_t>(y) * dst->stride[p],
                               p ? 0x80808080u : 0x10101010u, dst->width[p]);
        return grey_bilinear(src, dst);
    }
    if ((s == SIMGP_FMT_YUV400 && d == SIMGP_FMT_RGB888) ||
        (s == SIMGP_FMT_RGB888 && d == SIMGP_FMT_YUV420)) {
        const int w = dst->width[0], h = dst->height[0];
        const bool grey = s == SIMGP_FMT_YUV400;
        TmpPic tmp;
        if (!tmp.make(s, w, h, grey ? dst->stride[0] / 3 : 3 * dst->stride[0], grey ? 1 : 3))
            return -1;
        int rc = simgp_rsz(src, &tmp.img);
        if (rc == 0)
            rc = simgp_csc(&tmp.img, dst);
        return rc;
    }
    return -3;
}

} // extern "C"
