// Tiled 4:2:0 layouts: T64x32 (Z-ordered 64 x 32 tiles), T16x16 (raster
// 16 x 16 luma and 16 x 8 chroma tiles), T8x8 (macroblocks of 8 x 8
// tiles in one buffer) and T256x16 (bands of eight 256 x 16 tiles).
#include "csc_internal.h"

namespace csc {
namespace {

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// Chroma row of luma row r; an odd last luma row has no chroma row of
// its own and takes the last one.
inline int32_t chroma_row_of(int32_t r, int32_t h)
{
    const int32_t c = r / 2, last = h / 2 - 1;
    return c > last ? (last < 0 ? 0 : last) : c;
}

// Split one row of n bytes of pairs: even bytes to a, odd to b (an odd
// last byte to a alone).
template <bool V>
inline void split_row(const uint8_t *s, int32_t n, uint8_t *a, uint8_t *b)
{
    int32_t i = 0;
    if constexpr (V) {
        for (; 2 * i + 32 <= n; i += 16) {
            const uint8x16x2_t p = vld2q_u8(s + 2 * i);
            vst1q_u8(a + i, p.val[0]);
            vst1q_u8(b + i, p.val[1]);
        }
    }
    for (; 2 * i + 1 < n; ++i) {
        a[i] = s[2 * i];
        b[i] = s[2 * i + 1];
    }
    if (n & 1) a[n / 2] = s[n - 1];
}

// ---- T64x32 ----

// Walk of a T64x32 plane tile by tile: fn(tile pointer, x, y, cols, rows),
// tile rows 64 bytes apart.
template <typename F>
inline void t64_walk(int32_t w, int32_t h, F &&fn)
{
    for (int32_t y = 0; y < h; y += 32)
        for (int32_t x = 0; x < w; x += 64)
            fn(simgp_get_tile_offset(w, h, x, y), x, y, min32(64, w - x), min32(32, h - y));
}

template <bool V>
void t64_unpack(const uint8_t *src, int32_t w, int32_t h, int32_t sa, uint8_t *a, int32_t sb, uint8_t *b)
{
    t64_walk(w, h, [&](int32_t off, int32_t x, int32_t y, int32_t n, int32_t rows) {
        for (int32_t i = 0; i < rows; ++i)
            split_row<V>(src + off + i * 64, n, a + (ptrdiff_t)(y + i) * sa + x / 2,
                         b + (ptrdiff_t)(y + i) * sb + x / 2);
    });
}

void t64_copy(const uint8_t *src, int32_t w, int32_t h, int32_t ds, uint8_t *dst)
{
    t64_walk(w, h, [&](int32_t off, int32_t x, int32_t y, int32_t n, int32_t rows) {
        for (int32_t i = 0; i < rows; ++i) memcpy(dst + (ptrdiff_t)(y + i) * ds + x, src + off + i * 64, (size_t)n);
    });
}

template <bool V>
void swap_row(uint8_t *p, int32_t n)
{
    int32_t i = 0;
    if constexpr (V) {
        for (; i + 16 <= n; i += 16) vst1q_u8(p + i, vrev16q_u8(vld1q_u8(p + i)));
    }
    for (; i + 2 <= n; i += 2) {
        const uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

enum class t64dst { yuv420, yv12, nv12, nv21 };

#define CSC_ARGS_T                                                                                 \
    uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],           \
        const int32_t ds[4], uint8_t *const dp[4]

template <t64dst D, bool V>
void t64_yuv(CSC_ARGS_T)
{
    (void)ss;
    const int32_t w = sw[0], h = sh[0];
    t64_copy(sp[0], w, h, ds[0], dp[0]);
    if constexpr (D == t64dst::yuv420 || D == t64dst::yv12) {
        constexpr int a = D == t64dst::yuv420 ? 1 : 2, b = 3 - a;
        t64_unpack<V>(sp[1], w, h / 2, ds[a], dp[a], ds[b], dp[b]);
    } else {
        t64_copy(sp[1], w, h / 2, ds[1], dp[1]);
        if constexpr (D == t64dst::nv21)
            for (int32_t r = 0; r < h / 2; ++r) swap_row<V>(dp[1] + (ptrdiff_t)r * ds[1], w);
    }
}

template <rgbfmt D, bool V>
void t64_rgb(CSC_ARGS_T)
{
    (void)ss;
    const int32_t w = sw[0], h = sh[0], hc = h / 2;
    t64_walk(w, h, [&](int32_t off, int32_t x, int32_t y, int32_t n, int32_t rows) {
        const uint8_t *lum = sp[0] + off;
        for (int32_t i = 0; i < rows; ++i) {
            const int32_t c = chroma_row_of(y + i, h);
            // chroma rows of one band share a tile row; look the tile up
            // once per band unless the clamp moved into another band
            const int32_t cb = c & ~31;
            const uint8_t *chr = sp[1] + simgp_get_tile_offset(w, hc, x, cb) + (c - cb) * 64;
            nv12_row<D, V>(lum + i * 64, chr, n, dp[0] + (ptrdiff_t)(y + i) * ds[0] + x * bpp<D>);
        }
    });
}

template <bool V>
void yuv420_t64(CSC_ARGS_T)
{
    (void)ds;
    const int32_t w = sw[0], h = sh[0], hc = h / 2;
    t64_walk(w, h, [&](int32_t off, int32_t x, int32_t y, int32_t n, int32_t rows) {
        for (int32_t i = 0; i < rows; ++i) memcpy(dp[0] + off + i * 64, sp[0] + (ptrdiff_t)(y + i) * ss[0] + x, (size_t)n);
    });
    t64_walk(w, hc, [&](int32_t off, int32_t x, int32_t y, int32_t n, int32_t rows) {
        for (int32_t i = 0; i < rows; ++i) {
            const uint8_t *u = sp[1] + (ptrdiff_t)(y + i) * ss[1] + x / 2;
            const uint8_t *v = sp[2] + (ptrdiff_t)(y + i) * ss[2] + x / 2;
            uint8_t *d = dp[1] + off + i * 64;
            int32_t j = 0;
            if constexpr (V) {
                for (; j + 32 <= n; j += 32) {
                    uint8x16x2_t p;
                    p.val[0] = vld1q_u8(u + j / 2);
                    p.val[1] = vld1q_u8(v + j / 2);
                    vst2q_u8(d + j, p);
                }
            }
            for (; j < n; j += 2) {
                d[j] = u[j / 2];
                if (j + 1 < n) d[j + 1] = v[j / 2];
            }
        }
    });
}

// ---- T16x16 and friends: raster tiles of tw x th bytes, slot bytes apart ----

template <typename F>
inline void raster_walk(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t slot, F &&fn)
{
    if (w <= 0 || h <= 0) return;
    const int32_t ntx = (w + tw - 1) / tw;
    for (int32_t ty = 0; ty * th < h; ++ty)
        for (int32_t tx = 0; tx < ntx; ++tx)
            fn((ptrdiff_t)(ty * ntx + tx) * slot, tx * tw, ty * th, min32(tw, w - tx * tw), min32(th, h - ty * th));
}

void raster_copy(const uint8_t *src, int32_t w, int32_t h, int32_t ds, uint8_t *dst, int32_t tw, int32_t th,
                 int32_t slot)
{
    raster_walk(w, h, tw, th, slot, [&](ptrdiff_t off, int32_t x, int32_t y, int32_t n, int32_t rows) {
        for (int32_t i = 0; i < rows; ++i) memcpy(dst + (ptrdiff_t)(y + i) * ds + x, src + off + i * tw, (size_t)n);
    });
}

template <bool V>
void unpack_16x8(const uint8_t *src, int32_t w, int32_t h, int32_t su, uint8_t *u, int32_t sv, uint8_t *v)
{
    raster_walk(w, h, 16, 8, 128, [&](ptrdiff_t off, int32_t x, int32_t y, int32_t n, int32_t rows) {
        for (int32_t i = 0; i < rows; ++i) {
            const uint8_t *s = src + off + i * 16;
            uint8_t *a = u + (ptrdiff_t)(y + i) * su + x / 2, *b = v + (ptrdiff_t)(y + i) * sv + x / 2;
            if (V && n == 16) {
                const uint8x8x2_t p = vld2_u8(s);
                vst1_u8(a, p.val[0]);
                vst1_u8(b, p.val[1]);
            } else {
                split_row<false>(s, n, a, b);
            }
        }
    });
}

template <bool V>
void t16_yuv420(CSC_ARGS_T)
{
    (void)ss;
    raster_copy(sp[0], sw[0], sh[0], ds[0], dp[0], 16, 16, 256);
    unpack_16x8<V>(sp[1], sw[0], sh[0] / 2, ds[1], dp[1], ds[2], dp[2]);
}

template <bool V>
void t16_nv12(CSC_ARGS_T)
{
    (void)ss;
    raster_copy(sp[0], sw[0], sh[0], ds[0], dp[0], 16, 16, 256);
    raster_copy(sp[1], sw[0], sh[0] / 2, ds[1], dp[1], 16, 8, 128);
}

template <bool V>
void t16_rgba(CSC_ARGS_T)
{
    (void)ss;
    const int32_t w = sw[0], h = sh[0], ntx = (w + 15) / 16;
    raster_walk(w, h, 16, 16, 256, [&](ptrdiff_t off, int32_t x, int32_t y, int32_t n, int32_t rows) {
        for (int32_t i = 0; i < rows; ++i) {
            const int32_t c = chroma_row_of(y + i, h);
            const uint8_t *chr = sp[1] + (ptrdiff_t)((c / 8) * ntx + x / 16) * 128 + (c % 8) * 16;
            nv12_row<rgbfmt::rgba, V>(sp[0] + off + i * 16, chr, n, dp[0] + (ptrdiff_t)(y + i) * ds[0] + 4 * x);
        }
    });
}

template <bool V>
void t256_rgba(CSC_ARGS_T)
{
    (void)ss;
    const int32_t w = sw[0], h = sh[0];
    for (int32_t y = 0; y < h; y += 16)
        for (int32_t x = 0; x < w && x <= 1792; x += 256) {
            const int32_t n = min32(256, w - x);
            for (int32_t i = 0; i < 16 && y + i < h; ++i) {
                const int32_t c = chroma_row_of(y + i, h);
                const uint8_t *lum = sp[0] + (ptrdiff_t)(y / 16) * 32768 + (x / 256) * 4096 + i * 256;
                const uint8_t *chr = sp[1] + (ptrdiff_t)(c / 16) * 32768 + (x / 256) * 4096 + (c % 16) * 256;
                nv12_row<rgbfmt::rgba, V>(lum, chr, n, dp[0] + (ptrdiff_t)(y + i) * ds[0] + 4 * x);
            }
        }
}

// T8x8 arithmetic: 5-6-5 precision on the raw bytes.
inline uint8_t t8_clip(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 65535 ? 255 : v >> 8); }

inline void t8_px(uint8_t *d, int32_t y, int32_t u, int32_t v)
{
    const int32_t r = t8_clip(298 * y + 408 * v - 57059);
    const int32_t g = t8_clip(298 * y - 100 * u - 208 * v + 34713);
    const int32_t b = t8_clip(298 * y + 516 * u - 70887);
    d[0] = (uint8_t)(r & 0xF8);
    d[1] = (uint8_t)(g & 0xFC);
    d[2] = (uint8_t)(b & 0xF8);
    d[3] = 255;
}

template <bool V>
void t8_rgba(CSC_ARGS_T)
{
    (void)ss;
    const int32_t w = sw[0], h = sh[0], nmx = (w + 15) / 16, nmy = (h + 15) / 16;
    const uint8_t *luma = sp[0], *chroma = sp[0] + (ptrdiff_t)nmx * nmy * 256;
    for (int32_t my = 0; my < nmy; ++my)
        for (int32_t mx = 0; mx < nmx; ++mx) {
            const ptrdiff_t mb = (ptrdiff_t)my * nmx + mx;
            for (int32_t half = 0; half < 2; ++half) {
                const int32_t x0 = mx * 16 + half * 8;
                if (x0 >= w) break;
                const int32_t n = min32(8, w - x0);
                for (int32_t i = 0; i < 16 && my * 16 + i < h; ++i) {
                    const uint8_t *l = luma + mb * 256 + half * 128 + i * 8;
                    const uint8_t *c = chroma + mb * 128 + half * 64 + (i / 2) * 8;
                    uint8_t *d = dp[0] + (ptrdiff_t)(my * 16 + i) * ds[0] + 4 * x0;
                    for (int32_t k = 0; k < n; ++k) t8_px(d + 4 * k, l[k], c[2 * (k / 2)], c[2 * (k / 2) + 1]);
                }
            }
        }
}

}  // namespace

namespace ref {
void unpack_tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t sa, uint8_t *a, int32_t sb, uint8_t *b)
{
    t64_unpack<false>(src, w, h, sa, a, sb, b);
}
void unpack_16x8tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t su, uint8_t *u, int32_t sv,
                                uint8_t *v)
{
    unpack_16x8<false>(src, w, h, su, u, sv, v);
}
void swap_pairs(uint8_t *p, int32_t n) { swap_row<false>(p, n); }
}  // namespace ref

}  // namespace csc

