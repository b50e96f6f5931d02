// Test pictures with guard bytes, and an independent per-pixel model of
// every conversion, written from the formulas and layouts.
#ifndef CSC_TEST_PIC_H
#define CSC_TEST_PIC_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include <vornscmn/simgp_csc.h>

namespace csctest {

constexpr size_t kGuard = 64;

struct pic {
    simgp_img img{};
    int fmt = 0, w = 0, h = 0;
    std::vector<uint8_t> mem[3];  // guard, plane, guard
    int nplanes = 0;
    bool operator==(const pic &o) const
    {
        for (int i = 0; i < 3; ++i)
            if (mem[i] != o.mem[i]) return false;
        return true;
    }
    pic() = default;
    pic(const pic &o) { *this = o; }
    pic &operator=(const pic &o)
    {
        img = o.img;
        fmt = o.fmt;
        w = o.w;
        h = o.h;
        nplanes = o.nplanes;
        for (int i = 0; i < 3; ++i) {
            mem[i] = o.mem[i];
            img.plane[i] = mem[i].empty() ? nullptr : mem[i].data() + kGuard;
        }
        return *this;
    }
};

inline bool is_rgb(int f) { return f >= 200; }
inline bool is_tiled(int f) { return f >= 11 && f <= 14; }
inline int rgb_bpp(int f) { return f < 300 ? 2 : f < 500 ? 3 : 4; }

struct pgeom {
    int32_t w, h, row_bytes, unit;
    size_t size;  // tiled planes: whole tiles
};

inline int geometry(int fmt, int w, int h, pgeom g[3])
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    auto lin = [](int32_t pw, int32_t ph, int32_t rb, int32_t unit) { return pgeom{pw, ph, rb, unit, 0}; };
    auto til = [](int32_t pw, int32_t ph, size_t size) { return pgeom{pw, ph, 0, 1, size}; };
    auto up = [](int v, int a) { return (v + a - 1) / a * a; };
    switch (fmt) {
    case SIMGP_FMT_YUV400: g[0] = lin(w, h, w, 1); return 1;
    case SIMGP_FMT_YUV420:
    case SIMGP_FMT_YV12: g[0] = lin(w, h, w, 1); g[1] = g[2] = lin(cw, ch, cw, 1); return 3;
    case SIMGP_FMT_YUV422N:
    case SIMGP_FMT_YV16: g[0] = lin(w, h, w, 1); g[1] = g[2] = lin(cw, h, cw, 1); return 3;
    case SIMGP_FMT_YUV444: g[0] = g[1] = g[2] = lin(w, h, w, 1); return 3;
    case SIMGP_FMT_NV12:
    case SIMGP_FMT_NV21: g[0] = lin(w, h, w, 1); g[1] = lin(cw, ch, 2 * cw, 2); return 2;
    case SIMGP_FMT_YUV422W: g[0] = lin(w, h, w, 1); g[1] = g[2] = lin(w, ch, w, 1); return 3;
    case SIMGP_FMT_T64X32:
        g[0] = til(w, h, (size_t)up(w, 128) * up(h, 64));
        g[1] = til(w, h / 2, (size_t)up(w, 128) * up(std::max(h / 2, 1), 64));
        return 2;
    case SIMGP_FMT_T16X16: {
        const int ntx = (w + 15) / 16;
        g[0] = til(w, h, (size_t)ntx * ((h + 15) / 16) * 256);
        g[1] = til(w, h / 2, (size_t)ntx * std::max((h / 2 + 7) / 8, 1) * 128);
        return 2;
    }
    case SIMGP_FMT_T8X8: g[0] = til(w, h, (size_t)((w + 15) / 16) * ((h + 15) / 16) * 384); return 1;
    case SIMGP_FMT_T256X16:
        g[0] = til(w, h, (size_t)((h + 15) / 16) * 32768);
        g[1] = til(w, h / 2, (size_t)std::max((h / 2 + 15) / 16, 1) * 32768);
        return 2;
    case SIMGP_FMT_UYVY:
    case SIMGP_FMT_YUYV: g[0] = lin(w, h, 4 * cw, 4); return 1;
    default: g[0] = lin(w, h, rgb_bpp(fmt) * w, rgb_bpp(fmt)); return 1;
    }
}

