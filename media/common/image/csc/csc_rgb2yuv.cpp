// Packed RGB to YUV: eight source orders into YUV420, YV12, NV12 and NV21,
// RGBA8888 to YUV444, the full-range JFIF kernel and the NV21 swap.
#include "csc_internal.h"

namespace csc {
namespace {

enum class yuvdst { yuv420, yv12, nv12, nv21, yuv444 };

// Studio-range luma and chroma of 8 pixels (16-bit lanes; the luma sum
// wraps harmlessly above 32767, the chroma offset 0x8080 makes the sums
// unsigned so a logical shift gives the floor).
CSC_INLINE uint8x8_t y8(uint8x8_t r, uint8x8_t g, uint8x8_t b)
{
    uint16x8_t s = vmull_u8(r, vdup_n_u8(66));
    s = vmlal_u8(s, g, vdup_n_u8(129));
    s = vmlal_u8(s, b, vdup_n_u8(25));
    return vadd_u8(vshrn_n_u16(s, 8), vdup_n_u8(16));
}

CSC_INLINE uint8x8_t u8v(uint8x8_t r, uint8x8_t g, uint8x8_t b)
{
    uint16x8_t s = vmlal_u8(vdupq_n_u16(0x8080), b, vdup_n_u8(112));
    s = vmlsl_u8(s, r, vdup_n_u8(38));
    s = vmlsl_u8(s, g, vdup_n_u8(74));
    return vshrn_n_u16(s, 8);
}

CSC_INLINE uint8x8_t v8v(uint8x8_t r, uint8x8_t g, uint8x8_t b)
{
    uint16x8_t s = vmlal_u8(vdupq_n_u16(0x8080), r, vdup_n_u8(112));
    s = vmlsl_u8(s, g, vdup_n_u8(94));
    s = vmlsl_u8(s, b, vdup_n_u8(18));
    return vshrn_n_u16(s, 8);
}

// JFIF full range: Y = (77 R + 150 G + 29 B) >> 8; Cb and Cr with 32768
// added so that the sums are unsigned.
CSC_INLINE uint8x8_t jy8(uint8x8_t r, uint8x8_t g, uint8x8_t b)
{
    uint16x8_t s = vmull_u8(r, vdup_n_u8(77));
    s = vmlal_u8(s, g, vdup_n_u8(150));
    s = vmlal_u8(s, b, vdup_n_u8(29));
    return vshrn_n_u16(s, 8);
}

CSC_INLINE uint8x8_t jcb8(uint8x8_t r, uint8x8_t g, uint8x8_t b)
{
    uint16x8_t s = vaddq_u16(vdupq_n_u16(0x8000), vshll_n_u8(b, 7));
    s = vmlsl_u8(s, r, vdup_n_u8(43));
    s = vmlsl_u8(s, g, vdup_n_u8(85));
    return vshrn_n_u16(s, 8);
}

CSC_INLINE uint8x8_t jcr8(uint8x8_t r, uint8x8_t g, uint8x8_t b)
{
    uint16x8_t s = vaddq_u16(vdupq_n_u16(0x8000), vshll_n_u8(r, 7));
    s = vmlsl_u8(s, g, vdup_n_u8(107));
    s = vmlsl_u8(s, b, vdup_n_u8(21));
    return vshrn_n_u16(s, 8);
}

inline uint8_t jfif_y(int32_t r, int32_t g, int32_t b) { return (uint8_t)((77 * r + 150 * g + 29 * b) >> 8); }
inline uint8_t jfif_cb(int32_t r, int32_t g, int32_t b) { return (uint8_t)(((-43 * r - 85 * g + 128 * b) >> 8) + 128); }
inline uint8_t jfif_cr(int32_t r, int32_t g, int32_t b) { return (uint8_t)(((128 * r - 107 * g - 21 * b) >> 8) + 128); }

template <bool J>
inline uint8_t sy(rgb c) { return J ? jfif_y(c.r, c.g, c.b) : rgb_to_y(c.r, c.g, c.b); }
template <bool J>
inline uint8_t su(rgb c) { return J ? jfif_cb(c.r, c.g, c.b) : rgb_to_u(c.r, c.g, c.b); }
template <bool J>
inline uint8_t sv(rgb c) { return J ? jfif_cr(c.r, c.g, c.b) : rgb_to_v(c.r, c.g, c.b); }
template <bool J>
CSC_INLINE uint8x8_t vy(uint8x8_t r, uint8x8_t g, uint8x8_t b) { return J ? jy8(r, g, b) : y8(r, g, b); }
template <bool J>
CSC_INLINE uint8x8_t vu(uint8x8_t r, uint8x8_t g, uint8x8_t b) { return J ? jcb8(r, g, b) : u8v(r, g, b); }
template <bool J>
CSC_INLINE uint8x8_t vv(uint8x8_t r, uint8x8_t g, uint8x8_t b) { return J ? jcr8(r, g, b) : v8v(r, g, b); }

// Luma of one row (all w pixels).
template <rgbfmt F, bool J, bool V>
inline void luma_row(const uint8_t *s, int32_t w, uint8_t *y)
{
    constexpr int B = bpp<F>;
    int32_t x = 0;
    if constexpr (V) {
        for (; x + 16 <= w; x += 16) {
            const rgbv c = get_px16<F>(s + x * B);
            vst1_u8(y + x, vy<J>(vget_low_u8(c.r), vget_low_u8(c.g), vget_low_u8(c.b)));
            vst1_u8(y + x + 8, vy<J>(vget_high_u8(c.r), vget_high_u8(c.g), vget_high_u8(c.b)));
        }
    }
    for (; x < w; ++x) y[x] = sy<J>(get_px<F>(s + x * B));
}

// Chroma of one row: n samples, sample i from pixel 2i.
template <rgbfmt F, yuvdst D, bool J, bool V>
inline void chroma_row(const uint8_t *s, int32_t n, uint8_t *u, uint8_t *v)
{
    constexpr int B = bpp<F>;
    int32_t i = 0;
    if constexpr (V) {
        for (; i + 8 <= n; i += 8) {
            const rgbv c = get_px16<F>(s + 2 * i * B);
            // even pixels: the low byte of every 16-bit lane
            const uint8x8_t r = vmovn_u16(vreinterpretq_u16_u8(c.r));
            const uint8x8_t g = vmovn_u16(vreinterpretq_u16_u8(c.g));
            const uint8x8_t b = vmovn_u16(vreinterpretq_u16_u8(c.b));
            const uint8x8_t cu = vu<J>(r, g, b), cv = vv<J>(r, g, b);
            if constexpr (D == yuvdst::nv12 || D == yuvdst::nv21) {
                if constexpr (D == yuvdst::nv12)
                    st2(u + 2 * i, cu, cv);
                else
                    st2(u + 2 * i, cv, cu);
            } else {
                vst1_u8(u + i, cu);
                vst1_u8(v + i, cv);
            }
        }
    }
    for (; i < n; ++i) {
        const rgb c = get_px<F>(s + 2 * i * B);
        if constexpr (D == yuvdst::nv12 || D == yuvdst::nv21) {
            u[2 * i + (D == yuvdst::nv21)] = su<J>(c);
            u[2 * i + (D == yuvdst::nv12)] = sv<J>(c);
        } else {
            u[i] = su<J>(c);
            v[i] = sv<J>(c);
        }
    }
}

template <rgbfmt F, yuvdst D, bool J, bool V>
void rgb_yuv(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],
             const int32_t ds[4], uint8_t *const dp[4])
{
    const int32_t w = sw[0], h = sh[0];
    for (int32_t r = 0; r < h; ++r)
        luma_row<F, J, V>(sp[0] + (ptrdiff_t)r * ss[0], w, dp[0] + (ptrdiff_t)r * ds[0]);
    if constexpr (D == yuvdst::yuv444) {
        for (int32_t r = 0; r < h; ++r) {
            const uint8_t *s = sp[0] + (ptrdiff_t)r * ss[0];
            uint8_t *u = dp[1] + (ptrdiff_t)r * ds[1], *v = dp[2] + (ptrdiff_t)r * ds[2];
            int32_t x = 0;
            if constexpr (V) {
                for (; x + 16 <= w; x += 16) {
                    const rgbv c = get_px16<F>(s + x * bpp<F>);
                    vst1_u8(u + x, u8v(vget_low_u8(c.r), vget_low_u8(c.g), vget_low_u8(c.b)));
                    vst1_u8(u + x + 8, u8v(vget_high_u8(c.r), vget_high_u8(c.g), vget_high_u8(c.b)));
                    vst1_u8(v + x, v8v(vget_low_u8(c.r), vget_low_u8(c.g), vget_low_u8(c.b)));
                    vst1_u8(v + x + 8, v8v(vget_high_u8(c.r), vget_high_u8(c.g), vget_high_u8(c.b)));
                }
            }
            for (; x < w; ++x) {
                const rgb c = get_px<F>(s + x * bpp<F>);
                u[x] = rgb_to_u(c.r, c.g, c.b);
                v[x] = rgb_to_v(c.r, c.g, c.b);
            }
        }
    } else {
        // JFIF rounds the chroma size up: an odd last column or row gets
        // a sample of its own.
        const int32_t n = J ? (w + 1) / 2 : w / 2, rows = J ? (h + 1) / 2 : h / 2;
        constexpr int iu = D == yuvdst::yv12 ? 2 : 1, iv = D == yuvdst::yv12 ? 1 : 2;
        for (int32_t j = 0; j < rows; ++j) {
            const uint8_t *s = sp[0] + (ptrdiff_t)(2 * j) * ss[0];
            uint8_t *u = dp[iu] + (ptrdiff_t)j * ds[iu];
            uint8_t *v = nullptr;
            if constexpr (D != yuvdst::nv12 && D != yuvdst::nv21) v = dp[iv] + (ptrdiff_t)j * ds[iv];
            // the vector step reads 16 pixels: keep it inside the row
            if (J && (w & 1)) {
                chroma_row<F, D, J, V>(s, n - 1, u, v);
                chroma_row<F, D, J, false>(s + (n - 1) * 2 * bpp<F>, 1, u + (n - 1), v ? v + (n - 1) : v);
            } else {
                chroma_row<F, D, J, V>(s, n, u, v);
            }
        }
    }
}

// Plane 0 copied, every V,U pair of plane 1 turned into U,V: w/2 pairs
// in each of the (h + 1) / 2 chroma rows (an odd height has a chroma row
// for its last luma row).
template <bool V>
void nv21_nv12(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],
               const int32_t ds[4], uint8_t *const dp[4])
{
    const int32_t w = sw[0], h = sh[0];
    if (w <= 0) return;
    for (int32_t r = 0; r < h; ++r) memcpy(dp[0] + (ptrdiff_t)r * ds[0], sp[0] + (ptrdiff_t)r * ss[0], (size_t)w);
    const int32_t n = 2 * (w / 2);
    for (int32_t r = 0; r < (h + 1) / 2; ++r) {
        const uint8_t *s = sp[1] + (ptrdiff_t)r * ss[1];
        uint8_t *d = dp[1] + (ptrdiff_t)r * ds[1];
        int32_t i = 0;
        if constexpr (V) {
            for (; i + 16 <= n; i += 16) vst1q_u8(d + i, vrev16q_u8(vld1q_u8(s + i)));
        }
        for (; i + 2 <= n; i += 2) {
            const uint8_t a = s[i];
            d[i] = s[i + 1];
            d[i + 1] = a;
        }
    }
}

}  // namespace
}  // namespace csc

