// Luma interpolation kernels with one fraction pair built in (8-bit
// samples, H.265 8.5.3.3.3.1): vertical only (arac_mc_l_01..03),
// horizontal only (arac_mc_l_10..30) and two-dimensional (arac_mc_l_11..33).
// The taps are constants; the half-sample filter works on pairwise sums.
// The two-dimensional ones filter vertically first (the passes commute
// exactly for 8-bit samples) into a one-row band, then horizontally in
// 32-bit sums. Their output equals arac_mc_l<uint8_t> for the same
// fractions; with the intermediate flag clear they write final samples.
#include "arac_mc_kernels.h"

#include <simd/neon.h>

#include <cstring>

namespace {

constexpr int kTap[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                            {-1, 4, -10, 58, 17, -5, 1, 0},
                            {-1, 4, -11, 40, 40, -11, 4, -1},
                            {0, 1, -5, 17, 58, -10, 4, -1}};

inline int16x8_t widen(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }

// The 8-tap filter of fraction F over eight 16-bit sample vectors p[0..7]
// (offsets -3..+4); zero taps are neither formed nor read.
template <int F> inline int16x8_t filt8(const int16x8_t *p)
{
    if constexpr (F == 2) {
        int16x8_t a = vmulq_n_s16(vaddq_s16(p[3], p[4]), 40);
        a = vmlsq_n_s16(a, vaddq_s16(p[2], p[5]), 11);
        a = vmlaq_n_s16(a, vaddq_s16(p[1], p[6]), 4);
        return vsubq_s16(a, vaddq_s16(p[0], p[7]));
    } else {
        int16x8_t a = vmulq_n_s16(p[3], static_cast<int16_t>(kTap[F][3]));
        for (int k = 0; k < 8; k++) {
            if (k == 3 || kTap[F][k] == 0)
                continue;
            if (kTap[F][k] > 0)
                a = vmlaq_n_s16(a, p[k], static_cast<int16_t>(kTap[F][k]));
            else
                a = vmlsq_n_s16(a, p[k], static_cast<int16_t>(-kTap[F][k]));
        }
        return a;
    }
}

// first and one-past-last tap offset read by fraction F (0..7)
template <int F> constexpr int tap_lo() { return kTap[F][0] ? 0 : 1; }
template <int F> constexpr int tap_hi() { return kTap[F][7] ? 8 : 7; }

inline void store_u8x4(uint8_t *d, uint8x8_t v)
{
    uint32_t w = vget_lane_u32(vreinterpret_u32_u8(v), 0);
    std::memcpy(d, &w, 4);
}

// 8 (or, for a 4-wide strip, 4) results of one row to the destination
inline void put(void *dst, ptrdiff_t off, int16x8_t v, int lanes, int inter)
{
    if (inter) {
        int16_t *d = static_cast<int16_t *>(dst) + off;
        if (lanes == 8)
            vst1q_s16(d, v);
        else
            vst1_s16(d, vget_low_s16(v));
    } else {
        uint8_t *d = static_cast<uint8_t *>(dst) + off;
        uint8x8_t u = vqrshrun_n_s16(v, 6);
        if (lanes == 8)
            vst1_u8(d, u);
        else
            store_u8x4(d, u);
    }
}

// Loads 8 samples (a 4-wide strip uses the first 4: the load stays within
// the 4 columns past the block that the footprint allows).
inline int16x8_t load8(const uint8_t *p) { return widen(vld1_u8(p)); }

template <int FY> void mc_ver(const uint8_t *src, int ss, int ds, void *dst, int w, int h, int inter)
{
    // r[j] holds row y - 3 + j of the strip: outputs y .. y + 3 read j = i + k
    constexpr int lo = tap_lo<FY>(), hi = tap_hi<FY>();
    for (int x = 0; x < w;) {
        int lanes = w - x >= 8 ? 8 : 4;
        const uint8_t *s = src + x;
        int16x8_t r[11];
        for (int j = 0; j < 11; j++)
            r[j] = vdupq_n_s16(0);
        for (int j = lo; j < 7; j++)
            r[j] = load8(s + static_cast<ptrdiff_t>(j - 3) * ss);
        for (int y = 0; y < h; y += 4) {
            // the quarter filter's last row is read only for the next step
            int last = hi == 8 || y + 4 < h ? 11 : 10;
            for (int j = 7; j < last; j++)
                r[j] = load8(s + static_cast<ptrdiff_t>(y + j - 3) * ss);
            for (int i = 0; i < 4; i++)
                put(dst, static_cast<ptrdiff_t>(y + i) * ds + x, filt8<FY>(r + i), lanes, inter);
            for (int j = lo; j < 7; j++)
                r[j] = r[j + 4];
        }
        x += lanes;
    }
}

template <int FX> void mc_hor(const uint8_t *src, int ss, int ds, void *dst, int w, int h, int inter)
{
    for (int y = 0; y < h; y++) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y) * ss - 3;
        for (int x = 0; x < w;) {
            int lanes = w - x >= 8 ? 8 : 4;
            uint8x16_t b = vld1q_u8(s + x);
            int16x8_t a = widen(vget_low_u8(b)), c = widen(vget_high_u8(b));
            int16x8_t p[8] = {a,
                              vextq_s16(a, c, 1),
                              vextq_s16(a, c, 2),
                              vextq_s16(a, c, 3),
                              vextq_s16(a, c, 4),
                              vextq_s16(a, c, 5),
                              vextq_s16(a, c, 6),
                              vextq_s16(a, c, 7)};
            put(dst, static_cast<ptrdiff_t>(y) * ds + x, filt8<FX>(p), lanes, inter);
            x += lanes;
        }
    }
}

