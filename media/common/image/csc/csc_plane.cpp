// Plane routines (copies, chroma interleave and split, chroma up- and
// down-sampling, luma dither), plane reshuffles between YUV layouts and
// the simple pixel converters.
#include "csc_internal.h"

namespace csc {
namespace {

inline void copy_rows(const uint8_t *src, int32_t row_bytes, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    if (row_bytes <= 0 || h <= 0) return;
    if (row_bytes == ss && row_bytes == ds) {
        memcpy(dst, src, (size_t)row_bytes * (size_t)h);
        return;
    }
    for (int32_t r = 0; r < h; ++r) memcpy(dst + (ptrdiff_t)r * ds, src + (ptrdiff_t)r * ss, (size_t)row_bytes);
}

template <bool V>
void dec_2x2(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    for (int32_t y = 0; y < h; y += 2) {
        const uint8_t *s = src + (ptrdiff_t)y * ss;
        uint8_t *d = dst + (ptrdiff_t)(y / 2) * ds;
        int32_t i = 0;
        if constexpr (V) {
            for (; 2 * i + 32 <= w; i += 16) vst1q_u8(d + i, vld2q_u8(s + 2 * i).val[0]);
        }
        for (; 2 * i < w; ++i) d[i] = s[2 * i];
    }
}

CSC_INLINE void transpose8(uint8x8_t *r)
{
    const uint8x8x2_t a0 = vtrn_u8(r[0], r[1]), a1 = vtrn_u8(r[2], r[3]);
    const uint8x8x2_t a2 = vtrn_u8(r[4], r[5]), a3 = vtrn_u8(r[6], r[7]);
    const uint16x4x2_t b0 = vtrn_u16(vreinterpret_u16_u8(a0.val[0]), vreinterpret_u16_u8(a1.val[0]));
    const uint16x4x2_t b1 = vtrn_u16(vreinterpret_u16_u8(a0.val[1]), vreinterpret_u16_u8(a1.val[1]));
    const uint16x4x2_t b2 = vtrn_u16(vreinterpret_u16_u8(a2.val[0]), vreinterpret_u16_u8(a3.val[0]));
    const uint16x4x2_t b3 = vtrn_u16(vreinterpret_u16_u8(a2.val[1]), vreinterpret_u16_u8(a3.val[1]));
    const uint32x2x2_t c0 = vtrn_u32(vreinterpret_u32_u16(b0.val[0]), vreinterpret_u32_u16(b2.val[0]));
    const uint32x2x2_t c1 = vtrn_u32(vreinterpret_u32_u16(b1.val[0]), vreinterpret_u32_u16(b3.val[0]));
    const uint32x2x2_t c2 = vtrn_u32(vreinterpret_u32_u16(b0.val[1]), vreinterpret_u32_u16(b2.val[1]));
    const uint32x2x2_t c3 = vtrn_u32(vreinterpret_u32_u16(b1.val[1]), vreinterpret_u32_u16(b3.val[1]));
    r[0] = vreinterpret_u8_u32(c0.val[0]);
    r[1] = vreinterpret_u8_u32(c1.val[0]);
    r[2] = vreinterpret_u8_u32(c2.val[0]);
    r[3] = vreinterpret_u8_u32(c3.val[0]);
    r[4] = vreinterpret_u8_u32(c0.val[1]);
    r[5] = vreinterpret_u8_u32(c1.val[1]);
    r[6] = vreinterpret_u8_u32(c2.val[1]);
    r[7] = vreinterpret_u8_u32(c3.val[1]);
}

// Even rows turned 90 degrees: left (counter-clockwise) or right.
// Destination is h/2 wide and w tall.
template <bool Left, bool V>
void half_rot(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    const int32_t n = h / 2;
    if (w <= 0 || n <= 0) return;
    auto at = [&](int32_t x, int32_t y) -> uint8_t * {
        // destination byte for source (row 2y, column x)
        return Left ? dst + (ptrdiff_t)(w - 1 - x) * ds + y : dst + (ptrdiff_t)x * ds + (n - 1 - y);
    };
    int32_t y = 0;
    if constexpr (V) {
        for (; y + 8 <= n; y += 8) {
            int32_t x = 0;
            for (; x + 8 <= w; x += 8) {
                uint8x8_t r[8];
                for (int k = 0; k < 8; ++k) r[k] = vld1_u8(src + (ptrdiff_t)(2 * (y + k)) * ss + x);
                transpose8(r);
                // r[k] holds column x + k over rows y .. y + 7
                for (int k = 0; k < 8; ++k) {
                    if (Left)
                        vst1_u8(at(x + k, y), r[k]);
                    else
                        vst1_u8(at(x + k, y + 7), vrev64_u8(r[k]));
                }
            }
            for (; x < w; ++x)
                for (int k = 0; k < 8; ++k) *at(x, y + k) = src[(ptrdiff_t)(2 * (y + k)) * ss + x];
        }
    }
    for (; y < n; ++y)
        for (int32_t x = 0; x < w; ++x) *at(x, y) = src[(ptrdiff_t)(2 * y) * ss + x];
}

template <bool V>
void pck(const uint8_t *a, const uint8_t *b, int32_t w, int32_t h, int32_t sa, int32_t sb, int32_t ds, uint8_t *dst)
{
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t *pa = a + (ptrdiff_t)r * sa, *pb = b + (ptrdiff_t)r * sb;
        uint8_t *d = dst + (ptrdiff_t)r * ds;
        int32_t j = 0;
        if constexpr (V) {
            for (; j + 16 <= w; j += 16) {
                uint8x16x2_t p;
                p.val[0] = vld1q_u8(pa + j);
                p.val[1] = vld1q_u8(pb + j);
                vst2q_u8(d + 2 * j, p);
            }
        }
        for (; j < w; ++j) {
            d[2 * j] = pa[j];
            d[2 * j + 1] = pb[j];
        }
    }
}

template <bool V>
void unpck(const uint8_t *src, int32_t n, int32_t rows, int32_t ss, int32_t sa, int32_t sb, uint8_t *a, uint8_t *b)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *s = src + (ptrdiff_t)r * ss;
        uint8_t *pa = a + (ptrdiff_t)r * sa, *pb = b + (ptrdiff_t)r * sb;
        int32_t i = 0;
        if constexpr (V) {
            for (; 2 * i + 32 <= n; i += 16) {
                const uint8x16x2_t p = vld2q_u8(s + 2 * i);
                vst1q_u8(pa + i, p.val[0]);
                vst1q_u8(pb + i, p.val[1]);
            }
        }
        for (; 2 * i + 1 < n; ++i) {
            pa[i] = s[2 * i];
            pb[i] = s[2 * i + 1];
        }
        if (n & 1) pa[n / 2] = s[n - 1];
    }
}