// A picture of random content (guards and padding included); pad is the
// row padding in elements.
inline pic make_pic(int fmt, int w, int h, int pad, std::mt19937 &rng)
{
    pic p;
    p.fmt = fmt;
    p.w = w;
    p.h = h;
    p.img.fmt = fmt;
    pgeom g[3];
    p.nplanes = geometry(fmt, w, h, g);
    for (int i = 0; i < p.nplanes; ++i) {
        const int32_t stride = g[i].size ? 0 : g[i].row_bytes + pad * g[i].unit;
        const size_t size = g[i].size ? g[i].size : (size_t)stride * g[i].h;
        p.mem[i].resize(size + 2 * kGuard);
        for (auto &b : p.mem[i]) b = (uint8_t)rng();
        p.img.width[i] = g[i].w;
        p.img.height[i] = g[i].h;
        p.img.stride[i] = stride;
        p.img.buf_height[i] = g[i].h;
        p.img.plane[i] = p.mem[i].data() + kGuard;
    }
    return p;
}

inline void run(simgp_csc_kernel k, const pic &s, pic &d)
{
    k(s.img.plane, s.img.width, s.img.height, s.img.stride, d.img.stride, d.img.plane);
}

// ---- sample access ----

inline uint8_t &at(pic &p, int i, int x, int y) { return p.img.plane[i][(ptrdiff_t)y * p.img.stride[i] + x]; }
inline uint8_t at(const pic &p, int i, int x, int y) { return p.img.plane[i][(ptrdiff_t)y * p.img.stride[i] + x]; }

// Tile addresses, written from the layout descriptions.
inline int32_t t64_addr(int32_t W, int32_t H, int32_t x, int32_t y)
{
    const int32_t tx = x / 64, ty = y / 32, G = (W + 127) / 128;
    int32_t grp, pos;
    const bool lastrow_linear = y + 32 >= H && y % 64 < 32 && (H - 1) % 64 < 32;
    if (lastrow_linear) {
        grp = (ty / 2) * G + tx / 4;
        pos = tx % 4;
    } else {
        grp = (ty / 2) * G + tx / 2;
        pos = 2 * ((tx / 2 + ty) % 2) + tx % 2;
    }
    return grp * 8192 + pos * 2048 + (y % 32) * 64 + x % 64;
}
inline int32_t t16_addr(int32_t W, int32_t x, int32_t y, int32_t th)
{
    const int32_t ntx = (W + 15) / 16;
    return ((y / th) * ntx + x / 16) * 16 * th + (y % th) * 16 + x % 16;
}
inline int32_t t256_addr(int32_t x, int32_t y) { return (y / 16) * 32768 + (x / 256) * 4096 + (y % 16) * 256 + x % 256; }

// Horizontal and vertical chroma subsampling of a planar or semi-planar layout.
inline int csx(int f) { return f == SIMGP_FMT_YUV444 || f == SIMGP_FMT_YUV422W ? 1 : 2; }
inline int csy(int f)
{
    return f == SIMGP_FMT_YUV422N || f == SIMGP_FMT_YV16 || f == SIMGP_FMT_YUV444 ? 1 : 2;
}
inline int uplane(int f) { return f == SIMGP_FMT_YV12 || f == SIMGP_FMT_YV16 ? 2 : 1; }

// Chroma sample (i, j) of the chroma plane(s).
inline void get_chroma(const pic &p, int i, int j, int &u, int &v)
{
    const int f = p.fmt;
    if (f == SIMGP_FMT_NV12 || f == SIMGP_FMT_NV21) {
        u = at(p, 1, 2 * i + (f == SIMGP_FMT_NV21), j);
        v = at(p, 1, 2 * i + (f == SIMGP_FMT_NV12), j);
    } else if (f == SIMGP_FMT_T64X32) {
        u = p.img.plane[1][t64_addr(p.w, p.h / 2, 2 * i, j)];
        v = p.img.plane[1][t64_addr(p.w, p.h / 2, 2 * i + 1, j)];
    } else if (f == SIMGP_FMT_T16X16) {
        u = p.img.plane[1][t16_addr(p.w, 2 * i, j, 8)];
        v = p.img.plane[1][t16_addr(p.w, 2 * i + 1, j, 8)];
    } else {
        u = at(p, uplane(f), i, j);
        v = at(p, 3 - uplane(f), i, j);
    }
}

