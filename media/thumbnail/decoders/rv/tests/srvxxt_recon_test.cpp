// RealVideo 3.0/4.0 reconstruction: the NEON kernels against their scalar
// references, the transforms against each other, dequantisation and the
// predictors' edge rules.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "srvxxt_dsp.h"
#include "srvxxt_recon.h"

namespace {

TEST(SrvxxtDsp, TransformMatchesReference)
{
    const srvxxt_dsp &ref = *srvxxt_dsp_ref(), &simd = *srvxxt_dsp_simd();
    std::mt19937 rng(42);
    for (int it = 0; it < 4000; ++it) {
        int16_t a[16], b[16];
        // Small, dequantised-sized and extreme levels (saturation).
        const int range = it % 3 == 0 ? 64 : it % 3 == 1 ? 4096 : 32768;
        for (int i = 0; i < 16; ++i) {
            int v = int(rng() % (2 * range)) - range;
            if (rng() % 4 == 0) v = 0;
            a[i] = b[i] = int16_t(v);
        }
        ref.it4x4(a);
        simd.it4x4(b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "case " << it;
    }
}

TEST(SrvxxtDsp, AddMatchesReferenceWithGuards)
{
    const srvxxt_dsp &ref = *srvxxt_dsp_ref(), &simd = *srvxxt_dsp_simd();
    std::mt19937 rng(7);
    for (int it = 0; it < 2000; ++it) {
        const int ds = 4 + int(rng() % 29), ps = 4 + int(rng() % 19), inplace = it % 4 == 0;
        std::vector<uint8_t> d1(size_t(ds) * 6 + 8), pred(size_t(ps) * 6 + 8);
        for (auto &v : d1) v = uint8_t(rng());
        for (auto &v : pred) v = uint8_t(rng());
        std::vector<uint8_t> d2 = d1;
        int16_t res[16];
        for (auto &r : res) r = int16_t(int(rng() % 1200) - 600);
        if (it % 7 == 0) res[int(rng() % 16)] = int16_t(rng() & 1 ? 32767 : -32768);
        uint8_t *o1 = d1.data() + ds + 1, *o2 = d2.data() + ds + 1;
        ref.add4x4(o1, ds, inplace ? o1 : pred.data() + 2, inplace ? ds : ps, res);
        simd.add4x4(o2, ds, inplace ? o2 : pred.data() + 2, inplace ? ds : ps, res);
        ASSERT_EQ(d1, d2) << "case " << it;
    }
}

TEST(SrvxxtTransform, DcOnlyEqualsFullTransform)
{
    for (int dc = -2048; dc <= 2048; dc += 7) {
        int16_t a[16] = {}, b[16] = {};
        a[0] = b[0] = int16_t(dc);
        srvxxt_it_4x4(a);
        srvxxt_it_dc_only(b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << dc;
    }
}

TEST(SrvxxtTransform, DcBlockIsUnroundedAndSkippedWhenZero)
{
    int16_t dc[16] = {};
    EXPECT_EQ(0, srvxxt_dq_i16_dc(dc, 31, 31));
    for (int16_t v : dc) EXPECT_EQ(0, v);
    // Level 1 at position 0, step 2211: (2211 + 8) >> 4 = 138; 169 * 138
    // * 3 >> 11 = 34 everywhere (rounded it would be 23).
    dc[0] = 1;
    EXPECT_EQ(1, srvxxt_dq_i16_dc(dc, 31, 0));
    for (int16_t v : dc) EXPECT_EQ(34, v);
    // Position 8 is not among the first three scan positions: AC step.
    int16_t d2[16] = {};
    d2[8] = 16;
    srvxxt_dq_i16_dc(d2, 0, 31);
    int16_t e[16] = {};
    e[8] = int16_t((16 * 2211 + 8) >> 4);
    srvxxt_it_dc_block(e);
    EXPECT_EQ(0, std::memcmp(d2, e, sizeof(e)));
}

TEST(SrvxxtDequant, ChromaAndIntra16x16)
{
    // Quantiser 31: chroma step 1074, chroma DC step 854 (index 23 of the
    // chroma DC map, as ffmpeg's table); a zero DC stays 0.
    const int q = 31;
    const int ac = srvxxt_tbl_bquant_tbl[srvxxt_tbl_chroma_quant[q]];
    const int dcs = srvxxt_tbl_bquant_tbl[srvxxt_tbl_chroma_quant_dc[q]];
    EXPECT_EQ(1074, ac);
    EXPECT_EQ(854, dcs);
    int16_t c[8][16] = {};
    c[0][0] = 2, c[0][5] = -3, c[1][1] = 1, c[7][0] = 1;
    srvxxt_dq_c_mb(c, 0x83, ac, dcs);
    EXPECT_EQ((2 * 854 + 8) >> 4, c[0][0]);
    EXPECT_EQ((-3 * 1074 + 8) >> 4, c[0][5]);
    EXPECT_EQ(0, c[1][0]);
    EXPECT_EQ((1074 + 8) >> 4, c[1][1]);
    EXPECT_EQ((854 + 8) >> 4, c[7][0]);

    // Intra 16x16 with pattern 0: blocks with a DC are filled, only those.
    int16_t blk[24][16] = {};
    int16_t dcb[16] = {};
    dcb[3] = 100, dcb[9] = -40;
    uint32_t mask = 0, cbp = 0;
    srvxxt_dq_l_16x16_mb(blk, dcb, &mask, cbp, 2211);
    EXPECT_EQ((1u << 3) | (1u << 9), mask);
    srvxxt_it(blk, 1, &cbp, mask);
    EXPECT_EQ(mask, cbp);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ((100 * 169 + 512) >> 10, blk[3][j]);
        EXPECT_EQ((-40 * 169 + 512) >> 10, blk[9][j]);
        EXPECT_EQ(0, blk[0][j]);
    }
}

// A picture area with a frame of known samples around a macroblock.
struct Area {
    static constexpr int S = 40;
    uint8_t pix[S * S];
    uint8_t *mb() { return pix + 8 * S + 8; }
    Area(uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (auto &p : pix) p = uint8_t(rng());
    }
};

TEST(SrvxxtPredict, TopLeftMacroblockIs128InEveryMode)
{
    Area a(1);
    for (int mode = 0; mode <= 8; ++mode) {
        srvxxt_nbr nb;
        std::memset(&nb, 0xA5, sizeof(nb)); // stale scratch
        srvxxt_nbr_4x4(&nb, a.mb(), Area::S, 0, 4, 7);
        uint8_t out[16];
        ASSERT_EQ(0, srvxxtd_pred_intra4x4(out, 4, mode, &nb));
        for (uint8_t v : out) ASSERT_EQ(128, v) << "mode " << mode;
    }
    for (int mode = 0; mode <= 3; ++mode) {
        uint8_t p16[256], p8[64];
        ASSERT_EQ(0, pred_l_intra16x16(mode, p16, a.mb(), Area::S, 7));
        ASSERT_EQ(0, srvxxtd_pred_chroma8x8(mode, p8, a.mb(), Area::S, 7));
        for (uint8_t v : p16) ASSERT_EQ(128, v);
        for (uint8_t v : p8) ASSERT_EQ(128, v);
    }
    uint8_t p[256], q[64];
    EXPECT_EQ(-1, pred_l_intra16x16(4, p, a.mb(), Area::S, 0));
    EXPECT_EQ(-1, srvxxtd_pred_chroma8x8(4, q, a.mb(), Area::S, 0));
    srvxxt_nbr nb;
    srvxxt_nbr_4x4(&nb, a.mb(), Area::S, 5, 4, 0);
    EXPECT_EQ(-1, srvxxtd_pred_intra4x4(p, 4, 9, &nb));
}

TEST(SrvxxtPredict, NeighbourRules)
{
    Area a(2);
    const int S = Area::S;
    uint8_t *m = a.mb();
    srvxxt_nbr nb;
    // Above missing, left present: both sides are the left column, the
    // rest 128 whatever the scratch held.
    std::memset(&nb, 0x5A, sizeof(nb));
    srvxxt_nbr_4x4(&nb, m, S, 0, 4, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m[i * S - 1], nb.t[i]);
        EXPECT_EQ(m[i * S - 1], nb.l[i]);
        EXPECT_EQ(128, nb.t[4 + i]);
        EXPECT_EQ(128, nb.l[4 + i]);
    }
    EXPECT_EQ(128, nb.k);
    // Block 0 with both sides: above-right and below-left from the picture.
    srvxxt_nbr_4x4(&nb, m, S, 0, 4, 0);
    EXPECT_EQ(m[-S - 1], nb.k);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m[-S + i], nb.t[i]);
        EXPECT_EQ(m[i * S - 1], nb.l[i]);
    }
    // Block 3: above-right from the picture unless the right side is missing.
    srvxxt_nbr_4x4(&nb, m, S, 3, 4, 0);
    EXPECT_EQ(m[-S + 16], nb.t[4]);
    EXPECT_EQ(m[12 + 4 * S - 1 - 4 * S + 3 * S], nb.l[3]);
    srvxxt_nbr_4x4(&nb, m, S, 3, 4, 2);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(nb.t[3], nb.t[i]);
    // Block 7 repeats T3; block 5 repeats L3 below.
    srvxxt_nbr_4x4(&nb, m, S, 7, 4, 0);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(nb.t[3], nb.t[i]);
    srvxxt_nbr_4x4(&nb, m, S, 5, 4, 0);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(nb.l[3], nb.l[i]);
    // Chroma block 1 (n 2) with the right side missing repeats T3.
    srvxxt_nbr_4x4(&nb, m, S, 1, 2, 2);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(nb.t[3], nb.t[i]);
}