// Plane routines as the reshuffles use them, vector or scalar.
template <bool V>
struct planes {
    static void half(const uint8_t *s, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *d)
    {
        for (int32_t r = 0; r < h / 2; ++r) {
            if (V)
                memcpy(d + (ptrdiff_t)r * ds, s + (ptrdiff_t)(2 * r) * ss, (size_t)(w > 0 ? w : 0));
            else
                for (int32_t x = 0; x < w; ++x) d[(ptrdiff_t)r * ds + x] = s[(ptrdiff_t)(2 * r) * ss + x];
        }
    }
    // rows doubled, at most limit rows written
    static void dbl(const uint8_t *s, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *d, int32_t limit)
    {
        for (int32_t r = 0; r < h; ++r)
            for (int k = 0; k < 2 && 2 * r + k < limit; ++k) {
                if (V)
                    memcpy(d + (ptrdiff_t)(2 * r + k) * ds, s + (ptrdiff_t)r * ss, (size_t)(w > 0 ? w : 0));
                else
                    for (int32_t x = 0; x < w; ++x) d[(ptrdiff_t)(2 * r + k) * ds + x] = s[(ptrdiff_t)r * ss + x];
            }
    }
    static void cpy(const uint8_t *s, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *d)
    {
        if (V)
            copy_rows(s, w, h, ss, ds, d);
        else
            for (int32_t r = 0; r < h; ++r)
                for (int32_t x = 0; x < w; ++x) d[(ptrdiff_t)r * ds + x] = s[(ptrdiff_t)r * ss + x];
    }
};