using csc::rgbfmt;
using csc::t64dst;

extern "C" SCMN_API int32_t simgp_get_tile_offset(int32_t w, int32_t h, int32_t x, int32_t y)
{
    const int32_t tx = x / 64, ty = y / 32, groups = (w + 127) / 128;
    int32_t group, pos;
    if (y + 32 >= h && y % 64 < 32 && (h - 1) % 64 < 32) {
        // odd number of tile rows: the last one is stored left to right
        group = (ty / 2) * groups + tx / 4;
        pos = tx % 4;
    } else {
        group = (ty / 2) * groups + tx / 2;
        pos = 2 * ((tx / 2 + ty) % 2) + tx % 2;
    }
    return group * 8192 + pos * 2048 + (y % 32) * 64 + x % 64;
}

extern "C" SCMN_API void simgp_csc_copy_tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds,
                                                        uint8_t *dst)
{
    csc::t64_copy(src, w, h, ds, dst);
}

extern "C" SCMN_API void simgp_csc_unpack_tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t sa,
                                                          uint8_t *a, int32_t sb, uint8_t *b)
{
    csc::t64_unpack<true>(src, w, h, sa, a, sb, b);
}

extern "C" SCMN_API void simgp_csc_swap_8byte8(uint8_t *p, int32_t a, int32_t b)
{
    const int32_t n = (int32_t)(int16_t)a * (int32_t)(int16_t)b;
    csc::swap_row<true>(p, n < 2 ? 2 : n);
}