TEST(SrvxxtPredict, WorkedModes)
{
    srvxxt_nbr nb;
    for (int i = 0; i < 8; ++i) nb.t[i] = uint8_t(10 * i + 10), nb.l[i] = uint8_t(5 * i + 100);
    nb.k = 60;
    uint8_t o[16];
    ASSERT_EQ(0, srvxxtd_pred_intra4x4(o, 4, 0, &nb));
    EXPECT_EQ((10 + 20 + 30 + 40 + 100 + 105 + 110 + 115 + 4) >> 3, o[0]);
    // Mode 4: both sides along anti-diagonals.
    ASSERT_EQ(0, srvxxtd_pred_intra4x4(o, 4, 4, &nb));
    auto s = [&](int i) { return nb.t[i] + nb.l[i]; };
    EXPECT_EQ((s(0) + 2 * s(1) + s(2) + 4) >> 3, o[0]);
    EXPECT_EQ((s(3) + 2 * s(4) + s(5) + 4) >> 3, o[3 * 4 + 0]);
    EXPECT_EQ((s(6) + s(7) + 2) >> 2, o[15]);
    // Mode 3 (diagonal down-right) main diagonal and corner.
    ASSERT_EQ(0, srvxxtd_pred_intra4x4(o, 4, 3, &nb));
    EXPECT_EQ((nb.l[0] + 2 * nb.k + nb.t[0] + 2) >> 2, o[0]);
    EXPECT_EQ((nb.l[3] + 2 * nb.l[2] + nb.l[1] + 2) >> 2, o[12]);
    EXPECT_EQ((nb.t[1] + 2 * nb.t[2] + nb.t[3] + 2) >> 2, o[3]);
    // Mode 8 (horizontal-down) and 5 (vertical-right) corners.
    ASSERT_EQ(0, srvxxtd_pred_intra4x4(o, 4, 8, &nb));
    EXPECT_EQ((nb.k + nb.l[0] + 1) >> 1, o[0]);
    EXPECT_EQ((nb.l[1] + 2 * nb.l[2] + nb.l[3] + 2) >> 2, o[13]);
    ASSERT_EQ(0, srvxxtd_pred_intra4x4(o, 4, 5, &nb));
    EXPECT_EQ((nb.k + nb.t[0] + 1) >> 1, o[0]);
    EXPECT_EQ((nb.l[0] + 2 * nb.l[1] + nb.l[2] + 2) >> 2, o[12]);
    // Mode 7 last sample from the below-left samples.
    ASSERT_EQ(0, srvxxtd_pred_intra4x4(o, 4, 7, &nb));
    EXPECT_EQ((nb.l[4] + 2 * nb.l[5] + nb.l[6] + 2) >> 2, o[15]);
    ASSERT_EQ(0, srvxxtd_pred_intra4x4(o, 4, 6, &nb));
    EXPECT_EQ((nb.t[4] + 2 * nb.t[5] + nb.t[6] + 2) >> 2, o[15]);
}