#define CSC_ARGS_T                                                                                 \
    uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],           \
        const int32_t ds[4], uint8_t *const dp[4]

// Luma copied, chroma planes handled by Op; Swap exchanges the two chroma
// planes of the destination.
enum class chroma_op { pack_uv, pack_vu, copy, dbl, half, dec };

template <chroma_op Op, bool SwapSrc, bool SwapDst, bool V>
void reshuffle(CSC_ARGS_T)
{
    using P = planes<V>;
    P::cpy(sp[0], sw[0], sh[0], ss[0], ds[0], dp[0]);
    // source plane numbers holding U and V
    constexpr int su = SwapSrc ? 2 : 1, sv = SwapSrc ? 1 : 2;
    constexpr int du = SwapDst ? 2 : 1, dv = SwapDst ? 1 : 2;
    if constexpr (Op == chroma_op::pack_uv || Op == chroma_op::pack_vu) {
        constexpr int a = Op == chroma_op::pack_uv ? su : sv, b = Op == chroma_op::pack_uv ? sv : su;
        pck<V>(sp[a], sp[b], sw[1], sh[1], ss[a], ss[b], ds[1], dp[1]);
    } else {
        for (int k = 0; k < 2; ++k) {
            const int s = k ? sv : su, d = k ? dv : du;
            if constexpr (Op == chroma_op::copy)
                P::cpy(sp[s], sw[s], sh[s], ss[s], ds[d], dp[d]);
            else if constexpr (Op == chroma_op::dbl)
                // an odd-height 4:2:0 picture has one chroma row more than
                // half its height: the 4:2:2 planes hold only h rows
                P::dbl(sp[s], sw[s], sh[s], ss[s], ds[d], dp[d], sh[0]);
            else if constexpr (Op == chroma_op::half)
                // an odd chroma height keeps its last row too
                P::half(sp[s], sw[s], sh[s] + (sh[s] & 1), ss[s], ds[d], dp[d]);
            else
                dec_2x2<V>(sp[s], sw[s], sh[s], ss[s], ds[d], dp[d]);
        }
    }
}

// NV12 / NV21 to planar: even bytes of each chroma row to plane EvenTo,
// odd bytes to the other.
template <int EvenTo, bool V>
void split(CSC_ARGS_T)
{
    planes<V>::cpy(sp[0], sw[0], sh[0], ss[0], ds[0], dp[0]);
    constexpr int odd = EvenTo == 1 ? 2 : 1;
    unpck<V>(sp[1], 2 * sw[1], sh[1], ss[1], ds[EvenTo], ds[odd], dp[EvenTo], dp[odd]);
}

// Packed RGB to packed RGB, w x h pixels.
template <rgbfmt S, rgbfmt D, bool V>
void repack(CSC_ARGS_T)
{
    const int32_t w = sw[0], h = sh[0];
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t *s = sp[0] + (ptrdiff_t)r * ss[0];
        uint8_t *d = dp[0] + (ptrdiff_t)r * ds[0];
        int32_t x = 0;
        if constexpr (V) {
            for (; x + 16 <= w; x += 16) put_px16<D>(d + x * bpp<D>, get_px16<S>(s + x * bpp<S>));
        }
        for (; x < w; ++x) put_px<D>(d + x * bpp<D>, get_px<S>(s + x * bpp<S>));
    }
}