extern "C" SCMN_API void simgp_csc_copy_16x16tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds,
                                                             uint8_t *dst)
{
    csc::raster_copy(src, w, h, ds, dst, 16, 16, 256);
}

extern "C" SCMN_API void simgp_csc_copy_16x8tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds,
                                                            uint8_t *dst)
{
    csc::raster_copy(src, w, h, ds, dst, 16, 8, 128);
}

extern "C" SCMN_API void simgp_csc_unpack_16x8tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t su,
                                                              uint8_t *u, int32_t sv, uint8_t *v)
{
    csc::unpack_16x8<true>(src, w, h, su, u, sv, v);
}

extern "C" SCMN_API void simgp_csc_copy_8x8tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds,
                                                           uint8_t *dst)
{
    csc::raster_copy(src, w, h, ds, dst, 8, 8, 64);
}

extern "C" SCMN_API void simgp_csc_copy_8x4tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t ds,
                                                           uint8_t *dst)
{
    csc::raster_copy(src, w, h, ds, dst, 8, 4, 64);
}

#define CSC_ARGS                                                                                   \
    uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],           \
        const int32_t ds[4], uint8_t *const dp[4]

#define CSC_TILE_KERNELS(X)                                                                        \
    X(t64x32_to_yuv420, SIMGP_FMT_T64X32, SIMGP_FMT_YUV420, (t64_yuv<t64dst::yuv420, V>))          \
    X(t64x32_to_yv12, SIMGP_FMT_T64X32, SIMGP_FMT_YV12, (t64_yuv<t64dst::yv12, V>))                \
    X(t64x32_to_nv12, SIMGP_FMT_T64X32, SIMGP_FMT_NV12, (t64_yuv<t64dst::nv12, V>))                \
    X(t64x32_to_nv21, SIMGP_FMT_T64X32, SIMGP_FMT_NV21, (t64_yuv<t64dst::nv21, V>))                \
    X(t64x32_to_rgb565, SIMGP_FMT_T64X32, SIMGP_FMT_RGB565, (t64_rgb<rgbfmt::rgb565, V>))          \
    X(t64x32_to_bgr565, SIMGP_FMT_T64X32, SIMGP_FMT_BGR565, (t64_rgb<rgbfmt::bgr565, V>))          \
    X(t64x32_to_rgb888, SIMGP_FMT_T64X32, SIMGP_FMT_RGB888, (t64_rgb<rgbfmt::rgb888, V>))          \
    X(t64x32_to_bgr888, SIMGP_FMT_T64X32, SIMGP_FMT_BGR888, (t64_rgb<rgbfmt::bgr888, V>))          \
    X(t64x32_to_rgba8888, SIMGP_FMT_T64X32, SIMGP_FMT_RGBA8888, (t64_rgb<rgbfmt::rgba, V>))        \
    X(t64x32_to_bgra8888, SIMGP_FMT_T64X32, SIMGP_FMT_BGRA8888, (t64_rgb<rgbfmt::bgra, V>))        \
    X(t64x32_to_argb8888, SIMGP_FMT_T64X32, SIMGP_FMT_ARGB8888, (t64_rgb<rgbfmt::argb, V>))        \
    X(t64x32_to_abgr8888, SIMGP_FMT_T64X32, SIMGP_FMT_ABGR8888, (t64_rgb<rgbfmt::abgr, V>))        \
    X(yuv420_to_t64x32, SIMGP_FMT_YUV420, SIMGP_FMT_T64X32, (yuv420_t64<V>))                       \
    X(t16x16_to_yuv420, SIMGP_FMT_T16X16, SIMGP_FMT_YUV420, (t16_yuv420<V>))                       \
    X(t16x16_to_nv12, SIMGP_FMT_T16X16, SIMGP_FMT_NV12, (t16_nv12<V>))                             \
    X(t16x16_to_rgba8888, SIMGP_FMT_T16X16, SIMGP_FMT_RGBA8888, (t16_rgba<V>))                     \
    X(t256x16_to_rgba8888, SIMGP_FMT_T256X16, SIMGP_FMT_RGBA8888, (t256_rgba<V>))                  \
    X(t8x8_to_rgba8888, SIMGP_FMT_T8X8, SIMGP_FMT_RGBA8888, (t8_rgba<V>))

namespace csc {
template <bool V>
struct tile_impl {
#define CSC_IMPL(name, SF, DF, F)                                                                  \
    static void name(CSC_ARGS) { F(sp, sw, sh, ss, ds, dp); }
    CSC_TILE_KERNELS(CSC_IMPL)
};
}  // namespace csc

#define CSC_DEFINE(name, SF, DF, F)                                                                \
    extern "C" SCMN_API void simgp_csc_##name(CSC_ARGS) { csc::tile_impl<true>::name(sp, sw, sh, ss, ds, dp); }
CSC_TILE_KERNELS(CSC_DEFINE)

namespace csc {
#define CSC_ENTRY(name, SF, DF, F) {"simgp_csc_" #name, SF, DF, simgp_csc_##name, tile_impl<false>::name},
const kernel_entry tile_kernels[] = {CSC_TILE_KERNELS(CSC_ENTRY)};
const int tile_kernel_count = sizeof(tile_kernels) / sizeof(tile_kernels[0]);
}  // namespace csc