TEST(SrvxxtPredict, PlaneFollowsARamp)
{
    // Samples 2x + 3y + 40: the plane predictor keeps within one of it.
    static uint8_t pix[40 * 40];
    const int S = 40;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) pix[y * S + x] = uint8_t(2 * (x - 8) + 3 * (y - 8) + 60);
    uint8_t p[256];
    ASSERT_EQ(0, pred_l_intra16x16(3, p, pix + 8 * S + 8, S, 0));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_NEAR(2 * x + 3 * y + 60, p[y * 16 + x], 2) << x << "," << y;
    // Without the left column the plane mode predicts 128.
    ASSERT_EQ(0, pred_l_intra16x16(3, p, pix + 8 * S + 8, S, 1));
    EXPECT_EQ(128, p[0]);
    // DC with only the above row uses it twice.
    ASSERT_EQ(0, pred_l_intra16x16(0, p, pix + 8 * S + 8, S, 1));
    int sum = 0;
    for (int x = 0; x < 16; ++x) sum += pix[7 * S + 8 + x];
    EXPECT_EQ((sum + 8) >> 4, p[100]);
}

TEST(SrvxxtRecon, BlocksAddOrCopy)
{
    uint8_t pic[32 * 20] = {};
    uint8_t pred[256];
    for (int i = 0; i < 256; ++i) pred[i] = uint8_t(i);
    int16_t res[16][16] = {};
    for (int j = 0; j < 16; ++j) res[1][j] = 300, res[2][j] = -300;
    srvxxt_mb_recon_16x16(res, pred, 0x6, 32, pic + 32 + 2);
    EXPECT_EQ(pred[0], pic[32 + 2]);    // block 0 copied
    EXPECT_EQ(255, pic[32 + 2 + 4]);    // block 1 saturates high
    EXPECT_EQ(0, pic[32 + 2 + 8]);      // block 2 saturates low
    EXPECT_EQ(pred[12 + 16 * 15], pic[32 * 16 + 2 + 12]);
    EXPECT_EQ(0, pic[0]);
    EXPECT_EQ(0, pic[32 + 18]);
}