// Grey to RGB: Y used for all three channels.
template <rgbfmt D, bool V>
void grey(CSC_ARGS_T)
{
    const int32_t w = sw[0], h = sh[0];
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t *s = sp[0] + (ptrdiff_t)r * ss[0];
        uint8_t *d = dp[0] + (ptrdiff_t)r * ds[0];
        int32_t x = 0;
        if constexpr (V) {
            for (; x + 16 <= w; x += 16) {
                const uint8x16_t y = vld1q_u8(s + x);
                put_px16<D>(d + x * bpp<D>, rgbv{y, y, y});
            }
        }
        for (; x < w; ++x) put_px<D>(d + x * bpp<D>, rgb{s[x], s[x], s[x]});
    }
}

// ARGB8888 to YUV444 without rounding of Y (the studio-range formulas).
template <bool V>
void argb_444(CSC_ARGS_T)
{
    const int32_t w = sw[0], h = sh[0];
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t *s = sp[0] + (ptrdiff_t)r * ss[0];
        uint8_t *y = dp[0] + (ptrdiff_t)r * ds[0], *u = dp[1] + (ptrdiff_t)r * ds[1],
                *v = dp[2] + (ptrdiff_t)r * ds[2];
        int32_t x = 0;
        if constexpr (V) {
            for (; x + 8 <= w; x += 8) {
                const uint8x8x4_t p = vld4_u8(s + 4 * x);
                const uint8x8_t R = p.val[1], G = p.val[2], B = p.val[3];
                uint16x8_t t = vmull_u8(R, vdup_n_u8(66));
                t = vmlal_u8(t, G, vdup_n_u8(129));
                t = vmlal_u8(t, B, vdup_n_u8(25));
                vst1_u8(y + x, vadd_u8(vshrn_n_u16(t, 8), vdup_n_u8(16)));
                t = vmlal_u8(vdupq_n_u16(0x8080), B, vdup_n_u8(112));
                t = vmlsl_u8(vmlsl_u8(t, R, vdup_n_u8(38)), G, vdup_n_u8(74));
                vst1_u8(u + x, vshrn_n_u16(t, 8));
                t = vmlal_u8(vdupq_n_u16(0x8080), R, vdup_n_u8(112));
                t = vmlsl_u8(vmlsl_u8(t, G, vdup_n_u8(94)), B, vdup_n_u8(18));
                vst1_u8(v + x, vshrn_n_u16(t, 8));
            }
        }
        for (; x < w; ++x) {
            const rgb c = get_px<rgbfmt::argb>(s + 4 * x);
            y[x] = rgb_to_y(c.r, c.g, c.b);
            u[x] = rgb_to_u(c.r, c.g, c.b);
            v[x] = rgb_to_v(c.r, c.g, c.b);
        }
    }
}

}  // namespace

namespace ref {
void csc_2x2_to_1x1(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    dec_2x2<false>(src, w, h, ss, ds, dst);
}
void csc_1x2_to_1x1_rot_90l(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    half_rot<true, false>(src, w, h, ss, ds, dst);
}
void csc_1x2_to_1x1_rot_90r(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    half_rot<false, false>(src, w, h, ss, ds, dst);
}
void csc_8b8b_pck(const uint8_t *a, const uint8_t *b, int32_t w, int32_t h, int32_t sa, int32_t sb, int32_t ds,
                  uint8_t *dst)
{
    pck<false>(a, b, w, h, sa, sb, ds, dst);
}
void csc_8b8b_unpck(const uint8_t *src, int32_t n, int32_t rows, int32_t ss, int32_t sa, int32_t sb, uint8_t *a,
                    uint8_t *b)
{
    unpck<false>(src, n, rows, ss, sa, sb, a, b);
}
}  // namespace ref

}  // namespace csc

using csc::chroma_op;
using csc::rgbfmt;

// ---- plane routines ----

extern "C" SCMN_API void simgp_cpy_8b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    csc::copy_rows(src, w, h, ss, ds, dst);
}

extern "C" SCMN_API void simgp_cpy_16b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    csc::copy_rows(src, 2 * w, h, ss, ds, dst);
}

extern "C" SCMN_API void simgp_cpy_24b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    csc::copy_rows(src, 3 * w, h, ss, ds, dst);
}

extern "C" SCMN_API void simgp_cpy_32b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    csc::copy_rows(src, 4 * w, h, ss, ds, dst);
}

