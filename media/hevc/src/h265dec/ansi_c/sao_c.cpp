// Portable models of the simple-path SAO kernels (H.265 8.7.3), sample by
// sample: the reference the vector kernels are tested against.
#include <cstddef>

#include "dsp.h"

namespace {
inline uint8_t clip1(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int sign(int v) { return (v > 0) - (v < 0); }
} // namespace

// Splits the 0..255 range into 32 bands of 8 values and offsets four consecutive ones. offsets[0]
// belongs to the first band here, while the edge model uses entry 0 for flat samples.
void srnSaoBandSimpleRef(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                         const int32_t *offsets, int bandPosition, int width, int height)
{
    int table[32] = {0};
    // The mask wraps the run: band position 30 covers bands 30, 31, 0 and 1. Only the low byte of
    // each offset counts.
    for (int k = 0; k < 4; k++)
        table[(bandPosition + k) & 31] = (int8_t)offsets[k];
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const int s = src[(ptrdiff_t)y * srcStride + x];
            dst[(ptrdiff_t)y * dstStride + x] = clip1(s + table[s >> 3]);
        }
}

// Compares each sample with two neighbours taken from src, so dst must be a separate buffer or
// later samples would see filtered values. A class outside 0..3 leaves dst untouched.
void srnSaoEdgeSimpleRef(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                         const int32_t *offsets, int eoClass, int width, int height, const int32_t *blocked)
{
    if (eoClass < 0 || eoClass > 3)
        return;
    static constexpr int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static constexpr int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    // Maps 2 + sign + sign to an offset entry. Sample 10 between 12 and 15 gives 0, a valley, and
    // takes offsets[1].
    static constexpr int kEdgeIdx[5] = {1, 2, 0, 3, 4};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const int s = src[(ptrdiff_t)y * srcStride + x];
            bool keep = false;
            int e = 2;
            for (int k = 0; k < 2; k++) {
                const int nx = x + kDx[eoClass][k], ny = y + kDy[eoClass][k];
                // The neighbour's CTB: the sides it lies beyond, corners included.
                static constexpr int kWord[3][3] = {{4, 1, 5}, {0, -1, 2}, {7, 3, 6}};
                // The blocked test comes before the read, so src must be readable beyond the block
                // only on sides whose word is zero.
                const int word = kWord[ny < 0 ? 0 : ny >= height ? 2 : 1][nx < 0 ? 0 : nx >= width ? 2 : 1];
                if (word >= 0 && blocked[word]) {
                    keep = true;
                    break;
                }
                e += sign(s - src[(ptrdiff_t)ny * srcStride + nx]);
            }
            dst[(ptrdiff_t)y * dstStride + x] = keep ? (uint8_t)s : clip1(s + (int8_t)offsets[kEdgeIdx[e]]);
        }
}
