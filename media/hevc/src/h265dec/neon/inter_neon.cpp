// Interpolation and weighted-prediction kernels (H.265 8.5.3.3.3, 8.5.3.3.4)
// in 16-bit lanes, 8 columns per vector with a 4-column vector and a
// per-sample tail. Every filter tap is its own load, so a kernel reads
// exactly its support and writes exactly width x height samples.
#include <simd/neon.h>

#include <cstring>

#include "inter_dsp.h"

namespace {

// Converts 8-bit reference samples to 16-bit intermediates carrying a factor of 64, then turns one
// or two such blocks back into 8-bit samples with rounding, weights, offsets and clipping. A
// caller picks an interpolation kernel from the tables at the end, runs it for each reference
// block and passes the result to a weighting function. Luma phases are template parameters, so
// zero taps vanish at compile time, while chroma taps are looked up from the fraction on each
// call. Two-dimensional cases filter horizontally into a stack buffer 64 values wide and then
// vertically, which limits the block width to 64. No state survives a call.
constexpr int kLuma[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                             {-1, 4, -10, 58, 17, -5, 1, 0},
                             {-1, 4, -11, 40, 40, -11, 4, -1},
                             {0, 1, -5, 17, 58, -10, 4, -1}};

// Widened samples lie in 0..255, so reading the unsigned lanes as signed leaves their values
// unchanged and permits negative taps.
inline int16x8_t wide8(const uint8_t *p) { return vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p))); }
inline int16x4_t wide4(const uint8_t *p)
{
    // The memcpy reads exactly four bytes at any alignment. An eight-byte load could run past the
    // end of the row or plane. The word is duplicated into both halves, and only the low four
    // lanes are kept.
    uint32_t w;
    std::memcpy(&w, p, 4);
    return vget_low_s16(vreinterpretq_s16_u16(vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(w)))));
}
inline void store4(uint8_t *p, uint8x8_t v)
{
    // Only the low four lanes reach memory, so the upper four may hold anything and the bytes
    // after p[3] stay untouched.
    const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(v), 0);
    std::memcpy(p, &w, 4);
}

// Luma filter of phase P over 8-bit samples `step` apart (1: a row, stride: a column).
template <int P> inline int16x8_t luma8(const uint8_t *s, ptrdiff_t step)
{
    // Sixteen bits are enough for one pass. The widest case is phase 2, whose positive taps add up
    // to 88 and negative taps to -24, so results stay within -6120..22440 for 8-bit input.
    int16x8_t acc = vdupq_n_s16(0);
    // Tap k applies to the sample at offset k - 3, so tap 3 sits on s itself. Skipping zero taps
    // also skips their loads: phase 1 does not touch offset 4, and phase 3 does not touch offset
    // -3.
    for (int k = 0; k < 8; k++)
        if (kLuma[P][k])
            acc = vmlaq_n_s16(acc, wide8(s + (k - 3) * step), (int16_t)kLuma[P][k]);
    return acc;
}
template <int P> inline int16x4_t luma4(const uint8_t *s, ptrdiff_t step)
{
    // Same sum as luma8 on four columns, with the same range, so both widths give identical values
    // for a given sample.
    int16x4_t acc = vdup_n_s16(0);
    for (int k = 0; k < 8; k++)
        if (kLuma[P][k])
            acc = vmla_n_s16(acc, wide4(s + (k - 3) * step), (int16_t)kLuma[P][k]);
    return acc;
}
template <int P> inline int16_t luma1(const uint8_t *s, ptrdiff_t step)
{
    // Summed in int and then narrowed. The cast loses nothing, because the total obeys the same
    // bounds as the vector lanes.
    int sum = 0;
    for (int k = 0; k < 8; k++)
        if (kLuma[P][k])
            sum += kLuma[P][k] * s[(k - 3) * step];
    return (int16_t)sum;
}