// strips of 8 columns the vertical pass of a 2-D kernel covers: ceil((w + 7) / 8)
constexpr uint8_t kStrips[65] = {0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0,
                                 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};

template <int FX, int FY> void mc_2d(const uint8_t *src, int ss, int ds, void *dst, int w, int h, int inter)
{
    constexpr int lo = tap_lo<FY>(), hi = tap_hi<FY>();
    const int strips = kStrips[w];
    alignas(16) int16_t band[80];
    for (int y = 0; y < h; y++) {
        // vertical pass over columns -3 .. 8 * strips - 4 of this row's support
        const uint8_t *s = src + static_cast<ptrdiff_t>(y) * ss - 3;
        for (int t = 0; t < strips; t++) {
            int16x8_t p[8];
            for (int k = lo; k < hi; k++)
                p[k] = load8(s + (k - 3) * ss + 8 * t);
            if constexpr (lo)
                p[0] = vdupq_n_s16(0);
            if constexpr (hi < 8)
                p[7] = vdupq_n_s16(0);
            vst1q_s16(band + 8 * t, filt8<FY>(p));
        }
        // horizontal pass, 4 outputs a step, 32-bit sums
        for (int x = 0; x < w; x += 4) {
            int32x4_t acc = vmull_n_s16(vld1_s16(band + x + 3), static_cast<int16_t>(kTap[FX][3]));
            for (int k = 0; k < 8; k++)
                if (k != 3 && kTap[FX][k])
                    acc = vmlal_n_s16(acc, vld1_s16(band + x + k), static_cast<int16_t>(kTap[FX][k]));
            ptrdiff_t off = static_cast<ptrdiff_t>(y) * ds + x;
            if (inter) {
                vst1_s16(static_cast<int16_t *>(dst) + off, vshrn_n_s32(acc, 6));
            } else {
                uint16x4_t u = vqrshrun_n_s32(acc, 12);
                store_u8x4(static_cast<uint8_t *>(dst) + off, vqmovn_u16(vcombine_u16(u, u)));
            }
        }
    }
}

template <int FX, int FY>
void mc_fixed(const uint8_t *ref, int x, int y, int ref_stride, int dst_stride, void *dst, int w, int h, int inter)
{
    const uint8_t *src = ref + static_cast<ptrdiff_t>(y >> 2) * ref_stride + (x >> 2);
    if constexpr (FX == 0)
        mc_ver<FY>(src, ref_stride, dst_stride, dst, w, h, inter);
    else if constexpr (FY == 0)
        mc_hor<FX>(src, ref_stride, dst_stride, dst, w, h, inter);
    else
        mc_2d<FX, FY>(src, ref_stride, dst_stride, dst, w, h, inter);
}

} // namespace

#define ARAC_MC_FIXED(X, Y)                                                                                        \
    void arac_mc_l_##X##Y(const uint8_t *ref, int x, int y, int ref_stride, int dst_stride, void *dst, \
                                     int w, int h, int inter, int, void *)                                        \
    {                                                                                                              \
        mc_fixed<X, Y>(ref, x, y, ref_stride, dst_stride, dst, w, h, inter);                                       \
    }
ARAC_MC_FIXED(0, 1)
ARAC_MC_FIXED(0, 2)
ARAC_MC_FIXED(0, 3)
ARAC_MC_FIXED(1, 0)
ARAC_MC_FIXED(2, 0)
ARAC_MC_FIXED(3, 0)
ARAC_MC_FIXED(1, 1)
ARAC_MC_FIXED(1, 2)
ARAC_MC_FIXED(1, 3)
ARAC_MC_FIXED(2, 1)
ARAC_MC_FIXED(2, 2)
ARAC_MC_FIXED(2, 3)
ARAC_MC_FIXED(3, 1)
ARAC_MC_FIXED(3, 2)
ARAC_MC_FIXED(3, 3)
#undef ARAC_MC_FIXED
