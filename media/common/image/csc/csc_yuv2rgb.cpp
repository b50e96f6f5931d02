// YUV to packed RGB: eight source layouts times eight destination orders,
// plus RGB888 to RGB565 (with and without per-pixel offsets).
#include "csc_internal.h"

namespace csc {
namespace {

// yuv422w: full-width chroma of half height, one sample per pixel.
enum class yuvsrc { yuv420, yv12, yuv422n, yuv444, nv12, nv21, uyvy, yuyv, yuv422w };

template <yuvsrc S>
constexpr bool own_chroma = S == yuvsrc::yuv444 || S == yuvsrc::yuv422w;

template <yuvsrc S>
constexpr bool half_height = S == yuvsrc::yuv420 || S == yuvsrc::yv12 || S == yuvsrc::nv12 || S == yuvsrc::nv21 ||
                            S == yuvsrc::yuv422w;

// Bytes of pair i: luma 0, luma 1, U, V.
template <yuvsrc S>
inline void get_pair(const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t i, int32_t &y0,
                     int32_t &y1, int32_t &cu, int32_t &cv)
{
    if constexpr (S == yuvsrc::uyvy || S == yuvsrc::yuyv) {
        const uint8_t *p = y + 4 * i;
        const bool yf = S == yuvsrc::yuyv;
        y0 = p[yf ? 0 : 1];
        y1 = p[yf ? 2 : 3];
        cu = p[yf ? 1 : 0];
        cv = p[yf ? 3 : 2];
    } else if constexpr (S == yuvsrc::nv12 || S == yuvsrc::nv21) {
        y0 = y[2 * i];
        y1 = y[2 * i + 1];
        cu = u[2 * i + (S == yuvsrc::nv21)];
        cv = u[2 * i + (S == yuvsrc::nv12)];
    } else {
        y0 = y[2 * i];
        y1 = y[2 * i + 1];
        cu = u[i];
        cv = v[i];
    }
    (void)v;
}

// Sixteen pixels starting at pixel x (x even).
template <yuvsrc S, bool Six>
CSC_INLINE rgbv get16(const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t x)
{
    if constexpr (own_chroma<S>) {
        const uint16x8_t l = ldq16(y + x), cu = ldq16(u + x), cv = ldq16(v + x);
        return pixels16<Six>(lo_bytes(l), hi_bytes(l), lo_bytes(cu), lo_bytes(cv), hi_bytes(cu), hi_bytes(cv));
    } else if constexpr (S == yuvsrc::uyvy || S == yuvsrc::yuyv) {
        uint16x8_t b0, b1, b2, b3;
        groups8(y + 2 * x, b0, b1, b2, b3);
        if constexpr (S == yuvsrc::yuyv)
            return pixels16<Six>(b0, b2, b1, b3, b1, b3);
        else
            return pixels16<Six>(b1, b3, b0, b2, b0, b2);
    } else if constexpr (S == yuvsrc::nv12 || S == yuvsrc::nv21) {
        const uint16x8_t c = ldq16(u + x);
        if constexpr (S == yuvsrc::nv12)
            return pairs16<Six>(y + x, lo_bytes(c), hi_bytes(c));
        else
            return pairs16<Six>(y + x, hi_bytes(c), lo_bytes(c));
    } else {
        return pairs16<Six>(y + x, ld8w(u + x / 2), ld8w(v + x / 2));
    }
}

template <yuvsrc S, rgbfmt D, bool V>
void yuv_rgb(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],
             const int32_t ds[4], uint8_t *const dp[4])
{
    constexpr bool six = S == yuvsrc::nv21 && D == rgbfmt::rgb565;
    constexpr int B = bpp<D>;
    const int32_t w = sw[0], h = sh[0];
    // YV12 reads U from plane 2 and V from plane 1.
    constexpr int iu = S == yuvsrc::yv12 ? 2 : 1, iv = S == yuvsrc::yv12 ? 1 : 2;
    for (int32_t r = 0; r < h; ++r) {
        const int32_t cr = half_height<S> ? r >> 1 : r;
        const uint8_t *y = sp[0] + (ptrdiff_t)r * ss[0];
        const uint8_t *u = nullptr, *v = nullptr;
        if constexpr (S != yuvsrc::uyvy && S != yuvsrc::yuyv) {
            u = sp[iu] + (ptrdiff_t)cr * ss[iu];
            if constexpr (S != yuvsrc::nv12 && S != yuvsrc::nv21) v = sp[iv] + (ptrdiff_t)cr * ss[iv];
        }
        uint8_t *d = dp[0] + (ptrdiff_t)r * ds[0];
        int32_t x = 0;
        if constexpr (V) {
            for (; x + 16 <= w; x += 16) put_px16<D>(d + x * B, get16<S, six>(y, u, v, x));
        }
        if constexpr (own_chroma<S>) {
            for (; x < w; ++x) put_px<D>(d + x * B, yuv_to_rgb(y[x], u[x], v[x]));
        } else {
            for (; x + 2 <= w; x += 2) {
                int32_t y0, y1, cu, cv;
                get_pair<S>(y, u, v, x / 2, y0, y1, cu, cv);
                put_px<D>(d + x * B, six ? yuv_to_rgb6(y0, cu, cv) : yuv_to_rgb(y0, cu, cv));
                put_px<D>(d + (x + 1) * B, six ? yuv_to_rgb6(y1, cu, cv) : yuv_to_rgb(y1, cu, cv));
            }
        }
    }
}

// RGB888 to RGB565, with optional saturating per-pixel offsets (packed
// planes of w x h bytes).
template <bool V>
void rgb888_565(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst,
                const uint8_t *ar, const uint8_t *ag, const uint8_t *ab)
{
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t *s = src + (ptrdiff_t)r * ss;
        uint8_t *d = dst + (ptrdiff_t)r * ds;
        const ptrdiff_t k0 = (ptrdiff_t)r * w;
        int32_t x = 0;
        if (V && w > 32) {
            for (; x + 16 <= w; x += 16) {
                rgbv c = get_px16<rgbfmt::rgb888>(s + 3 * x);
                if (ar) {
                    c.r = vqaddq_u8(c.r, vld1q_u8(ar + k0 + x));
                    c.g = vqaddq_u8(c.g, vld1q_u8(ag + k0 + x));
                    c.b = vqaddq_u8(c.b, vld1q_u8(ab + k0 + x));
                }
                put_px16<rgbfmt::rgb565>(d + 2 * x, c);
            }
        }
        for (; x < w; ++x) {
            rgb c = get_px<rgbfmt::rgb888>(s + 3 * x);
            if (ar) {
                c.r = clamp255(c.r + ar[k0 + x]);
                c.g = clamp255(c.g + ag[k0 + x]);
                c.b = clamp255(c.b + ab[k0 + x]);
            }
            put_px<rgbfmt::rgb565>(d + 2 * x, c);
        }
    }
}