extern "C" SCMN_API void simgp_csc_2x2_to_1x1(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds,
                                              uint8_t *dst)
{
    csc::dec_2x2<true>(src, w, h, ss, ds, dst);
}

extern "C" SCMN_API void simgp_csc_1x1_to_1x2(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds,
                                              uint8_t *dst)
{
    csc::planes<true>::dbl(src, w, h, ss, ds, dst, h > 0 ? 2 * h : 0);
}

extern "C" SCMN_API void simgp_csc_1x2_to_1x1(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds,
                                              uint8_t *dst)
{
    csc::planes<true>::half(src, w, h, ss, ds, dst);
}

extern "C" SCMN_API void simgp_csc_1x2_to_1x1_rot_90l(const uint8_t *src, int32_t w, int32_t h, int32_t ss,
                                                      int32_t ds, uint8_t *dst)
{
    csc::half_rot<true, true>(src, w, h, ss, ds, dst);
}

extern "C" SCMN_API void simgp_csc_1x2_to_1x1_rot_90r(const uint8_t *src, int32_t w, int32_t h, int32_t ss,
                                                      int32_t ds, uint8_t *dst)
{
    csc::half_rot<false, true>(src, w, h, ss, ds, dst);
}

extern "C" SCMN_API void simgp_csc_8b8b_pck(const uint8_t *a, const uint8_t *b, int32_t w, int32_t h, int32_t sa,
                                            int32_t sb, int32_t ds, uint8_t *dst)
{
    csc::pck<true>(a, b, w, h, sa, sb, ds, dst);
}

extern "C" SCMN_API void simgp_csc_8b8b_unpck(const uint8_t *src, int32_t n, int32_t rows, int32_t ss, int32_t sa,
                                              int32_t sb, uint8_t *a, uint8_t *b)
{
    csc::unpck<true>(src, n, rows, ss, sa, sb, a, b);
}

extern "C" SCMN_API void simgp_dit_8b(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst)
{
    if (w <= 0 || h <= 0) return;
    csc::copy_rows(src, w, h, ss, ds, dst);
    for (int32_t y = 1; y <= h - 2; ++y) {
        uint8_t *row = dst + (ptrdiff_t)y * ds, *up = row - ds, *dn = row + ds;
        for (int32_t x = 2; x < w - 2; x += 2) {
            const uint8_t c = row[x];
            if (row[x - 1] > c)
                row[x + 2] = (uint8_t)(row[x + 2] > 253 ? 255 : row[x + 2] + 2);
            else
                row[x + 2] = (uint8_t)(row[x + 2] < 2 ? 0 : row[x + 2] - 2);
            if (up[x] > c) {
                dn[x + 1] = (uint8_t)(dn[x + 1] == 255 ? 255 : dn[x + 1] + 1);
                dn[x] = (uint8_t)(dn[x] == 255 ? 255 : dn[x] + 1);
            } else {
                dn[x + 1] = (uint8_t)(dn[x + 1] == 0 ? 0 : dn[x + 1] - 1);
                dn[x] = (uint8_t)(dn[x] == 0 ? 0 : dn[x] - 1);
            }
        }
    }
}

// ---- converters ----

#define CSC_ARGS                                                                                   \
    uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],           \
        const int32_t ds[4], uint8_t *const dp[4]
#define CSC_A sp, sw, sh, ss, ds, dp