using csc::rgbfmt;
using csc::yuvdst;

#define CSC_ARGS                                                                                   \
    uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],           \
        const int32_t ds[4], uint8_t *const dp[4]

#define CSC_DSTS(X, s, S, SF)                                                                      \
    X(s, S, SF, yuv420, yuvdst::yuv420, SIMGP_FMT_YUV420)                                           \
    X(s, S, SF, yv12, yuvdst::yv12, SIMGP_FMT_YV12)                                                 \
    X(s, S, SF, nv12, yuvdst::nv12, SIMGP_FMT_NV12)                                                 \
    X(s, S, SF, nv21, yuvdst::nv21, SIMGP_FMT_NV21)

#define CSC_PAIRS(X)                                                                               \
    CSC_DSTS(X, rgba8888, rgbfmt::rgba, SIMGP_FMT_RGBA8888)                                         \
    CSC_DSTS(X, bgra8888, rgbfmt::bgra, SIMGP_FMT_BGRA8888)                                         \
    CSC_DSTS(X, argb8888, rgbfmt::argb, SIMGP_FMT_ARGB8888)                                         \
    CSC_DSTS(X, abgr8888, rgbfmt::abgr, SIMGP_FMT_ABGR8888)                                         \
    CSC_DSTS(X, rgb888, rgbfmt::rgb888, SIMGP_FMT_RGB888)                                           \
    CSC_DSTS(X, bgr888, rgbfmt::bgr888, SIMGP_FMT_BGR888)                                           \
    CSC_DSTS(X, rgb565, rgbfmt::rgb565, SIMGP_FMT_RGB565)                                           \
    CSC_DSTS(X, bgr565, rgbfmt::bgr565, SIMGP_FMT_BGR565)

