// The exported motion-estimation helpers of the H.263 and MPEG-4 Visual
// encoders: where the predictor candidates lie, the MPEG-4 predictor
// rule over them, the zero-vector check and the two SADs.
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <vidcodec/s263.h>

#include "h263/enc/venc_int.h"

namespace {

TEST(VencMe, PredictorCandidatePositions)
{
    // Macroblock 7 of a 4-column picture (row 1, column 3: the last
    // column), and macroblock 5 (row 1, column 1) with every neighbour.
    struct tcase {
        int mb, avail, one;
        int32_t pos[12], blk[12];
    };
    const tcase cases[] = {
        {5, 1 | 2 | 4 | 8, 1, {4, 1, 2}, {1, 2, 2}},
        {5, 1 | 2 | 4 | 8, 0, {4, 1, 2, 5, 1, 2, 4, 5, 5, 5, 5, 5}, {1, 2, 2, 0, 3, 2, 3, 0, 1, 2, 0, 1}},
        // Last column: no above-right macroblock.
        {7, 1 | 2 | 4, 0, {6, 3, -1, 7, 3, -1, 6, 7, 7, 7, 7, 7}, {1, 2, -1, 0, 3, -1, 3, 0, 1, 2, 0, 1}},
        // First row: only the left one outside the macroblock.
        {2, 2, 0, {1, -1, -1, 2, -1, -1, 1, 2, 2, 2, 2, 2}, {1, -1, -1, 0, -1, -1, 3, 0, 1, 2, 0, 1}},
        // First macroblock: nothing around it.
        {0, 0, 1, {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const tcase &t : cases) {
        int32_t pos[12], blk[12];
        memset(pos, 0x7f, sizeof pos);
        memset(blk, 0x7f, sizeof blk);
        s263e_get_mb_mvp_pos(t.mb, t.avail, 4, t.one, pos, blk);
        const int n = t.one ? 3 : 12;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(t.pos[i], pos[i]) << "mb " << t.mb << " entry " << i;
            EXPECT_EQ(t.blk[i], blk[i]) << "mb " << t.mb << " entry " << i;
        }
        if (t.one) {
            EXPECT_EQ(0x7f7f7f7f, pos[3]) << "a one-vector list is three entries";
        }
    }
}

TEST(VencMe, PredictorFromCandidatesByTheMpeg4Rule)
{
    // Vector array: macroblock m, block b holds (10 m + b, -(10 m + b)).
    std::vector<int16_t> mv(4 * 4 * 2);
    for (int m = 0; m < 4; m++)
        for (int b = 0; b < 4; b++) {
            mv[(4 * m + b) * 2] = static_cast<int16_t>(10 * m + b);
            mv[(4 * m + b) * 2 + 1] = static_cast<int16_t>(-(10 * m + b));
        }
    struct tcase {
        int32_t pos[3], blk[3];
        int16_t x, y;
    };
    const tcase cases[] = {
        {{-1, -1, -1}, {-1, -1, -1}, 0, 0},  // none: (0, 0)
        {{-1, 2, -1}, {-1, 3, -1}, 23, -23},  // exactly one: that one
        {{1, 2, 3}, {0, 1, 2}, 21, -21},      // median of 10, 21, 32
        {{3, -1, 1}, {1, -1, 2}, 12, -12},    // two: median with (0, 0) of 31, 0, 12
    };
    for (const tcase &t : cases) {
        int16_t out[2] = {99, 99};
        s263e_get_mvp_blk(mv.data(), t.pos, t.blk, out);
        EXPECT_EQ(t.x, out[0]);
        EXPECT_EQ(t.y, out[1]);
    }
}

TEST(VencMe, Sads)
{
    std::mt19937 rng(3);
    std::vector<uint8_t> a(40 * 24), b(40 * 24);
    for (auto &v : a)
        v = static_cast<uint8_t>(rng());
    for (auto &v : b)
        v = static_cast<uint8_t>(rng());
    // The plain SAD agrees with the 16x16 and 8x8 kernels, any stride.
    EXPECT_EQ(s263e_sad16x16(a.data(), b.data() + 3, 40, 24), smp4ve_sad(a.data(), b.data() + 3, 40, 24, 16, 16));
    EXPECT_EQ(s263e_sad8x8(a.data() + 1, b.data(), 40, 24), smp4ve_sad(a.data() + 1, b.data(), 40, 24, 8, 8));
    int s = 0;
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++)
            s += abs(a[y * 40 + x] - b[y * 24 + x]);
    EXPECT_EQ(s, smp4ve_sad(a.data(), b.data(), 40, 24, 7, 5));
    // The weighted one walks the diagonal: samples (i, i).
    const uint8_t d1[9] = {10, 0, 0, 0, 20, 0, 0, 0, 30}, d2[9] = {13, 9, 9, 9, 15, 9, 9, 9, 30};
    EXPECT_EQ(4 * (3 + 5 + 0), s263e_sad(d1, d2, 3, 3, 4, 3));
    EXPECT_EQ(3, s263e_sad(d1, d2, 3, 3, 1, 1));
    EXPECT_EQ(0, s263e_sad(d1, d2, 3, 3, 7, 0));
}

// The zero-vector check on a context whose source block equals the
// reference at (0, 0) and differs from it elsewhere.
TEST(VencMe, ZeroVectorCheck)
{
    const int W = 64, H = 48;
    std::vector<uint8_t> ref(W * H);
    std::mt19937 rng(4);
    for (auto &v : ref)
        v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> src(16 * 16);
    const int bx = 16, by = 16;
    for (int y = 0; y < 16; y++)
        memcpy(&src[16 * y], &ref[(by + y) * W + bx], 16);
    s263e_pinter e;
    memset(&e, 0, sizeof e);
    e.src = src.data();
    e.src_stride = 16;
    e.ref = ref.data();
    e.ref_stride = W;
    e.bx = bx;
    e.by = by;
    e.size = 16;
    e.qp = 10;
    e.outside = false;
    e.width = W;
    e.height = H;
    e.px = 2;  // integer predictor (2, -1)
    e.py = -1;
    // The search ended at relative (1, 0), i.e. absolute (3, -1), cost 900.
    int32_t v[2] = {1, 0}, sad = 850;
    // Zero vector: SAD 0, difference from the predictor (-4, +2) half
    // samples: lambda(10) 26 x (7 + 3 bits).
    const int c = smp4ve_check_zero_mv(&e, v, &sad, 900);
    EXPECT_EQ(26 * (7 + 3), c);
    EXPECT_EQ(-2, v[0]);
    EXPECT_EQ(1, v[1]);
    EXPECT_EQ(0, sad);
    // Already cheaper than the zero vector: unchanged.
    int32_t w[2] = {1, 0}, sad2 = 5;
    EXPECT_EQ(100, smp4ve_check_zero_mv(&e, w, &sad2, 100));
    EXPECT_EQ(1, w[0]);
    EXPECT_EQ(0, w[1]);
    EXPECT_EQ(5, sad2);
    // One function under both names.
    EXPECT_EQ(reinterpret_cast<void *>(&smp4ve_check_zero_mv), reinterpret_cast<void *>(&s263e_check_zero_mv));
}

}  // namespace