// name, source code, destination code, implementation (without <V>)
#define CSC_PLANE_KERNELS(X)                                                                       \
    X(yuv420_to_nv12, SIMGP_FMT_YUV420, SIMGP_FMT_NV12, (reshuffle<chroma_op::pack_uv, false, false, V>)) \
    X(yuv420_to_nv21, SIMGP_FMT_YUV420, SIMGP_FMT_NV21, (reshuffle<chroma_op::pack_vu, false, false, V>)) \
    X(yuv420_to_yv12, SIMGP_FMT_YUV420, SIMGP_FMT_YV12, (reshuffle<chroma_op::copy, false, true, V>))     \
    X(yuv420_to_yuv422n, SIMGP_FMT_YUV420, SIMGP_FMT_YUV422N, (reshuffle<chroma_op::dbl, false, false, V>)) \
    X(yuv422n_to_yuv420, SIMGP_FMT_YUV422N, SIMGP_FMT_YUV420, (reshuffle<chroma_op::half, false, false, V>)) \
    X(yuv422n_to_yv12, SIMGP_FMT_YUV422N, SIMGP_FMT_YV12, (reshuffle<chroma_op::half, false, true, V>))   \
    X(yv16_to_yuv420, SIMGP_FMT_YV16, SIMGP_FMT_YUV420, (reshuffle<chroma_op::half, true, false, V>))     \
    X(yv16_to_yv12, SIMGP_FMT_YV16, SIMGP_FMT_YV12, (reshuffle<chroma_op::half, false, false, V>))        \
    X(yuv444_to_yuv420, SIMGP_FMT_YUV444, SIMGP_FMT_YUV420, (reshuffle<chroma_op::dec, false, false, V>)) \
    X(nv12_to_yuv420, SIMGP_FMT_NV12, SIMGP_FMT_YUV420, (split<1, V>))                                   \
    X(nv12_to_yv12, SIMGP_FMT_NV12, SIMGP_FMT_YV12, (split<2, V>))                                       \
    X(nv21_to_yuv420, SIMGP_FMT_NV21, SIMGP_FMT_YUV420, (split<2, V>))                                   \
    X(nv21_to_yv12, SIMGP_FMT_NV21, SIMGP_FMT_YV12, (split<1, V>))                                       \
    X(yuv400_to_rgb565, SIMGP_FMT_YUV400, SIMGP_FMT_RGB565, (grey<rgbfmt::rgb565, V>))                   \
    X(yuv400_to_rgb888, SIMGP_FMT_YUV400, SIMGP_FMT_RGB888, (grey<rgbfmt::rgb888, V>))                   \
    X(rgba8888_to_rgb565, SIMGP_FMT_RGBA8888, SIMGP_FMT_RGB565, (repack<rgbfmt::rgba, rgbfmt::rgb565, V>)) \
    X(rgb565_to_rgba8888, SIMGP_FMT_RGB565, SIMGP_FMT_RGBA8888, (repack<rgbfmt::rgb565, rgbfmt::rgba, V>)) \
    X(argb8888_to_yuv444, SIMGP_FMT_ARGB8888, SIMGP_FMT_YUV444, (argb_444<V>))

namespace csc {
template <bool V>
struct plane_impl {
#define CSC_IMPL(name, SF, DF, F)                                                                  \
    static void name(CSC_ARGS) { F(CSC_A); }
    CSC_PLANE_KERNELS(CSC_IMPL)
};
}  // namespace csc

#define CSC_DEFINE(name, SF, DF, F)                                                                \
    extern "C" SCMN_API void simgp_csc_##name(CSC_ARGS) { csc::plane_impl<true>::name(CSC_A); }
CSC_PLANE_KERNELS(CSC_DEFINE)