#define CSC_DEFINE(s, S, SF, d, D, DF)                                                             \
    extern "C" SCMN_API void simgp_csc_##s##_to_##d(CSC_ARGS)                                      \
    {                                                                                              \
        csc::rgb_yuv<S, D, false, true>(sp, sw, sh, ss, ds, dp);                                   \
    }
CSC_PAIRS(CSC_DEFINE)

extern "C" SCMN_API void simgp_csc_rgba8888_to_yuv444(CSC_ARGS)
{
    csc::rgb_yuv<rgbfmt::rgba, yuvdst::yuv444, false, true>(sp, sw, sh, ss, ds, dp);
}

extern "C" SCMN_API void simgp_csc_jfif_rgba8888_to_yuv420(CSC_ARGS)
{
    csc::rgb_yuv<rgbfmt::rgba, yuvdst::yuv420, true, true>(sp, sw, sh, ss, ds, dp);
}

extern "C" SCMN_API void simgp_csc_nv21_to_nv12(CSC_ARGS)
{
    csc::nv21_nv12<true>(sp, sw, sh, ss, ds, dp);
}

namespace csc {
#define CSC_ENTRY(s, S, SF, d, D, DF)                                                              \
    {"simgp_csc_" #s "_to_" #d, SF, DF, simgp_csc_##s##_to_##d, rgb_yuv<S, D, false, false>},
const kernel_entry rgb2yuv_kernels[] = {
    CSC_PAIRS(CSC_ENTRY)
    {"simgp_csc_rgba8888_to_yuv444", SIMGP_FMT_RGBA8888, SIMGP_FMT_YUV444, simgp_csc_rgba8888_to_yuv444,
     rgb_yuv<rgbfmt::rgba, yuvdst::yuv444, false, false>},
    {"simgp_csc_jfif_rgba8888_to_yuv420", SIMGP_FMT_RGBA8888, SIMGP_FMT_YUV420,
     simgp_csc_jfif_rgba8888_to_yuv420, rgb_yuv<rgbfmt::rgba, yuvdst::yuv420, true, false>},
    {"simgp_csc_nv21_to_nv12", SIMGP_FMT_NV21, SIMGP_FMT_NV12, simgp_csc_nv21_to_nv12, nv21_nv12<false>},
};
const int rgb2yuv_kernel_count = sizeof(rgb2yuv_kernels) / sizeof(rgb2yuv_kernels[0]);
}  // namespace csc