TEST(SrvxxtRecon, IntraMacroblocks)
{
    // A picture's top-left macroblock: every 4x4 block predicts 128 (and
    // later blocks from the 128s), the residual of block 5 and Cr block 1
    // added.
    const int ys = 48, cs = 24;
    std::vector<uint8_t> y(size_t(ys) * 32, 7), u(size_t(cs) * 16, 7), v(size_t(cs) * 16, 7);
    static int16_t blk[24][16];
    std::memset(blk, 0, sizeof(blk));
    for (int j = 0; j < 16; ++j) blk[5][j] = 20, blk[21][j] = -200;
    int8_t modes[16];
    std::memset(modes, 0, sizeof(modes));
    ASSERT_EQ(0, srvxxtd_pred_intra(y.data(), u.data(), v.data(), ys, cs, 7, 0, 0, modes, 1u << 5 | 1u << 21, blk));
    EXPECT_EQ(128, y[0]);
    EXPECT_EQ(148, y[size_t(4 * ys + 4)]);
    EXPECT_EQ(128, u[0]);
    EXPECT_EQ(0, v[4]);
    EXPECT_EQ(7, y[16]); // nothing outside the macroblock
    // Block 6 (right of 5) in DC mode averages the 148 column and the 128
    // row above: (4 * 128 + 4 * 148 + 4) >> 3 = 138.
    EXPECT_EQ(138, y[size_t(4 * ys + 8)]);
    modes[3] = 9;
    EXPECT_EQ(-1, srvxxtd_pred_intra(y.data(), u.data(), v.data(), ys, cs, 7, 0, 0, modes, 0, blk));
    // Intra 16x16 vertical under a known row.
    std::vector<uint8_t> y2(size_t(ys) * 40), u2(size_t(cs) * 20), v2(size_t(cs) * 20);
    for (int x = 0; x < ys; ++x) y2[size_t(3 * ys + x)] = uint8_t(x * 3);
    for (int x = 0; x < cs; ++x) u2[size_t(1 * cs + x)] = uint8_t(x * 5);
    std::memset(blk, 0, sizeof(blk));
    ASSERT_EQ(0, srvxxtd_pred_intra(y2.data() + 4 * ys + 8, u2.data() + 2 * cs + 4, v2.data() + 2 * cs + 4, ys, cs,
                                    1, 1, 1, modes, 0, blk));
    EXPECT_EQ(3 * 8, y2[size_t(19 * ys + 8)]);
    EXPECT_EQ(3 * 23, y2[size_t(19 * ys + 23)]);
    EXPECT_EQ(5 * 11, u2[size_t(9 * cs + 11)]);
    EXPECT_EQ(-1, srvxxtd_pred_intra(y2.data() + 4 * ys + 8, u2.data(), v2.data(), ys, cs, 1, 1, 4, modes, 0, blk));
}

} // namespace