inline void put_chroma(pic &p, int i, int j, int u, int v)
{
    const int f = p.fmt;
    if (f == SIMGP_FMT_NV12 || f == SIMGP_FMT_NV21) {
        at(p, 1, 2 * i + (f == SIMGP_FMT_NV21), j) = (uint8_t)u;
        at(p, 1, 2 * i + (f == SIMGP_FMT_NV12), j) = (uint8_t)v;
    } else if (f == SIMGP_FMT_T64X32) {
        p.img.plane[1][t64_addr(p.w, p.h / 2, 2 * i, j)] = (uint8_t)u;
        if (2 * i + 1 < p.w) p.img.plane[1][t64_addr(p.w, p.h / 2, 2 * i + 1, j)] = (uint8_t)v;
    } else {
        at(p, uplane(f), i, j) = (uint8_t)u;
        at(p, 3 - uplane(f), i, j) = (uint8_t)v;
    }
}

inline uint8_t &luma(pic &p, int x, int y)
{
    if (p.fmt == SIMGP_FMT_T64X32) return p.img.plane[0][t64_addr(p.w, p.h, x, y)];
    return at(p, 0, x, y);
}

// Y, U, V of pixel (x, y) of any YUV source.
inline void yuv_at(const pic &p, int x, int y, int &Y, int &U, int &V)
{
    const int f = p.fmt;
    const int lastc = std::max(p.h / 2 - 1, 0);
    switch (f) {
    case SIMGP_FMT_YUV400: Y = at(p, 0, x, y); U = V = 128; return;
    case SIMGP_FMT_UYVY:
    case SIMGP_FMT_YUYV: {
        const uint8_t *q = p.img.plane[0] + (ptrdiff_t)y * p.img.stride[0] + 4 * (x / 2);
        const bool yf = f == SIMGP_FMT_YUYV;
        Y = q[(yf ? 0 : 1) + 2 * (x & 1)];
        U = q[yf ? 1 : 0];
        V = q[yf ? 3 : 2];
        return;
    }
    case SIMGP_FMT_T64X32:
        Y = p.img.plane[0][t64_addr(p.w, p.h, x, y)];
        get_chroma(p, x / 2, std::min(y / 2, lastc), U, V);
        return;
    case SIMGP_FMT_T16X16:
        Y = p.img.plane[0][t16_addr(p.w, x, y, 16)];
        get_chroma(p, x / 2, std::min(y / 2, lastc), U, V);
        return;
    case SIMGP_FMT_T256X16: {
        const int c = std::min(y / 2, lastc);
        Y = p.img.plane[0][t256_addr(x, y)];
        U = p.img.plane[1][t256_addr(2 * (x / 2), c)];
        V = p.img.plane[1][t256_addr(2 * (x / 2) + 1, c)];
        return;
    }
    case SIMGP_FMT_T8X8: {
        const int nmx = (p.w + 15) / 16, nmy = (p.h + 15) / 16;
        const int mb = (y / 16) * nmx + x / 16, half = (x % 16) / 8, i = y % 16, k = x % 8;
        Y = p.img.plane[0][mb * 256 + half * 128 + i * 8 + k];
        const uint8_t *c = p.img.plane[0] + nmx * nmy * 256 + mb * 128 + half * 64 + (i / 2) * 8 + 2 * (k / 2);
        U = c[0];
        V = c[1];
        return;
    }
    default:
        Y = at(p, 0, x, y);
        get_chroma(p, x / csx(f), y / csy(f), U, V);
        return;
    }
}