template <bool V>
void rgb888_to_rgb565(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],
                      const int32_t ds[4], uint8_t *const dp[4])
{
    rgb888_565<V>(sp[0], sw[0], sh[0], ss[0], ds[0], dp[0], nullptr, nullptr, nullptr);
}

}  // namespace

namespace ref {
void rgb888_to_rgb565_add(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds,
                          uint8_t *dst, const uint8_t *ar, const uint8_t *ag, const uint8_t *ab)
{
    rgb888_565<false>(src, w, h, ss, ds, dst, ar, ag, ab);
}
}  // namespace ref

}  // namespace csc

using csc::rgbfmt;
using csc::yuvsrc;

#define CSC_ARGS                                                                                   \
    uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],           \
        const int32_t ds[4], uint8_t *const dp[4]

#define CSC_DSTS(X, s, S, SF)                                                                      \
    X(s, S, SF, rgb565, rgbfmt::rgb565, SIMGP_FMT_RGB565)                                           \
    X(s, S, SF, bgr565, rgbfmt::bgr565, SIMGP_FMT_BGR565)                                           \
    X(s, S, SF, rgb888, rgbfmt::rgb888, SIMGP_FMT_RGB888)                                           \
    X(s, S, SF, bgr888, rgbfmt::bgr888, SIMGP_FMT_BGR888)                                           \
    X(s, S, SF, rgba8888, rgbfmt::rgba, SIMGP_FMT_RGBA8888)                                         \
    X(s, S, SF, bgra8888, rgbfmt::bgra, SIMGP_FMT_BGRA8888)                                         \
    X(s, S, SF, argb8888, rgbfmt::argb, SIMGP_FMT_ARGB8888)                                         \
    X(s, S, SF, abgr8888, rgbfmt::abgr, SIMGP_FMT_ABGR8888)

