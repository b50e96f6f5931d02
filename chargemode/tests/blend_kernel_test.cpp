// The blended copy's NEON row kernel against its scalar reference: random
// pixels and alpha (0 and 255 among them), odd lengths and offsets, both
// target and source kinds, guard bytes around the destination.
#include "blend_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(BlendKernels, NeonEqualsScalar)
{
    std::mt19937 rng(11);
    const size_t kGuard = 64;
    for (int round = 0; round < 400; ++round) {
        const size_t n = rng() % 70, offset = rng() % 4;
        const bool opaque_target = rng() & 1, opaque_source = rng() & 1;
        std::vector<uint8_t> src((n + offset) * 4 + 3), dst(kGuard + (n + offset) * 4 + kGuard);
        for (auto &b : src)
            b = uint8_t(rng());
        for (size_t i = 0; i < n + offset; ++i)
            if (rng() % 4 == 0)
                src[i * 4 + 3] = rng() & 1 ? 255 : 0;
        for (auto &b : dst)
            b = uint8_t(rng());
        std::vector<uint8_t> ref = dst;
        uint8_t *d = dst.data() + kGuard + offset * 4, *r = ref.data() + kGuard + offset * 4;
        const uint8_t *s = src.data() + offset * 4 + (round % 3);  // unaligned source too
        blend_row_scalar(r, s, n, opaque_target, opaque_source);
        blend_row_neon(d, s, n, opaque_target, opaque_source);
        ASSERT_EQ(dst, ref) << "round " << round << " n " << n;
    }
}

TEST(BlendKernels, ScalarEnds)
{
    // Alpha 0 keeps the destination, 255 takes the source.
    const uint8_t src[16] = {10, 20, 30, 0, 40, 50, 60, 255, 200, 100, 0, 128, 1, 2, 3, 0};
    uint8_t dst[16] = {90, 80, 70, 60, 90, 80, 70, 60, 0, 0, 255, 60, 5, 6, 7, 8};
    blend_row_scalar(dst, src, 4, false, false);
    const uint8_t expected[16] = {90, 80, 70, 60, 40, 50, 60, 255, 100, 50, 127, 158, 5, 6, 7, 8};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dst[i], expected[i]) << i;
}

}  // namespace
