// Intra prediction kernels of the table (H.265 8.4.4.2.5 to 8.4.4.2.6):
// rows of eight or four samples in 16-bit lanes. Horizontal angular modes
// are predicted as the transposed vertical case into a scratch block.
#include <simd/neon.h>

#include <cstring>

#include "dsp.h"

namespace {

// Predicts a square block of 4 to 32 samples per side from the row above and the column to its
// left, by planar blending, averaging or projection along an angle. The planar and angular
// templates take the log2 size, and thin C entry points fix it. Angular prediction first gathers
// its neighbours into one linear reference array, then interpolates along it row by row, and
// finally smooths an edge for the two zero-angle modes. Callers supply neighbour pointers whose
// element -1 is the corner sample wherever the corner is used.
constexpr int8_t kAngle[35] = {0,   0,   32,  26,  21,  17,  13,  9,  5,  2,  0,  -2, -5, -9, -13, -17, -21, -26,
                               -32, -26, -21, -17, -13, -9,  -5,  -2, 0,  2,  5,  9,  13, 17, 21,  26,  32};
// Covers modes 11 to 25, the ones with a negative angle, so the index is mode - 11. Entries are
// about 8192 / angle: -2 gives -4096 and -32 gives -256.
constexpr int16_t kInvAngle[15] = {-4096, -1638, -910, -630, -482, -390, -315, -256,
                                   -315,  -390,  -482, -630, -910, -1638, -4096};

inline void store(uint8_t *p, uint8x8_t v, int n)
{
    // Anything below 8 means a group of four, and exactly four bytes are written so that a 4x4
    // block does not spill into its neighbour.
    if (n >= 8) {
        vst1_u8(p, v);
    } else {
        const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(v), 0);
        std::memcpy(p, &w, 4);
    }
}
inline uint16x8_t loadWide(const uint8_t *p, int n)
{
    // Mirrors store: eight bytes for n of 8 or more, otherwise four bytes, which are repeated in
    // the upper lanes.
    if (n >= 8)
        return vmovl_u8(vld1_u8(p));
    uint32_t w;
    std::memcpy(&w, p, 4);
    return vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(w)));
}

