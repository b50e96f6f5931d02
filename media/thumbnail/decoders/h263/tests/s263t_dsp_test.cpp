// The NEON kernels of the H.263 thumbnail decoder against their scalar
// references: random inputs, odd strides, guard bytes around the output.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "s263t_dsp.h"

namespace {

// The tests run the same kernel from this table and from simd() on equal copies of a buffer, then
// compare the whole buffers.
const s263t_dsp &ref() { return *s263t_dsp_ref(); }
const s263t_dsp &simd() { return *s263t_dsp_simd(); }

constexpr int kGuard = 32;

TEST(S263tDsp, IdctMatchesReference)
{
    // A fixed seed repeats the same inputs on each run, so the iteration number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(1);
    for (int iter = 0; iter < 4000; ++iter) {
        const int pitch = 8 + int(rng() % 3) * 8; // 8, 16, 24
        std::vector<int16_t> a(kGuard * 2 + 8 * pitch), b;
        // Sparse blocks like real ones, full-range ones, and extremes.
        const int kind = iter % 4;
        // Only the 8 columns of the block are filled. At pitch 16 or 24 the gap between rows stays
        // 0, and a write into it shows in the comparison.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                int16_t v = 0;
                if (kind == 0 && rng() % 6 == 0) v = int16_t(int(rng() % 512) - 256);
                if (kind == 1) v = int16_t(int(rng() % 4096) - 2048);
                if (kind == 2) v = int16_t(rng() % 2 ? 2047 : -2048);
                if (kind == 3) v = int16_t(rng()); // beyond the clipped range: both wrap alike
                a[kGuard + r * pitch + c] = v;
            }
        // Marks 32 elements at each end, the second index counting back from the last element.
        for (int g = 0; g < kGuard; ++g) a[g] = a[a.size() - 1 - g] = int16_t(0x5A5A);
        // The transform works in place, so the copy has to be taken before either kernel runs.
        b = a;
        ref().idct(a.data() + kGuard, pitch);
        simd().idct(b.data() + kGuard, pitch);
        ASSERT_EQ(a, b) << "iteration " << iter;
    }
}

TEST(S263tDsp, DcFillAndCopiesMatchReference)
{
    std::mt19937 rng(2);
    for (int iter = 0; iter < 500; ++iter) {
        const int pitch = 16 + int(rng() % 2) * 8;
        std::vector<int16_t> src(16 * pitch);
        // From -600 to 599, well outside a byte, so both kernels must bring the same values into
        // range.
        for (auto &v : src) v = int16_t(int(rng() % 1200) - 600);
        for (int n : {8, 16}) {
            const int stride = n + int(rng() % 13);
            std::vector<uint8_t> a(kGuard * 2 + n * stride, 0xA5), b = a;
            (n == 16 ? ref().copy16 : ref().copy8)(a.data() + kGuard, stride, src.data(), pitch);
            (n == 16 ? simd().copy16 : simd().copy8)(b.data() + kGuard, stride, src.data(), pitch);
            ASSERT_EQ(a, b) << "copy" << n << " iteration " << iter;
        }
        std::vector<int16_t> fa(kGuard * 2 + 8 * pitch, 7), fb = fa;
        const int16_t value = int16_t(rng());
        ref().dc_fill(fa.data() + kGuard, pitch, value);
        simd().dc_fill(fb.data() + kGuard, pitch, value);
        ASSERT_EQ(fa, fb);
    }
}

TEST(S263tDsp, EdgeFiltersMatchReference)
{
    std::mt19937 rng(3);
    for (int iter = 0; iter < 3000; ++iter) {
        const int len = rng() % 2 ? 16 : 8;
        const int stride = 24 + int(rng() % 17);
        // Covers 0 to 12, the range of s263t_tbl_df_st.
        const int strength = int(rng() % 13);
        const int rows = 24;
        std::vector<uint8_t> a(rows * stride);
        // Smooth areas with steps (where the filter acts) and noise.
        const int base = int(rng() % 256), step = int(rng() % 64) - 32;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) {
                // The step applies where exactly one of x and y is past 8, which puts it across
                // both row 8 and column 8 for the two filters. Each third iteration adds wide
                // noise instead of -2 to 2.
                int v = base + ((y >= 8) != (x >= 8) ? step : 0) + (iter % 3 == 0 ? int(rng() % 256) - 128 : int(rng() % 5) - 2);
                a[y * stride + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        std::vector<uint8_t> b = a, c = a, d = a;
        // Starts at row 8, column 4, so 16 samples end at column 19, inside the smallest stride of
        // 24. Comparing the whole area also catches writes away from the edge.
        ref().edge_h(a.data() + 8 * stride + 4, stride, strength, len);
        simd().edge_h(b.data() + 8 * stride + 4, stride, strength, len);
        ASSERT_EQ(a, b) << "horizontal edge, iteration " << iter;
        ref().edge_v(c.data() + 2 * stride + 8, stride, strength, len);
        simd().edge_v(d.data() + 2 * stride + 8, stride, strength, len);
        ASSERT_EQ(c, d) << "vertical edge, iteration " << iter;
    }
}

// The reference transform itself: a DC alone gives a flat block of
// (DC + 4) >> 3, as the DC-only fill assumes.
TEST(S263tDsp, IdctOfDcIsFlat)
{
    for (int dc : {8, 1016, 2040, -64, 2047}) {
        int16_t blk[64] = {};
        blk[0] = int16_t(dc);
        ref().idct(blk, 8);
        // 2047 gives 2051 >> 3 = 256 and is cut to 255. There is no lower cut: -64 gives -60 >> 3
        // = -8.
        const int want = std::min(255, (dc + 4) >> 3);
        for (int16_t v : blk) ASSERT_EQ(v, want) << dc;
    }
}

} // namespace