// One pass over an 8-bit block: f8/f4/f1 make 8, 4 or 1 output samples.
template <typename F8, typename F4, typename F1>
inline void rows8(int16_t *dst, ptrdiff_t dstStride, const uint8_t *src, ptrdiff_t srcStride, int width, int height,
                  F8 f8, F4 f4, F1 f1)
{
    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + y * srcStride;
        int16_t *d = dst + y * dstStride;
        int x = 0;
        // A width of 15 is split into one group of 8, one of 4 and three single samples. No store
        // goes past column width - 1, so neighbouring blocks in dst are preserved.
        for (; x + 8 <= width; x += 8)
            vst1q_s16(d + x, f8(s + x));
        // A single test is enough, since at most 7 columns remain after the loop above.
        if (x + 4 <= width) {
            vst1_s16(d + x, f4(s + x));
            x += 4;
        }
        for (; x < width; x++)
            d[x] = f1(s + x);
    }
}

bool isWidthClass(int width)
{
    // Each accepted width is a multiple of 4, which the 4-column vertical kernel needs to cover a
    // row without a remainder. Other multiples of 4, such as 20, are refused and take the general
    // loop instead.
    return width == 4 || width == 8 || width == 12 || width == 16 || width == 24 || width == 32 || width == 48 ||
           width == 64;
}

// Vertical pass of the 2-D luma kernels over one 4-column group of the row
// buffer (rows 64 values apart, buf at the row of output row 0): 4 x 4
// outputs per step with the support rows kept in registers, saturating
// shift by 6; height rounded down to a multiple of 4.
template <int V> void verFilterCol4(int16_t *dst, int32_t dstStride, const int16_t *buf, int32_t height)
{
    constexpr int kPitch = 64;
    // The support is trimmed to the nonzero taps: rows -3..3 for phase 1, -3..4 for phase 2 and
    // -2..4 for phase 3. That makes n equal to 7, 8 and 7, and keeps the kernel from loading a row
    // that its filter ignores.
    constexpr int lo = V == 3 ? -2 : -3, hi = V == 1 ? 3 : 4, n = hi - lo + 1;
    // Holds the n - 1 support rows carried between steps plus 4 newly loaded ones, enough for four
    // outputs that each span n rows.
    int16x4_t r[n + 3];
    // Preloads every support row of output row 0 except the last. The main loop loads that one,
    // together with the next three, through `next`.
    for (int k = 0; k < n - 1; k++)
        r[k] = vld1_s16(buf + (lo + k) * kPitch);
    const int16_t *next = buf + (hi)*kPitch;
    for (int y = 0; y + 4 <= height; y += 4, next += 4 * kPitch, dst += 4 * (ptrdiff_t)dstStride) {
        for (int i = 0; i < 4; i++)
            r[n - 1 + i] = vld1_s16(next + i * kPitch);
        // Output row i uses registers r[i] to r[i + n - 1]. Index lo + 3 turns the first row
        // offset into its tap index, so phase 3 starts at tap 1.
        for (int i = 0; i < 4; i++) {
            int32x4_t acc = vmull_n_s16(r[i], (int16_t)kLuma[V][lo + 3]);
            for (int k = 1; k < n; k++)
                acc = vmlal_n_s16(acc, r[i + k], (int16_t)kLuma[V][lo + 3 + k]);
            vst1_s16(dst + i * (ptrdiff_t)dstStride, vqshrn_n_s32(acc, 6));
        }
        // Moves the window down four rows. The ascending order matters because source and
        // destination overlap: each r[k + 4] is read before a later iteration overwrites it.
        for (int k = 0; k < n - 1; k++)
            r[k] = r[k + 4];
    }
}