namespace csc {
#define CSC_ENTRY(name, SF, DF, F)                                                                 \
    {"simgp_csc_" #name, SF, DF, simgp_csc_##name, plane_impl<false>::name},
const kernel_entry plane_kernels[] = {CSC_PLANE_KERNELS(CSC_ENTRY)};
const int plane_kernel_count = sizeof(plane_kernels) / sizeof(plane_kernels[0]);
}  // namespace csc

// ---- dithered conversions into 16-bit RGB ----

namespace {

// The dithered luma is staged in the second half of the destination
// (stride ds0 / 2); the kernel converts rows top to bottom and only ever
// overwrites staged rows it has already read. The last rows (4, or 5 for
// an odd height so that the split falls on a chroma row boundary) are
// converted from the undithered source.
void dither_bands(CSC_ARGS, simgp_csc_kernel kernel, bool full_height_chroma)
{
    const int32_t w = sw[0], h = sh[0];
    int32_t top = h - 4;
    if (!full_height_chroma && (top & 1)) --top;
    if (top < 0) top = 0;
    uint8_t *scratch = dp[0] + ((ptrdiff_t)h * ds[0]) / 2;
    const int32_t sstride = ds[0] / 2;
    if (top > 0) {
        simgp_dit_8b(sp[0], w, top, ss[0], sstride, scratch);
        uint8_t *const p[4] = {scratch, sp[1], sp[2], sp[3]};
        const int32_t hh[4] = {top, sh[1], sh[2], sh[3]};
        const int32_t st[4] = {sstride, ss[1], ss[2], ss[3]};
        kernel(p, sw, hh, st, ds, dp);
    }
    const int32_t crow = full_height_chroma ? top : top / 2;
    uint8_t *const p[4] = {sp[0] + (ptrdiff_t)top * ss[0], sp[1] + (ptrdiff_t)crow * ss[1],
                           sp[2] + (ptrdiff_t)crow * ss[2], sp[3]};
    const int32_t hh[4] = {h - top, sh[1], sh[2], sh[3]};
    uint8_t *const d[4] = {dp[0] + (ptrdiff_t)top * ds[0], dp[1], dp[2], dp[3]};
    kernel(p, sw, hh, ss, ds, d);
}

}  // namespace

extern "C" SCMN_API void simgp_csc_yuv400_to_rgb565_dither(CSC_ARGS)
{
    const int32_t w = sw[0], h = sh[0];
    uint8_t *scratch = dp[0] + ((ptrdiff_t)h * ds[0]) / 2;
    simgp_dit_8b(sp[0], w, h, ss[0], ds[0] / 2, scratch);
    uint8_t *const p[4] = {scratch, sp[1], sp[2], sp[3]};
    const int32_t st[4] = {ds[0] / 2, ss[1], ss[2], ss[3]};
    simgp_csc_yuv400_to_rgb565(p, sw, sh, st, ds, dp);
}

#define CSC_DITHER(src, dst, full)                                                                 \
    extern "C" SCMN_API void simgp_csc_##src##_to_##dst##_dither(CSC_ARGS)                         \
    {                                                                                              \
        dither_bands(CSC_A, simgp_csc_##src##_to_##dst, full);                                     \
    }
CSC_DITHER(yuv420, rgb565, false)
CSC_DITHER(yuv420, bgr565, false)
CSC_DITHER(yuv422n, rgb565, true)
CSC_DITHER(yuv422n, bgr565, true)
CSC_DITHER(yuv422w, rgb565, false)
CSC_DITHER(yuv422w, bgr565, false)
CSC_DITHER(yuv444, rgb565, true)
CSC_DITHER(yuv444, bgr565, true)

// Random dither: one linear congruential generator per channel.
extern "C" SCMN_API void simgp_csc_rgb888_to_rgb565_dither(CSC_ARGS)
{
    const int32_t w = sw[0], h = sh[0];
    uint32_t st[3] = {11254, 23456, 14236};
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t *s = sp[0] + (ptrdiff_t)r * ss[0];
        uint8_t *d = dp[0] + (ptrdiff_t)r * ds[0];
        for (int32_t x = 0; x < w; ++x) {
            static const uint16_t full[3] = {0xF800, 0x07E0, 0x001F};
            uint16_t word = 0;
            for (int c = 0; c < 3; ++c) {
                st[c] = st[c] * 22695477u + 1u;
                const int32_t v = s[3 * x + c] + (int32_t)((st[c] >> 27) & 7);
                if (v >= 258) {
                    word |= full[c];
                } else {
                    const uint32_t t = (uint32_t)(v > 3 ? v - 3 : 0);
                    word |= c == 0 ? (uint16_t)((t & 0xF8) << 8) : c == 1 ? (uint16_t)((t & 0xFC) << 3) : (uint16_t)(t >> 3);
                }
            }
            csc::st16(d + 2 * x, word);
        }
    }
}