template <int L> void planar(uint8_t *dst, const uint8_t *top, const uint8_t *left, int32_t stride)
{
    constexpr int n = 1 << L;
    constexpr int step = n < 8 ? 4 : 8;
    static const uint16_t kIdx[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const uint16x8_t idx = vld1q_u16(kIdx);
    // Besides the n adjacent samples on each side, planar reads one more, top[n] and left[n], so
    // both must be valid.
    const uint16x8_t topRight = vdupq_n_u16(top[n]);
    for (int y = 0; y < n; y++) {
        const uint16x8_t l = vdupq_n_u16(left[y]);
        const uint16x8_t bl = vdupq_n_u16((uint16_t)((y + 1) * left[n]));
        for (int x = 0; x < n; x += step) {
            const uint16x8_t xs = vaddq_u16(idx, vdupq_n_u16((uint16_t)x));
            // (n-1-x) * left[y] + (x+1) * top[n] + (n-1-y) * top[x] + (y+1) * left[n] + n
            uint16x8_t acc = vmulq_u16(vsubq_u16(vdupq_n_u16(n - 1), xs), l);
            acc = vmlaq_u16(acc, vaddq_u16(xs, vdupq_n_u16(1)), topRight);
            acc = vmlaq_u16(acc, loadWide(top + x, step), vdupq_n_u16((uint16_t)(n - 1 - y)));
            acc = vaddq_u16(acc, bl);
            acc = vaddq_u16(acc, vdupq_n_u16(n));
            // A negative count makes vshlq_u16 shift right. It truncates, since the rounding term
            // n is already in the sum.
            store(dst + y * stride + x, vmovn_u16(vshlq_u16(acc, vdupq_n_s16(-(L + 1)))), step);
        }
    }
}

// Vertical-style prediction from ref[-n..2n]: row y, iIdx/iFact per row.
template <int L> void angularRows(uint8_t *dst, int32_t stride, const uint8_t *ref, int angle)
{
    constexpr int n = 1 << L;
    constexpr int step = n < 8 ? 4 : 8;
    for (int y = 0; y < n; y++) {
        // The right shift rounds down and the mask stays non-negative, so negative angles work
        // too. For angle -5 in row 0, iIdx is -1 and iFact is 27: the result blends ref[x] with
        // weight 5 and ref[x + 1] with weight 27.
        const int iIdx = ((y + 1) * angle) >> 5, iFact = ((y + 1) * angle) & 31;
        const uint8_t *r = ref + iIdx + 1;
        for (int x = 0; x < n; x += step) {
            uint8x8_t out;
            // At a whole-sample position the second reference has weight 0, so the row is a plain
            // copy and the extra load is avoided.
            if (iFact) {
                const uint16x8_t a = loadWide(r + x, step), b = loadWide(r + x + 1, step);
                uint16x8_t acc = vmulq_n_u16(a, (uint16_t)(32 - iFact));
                acc = vmlaq_n_u16(acc, b, (uint16_t)iFact);
                out = vrshrn_n_u16(acc, 5);
            } else {
                out = vmovn_u16(loadWide(r + x, step));
            }
            store(dst + y * stride + x, out, step);
        }
    }
}

template <int L>
void angular(uint8_t *dst, const uint8_t *top, const uint8_t *left, int32_t stride, int cIdx, int mode)
{
    constexpr int n = 1 << L;
    const int angle = kAngle[mode];
    const bool vertical = mode >= 18;
    const uint8_t *mainSide = vertical ? top : left;
    const uint8_t *side = vertical ? left : top;
    uint8_t refBuf[3 * 32 + 16];
    // Leaves room for indices down to -32, reached by n = 32 with angle -32. Upwards, 65
    // references and 8 padding bytes end at byte 105 of 112.
    uint8_t *ref = refBuf + 32;
    // ref[0] becomes the corner and ref[1..2n] the main side, so that side must provide 2n
    // samples.
    std::memcpy(ref, mainSide - 1, 2 * n + 1);
    std::memset(ref + 2 * n + 1, ref[2 * n], 8);  // lanes read past the last reference
    if (angle < 0) {
        const int last = (n * angle) >> 5;
        // With last equal to -1, the rows start no lower than ref[0], so no extension is needed.
        // Otherwise side samples are projected onto the main line: for mode 18 and n = 4, ref[-1]
        // takes side[0] and ref[-4] takes side[3].
        if (last < -1)
            for (int x = last; x <= -1; x++)
                ref[x] = side[-1 + ((x * kInvAngle[mode - 11] + 128) >> 8)];
    }
    if (vertical) {
        angularRows<L>(dst, stride, ref, angle);
        // Pure vertical prediction would leave a visible step at the left edge, so small luma
        // blocks add half the left gradient to column 0. Clamping is needed: top 250, left 200 and
        // corner 100 give 300.
        if (cIdx == 0 && n < 32 && mode == 26)
            for (int y = 0; y < n; y++) {
                const int v = top[0] + ((left[y] - top[-1]) >> 1);
                dst[y * stride] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        return;
    }
    // Horizontal modes use the left column as main side, so each row of t is a column of the
    // result. The scratch block is packed with pitch n.
    uint8_t t[32 * 32];
    angularRows<L>(t, n, ref, angle);
    // t holds the block transposed.
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            dst[y * stride + x] = t[x * n + y];
    // Counterpart of the mode 26 smoothing for pure horizontal prediction, applied to row 0. It
    // runs after the transpose, which would otherwise overwrite it.
    if (cIdx == 0 && n < 32 && mode == 10)
        for (int x = 0; x < n; x++) {
            const int v = left[0] + ((top[x] - top[-1]) >> 1);
            dst[x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

} // namespace

extern "C" {
// The template argument is the log2 of the block size, so 2 selects 4x4.
void ruxasIntraPredPlanar4_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s)
{
    planar<2>(d, t, l, s);
}
void ruxasIntraPredPlanar8_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s)
{
    planar<3>(d, t, l, s);
}
void ruxasIntraPredPlanar16_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s)
{
    planar<4>(d, t, l, s);
}
void ruxasIntraPredPlanar32_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s)
{
    planar<5>(d, t, l, s);
}
void ruxasIntraPredDC_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const uint8_t *top, const uint8_t *left, int32_t stride,
                                                int log2, int cIdx)
{
    const int n = 1 << log2;
    // Starting from n rounds the mean of the 2n neighbours. For n = 4 with top all 10 and left all
    // 20, (4 + 40 + 80) >> 3 gives 15.
    uint32_t sum = (uint32_t)n;
    for (int i = 0; i < n; i += 4) {
        const uint16x8_t a = loadWide(top + i, 4), b = loadWide(left + i, 4);
        const uint16x4_t s = vadd_u16(vget_low_u16(a), vget_low_u16(b));
        const uint32x2_t p = vpaddl_u16(s);
        sum += vget_lane_u32(p, 0) + vget_lane_u32(p, 1);
    }
    const uint8_t dc = (uint8_t)(sum >> (log2 + 1));
    const uint8x8_t v = vdup_n_u8(dc);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x += (n < 8 ? 4 : 8))
            store(dst + y * stride + x, v, n);
    // Small luma blocks blend the first row and column towards their neighbours. In that example
    // the corner becomes 15, the rest of the top row 14 and the rest of the left column 16.
    if (cIdx == 0 && n < 32) {
        dst[0] = (uint8_t)((left[0] + 2 * dc + top[0] + 2) >> 2);
        for (int x = 1; x < n; x++)
            dst[x] = (uint8_t)((top[x] + 3 * dc + 2) >> 2);
        for (int y = 1; y < n; y++)
            dst[y * stride] = (uint8_t)((left[y] + 3 * dc + 2) >> 2);
    }
}
// The mode goes unchecked into a 35-entry table, so m must be an angular mode from 2 to 34. c
// matters only for edge smoothing.
void ruxasIntraPredAngular4_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s, int c,
                                                      int m)
{
    angular<2>(d, t, l, s, c, m);
}
void ruxasIntraPredAngular8_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s, int c,
                                                      int m)
{
    angular<3>(d, t, l, s, c, m);
}
void ruxasIntraPredAngular16_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s,
                                                       int c, int m)
{
    angular<4>(d, t, l, s, c, m);
}
void ruxasIntraPredAngular32_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s,
                                                       int c, int m)
{
    angular<5>(d, t, l, s, c, m);
}
}