// Computes one luma phase pair. H and V are template constants, so each instance keeps just one of
// the four branches. The taps of each phase add up to 64, and the unfiltered case shifts left by 6
// to match, so all variants hand the weighting step the same scale: a flat area of 100 gives 6400
// in each.
template <int H, int V>
void lumaInterp(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height)
{
    // An empty block returns before any pointer arithmetic or load takes place.
    if (width <= 0 || height <= 0)
        return;
    const ptrdiff_t ss = srcStride;
    if (H == 0 && V == 0) {
        rows8(
            dst, dstStride, src, ss, width, height, [](const uint8_t *s) { return vshlq_n_s16(wide8(s), 6); },
            [](const uint8_t *s) { return vshl_n_s16(wide4(s), 6); }, [](const uint8_t *s) { return (int16_t)(s[0] << 6); });
    } else if (V == 0) {
        rows8(
            dst, dstStride, src, ss, width, height, [](const uint8_t *s) { return luma8<H>(s, 1); },
            [](const uint8_t *s) { return luma4<H>(s, 1); }, [](const uint8_t *s) { return luma1<H>(s, 1); });
    } else if (H == 0) {
        rows8(
            dst, dstStride, src, ss, width, height, [ss](const uint8_t *s) { return luma8<V>(s, ss); },
            [ss](const uint8_t *s) { return luma4<V>(s, ss); }, [ss](const uint8_t *s) { return luma1<V>(s, ss); });
    } else {
        // Horizontal pass into a 71 x 64 row buffer, buffer row r = source row r - pre.
        constexpr int kPitch = 64;
        // Each buffer row holds 64 values and there are 71 rows, so width must not exceed 64, and
        // height plus the vertical support must not exceed 71. Nothing here checks this; the
        // caller has to respect it.
        alignas(16) int16_t buf[71 * kPitch];
        // Source rows above the block are filtered too, so src must have `pre` readable rows
        // before it. Output row y then finds its centre at buffer row y + pre.
        const int pre = tblQPelExtPre[V];
        const int rows = height + tblQPelExtTotal[V];
        rows8(
            buf, kPitch, src - pre * ss, ss, width, rows, [](const uint8_t *s) { return luma8<H>(s, 1); },
            [](const uint8_t *s) { return luma4<H>(s, 1); }, [](const uint8_t *s) { return luma1<H>(s, 1); });
        // Vertical pass: 32-bit sums, arithmetic shift by 6, saturated to 16 bits;
        // whole steps of 4 rows by 4-column groups, other widths and rows below.
        int y0 = 0;
        // The column kernel works in steps of 4 rows, so a height below 4 would give it nothing to
        // do.
        if (isWidthClass(width) && height >= 4) {
            for (int g = 0; g < width; g += 4)
                verFilterCol4<V>(dst + g, dstStride, buf + pre * kPitch + g, height);
            // Height 6 gives y0 = 4: the column kernel has written rows 0 to 3, and the loop below
            // finishes rows 4 and 5. When the fast path is not taken, y0 stays 0 and the loop
            // produces the whole block.
            y0 = height & ~3;
        }
        for (int y = y0; y < height; y++) {
            const int16_t *b = buf + (y + pre) * kPitch;
            int16_t *d = dst + (ptrdiff_t)y * dstStride;
            int x = 0;
            for (; x + 8 <= width; x += 8) {
                // Inputs here are already 64 times the sample scale, so products need 32 bits. The
                // eight columns are therefore split into two accumulators of four.
                int32x4_t lo = vdupq_n_s32(0), hi = vdupq_n_s32(0);
                for (int k = 0; k < 8; k++)
                    if (kLuma[V][k]) {
                        const int16x8_t t = vld1q_s16(b + (k - 3) * kPitch + x);
                        lo = vmlal_n_s16(lo, vget_low_s16(t), (int16_t)kLuma[V][k]);
                        hi = vmlal_n_s16(hi, vget_high_s16(t), (int16_t)kLuma[V][k]);
                    }
                // Saturation can really happen. With phase 2 in both directions the sum can reach
                // 88 * 22440 + 24 * 6120 = 2121600, which is 33150 after the shift and above the
                // int16 maximum of 32767.
                vst1q_s16(d + x, vcombine_s16(vqshrn_n_s32(lo, 6), vqshrn_n_s32(hi, 6)));
            }
            if (x + 4 <= width) {
                int32x4_t acc = vdupq_n_s32(0);
                for (int k = 0; k < 8; k++)
                    if (kLuma[V][k])
                        acc = vmlal_n_s16(acc, vld1_s16(b + (k - 3) * kPitch + x), (int16_t)kLuma[V][k]);
                vst1_s16(d + x, vqshrn_n_s32(acc, 6));
                x += 4;
            }
            for (; x < width; x++) {
                int sum = 0;
                for (int k = 0; k < 8; k++)
                    sum += kLuma[V][k] * b[(k - 3) * kPitch + x];
                sum >>= 6;
                // Scalar form of vqshrn_n_s32, so a column gives the same value whether it falls
                // in a vector or in the tail.
                d[x] = (int16_t)(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
            }
        }
    }
}

// Chroma 4-tap filter with taps c[0..3] at offsets -1..2.
struct ChromaTaps {
    int16_t c[4];
    // The table row is frac - 1, so frac must be at least 1. A zero fraction has no row and has to
    // go to a kernel that does not filter in that direction.
    explicit ChromaTaps(int frac)
    {
        for (int k = 0; k < 4; k++)
            c[k] = tblChromaFilter[frac - 1][k];
    }
    // Taps are known only at run time, so all four samples are loaded whatever the fraction. With
    // a step of 1 the read covers columns -1 to 9 around s.
    int16x8_t f8(const uint8_t *s, ptrdiff_t step) const
    {
        int16x8_t acc = vmulq_n_s16(wide8(s - step), c[0]);
        acc = vmlaq_n_s16(acc, wide8(s), c[1]);
        acc = vmlaq_n_s16(acc, wide8(s + step), c[2]);
        return vmlaq_n_s16(acc, wide8(s + 2 * step), c[3]);
    }
    int16x4_t f4(const uint8_t *s, ptrdiff_t step) const
    {
        int16x4_t acc = vmul_n_s16(wide4(s - step), c[0]);
        acc = vmla_n_s16(acc, wide4(s), c[1]);
        acc = vmla_n_s16(acc, wide4(s + step), c[2]);
        return vmla_n_s16(acc, wide4(s + 2 * step), c[3]);
    }
    int16_t f1(const uint8_t *s, ptrdiff_t step) const
    {
        return (int16_t)(c[0] * s[-step] + c[1] * s[0] + c[2] * s[step] + c[3] * s[2 * step]);
    }
};

} // namespace

