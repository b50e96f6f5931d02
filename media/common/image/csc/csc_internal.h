// Shared pieces of the colour-conversion kernels: scalar pixel formulas,
// the NEON forms of the same arithmetic, packed-pixel readers and writers.
#ifndef VORNSCMN_CSC_INTERNAL_H
#define VORNSCMN_CSC_INTERNAL_H

#include <simd/neon.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vornscmn/simgp_csc.h>

// RGB888 to RGB565 after a saturating add of per-pixel offsets taken
// from three packed w x h planes; internal, not exported.
extern "C" void simgp_csc_rgb888_to_rgb565_add(const uint8_t *src, int32_t w, int32_t h, int32_t ss,
                                               int32_t ds, uint8_t *dst, const uint8_t *ar,
                                               const uint8_t *ag, const uint8_t *ab);

// Vector helpers are always inlined so that the vectors they take and
// return by value and by reference stay in registers.
#define CSC_INLINE inline __attribute__((always_inline))

namespace csc {

// One kernel with its scalar reference (the scalar form of the same
// formulas over whole rows); the vector form is the exported one.
struct kernel_entry {
    const char *name;
    int src_fmt;
    int dst_fmt;
    simgp_csc_kernel vec;
    simgp_csc_kernel ref;
};

// Tables of the kernel files, for the tests.
extern const kernel_entry yuv2rgb_kernels[];
extern const int yuv2rgb_kernel_count;
extern const kernel_entry rgb2yuv_kernels[];
extern const int rgb2yuv_kernel_count;
extern const kernel_entry plane_kernels[];
extern const int plane_kernel_count;
extern const kernel_entry tile_kernels[];
extern const int tile_kernel_count;
extern const kernel_entry rot_kernels[];
extern const int rot_kernel_count;

// Scalar references of the plane routines.
namespace ref {
void csc_2x2_to_1x1(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
void csc_1x2_to_1x1_rot_90l(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
void csc_1x2_to_1x1_rot_90r(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds, uint8_t *dst);
void csc_8b8b_pck(const uint8_t *a, const uint8_t *b, int32_t w, int32_t h, int32_t sa, int32_t sb,
                  int32_t ds, uint8_t *dst);
void csc_8b8b_unpck(const uint8_t *src, int32_t n, int32_t rows, int32_t ss, int32_t sa, int32_t sb,
                    uint8_t *a, uint8_t *b);
void rgb888_to_rgb565_add(const uint8_t *src, int32_t w, int32_t h, int32_t ss, int32_t ds,
                          uint8_t *dst, const uint8_t *ar, const uint8_t *ag, const uint8_t *ab);
void unpack_tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t sa, uint8_t *a,
                            int32_t sb, uint8_t *b);
void unpack_16x8tiles_to_linear(const uint8_t *src, int32_t w, int32_t h, int32_t su, uint8_t *u,
                                int32_t sv, uint8_t *v);
void swap_pairs(uint8_t *p, int32_t n);
}  // namespace ref

// ---- scalar arithmetic ----

inline uint8_t clamp255(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

struct rgb {
    uint8_t r, g, b;
};

// BT.601 studio range, 8.8 fixed point.
inline rgb yuv_to_rgb(int32_t y, int32_t u, int32_t v)
{
    const int32_t k = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
    return {clamp255((k + 409 * e) >> 8), clamp255((k - 100 * d - 208 * e) >> 8),
            clamp255((k + 516 * d) >> 8)};
}

// The 6-bit coefficient set of the NV21 to RGB565 kernel.
inline rgb yuv_to_rgb6(int32_t y, int32_t u, int32_t v)
{
    const int32_t k = 75 * (y - 16) + 32, d = u - 128, e = v - 128;
    return {clamp255((k + 102 * e) >> 6), clamp255((k - 25 * d - 52 * e) >> 6),
            clamp255((k + 129 * d) >> 6)};
}

inline uint8_t rgb_to_y(int32_t r, int32_t g, int32_t b) { return (uint8_t)(((66 * r + 129 * g + 25 * b) >> 8) + 16); }
inline uint8_t rgb_to_u(int32_t r, int32_t g, int32_t b) { return (uint8_t)(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
inline uint8_t rgb_to_v(int32_t r, int32_t g, int32_t b) { return (uint8_t)(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

inline uint16_t pack565(uint32_t hi, uint32_t g, uint32_t lo)
{
    return (uint16_t)(((hi & 0xF8) << 8) | ((g & 0xFC) << 3) | (lo >> 3));
}

inline void st16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline uint16_t ld16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// ---- packed RGB orders ----

enum class rgbfmt { rgb565, bgr565, rgb888, bgr888, rgba, bgra, argb, abgr };

template <rgbfmt F>
constexpr int bpp = F == rgbfmt::rgb565 || F == rgbfmt::bgr565 ? 2
                    : F == rgbfmt::rgb888 || F == rgbfmt::bgr888 ? 3
                                                                   : 4;

// Byte positions of R, G, B and A (A -1 when absent) in a 24/32-bit pixel.
template <rgbfmt F> struct order;
template <> struct order<rgbfmt::rgb888> { static constexpr int r = 0, g = 1, b = 2, a = -1; };
template <> struct order<rgbfmt::bgr888> { static constexpr int r = 2, g = 1, b = 0, a = -1; };
template <> struct order<rgbfmt::rgba> { static constexpr int r = 0, g = 1, b = 2, a = 3; };
template <> struct order<rgbfmt::bgra> { static constexpr int r = 2, g = 1, b = 0, a = 3; };
template <> struct order<rgbfmt::argb> { static constexpr int r = 1, g = 2, b = 3, a = 0; };
template <> struct order<rgbfmt::abgr> { static constexpr int r = 3, g = 2, b = 1, a = 0; };
template <> struct order<rgbfmt::rgb565> { static constexpr int r = 0, g = 0, b = 0, a = -1; };
template <> struct order<rgbfmt::bgr565> { static constexpr int r = 0, g = 0, b = 0, a = -1; };

template <rgbfmt F>
inline void put_px(uint8_t *p, rgb c)
{
    if constexpr (F == rgbfmt::rgb565) {
        st16(p, pack565(c.r, c.g, c.b));
    } else if constexpr (F == rgbfmt::bgr565) {
        st16(p, pack565(c.b, c.g, c.r));
    } else {
        using o = order<F>;
        p[o::r] = c.r;
        p[o::g] = c.g;
        p[o::b] = c.b;
        if constexpr (o::a >= 0) p[o::a] = 255;
    }
}

// Channels widened from 565 by shifting alone.
template <rgbfmt F>
inline rgb get_px(const uint8_t *p)
{
    if constexpr (F == rgbfmt::rgb565 || F == rgbfmt::bgr565) {
        const uint32_t v = ld16(p);
        const uint8_t hi = (uint8_t)((v >> 11) << 3), g = (uint8_t)(((v >> 5) & 0x3F) << 2),
                      lo = (uint8_t)((v & 0x1F) << 3);
        return F == rgbfmt::rgb565 ? rgb{hi, g, lo} : rgb{lo, g, hi};
    } else {
        using o = order<F>;
        return {p[o::r], p[o::g], p[o::b]};
    }
}

// a0 b0 a1 b1 ... a7 b7
CSC_INLINE uint8x16_t zip8(uint8x8_t a, uint8x8_t b)
{
    const uint8x8x2_t z = vzip_u8(a, b);
    return vcombine_u8(z.val[0], z.val[1]);
}

// ---- interleaving loads and stores ----
// Native NEON has them in one instruction; SIMDe's portable forms are
// slow, so other hosts use unzips and zips, which it maps to shuffles.

CSC_INLINE uint8x8x2_t ld2(const uint8_t *p)
{
#if SIMD_NEON_NATIVE
    return vld2_u8(p);
#else
    const uint16x8_t q = vreinterpretq_u16_u8(vld1q_u8(p));
    return {{vmovn_u16(q), vshrn_n_u16(q, 8)}};
#endif
}

// Bytes 0..3 of each of eight 4-byte groups.
CSC_INLINE uint8x8x4_t ld4(const uint8_t *p)
{
#if SIMD_NEON_NATIVE
    return vld4_u8(p);
#else
    const uint32x4_t a = vreinterpretq_u32_u8(vld1q_u8(p)), b = vreinterpretq_u32_u8(vld1q_u8(p + 16));
    const uint16x8_t lo = vcombine_u16(vmovn_u32(a), vmovn_u32(b));
    const uint16x8_t hi = vcombine_u16(vshrn_n_u32(a, 16), vshrn_n_u32(b, 16));
    return {{vmovn_u16(lo), vshrn_n_u16(lo, 8), vmovn_u16(hi), vshrn_n_u16(hi, 8)}};
#endif
}

CSC_INLINE uint8x16x4_t ld4q(const uint8_t *p)
{
#if SIMD_NEON_NATIVE
    return vld4q_u8(p);
#else
    const uint8x16x2_t a = vuzpq_u8(vld1q_u8(p), vld1q_u8(p + 16));
    const uint8x16x2_t b = vuzpq_u8(vld1q_u8(p + 32), vld1q_u8(p + 48));
    const uint8x16x2_t even = vuzpq_u8(a.val[0], b.val[0]), odd = vuzpq_u8(a.val[1], b.val[1]);
    return {{even.val[0], odd.val[0], even.val[1], odd.val[1]}};
#endif
}

CSC_INLINE void st4q(uint8_t *p, const uint8x16x4_t &v)
{
#if SIMD_NEON_NATIVE
    vst4q_u8(p, v);
#else
    const uint8x16x2_t ab = vzipq_u8(v.val[0], v.val[1]), cd = vzipq_u8(v.val[2], v.val[3]);
    const uint16x8x2_t lo = vzipq_u16(vreinterpretq_u16_u8(ab.val[0]), vreinterpretq_u16_u8(cd.val[0]));
    const uint16x8x2_t hi = vzipq_u16(vreinterpretq_u16_u8(ab.val[1]), vreinterpretq_u16_u8(cd.val[1]));
    vst1q_u8(p, vreinterpretq_u8_u16(lo.val[0]));
    vst1q_u8(p + 16, vreinterpretq_u8_u16(lo.val[1]));
    vst1q_u8(p + 32, vreinterpretq_u8_u16(hi.val[0]));
    vst1q_u8(p + 48, vreinterpretq_u8_u16(hi.val[1]));
#endif
}

CSC_INLINE void st2(uint8_t *p, uint8x8_t a, uint8x8_t b)
{
#if SIMD_NEON_NATIVE
    vst2_u8(p, (uint8x8x2_t{{a, b}}));
#else
    vst1q_u8(p, zip8(a, b));
#endif
}

// ---- vector forms ----

struct rgbv {
    uint8x16_t r, g, b;
};

// 16 pixels stored at p.
template <rgbfmt F>
CSC_INLINE void put_px16(uint8_t *p, const rgbv &c)
{
    if constexpr (F == rgbfmt::rgb565 || F == rgbfmt::bgr565) {
        const uint8x16_t hi = F == rgbfmt::rgb565 ? c.r : c.b, lo = F == rgbfmt::rgb565 ? c.b : c.r;
        // low byte: green bits 4..2 and the top five bits of lo; high
        // byte: the top five bits of hi and green bits 7..5
        const uint8x16_t lb = vorrq_u8(vshlq_n_u8(vandq_u8(c.g, vdupq_n_u8(0x1C)), 3), vshrq_n_u8(lo, 3));
        const uint8x16_t hb = vorrq_u8(vandq_u8(hi, vdupq_n_u8(0xF8)), vshrq_n_u8(c.g, 5));
        const uint8x16x2_t z = vzipq_u8(lb, hb);
        const uint16x8_t w0 = vreinterpretq_u16_u8(z.val[0]), w1 = vreinterpretq_u16_u8(z.val[1]);
        vst1q_u8(p, vreinterpretq_u8_u16(w0));
        vst1q_u8(p + 16, vreinterpretq_u8_u16(w1));
    } else if constexpr (bpp<F> == 3) {
        using o = order<F>;
        uint8x16x3_t v;
        v.val[o::r] = c.r;
        v.val[o::g] = c.g;
        v.val[o::b] = c.b;
        vst3q_u8(p, v);
    } else {
        using o = order<F>;
        uint8x16x4_t v;
        v.val[o::r] = c.r;
        v.val[o::g] = c.g;
        v.val[o::b] = c.b;
        v.val[o::a] = vdupq_n_u8(255);
        st4q(p, v);
    }
}

// 16 pixels loaded from p.
template <rgbfmt F>
CSC_INLINE rgbv get_px16(const uint8_t *p)
{
    if constexpr (F == rgbfmt::rgb565 || F == rgbfmt::bgr565) {
        const uint16x8_t p0 = vreinterpretq_u16_u8(vld1q_u8(p)), p1 = vreinterpretq_u16_u8(vld1q_u8(p + 16));
        const uint8x16_t m8 = vdupq_n_u8(0xF8);
        const uint8x16_t hi = vandq_u8(vcombine_u8(vshrn_n_u16(p0, 8), vshrn_n_u16(p1, 8)), m8);
        const uint8x16_t g =
            vandq_u8(vcombine_u8(vshrn_n_u16(p0, 3), vshrn_n_u16(p1, 3)), vdupq_n_u8(0xFC));
        const uint8x16_t lo = vcombine_u8(vmovn_u16(vshlq_n_u16(p0, 3)), vmovn_u16(vshlq_n_u16(p1, 3)));
        return F == rgbfmt::rgb565 ? rgbv{hi, g, lo} : rgbv{lo, g, hi};
    } else if constexpr (bpp<F> == 3) {
        using o = order<F>;
        const uint8x16x3_t v = vld3q_u8(p);
        return {v.val[o::r], v.val[o::g], v.val[o::b]};
    } else {
        using o = order<F>;
        const uint8x16x4_t v = ld4q(p);
        return {v.val[o::r], v.val[o::g], v.val[o::b]};
    }
}

// The arithmetic works on 16-bit lanes holding one byte value each: a
// 16-byte load seen as eight 16-bit lanes gives the even bytes by masking
// and the odd bytes by shifting, and two lane sets of results clamped to
// 0..255 interleave back into bytes by shifting one of them up.

CSC_INLINE uint16x8_t lo_bytes(uint16x8_t q) { return vandq_u16(q, vdupq_n_u16(0xFF)); }
CSC_INLINE uint16x8_t hi_bytes(uint16x8_t q) { return vshrq_n_u16(q, 8); }
CSC_INLINE uint16x8_t ldq16(const uint8_t *p) { return vreinterpretq_u16_u8(vld1q_u8(p)); }
CSC_INLINE uint16x8_t ld8w(const uint8_t *p) { return vmovl_u8(vld1_u8(p)); }

CSC_INLINE int16x8_t clamp8(int16x8_t v) { return vminq_s16(vmaxq_s16(v, vdupq_n_s16(0)), vdupq_n_s16(255)); }

// Even and odd lane sets, clamped to 0..255, as 16 bytes in pixel order.
CSC_INLINE uint8x16_t interleave(int16x8_t even, int16x8_t odd)
{
#if SIMD_NEON_NATIVE
    const uint8x8x2_t z = vzip_u8(vqmovun_s16(even), vqmovun_s16(odd));
    return vcombine_u8(z.val[0], z.val[1]);
#else
    return vreinterpretq_u8_u16(
        vorrq_u16(vreinterpretq_u16_s16(clamp8(even)), vshlq_n_u16(vreinterpretq_u16_s16(clamp8(odd)), 8)));
#endif
}

// Chroma terms of eight samples, exact in 16-bit lanes: with Yb = Y - 16,
// K + 409 E = 256 (Yb + E) + (42 Yb + 128 + 153 E), and likewise for G and
// B, so (K + c) >> 8 = Yb + base + ((42 Yb + 128 + frac) >> 8) with every
// partial sum inside int16.
struct chroma8 {
    int16x8_t base_r, base_g, base_b, frac_r, frac_g, frac_b;
};

CSC_INLINE chroma8 chroma_terms(uint16x8_t u, uint16x8_t v)
{
    const int16x8_t d = vsubq_s16(vreinterpretq_s16_u16(u), vdupq_n_s16(128));
    const int16x8_t e = vsubq_s16(vreinterpretq_s16_u16(v), vdupq_n_s16(128));
    chroma8 c;
    c.base_r = e;
    c.base_g = vnegq_s16(e);
    c.base_b = vshlq_n_s16(d, 1);
    c.frac_r = vmulq_n_s16(e, 153);
    c.frac_g = vmlsq_n_s16(vmulq_n_s16(e, 48), d, 100);
    c.frac_b = vshlq_n_s16(d, 2);
    return c;
}

// Eight pixels of luma y (one value per lane): R, G, B per lane, not yet clamped.
CSC_INLINE void luma_terms(uint16x8_t y, const chroma8 &c, int16x8_t &r, int16x8_t &g, int16x8_t &b)
{
    const int16x8_t yb = vsubq_s16(vreinterpretq_s16_u16(y), vdupq_n_s16(16));
    const int16x8_t l = vmlaq_n_s16(vdupq_n_s16(128), yb, 42);
    r = vaddq_s16(vaddq_s16(yb, c.base_r), vshrq_n_s16(vaddq_s16(l, c.frac_r), 8));
    g = vaddq_s16(vaddq_s16(yb, c.base_g), vshrq_n_s16(vaddq_s16(l, c.frac_g), 8));
    b = vaddq_s16(vaddq_s16(yb, c.base_b), vshrq_n_s16(vaddq_s16(l, c.frac_b), 8));
}

// 6-bit set: K6 = 75 Yb + 32; all sums stay inside int16 once 129 D is
// split into 128 D (added after the shift as 2 D) and D.
struct chroma8_6 {
    int16x8_t fr, fg, d, d2;
};

CSC_INLINE chroma8_6 chroma_terms6(uint16x8_t u, uint16x8_t v)
{
    const int16x8_t d = vsubq_s16(vreinterpretq_s16_u16(u), vdupq_n_s16(128));
    const int16x8_t e = vsubq_s16(vreinterpretq_s16_u16(v), vdupq_n_s16(128));
    return {vmulq_n_s16(e, 102), vmlsq_n_s16(vmulq_n_s16(e, -52), d, 25), d, vshlq_n_s16(d, 1)};
}

CSC_INLINE void luma_terms6(uint16x8_t y, const chroma8_6 &c, int16x8_t &r, int16x8_t &g, int16x8_t &b)
{
    const int16x8_t yb = vsubq_s16(vreinterpretq_s16_u16(y), vdupq_n_s16(16));
    const int16x8_t k = vmlaq_n_s16(vdupq_n_s16(32), yb, 75);
    r = vshrq_n_s16(vaddq_s16(k, c.fr), 6);
    g = vshrq_n_s16(vaddq_s16(k, c.fg), 6);
    b = vaddq_s16(vshrq_n_s16(vaddq_s16(k, c.d), 6), c.d2);
}

// Sixteen pixels: even and odd luma lanes, each with its chroma lanes
// (the same ones for pixel pairs sharing a sample).
template <bool Six>
CSC_INLINE rgbv pixels16(uint16x8_t ye, uint16x8_t yo, uint16x8_t ue, uint16x8_t ve, uint16x8_t uo, uint16x8_t vo)
{
    int16x8_t re, ge, be, ro, go, bo;
    if constexpr (Six) {
        luma_terms6(ye, chroma_terms6(ue, ve), re, ge, be);
        luma_terms6(yo, chroma_terms6(uo, vo), ro, go, bo);
    } else {
        luma_terms(ye, chroma_terms(ue, ve), re, ge, be);
        luma_terms(yo, chroma_terms(uo, vo), ro, go, bo);
    }
    return {interleave(re, ro), interleave(ge, go), interleave(be, bo)};
}

// Eight pixel pairs: luma of 16 pixels at y, chroma lanes u, v.
template <bool Six>
CSC_INLINE rgbv pairs16(const uint8_t *y, uint16x8_t u, uint16x8_t v)
{
    const uint16x8_t l = ldq16(y);
    return pixels16<Six>(lo_bytes(l), hi_bytes(l), u, v, u, v);
}

// Eight 4-byte groups of a packed 4:2:2 row (bytes b0 b1 b2 b3 each):
// lanes of the four byte positions.
CSC_INLINE void groups8(const uint8_t *p, uint16x8_t &b0, uint16x8_t &b1, uint16x8_t &b2, uint16x8_t &b3)
{
    const uint16x8x2_t z = vuzpq_u16(ldq16(p), ldq16(p + 16));  // (b0 b1) lanes, (b2 b3) lanes
    b0 = lo_bytes(z.val[0]);
    b1 = hi_bytes(z.val[0]);
    b2 = lo_bytes(z.val[1]);
    b3 = hi_bytes(z.val[1]);
}

// n pixels of one row from luma y and interleaved U,V pairs (n even; an
// odd last pixel is not written).
template <rgbfmt D, bool V>
CSC_INLINE void nv12_row(const uint8_t *y, const uint8_t *uv, int32_t n, uint8_t *d)
{
    int32_t x = 0;
    if constexpr (V) {
        for (; x + 16 <= n; x += 16) {
            const uint16x8_t c = ldq16(uv + x);
            put_px16<D>(d + x * bpp<D>, pairs16<false>(y + x, lo_bytes(c), hi_bytes(c)));
        }
    }
    for (; x + 2 <= n; x += 2) {
        put_px<D>(d + x * bpp<D>, yuv_to_rgb(y[x], uv[x], uv[x + 1]));
        put_px<D>(d + (x + 1) * bpp<D>, yuv_to_rgb(y[x + 1], uv[x], uv[x + 1]));
    }
}

}  // namespace csc

#endif
