// Scalar models of the inter-prediction kernels and the exported tables.
#include <algorithm>

#include "inter_dsp.h"

extern "C" {
// Indexed by quarter-sample phase, the rows and columns a luma block needs before and after it.
// They follow the nonzero taps of kLumaTaps: phase 3 starts at tap 1, so it reaches 2 back and 4
// ahead, 6 in total.
const uint8_t tblQPelExtPre[4] = {0, 3, 3, 2};
const uint8_t tblQPelExtPost[4] = {0, 3, 4, 4};
const uint8_t tblQPelExtTotal[4] = {0, 6, 7, 6};
// fC of H.265 Table 8-13 for fractions 1..7, each row repeated four times.
#define SRN_CROW(a, b, c, d) {a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d}
// Row is fraction minus 1, so fraction 0 has no row and must be handled before indexing. Each row
// sums to 64, the gain of a whole-sample copy.
const int8_t tblChromaFilter[7][16] = {
    SRN_CROW(-2, 58, 10, -2), SRN_CROW(-4, 54, 16, -2), SRN_CROW(-6, 46, 28, -4), SRN_CROW(-4, 36, 36, -4),
    SRN_CROW(-4, 28, 46, -6), SRN_CROW(-2, 16, 54, -4), SRN_CROW(-2, 10, 58, -2),
};
#undef SRN_CROW
}

namespace {

// fL of H.265 Table 8-12; phase 0 is the whole-sample copy.
constexpr int kLumaTaps[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                                 {-1, 4, -10, 58, 17, -5, 1, 0},
                                 {-1, 4, -11, 40, 40, -11, 4, -1},
                                 {0, 1, -5, 17, 58, -10, 4, -1}};

// Tap k reads s[(k - 3) * step], so step 1 filters along a row and step srcStride down a column.
// Zero taps are skipped without touching their sample, which keeps reads inside the tblQPelExt
// margins.
int lumaTap(const uint8_t *s, ptrdiff_t step, int phase)
{
    int sum = 0;
    for (int k = 0; k < 8; k++)
        if (kLumaTaps[phase][k])
            sum += kLumaTaps[phase][k] * s[(k - 3) * step];
    return sum;
}

inline uint8_t clip8(int v) { return (uint8_t)std::min(std::max(v, 0), 255); }

} // namespace

// Writes intermediates at 64 times sample scale whatever the fractions, so srnWeightRef can treat
// all blocks alike: sample 255 copied whole becomes 16320.
void srnLumaInterpRef(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int width, int height,
                      int xFrac, int yFrac)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *s = src + (ptrdiff_t)y * srcStride + x;
            int v;
            if (!xFrac && !yFrac)
                v = s[0] << 6;
            else if (!yFrac)
                v = lumaTap(s, 1, xFrac);
            else if (!xFrac)
                v = lumaTap(s, srcStride, yFrac);
            else {
                int sum = 0;
                // Separable 2-D case: each needed row is filtered horizontally at full precision,
                // and the vertical taps then combine those sums.
                for (int k = 0; k < 8; k++)
                    if (kLumaTaps[yFrac][k])
                        sum += kLumaTaps[yFrac][k] * lumaTap(s + (ptrdiff_t)(k - 3) * srcStride, 1, xFrac);
                // With both phases at 2 the extreme input gives 2121600 >> 6 = 33150, which
                // int16_t cannot hold, hence the upper cap. The lowest result, -16830, fits
                // without one.
                v = std::min(sum >> 6, kLuma2dMax);
            }
            dst[(ptrdiff_t)y * dstStride + x] = (int16_t)v;
        }
}

void srnChromaInterpRef(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int width, int height,
                        int fracX, int fracY)
{
    auto tap = [](const uint8_t *s, ptrdiff_t step, int frac) {
        // Valid for frac 1 to 7 only; the first four entries of the row are the whole filter.
        const int8_t *c = tblChromaFilter[frac - 1];
        return c[0] * s[-step] + c[1] * s[0] + c[2] * s[step] + c[3] * s[2 * step];
    };
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *s = src + (ptrdiff_t)y * srcStride + x;
            int v;
            if (!fracX && !fracY)
                v = s[0] << 6;
            else if (!fracY)
                v = tap(s, 1, fracX);
            else if (!fracX)
                v = tap(s, srcStride, fracY);
            else {
                const int8_t *c = tblChromaFilter[fracY - 1];
                int sum = 0;
                for (int k = 0; k < 4; k++)
                    sum += c[k] * tap(s + (ptrdiff_t)(k - 1) * srcStride, 1, fracX);
                // No cap is needed here, unlike luma: the largest 4-tap result is about 22216.
                v = sum >> 6;
            }
            dst[(ptrdiff_t)y * dstStride + x] = (int16_t)v;
        }
}

// Kind 0 rounds one prediction, 1 averages two, 2 weights one, and any other value weights two.
// src1 is read only for the two-prediction kinds.
void srnWeightRef(int kind, int denom, int w0, int w1, int o0, int o1, uint8_t *dst, int32_t dstStride,
                  const int16_t *src0, const int16_t *src1, int32_t srcStride, int width, int height)
{
    // The 6 removes the intermediate scale and denom the weight scale, so a weight of 1 << denom
    // means one.
    const int log2Wd = denom + 6;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const ptrdiff_t i = (ptrdiff_t)y * srcStride + x;
            const int a = src0[i];
            int v;
            switch (kind) {
            case 0:
                v = (a + 32) >> 6;
                break;
            case 1:
                v = (a + src1[i] + 64) >> 7;
                break;
            case 2:
                // With denom 6, w0 64 and o0 5, sample 100 arrives as 6400: (409600 + 2048) >> 12
                // is 100, plus 5 gives 105.
                v = ((a * w0 + (1 << (log2Wd - 1))) >> log2Wd) + o0;
                break;
            default:
                // The offset sum may be negative, so it is multiplied by 1 << log2Wd rather than
                // shifted left. Its + 1 is the rounding half of the final shift.
                v = (a * w0 + src1[i] * w1 + (o0 + o1 + 1) * (1 << log2Wd)) >> (log2Wd + 1);
                break;
            }
            dst[(ptrdiff_t)y * dstStride + x] = clip8(v);
        }
}
