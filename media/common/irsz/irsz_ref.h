// Scalar forms of the integer resizer's sampling, shared by the kernels
// and their tests.
#ifndef SCMN_IRSZ_REF_H
#define SCMN_IRSZ_REF_H

#include <cstdint>

namespace scmn_irsz_ref {

// Entry (fx, fy) at byte 32 fx + 4 fy: top-left, top-right, bottom-left
// and bottom-right weights, summing to 64.
struct WeightTable {
    uint8_t w[256];
    constexpr WeightTable() : w()
    {
        for (int fx = 0; fx < 8; ++fx)
            for (int fy = 0; fy < 8; ++fy) {
                uint8_t *e = w + 32 * fx + 4 * fy;
                e[0] = static_cast<uint8_t>((8 - fx) * (8 - fy));
                e[1] = static_cast<uint8_t>(fx * (8 - fy));
                e[2] = static_cast<uint8_t>((8 - fx) * fy);
                e[3] = static_cast<uint8_t>(fx * fy);
            }
    }
};
inline constexpr WeightTable kWeights{};

inline int blend(const uint8_t *e, int tl, int tr, int bl, int br)
{
    return (e[0] * tl + e[1] * tr + e[2] * bl + e[3] * br) >> 6;
}

// One output row of a pixel made of `ch` bytes.
inline void line_bytes(const uint8_t *top, const uint8_t *bot, const uint8_t *wrow, int dw,
                       int hshift, int htap, int xstep, uint8_t *dst, int ch)
{
    for (int i = 0; i < dw; ++i) {
        const uint32_t x = static_cast<uint32_t>(i) * static_cast<uint32_t>(xstep);
        const int c = static_cast<int>((x >> 18) << hshift);
        const uint8_t *e = wrow + 32 * ((x >> 15) & 7);
        for (int k = 0; k < ch; ++k) {
            const int a = c * ch + k, b = (c + htap) * ch + k;
            dst[i * ch + k] = static_cast<uint8_t>(blend(e, top[a], top[b], bot[a], bot[b]));
        }
    }
}

inline void line_888_565(const uint8_t *top, const uint8_t *bot, const uint8_t *wrow, int dw,
                         int hshift, int htap, int xstep, uint16_t *dst)
{
    for (int i = 0; i < dw; ++i) {
        const uint32_t x = static_cast<uint32_t>(i) * static_cast<uint32_t>(xstep);
        const int c = static_cast<int>((x >> 18) << hshift);
        const uint8_t *e = wrow + 32 * ((x >> 15) & 7);
        int v[3];
        for (int k = 0; k < 3; ++k) {
            const int a = c * 3 + k, b = (c + htap) * 3 + k;
            v[k] = blend(e, top[a], top[b], bot[a], bot[b]);
        }
        dst[i] = static_cast<uint16_t>(((v[0] >> 3) << 11) | ((v[1] >> 2) << 5) | (v[2] >> 3));
    }
}

inline void line_565(const uint16_t *top, const uint16_t *bot, const uint8_t *wrow, int dw,
                     int hshift, int htap, int xstep, uint16_t *dst)
{
    for (int i = 0; i < dw; ++i) {
        const uint32_t x = static_cast<uint32_t>(i) * static_cast<uint32_t>(xstep);
        const int c = static_cast<int>((x >> 18) << hshift);
        const uint8_t *e = wrow + 32 * ((x >> 15) & 7);
        const int p[4] = {top[c], top[c + htap], bot[c], bot[c + htap]};
        const int r = blend(e, p[0] >> 11, p[1] >> 11, p[2] >> 11, p[3] >> 11);
        const int g = blend(e, (p[0] >> 5) & 63, (p[1] >> 5) & 63, (p[2] >> 5) & 63,
                            (p[3] >> 5) & 63);
        const int b = blend(e, p[0] & 31, p[1] & 31, p[2] & 31, p[3] & 31);
        dst[i] = static_cast<uint16_t>((r << 11) | (g << 5) | b);
    }
}

} // namespace scmn_irsz_ref

#endif