inline int clampi(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

inline void get_rgb(const pic &p, int x, int y, int &r, int &g, int &b)
{
    const uint8_t *q = p.img.plane[0] + (ptrdiff_t)y * p.img.stride[0] + rgb_bpp(p.fmt) * x;
    switch (p.fmt) {
    case SIMGP_FMT_RGB565:
    case SIMGP_FMT_BGR565: {
        const int wd = q[0] | q[1] << 8, hi = (wd >> 11) << 3, lo = (wd & 31) << 3;
        g = ((wd >> 5) & 63) << 2;
        r = p.fmt == SIMGP_FMT_RGB565 ? hi : lo;
        b = p.fmt == SIMGP_FMT_RGB565 ? lo : hi;
        return;
    }
    case SIMGP_FMT_RGB888: r = q[0]; g = q[1]; b = q[2]; return;
    case SIMGP_FMT_BGR888: r = q[2]; g = q[1]; b = q[0]; return;
    case SIMGP_FMT_RGBA8888: r = q[0]; g = q[1]; b = q[2]; return;
    case SIMGP_FMT_BGRA8888: r = q[2]; g = q[1]; b = q[0]; return;
    case SIMGP_FMT_ARGB8888: r = q[1]; g = q[2]; b = q[3]; return;
    default: r = q[3]; g = q[2]; b = q[1]; return;  // ABGR
    }
}

inline void put_rgb(pic &p, int x, int y, int r, int g, int b)
{
    uint8_t *q = p.img.plane[0] + (ptrdiff_t)y * p.img.stride[0] + rgb_bpp(p.fmt) * x;
    switch (p.fmt) {
    case SIMGP_FMT_RGB565:
    case SIMGP_FMT_BGR565: {
        const int hi = p.fmt == SIMGP_FMT_RGB565 ? r : b, lo = p.fmt == SIMGP_FMT_RGB565 ? b : r;
        const int wd = (hi >> 3) << 11 | (g >> 2) << 5 | lo >> 3;
        q[0] = (uint8_t)wd;
        q[1] = (uint8_t)(wd >> 8);
        return;
    }
    case SIMGP_FMT_RGB888: q[0] = (uint8_t)r; q[1] = (uint8_t)g; q[2] = (uint8_t)b; return;
    case SIMGP_FMT_BGR888: q[2] = (uint8_t)r; q[1] = (uint8_t)g; q[0] = (uint8_t)b; return;
    case SIMGP_FMT_RGBA8888: q[0] = (uint8_t)r; q[1] = (uint8_t)g; q[2] = (uint8_t)b; q[3] = 255; return;
    case SIMGP_FMT_BGRA8888: q[2] = (uint8_t)r; q[1] = (uint8_t)g; q[0] = (uint8_t)b; q[3] = 255; return;
    case SIMGP_FMT_ARGB8888: q[1] = (uint8_t)r; q[2] = (uint8_t)g; q[3] = (uint8_t)b; q[0] = 255; return;
    default: q[3] = (uint8_t)r; q[2] = (uint8_t)g; q[1] = (uint8_t)b; q[0] = 255; return;
    }
}

// BT.601 studio range, 8.8; the 6-bit set; the T8x8 set at 5-6-5 precision.
inline void m_yuv_rgb(int Y, int U, int V, int &r, int &g, int &b)
{
    const int k = 298 * (Y - 16) + 128, d = U - 128, e = V - 128;
    r = clampi((k + 409 * e) >> 8);
    g = clampi((k - 100 * d - 208 * e) >> 8);
    b = clampi((k + 516 * d) >> 8);
}
inline void m_yuv_rgb6(int Y, int U, int V, int &r, int &g, int &b)
{
    const int k = 75 * (Y - 16) + 32, d = U - 128, e = V - 128;
    r = clampi((k + 102 * e) >> 6);
    g = clampi((k - 25 * d - 52 * e) >> 6);
    b = clampi((k + 129 * d) >> 6);
}
inline void m_t8(int Y, int U, int V, int &r, int &g, int &b)
{
    auto cl = [](int v) { return v < 0 ? 0 : v > 65535 ? 255 : v >> 8; };
    r = cl(298 * Y + 408 * V - 57059) & 0xF8;
    g = cl(298 * Y - 100 * U - 208 * V + 34713) & 0xFC;
    b = cl(298 * Y + 516 * U - 70887) & 0xF8;
}

inline int m_y(int r, int g, int b) { return ((66 * r + 129 * g + 25 * b) >> 8) + 16; }
inline int m_u(int r, int g, int b) { return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128; }
inline int m_v(int r, int g, int b) { return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128; }

// Expected destination of converting s (format s.fmt) into d (d.fmt),
// written into d. jfif selects the full-range RGBA8888 to YUV420 kernel.
inline void model(const pic &s, pic &d, bool jfif = false)
{
    const int sf = s.fmt, df = d.fmt, w = s.w, h = s.h;
    if (!is_rgb(sf) && is_rgb(df)) {
        const bool all = sf == SIMGP_FMT_YUV400 || sf == SIMGP_FMT_YUV444 || sf == SIMGP_FMT_YUV422W ||
                         sf == SIMGP_FMT_T8X8;
        const int xe = all ? w : 2 * (w / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < xe; ++x) {
                int Y, U, V, r, g, b;
                yuv_at(s, x, y, Y, U, V);
                if (sf == SIMGP_FMT_YUV400)
                    r = g = b = Y;
                else if (sf == SIMGP_FMT_T8X8)
                    m_t8(Y, U, V, r, g, b);
                else if (sf == SIMGP_FMT_NV21 && df == SIMGP_FMT_RGB565)
                    m_yuv_rgb6(Y, U, V, r, g, b);
                else
                    m_yuv_rgb(Y, U, V, r, g, b);
                put_rgb(d, x, y, r, g, b);
            }
    } else if (is_rgb(sf) && is_rgb(df)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int r, g, b;
                get_rgb(s, x, y, r, g, b);
                put_rgb(d, x, y, r, g, b);
            }
    } else if (is_rgb(sf)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int r, g, b;
                get_rgb(s, x, y, r, g, b);
                at(d, 0, x, y) = (uint8_t)(jfif ? (77 * r + 150 * g + 29 * b) >> 8 : m_y(r, g, b));
                if (df == SIMGP_FMT_YUV444) {
                    at(d, 1, x, y) = (uint8_t)m_u(r, g, b);
                    at(d, 2, x, y) = (uint8_t)m_v(r, g, b);
                }
            }
        if (df == SIMGP_FMT_YUV444) return;
        const int cw = jfif ? (w + 1) / 2 : w / 2, ch = jfif ? (h + 1) / 2 : h / 2;
        for (int j = 0; j < ch; ++j)
            for (int i = 0; i < cw; ++i) {
                int r, g, b;
                get_rgb(s, 2 * i, 2 * j, r, g, b);
                if (jfif)
                    put_chroma(d, i, j, ((-43 * r - 85 * g + 128 * b) >> 8) + 128,
                               ((128 * r - 107 * g - 21 * b) >> 8) + 128);
                else
                    put_chroma(d, i, j, m_u(r, g, b), m_v(r, g, b));
            }
    } else {
        // YUV to YUV: luma copied, chroma resampled by repetition or dropping
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int Y, U, V;
                yuv_at(s, x, y, Y, U, V);
                luma(d, x, y) = (uint8_t)Y;
            }
        int cw = d.img.width[1], ch = d.img.height[1];
        if (is_tiled(sf)) {
            cw = w / 2;
            ch = h / 2;
        } else if (df == SIMGP_FMT_T64X32) {
            cw = (w + 1) / 2;
            ch = h / 2;
        } else if (sf == SIMGP_FMT_NV21 && df == SIMGP_FMT_NV12) {
            cw = w / 2;
        }
        const int sx = is_tiled(sf) ? 2 : csx(sf), sy = is_tiled(sf) ? 2 : csy(sf);
        const int dx = df == SIMGP_FMT_T64X32 ? 2 : csx(df), dy = df == SIMGP_FMT_T64X32 ? 2 : csy(df);
        for (int j = 0; j < ch; ++j)
            for (int i = 0; i < cw; ++i) {
                int U, V;
                get_chroma(s, i * dx / sx, j * dy / sy, U, V);
                put_chroma(d, i, j, U, V);
            }
    }
}

}  // namespace csctest

#endif