// Gives the column kernel plain, non-template entry points for the three fractional phases. The
// buffer passed in must follow the same 64-value row pitch.
#define SRN_VCOL_DEF(Y)                                                                                               \
    void ruxasLumaVerFilterCol4_16s_v##Y##_8_H265Dec(int16_t *dst, int32_t dstStride, const int16_t *buf,          \
                                                     int32_t height)                                               \
    {                                                                                                             \
        verFilterCol4<Y>(dst, dstStride, buf, height);                                                            \
    }
SRN_VCOL_DEF(1) SRN_VCOL_DEF(2) SRN_VCOL_DEF(3)
#undef SRN_VCOL_DEF

#define SRN_LUMA_DEF(X, Y)                                                                                            \
    extern "C" void ruxasLumaInterp_h##X##v##Y##_8_H265Dec_NEON_Intrinsics(                                          \
        int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width, int32_t height)       \
    {                                                                                                                 \
        lumaInterp<X, Y>(dst, dstStride, src, srcStride, width, height);                                              \
    }
SRN_LUMA_DEF(0, 0) SRN_LUMA_DEF(1, 0) SRN_LUMA_DEF(2, 0) SRN_LUMA_DEF(3, 0)
SRN_LUMA_DEF(0, 1) SRN_LUMA_DEF(1, 1) SRN_LUMA_DEF(2, 1) SRN_LUMA_DEF(3, 1)
SRN_LUMA_DEF(0, 2) SRN_LUMA_DEF(1, 2) SRN_LUMA_DEF(2, 2) SRN_LUMA_DEF(3, 2)
SRN_LUMA_DEF(0, 3) SRN_LUMA_DEF(1, 3) SRN_LUMA_DEF(2, 3) SRN_LUMA_DEF(3, 3)
#undef SRN_LUMA_DEF

extern "C" void ruxasChromaInterp_h0v0_8_H265Dec_NEON_Intrinsics(int16_t *dst, int32_t dstStride, const uint8_t *src,
                                                                 int32_t srcStride, int32_t width, int32_t height,
                                                                 int32_t, int32_t)
{
    // Without a fraction, chroma needs just the shift by 6, which does not depend on the
    // component, so the luma instance is reused. The two unnamed parameters keep the signature
    // equal to that of the other chroma kernels.
    lumaInterp<0, 0>(dst, dstStride, src, srcStride, width, height);
}

extern "C" void ruxasChromaInterp_h_8_H265Dec_NEON_Intrinsics(int16_t *dst, int32_t dstStride, const uint8_t *src,
                                                              int32_t srcStride, int32_t width, int32_t height,
                                                              int32_t fracX, int32_t)
{
    if (width <= 0 || height <= 0)
        return;
    // The taps are built once per block, and the lambdas hold a reference to them. That is fine
    // because rows8 finishes before t goes out of scope. fracX must be nonzero, and fracY is
    // ignored.
    const ChromaTaps t(fracX);
    rows8(
        dst, dstStride, src, srcStride, width, height, [&t](const uint8_t *s) { return t.f8(s, 1); },
        [&t](const uint8_t *s) { return t.f4(s, 1); }, [&t](const uint8_t *s) { return t.f1(s, 1); });
}