#define CSC_PAIRS(X)                                                                               \
    CSC_DSTS(X, yuv420, yuvsrc::yuv420, SIMGP_FMT_YUV420)                                           \
    CSC_DSTS(X, yv12, yuvsrc::yv12, SIMGP_FMT_YV12)                                                 \
    CSC_DSTS(X, yuv422n, yuvsrc::yuv422n, SIMGP_FMT_YUV422N)                                        \
    CSC_DSTS(X, yuv444, yuvsrc::yuv444, SIMGP_FMT_YUV444)                                           \
    CSC_DSTS(X, nv12, yuvsrc::nv12, SIMGP_FMT_NV12)                                                 \
    CSC_DSTS(X, nv21, yuvsrc::nv21, SIMGP_FMT_NV21)                                                 \
    CSC_DSTS(X, uyvy, yuvsrc::uyvy, SIMGP_FMT_UYVY)                                                 \
    CSC_DSTS(X, yuyv, yuvsrc::yuyv, SIMGP_FMT_YUYV)

#define CSC_DEFINE(s, S, SF, d, D, DF)                                                             \
    extern "C" SCMN_API void simgp_csc_##s##_to_##d(CSC_ARGS)                                      \
    {                                                                                              \
        csc::yuv_rgb<S, D, true>(sp, sw, sh, ss, ds, dp);                                          \
    }
CSC_PAIRS(CSC_DEFINE)
CSC_DEFINE(yuv422w, yuvsrc::yuv422w, SIMGP_FMT_YUV422W, rgb565, rgbfmt::rgb565, SIMGP_FMT_RGB565)
CSC_DEFINE(yuv422w, yuvsrc::yuv422w, SIMGP_FMT_YUV422W, bgr565, rgbfmt::bgr565, SIMGP_FMT_BGR565)

extern "C" SCMN_API void simgp_csc_rgb888_to_rgb565(CSC_ARGS)
{
    csc::rgb888_to_rgb565<true>(sp, sw, sh, ss, ds, dp);
}

extern "C" void simgp_csc_rgb888_to_rgb565_add(const uint8_t *src, int32_t w, int32_t h, int32_t ss,
                                               int32_t ds, uint8_t *dst, const uint8_t *ar,
                                               const uint8_t *ag, const uint8_t *ab)
{
    csc::rgb888_565<true>(src, w, h, ss, ds, dst, ar, ag, ab);
}

namespace csc {
#define CSC_ENTRY(s, S, SF, d, D, DF)                                                              \
    {"simgp_csc_" #s "_to_" #d, SF, DF, simgp_csc_##s##_to_##d, yuv_rgb<S, D, false>},
const kernel_entry yuv2rgb_kernels[] = {
    CSC_PAIRS(CSC_ENTRY)
    CSC_ENTRY(yuv422w, yuvsrc::yuv422w, SIMGP_FMT_YUV422W, rgb565, rgbfmt::rgb565, SIMGP_FMT_RGB565)
    CSC_ENTRY(yuv422w, yuvsrc::yuv422w, SIMGP_FMT_YUV422W, bgr565, rgbfmt::bgr565, SIMGP_FMT_BGR565)
    {"simgp_csc_rgb888_to_rgb565", SIMGP_FMT_RGB888, SIMGP_FMT_RGB565,
                         simgp_csc_rgb888_to_rgb565, rgb888_to_rgb565<false>},
};
const int yuv2rgb_kernel_count = sizeof(yuv2rgb_kernels) / sizeof(yuv2rgb_kernels[0]);
}  // namespace csc