extern "C" void ruxasChromaInterp_v_8_H265Dec_NEON_Intrinsics(int16_t *dst, int32_t dstStride, const uint8_t *src,
                                                              int32_t srcStride, int32_t width, int32_t height,
                                                              int32_t, int32_t fracY)
{
    if (width <= 0 || height <= 0)
        return;
    // Same scheme as the horizontal kernel with fracY and a step of one stride, so the block needs
    // one readable row above it and two below.
    const ChromaTaps t(fracY);
    const ptrdiff_t ss = srcStride;
    rows8(
        dst, dstStride, src, ss, width, height, [&t, ss](const uint8_t *s) { return t.f8(s, ss); },
        [&t, ss](const uint8_t *s) { return t.f4(s, ss); }, [&t, ss](const uint8_t *s) { return t.f1(s, ss); });
}

extern "C" void ruxasChromaInterp_hv_8_H265Dec_NEON_Intrinsics(int16_t *dst, int32_t dstStride, const uint8_t *src,
                                                               int32_t srcStride, int32_t width, int32_t height,
                                                               int32_t fracX, int32_t fracY)
{
    if (width <= 0 || height <= 0)
        return;
    constexpr int kPitch = 64;
    // The horizontal pass writes height + 3 rows of up to 64 values: one row above the block and
    // two below it. 68 rows therefore allow a height of at most 65.
    alignas(16) int16_t buf[68 * kPitch];
    // Scratch row r holds the horizontal output of source row r - 1.
    ruxasChromaInterp_h_8_H265Dec_NEON_Intrinsics(buf, kPitch, src - srcStride, srcStride, width, height + 3, fracX,
                                                  fracY);
    const ChromaTaps t(fracY);
    for (int y = 0; y < height; y++) {
        // The centre of output row y is scratch row y + 1, so its four taps cover scratch rows y
        // to y + 3.
        const int16_t *b = buf + (y + 1) * kPitch;
        int16_t *d = dst + (ptrdiff_t)y * dstStride;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            int32x4_t lo = vdupq_n_s32(0), hi = vdupq_n_s32(0);
            for (int k = 0; k < 4; k++) {
                const int16x8_t v = vld1q_s16(b + (k - 1) * kPitch + x);
                lo = vmlal_n_s16(lo, vget_low_s16(v), t.c[k]);
                hi = vmlal_n_s16(hi, vget_high_s16(v), t.c[k]);
            }
            // vshrn_n_s32 keeps the low 16 bits without saturating, unlike the luma path, so the
            // shifted sum has to fit int16. The scalar cast in the tail narrows in the same way.
            vst1q_s16(d + x, vcombine_s16(vshrn_n_s32(lo, 6), vshrn_n_s32(hi, 6)));
        }
        if (x + 4 <= width) {
            int32x4_t acc = vdupq_n_s32(0);
            for (int k = 0; k < 4; k++)
                acc = vmlal_n_s16(acc, vld1_s16(b + (k - 1) * kPitch + x), t.c[k]);
            vst1_s16(d + x, vshrn_n_s32(acc, 6));
            x += 4;
        }
        for (; x < width; x++) {
            int sum = 0;
            for (int k = 0; k < 4; k++)
                sum += t.c[k] * b[(k - 1) * kPitch + x];
            d[x] = (int16_t)(sum >> 6);
        }
    }
}

namespace {

// Gives the tail samples the same 0..255 limits as the unsigned saturating narrows in the vector
// paths.
inline uint8_t clip8(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Writes rows of 8, 4 and single samples: g8 gives 8 results from column x.
template <typename G8, typename G4, typename G1>
inline void weightRows(uint8_t *dst, int32_t dstStride, int width, int height, G8 g8, G4 g4, G1 g1)
{
    // The callbacks receive (y, x) instead of a pointer, because a prediction may read one or two
    // source blocks. g4 returns a full 8-lane vector, of which store4 writes just the low four.
    for (int y = 0; y < height; y++) {
        uint8_t *d = dst + (ptrdiff_t)y * dstStride;
        int x = 0;
        for (; x + 8 <= width; x += 8)
            vst1_u8(d + x, g8(y, x));
        if (x + 4 <= width) {
            store4(d + x, g4(y, x));
            x += 4;
        }
        for (; x < width; x++)
            d[x] = g1(y, x);
    }
}

} // namespace

extern "C" void ruxasUnweightedPred_8_H265Dec_NEON_Intrinsics(uint8_t *dst, int32_t dstStride, const int16_t *src,
                                                              int32_t srcStride, int32_t width, int32_t height)
{
    // Removes the factor of 64 with rounding: 6400 becomes (6400 + 32) >> 6 = 100. Filter
    // overshoot below 0 or above 255 is clipped by the unsigned saturating narrow.
    const ptrdiff_t s = srcStride;
    weightRows(
        dst, dstStride, width, height, [&](int y, int x) { return vqrshrun_n_s16(vld1q_s16(src + y * s + x), 6); },
        [&](int y, int x) { return vqrshrun_n_s16(vcombine_s16(vld1_s16(src + y * s + x), vdup_n_s16(0)), 6); },
        [&](int y, int x) { return clip8((src[y * s + x] + 32) >> 6); });
}

extern "C" void ruxasWeightedPredAvg_8_H265Dec_NEON_Intrinsics(uint8_t *dst, int32_t dstStride, const int16_t *src0,
                                                               const int16_t *src1, int32_t srcStride, int32_t width,
                                                               int32_t height)
{
    // Adds both blocks and divides by 128, so 6400 and 6464 give (12864 + 64) >> 7 = 101. The
    // vector sum saturates while the scalar one does not, yet the results agree: a sum held at
    // 32767 still rounds to 256 and clips to 255, and one held at -32768 clips to 0. Both sources
    // share one stride.
    const ptrdiff_t s = srcStride;
    weightRows(
        dst, dstStride, width, height,
        [&](int y, int x) {
            return vqrshrun_n_s16(vqaddq_s16(vld1q_s16(src0 + y * s + x), vld1q_s16(src1 + y * s + x)), 7);
        },
        [&](int y, int x) {
            const int16x4_t v = vqadd_s16(vld1_s16(src0 + y * s + x), vld1_s16(src1 + y * s + x));
            return vqrshrun_n_s16(vcombine_s16(v, vdup_n_s16(0)), 7);
        },
        [&](int y, int x) { return clip8((src0[y * s + x] + src1[y * s + x] + 64) >> 7); });
}

extern "C" void ruxasWeightedPredUni_8_H265Dec_NEON_Intrinsics(int32_t denom, int16_t w, int16_t o, uint8_t *dst,
                                                               int32_t dstStride, const int16_t *src,
                                                               int32_t srcStride, int32_t width, int32_t height)
{
    const ptrdiff_t s = srcStride;
    // The shift removes the weight's denominator and the factor of 64 together. With denom 2, w 6,
    // o 10 and a source of 6400, the product 38400 is shifted by 8 to 150, and the offset makes it
    // 160.
    const int log2Wd = denom + 6;
    const int32x4_t shift = vdupq_n_s32(-log2Wd);  // rounding shift right
    const int16x8_t off = vdupq_n_s16(o);
    // The product is formed in 32 bits, as 38400 would already overflow int16. Rounding comes
    // before the offset is added, so o is in units of output samples.
    auto part = [&](int16x4_t v) { return vqmovn_s32(vrshlq_s32(vmull_n_s16(v, w), shift)); };
    weightRows(
        dst, dstStride, width, height,
        [&](int y, int x) {
            const int16x8_t v = vld1q_s16(src + y * s + x);
            return vqmovun_s16(vqaddq_s16(vcombine_s16(part(vget_low_s16(v)), part(vget_high_s16(v))), off));
        },
        [&](int y, int x) {
            return vqmovun_s16(vqaddq_s16(vcombine_s16(part(vld1_s16(src + y * s + x)), vdup_n_s16(0)), off));
        },
        [&](int y, int x) { return clip8(((src[y * s + x] * w + (1 << (log2Wd - 1))) >> log2Wd) + o); });
}

extern "C" void ruxasWeightedPredBi_8_H265Dec_NEON_Intrinsics(int32_t denom, int16_t w0, int16_t w1, int16_t o0,
                                                              int16_t o1, uint8_t *dst, int32_t dstStride,
                                                              const int16_t *src0, const int16_t *src1,
                                                              int32_t srcStride, int32_t width, int32_t height)
{
    const ptrdiff_t s = srcStride;
    const int log2Wd = denom + 6;
    // Folds both offsets and the rounding term into one constant, which is why the later shift can
    // truncate. Multiplying instead of shifting left keeps this well defined when the offsets add
    // up to a negative number.
    const int32_t base = (o0 + o1 + 1) * (1 << log2Wd);
    const int32x4_t acc0 = vdupq_n_s32(base);
    const int32x4_t shift = vdupq_n_s32(-(log2Wd + 1));  // truncating shift right
    // With denom 0, unit weights and no offsets, base is 64 and the shift is 7, so 6400 and 6464
    // give 101, the same as the plain average.
    auto part = [&](int16x4_t a, int16x4_t b) {
        return vqmovn_s32(vshlq_s32(vmlal_n_s16(vmlal_n_s16(acc0, a, w0), b, w1), shift));
    };
    weightRows(
        dst, dstStride, width, height,
        [&](int y, int x) {
            const int16x8_t a = vld1q_s16(src0 + y * s + x), b = vld1q_s16(src1 + y * s + x);
            return vqmovun_s16(
                vcombine_s16(part(vget_low_s16(a), vget_low_s16(b)), part(vget_high_s16(a), vget_high_s16(b))));
        },
        [&](int y, int x) {
            return vqmovun_s16(
                vcombine_s16(part(vld1_s16(src0 + y * s + x), vld1_s16(src1 + y * s + x)), vdup_n_s16(0)));
        },
        [&](int y, int x) {
            return clip8((src0[y * s + x] * w0 + src1[y * s + x] * w1 + base) >> (log2Wd + 1));
        });
}

// Indexed by horizontal phase + 4 * vertical phase, so entry 6 is h2v1. Reordering entries would
// silently select the wrong filter.
const SrnLumaInterpFn kSrnLumaInterp[16] = {
    ruxasLumaInterp_h0v0_8_H265Dec_NEON_Intrinsics, ruxasLumaInterp_h1v0_8_H265Dec_NEON_Intrinsics,
    ruxasLumaInterp_h2v0_8_H265Dec_NEON_Intrinsics, ruxasLumaInterp_h3v0_8_H265Dec_NEON_Intrinsics,
    ruxasLumaInterp_h0v1_8_H265Dec_NEON_Intrinsics, ruxasLumaInterp_h1v1_8_H265Dec_NEON_Intrinsics,
    ruxasLumaInterp_h2v1_8_H265Dec_NEON_Intrinsics, ruxasLumaInterp_h3v1_8_H265Dec_NEON_Intrinsics,
    ruxasLumaInterp_h0v2_8_H265Dec_NEON_Intrinsics, ruxasLumaInterp_h1v2_8_H265Dec_NEON_Intrinsics,
    ruxasLumaInterp_h2v2_8_H265Dec_NEON_Intrinsics, ruxasLumaInterp_h3v2_8_H265Dec_NEON_Intrinsics,
    ruxasLumaInterp_h0v3_8_H265Dec_NEON_Intrinsics, ruxasLumaInterp_h1v3_8_H265Dec_NEON_Intrinsics,
    ruxasLumaInterp_h2v3_8_H265Dec_NEON_Intrinsics, ruxasLumaInterp_h3v3_8_H265Dec_NEON_Intrinsics,
};
// Bit 0 of the index means a horizontal fraction and bit 1 a vertical one. The h, v and hv kernels
// need nonzero fractions in the directions they filter, so the index must be derived from the
// fractions themselves.
const SrnChromaInterpFn kSrnChromaInterp[4] = {
    ruxasChromaInterp_h0v0_8_H265Dec_NEON_Intrinsics, ruxasChromaInterp_h_8_H265Dec_NEON_Intrinsics,
    ruxasChromaInterp_v_8_H265Dec_NEON_Intrinsics, ruxasChromaInterp_hv_8_H265Dec_NEON_Intrinsics};
