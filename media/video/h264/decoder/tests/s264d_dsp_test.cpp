// Every entry of the H.264 kernel table in its NEON form against the
// portable one: random samples, every fractional position, every block
// size, odd strides, guard bytes around the output.
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

struct Tables {
    s264_dsp ref, neon;
    Tables()
    {
        s264_dsp_init(&ref, S264_DSP_PORTABLE);
        s264_dsp_init(&neon, S264_DSP_NEON);
    }
};

constexpr int kGuard = 0x5a;

int wclass(int w) { return s264_wclass(w); }

// Every luma position and width of both tables against the standard's
// formulas: random samples, odd strides, guard bytes around the output.
TEST(S264dDsp, LumaInterpolationEqualsReference)
{
    Tables t;
    std::mt19937 rng(3);
    for (int trial = 0; trial < 6; trial++) {
        const int stride = 41 + 2 * trial;  // odd strides
        std::vector<uint8_t> src(stride * 48);
        for (auto &v : src)
            v = trial == 5 ? static_cast<uint8_t>(rng() & 1 ? 255 : 0) : static_cast<uint8_t>(rng());
        const uint8_t *at = src.data() + (3 + trial) * stride + 3 + trial;
        for (int pos = 0; pos < 16; pos++)
            for (int w : {4, 8, 16})
                for (int h : {4, 8, 16}) {
                    const int ds = 19 + 2 * trial;
                    std::vector<uint8_t> want(ds * 20, kGuard);
                    s264_mc_luma_ref(want.data() + ds + 1, ds, at, stride, w, h, pos >> 2, pos & 3);
                    for (const s264_dsp *k : {&t.ref, &t.neon}) {
                        std::vector<uint8_t> got(ds * 20, kGuard);
                        k->mc_luma[wclass(w)][pos](got.data() + ds + 1, ds, at, stride, h);
                        ASSERT_EQ(want, got) << (k == &t.ref ? "portable" : "neon") << " position " << pos << " size "
                                             << w << "x" << h;
                    }
                }
    }
}

TEST(S264dDsp, ChromaInterpolationEqualsReference)
{
    Tables t;
    std::mt19937 rng(4);
    for (int trial = 0; trial < 4; trial++) {
        const int stride = 23 + 2 * trial;
        std::vector<uint8_t> src(stride * 20);
        for (auto &v : src)
            v = static_cast<uint8_t>(rng());
        for (int fy = 0; fy < 8; fy++)
            for (int fx = 0; fx < 8; fx++)
                for (int w : {2, 4, 8})
                    for (int h : {2, 4, 8}) {
                        const int ds = 13 + trial;
                        std::vector<uint8_t> want(ds * 12, kGuard);
                        s264_mc_chroma_ref(want.data() + ds + 1, ds, src.data() + 1, stride, w, h, fx, fy);
                        for (const s264_dsp *k : {&t.ref, &t.neon}) {
                            std::vector<uint8_t> got(ds * 12, kGuard);
                            k->mc_chroma[wclass(w) - 1](got.data() + ds + 1, ds, src.data() + 1, stride, h, fx, fy);
                            ASSERT_EQ(want, got) << "fraction " << fx << "," << fy << " size " << w << "x" << h;
                        }
                    }
    }
}

TEST(S264dDsp, ExportedEntriesTakeAbsolutePositions)
{
    std::mt19937 rng(21);
    const int stride = 64;
    std::vector<uint8_t> plane(stride * 64);
    for (auto &v : plane)
        v = static_cast<uint8_t>(rng());
    const uint8_t *origin = plane.data() + 24 * stride + 24;
    for (int trial = 0; trial < 200; trial++) {
        const int x = static_cast<int>(rng() % 48) - 16, y = static_cast<int>(rng() % 40) - 16;
        uint8_t a[16 * 16], b[16 * 16];
        s264_mc_l[4 * (x & 3) + (y & 3)](origin, x, y, stride, 16, a, 8, 8);
        s264_mc_luma_ref(b, 16, origin + (y >> 2) * stride + (x >> 2), stride, 8, 8, x & 3, y & 3);
        for (int r = 0; r < 8; r++)
            ASSERT_EQ(0, memcmp(a + 16 * r, b + 16 * r, 8)) << "luma " << x << "," << y;
        s264_mc_c[2 * ((x & 7) != 0) + ((y & 7) != 0)](origin, x, y, stride, 8, a, 4, 4);
        s264_mc_chroma_ref(b, 8, origin + (y >> 3) * stride + (x >> 3), stride, 4, 4, x & 7, y & 7);
        for (int r = 0; r < 4; r++)
            ASSERT_EQ(0, memcmp(a + 8 * r, b + 8 * r, 4)) << "chroma " << x << "," << y;
    }
}

TEST(S264dDsp, AverageAndWeightingEqualReference)
{
    Tables t;
    std::mt19937 rng(9);
    for (int w : {2, 4, 8, 16})
        for (int h : {2, 4, 8, 16})
            for (int trial = 0; trial < 24; trial++) {
                const int ss = 17 + 2 * (trial % 3), ds = 19;
                std::vector<uint8_t> p0(ds * 18), p1(ss * 16);
                for (auto &v : p0)  // extremes often: they reach the saturation on both sides
                    v = (rng() & 3) ? static_cast<uint8_t>(rng()) : 255;
                for (auto &v : p1)
                    v = (rng() & 3) ? static_cast<uint8_t>(rng()) : 0;
                const int d = static_cast<int>(rng() % 8);
                int w0 = static_cast<int>(rng() % 256) - 128, w1 = static_cast<int>(rng() % 256) - 128;
                if (trial % 4 == 0) {  // implicit weights: w0 + w1 = 64 with w0 in -64..128, d 5
                    w0 = static_cast<int>(rng() % 193) - 64;
                    w1 = 64 - w0;
                }
                const int o = static_cast<int>(rng() % 256) - 128;
                const int wc = wclass(w);
                std::vector<uint8_t> want = p0;
                s264_avg_ref(want.data() + ds + 1, ds, p1.data(), ss, w, h);
                for (const s264_dsp *k : {&t.ref, &t.neon}) {
                    std::vector<uint8_t> got = p0;
                    k->avg[wc](got.data() + ds + 1, ds, p1.data(), ss, h);
                    ASSERT_EQ(want, got) << "avg " << w << "x" << h;
                }
                want = p0;
                s264_weight_bi_ref(want.data() + ds + 1, ds, p1.data(), ss, w, h, d, w0, w1, o);
                for (const s264_dsp *k : {&t.ref, &t.neon}) {
                    std::vector<uint8_t> got = p0;
                    k->weight_bi[wc](got.data() + ds + 1, ds, p1.data(), ss, h, d, w0, w1, o);
                    ASSERT_EQ(want, got) << "bi " << w << "x" << h << " d " << d << " w " << w0 << "," << w1 << " o "
                                         << o;
                }
                want = p0;
                s264_weight_uni_ref(want.data() + ds + 1, ds, w, h, d, w0, o);
                for (const s264_dsp *k : {&t.ref, &t.neon}) {
                    std::vector<uint8_t> got = p0;
                    k->weight_uni[wc](got.data() + ds + 1, ds, h, d, w0, o);
                    ASSERT_EQ(want, got) << "uni " << w << "x" << h << " d " << d << " w " << w0 << " o " << o;
                }
            }
}

TEST(S264dDsp, InverseTransformAndAddNeonEqualPortable)
{
    Tables t;
    std::mt19937 rng(17);
    for (int trial = 0; trial < 2000; trial++) {
        const int stride = trial & 1 ? 16 : 8;
        std::vector<int16_t> a(stride * 5 + 4), b;
        // Small values mostly, full-range ones sometimes (the 32-bit lanes
        // must give the portable form's wrap-around too).
        for (auto &v : a)
            v = static_cast<int16_t>(rng() % 8 ? static_cast<int>(rng() % 4096) - 2048 : static_cast<int>(rng()));
        b = a;
        t.ref.idct4(a.data() + 2, stride);
        t.neon.idct4(b.data() + 2, stride);
        ASSERT_EQ(a, b) << "idct trial " << trial;
    }
    for (int size : {4, 8, 16})
        for (int trial = 0; trial < 50; trial++) {
            std::vector<int16_t> res(16 * 16);
            for (auto &v : res)
                v = static_cast<int16_t>(trial % 5 ? static_cast<int>(rng() % 20000) - 10000 : static_cast<int>(rng()));
            const int ds = 21;
            std::vector<uint8_t> a(ds * 18), b;
            for (auto &v : a)
                v = static_cast<uint8_t>(rng());
            b = a;
            t.ref.add(res.data(), 16, a.data() + ds + 1, ds, size);
            t.neon.add(res.data(), 16, b.data() + ds + 1, ds, size);
            ASSERT_EQ(a, b) << "add size " << size;
        }
}

// The 8x8 transform and scaling: random coefficients (full range at
// times, where both must wrap alike), every shift, rows of a wider array
// with guard elements around the block.
TEST(S264dDsp, Transform8x8AndScalingNeonEqualPortable)
{
    Tables t;
    std::mt19937 rng(113);
    for (int trial = 0; trial < 3000; trial++) {
        const int stride = trial & 1 ? 16 : 11;
        std::vector<int16_t> a(stride * 10 + 3), b;
        for (auto &v : a)
            v = static_cast<int16_t>(trial % 7 ? static_cast<int>(rng() % 2048) - 1024 : static_cast<int>(rng()));
        b = a;
        t.ref.idct8(a.data() + stride + 1, stride);
        t.neon.idct8(b.data() + stride + 1, stride);
        ASSERT_EQ(a, b) << "idct8 trial " << trial;
        int16_t ls[64];
        for (auto &v : ls)
            v = static_cast<int16_t>(trial % 5 ? 16 * (4 + rng() % 60) : rng() % 32768);
        const int shift = static_cast<int>(rng() % 9);
        for (auto &v : a)
            v = static_cast<int16_t>(rng() % 3 ? 0 : trial % 3 ? static_cast<int>(rng() % 64) - 32 : static_cast<int>(rng()));
        b = a;
        t.ref.dq8(a.data() + stride + 1, stride, ls, shift);
        t.neon.dq8(b.data() + stride + 1, stride, ls, shift);
        ASSERT_EQ(a, b) << "dq8 trial " << trial << " shift " << shift;
    }
}

// Plane prediction: a, b, c derived from random or extreme neighbour
// samples as the predictors derive them; guard bytes around the block.
TEST(S264dDsp, PlanePredictionNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(112);
    for (int trial = 0; trial < 4000; trial++) {
        const bool luma = trial & 1;
        const int n = luma ? 16 : 8, half = n / 2;
        int top[17], left[17];  // index 0: the corner sample
        for (int i = 0; i <= n; i++) {
            switch (trial % 4) {
            case 0:  // steepest slopes
                top[i] = i > half ? 255 : 0, left[i] = i > half ? 255 : 0;
                break;
            case 1:
                top[i] = i > half ? 0 : 255, left[i] = i > half ? 255 : 0;
                break;
            default:
                top[i] = static_cast<int>(rng() % 256), left[i] = static_cast<int>(rng() % 256);
            }
        }
        int h = 0, v = 0;
        for (int i = 0; i < half; i++) {
            h += (i + 1) * (top[half + 1 + i] - top[half - 1 - i]);
            v += (i + 1) * (left[half + 1 + i] - left[half - 1 - i]);
        }
        const int k = luma ? 5 : 34;
        const int b = (k * h + 32) >> 6, c = (k * v + 32) >> 6, a = 16 * (left[n] + top[n]);
        const int stride = 27;
        std::vector<uint8_t> x(stride * (n + 2), kGuard), y;
        y = x;
        (luma ? t.ref.plane16 : t.ref.plane8)(x.data() + stride + 3, stride, a, b, c);
        (luma ? t.neon.plane16 : t.neon.plane8)(y.data() + stride + 3, stride, a, b, c);
        ASSERT_EQ(x, y) << "trial " << trial << " a " << a << " b " << b << " c " << c;
    }
}

// Inner-edge strengths: random coded-block bits, reference pairs (unused
// lists among them), identity maps where different indices name one
// picture (so the crosswise rule is taken), vectors near the limit of 4
// and at the ends of the range; guard bytes around the 16 strengths.
TEST(S264dDsp, InnerEdgeStrengthsNeonEqualPortable)
{
    Tables t;
    std::mt19937 rng(140);
    for (int trial = 0; trial < 20000; trial++) {
        int8_t ref[32];
        int16_t mv[64];
        int32_t map[32];
        for (auto &m : map)
            m = static_cast<int32_t>(rng() % 3);
        for (int b = 0; b < 16; b++) {
            const int kind = static_cast<int>(rng() % 3);  // list 0, list 1 or both
            ref[2 * b] = static_cast<int8_t>(kind == 1 ? -1 : static_cast<int>(rng() % 4));
            ref[2 * b + 1] = static_cast<int8_t>(kind == 0 ? -1 : static_cast<int>(rng() % 4));
        }
        if (trial % 3 == 0)  // many equal neighbours
            for (int b = 1; b < 16; b++)
                if (rng() & 1)
                    memcpy(ref + 2 * b, ref + 2 * (b - 1), 2);
        for (auto &v : mv)
            v = static_cast<int16_t>(trial % 11 ? static_cast<int>(rng() % 11) - 5 : static_cast<int>(rng()));
        if (trial % 3 == 0)
            for (int b = 1; b < 16; b++)
                if (rng() & 1)
                    memcpy(mv + 4 * b, mv + 4 * (b - 1), 8);
        const uint32_t cur = rng() % 4 ? 0 : rng() & 0xffff;
        const int ver = trial & 1, t8 = (trial >> 1) & 1;
        uint8_t a[24], b[24];
        for (auto &v : a)
            v = static_cast<uint8_t>(rng() % 5);
        memcpy(b, a, sizeof a);
        t.ref.bs_inner(ver, t8, cur, mv, ref, map, a + 4);
        t.neon.bs_inner(ver, t8, cur, mv, ref, map, b + 4);
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << "trial " << trial;
    }
}

// Macroblock-edge strengths: as above, with the P blocks in a separate
// neighbour macroblock (column 3 of the left one, row 3 of the top one),
// both halves of the coded-block word, reference indices past 15 at
// times, vectors at the limit of 4 in either component.
TEST(S264dDsp, OuterEdgeStrengthsNeonEqualPortable)
{
    Tables t;
    std::mt19937 rng(141);
    int counts[3] = {};
    for (int trial = 0; trial < 20000; trial++) {
        int8_t ref[2][32];
        int16_t mv[2][64];
        int32_t map[32];
        for (auto &m : map)
            m = static_cast<int32_t>(rng() % 3);
        for (int mb = 0; mb < 2; mb++)
            for (int b = 0; b < 16; b++) {
                const int kind = static_cast<int>(rng() % 3);  // list 0, list 1 or both
                const int range = trial % 7 ? 4 : 24;
                ref[mb][2 * b] = static_cast<int8_t>(kind == 1 ? -1 : static_cast<int>(rng() % range));
                ref[mb][2 * b + 1] = static_cast<int8_t>(kind == 0 ? -1 : static_cast<int>(rng() % range));
            }
        const int near = trial % 11 ? 5 : 0;
        for (auto &row : mv)
            for (auto &v : row)
                v = static_cast<int16_t>(near ? static_cast<int>(rng() % (2 * near + 1)) - near
                                              : static_cast<int>(rng()));
        if (trial % 3 == 0)  // the neighbour's blocks often carry Q's motion, one component moved
            for (int b = 0; b < 16; b++)
                if (rng() & 1) {
                    memcpy(ref[1] + 2 * b, ref[0] + 2 * (b & 12), 2);
                    memcpy(mv[1] + 4 * b, mv[0] + 4 * (b & 12), 8);
                    mv[1][4 * b + rng() % 4] += static_cast<int16_t>(static_cast<int>(rng() % 9) - 4);
                }
        const uint32_t nz = rng() % 4 ? 0 : static_cast<uint32_t>(rng());
        const int ver = trial & 1;
        uint8_t a[12], b[12];
        for (auto &v : a)
            v = static_cast<uint8_t>(rng() % 5);
        memcpy(b, a, sizeof a);
        t.ref.bs_outer(ver, nz, mv[0], ref[0], mv[1], ref[1], map, a + 4);
        t.neon.bs_outer(ver, nz, mv[0], ref[0], mv[1], ref[1], map, b + 4);
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << "trial " << trial;
        for (int k = 4; k < 8; k++)
            counts[a[k]]++;
    }
    // Every strength is reached often.
    for (int c : counts)
        EXPECT_GT(c, 2000);
}

// Intra 4x4 and 8x8 in every mode and every availability the modes allow:
// the portable form on one copy of the area, the NEON form on another in
// which every sample the kernel must not read (missing neighbours, the
// rest of the rows, the area right of the block) holds other random
// values. The block's output must match and nothing else may change. The
// area starts at the corner sample, so a read above it leaves the buffer.
TEST(S264dDsp, IntraNxNNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(1112);
    int directional = 0;
    for (int n : {4, 8})
        for (int avail = 0; avail < 16; avail++) {
            const int av = (avail & 3) | (avail & 4 ? 32 : 0) | (avail & 8 ? 64 : 0);
            const bool has_t = av & 1, has_l = av & 2, has_tl = av & 32, has_tr = av & 64;
            for (int mode = 0; mode < 9; mode++) {
                const bool ok = mode == 2 || ((mode == 0 || mode == 3 || mode == 7) && has_t) ||
                                ((mode == 1 || mode == 8) && has_l) ||
                                (mode >= 4 && mode <= 6 && has_t && has_l && has_tl);
                if (!ok)
                    continue;
                for (int trial = 0; trial < 40; trial++) {
                    const int stride = 2 * n + 1 + trial % 5;
                    const int size = (n + 1) * stride;  // rows -1 .. n - 1
                    auto sample = [&] {
                        switch (trial % 4) {
                        case 0:
                            return static_cast<uint8_t>(rng() & 1 ? 255 : 0);
                        case 1:
                            return static_cast<uint8_t>(250 + rng() % 6);
                        default:
                            return static_cast<uint8_t>(rng());
                        }
                    };
                    std::vector<uint8_t> a(size), b(size);
                    for (int i = 0; i < size; i++)
                        a[i] = sample(), b[i] = static_cast<uint8_t>(rng());
                    // The samples the kernel may read, at (x, y) from the block.
                    auto copy = [&](int x, int y) { b[(y + 1) * stride + x + 1] = a[(y + 1) * stride + x + 1]; };
                    for (int x = 0; x < n && has_t; x++)
                        copy(x, -1);
                    for (int x = n; x < 2 * n && has_t && has_tr; x++)
                        copy(x, -1);
                    for (int y = 0; y < n && has_l; y++)
                        copy(-1, y);
                    if (has_tl)
                        copy(-1, -1);
                    const std::vector<uint8_t> b0 = b;
                    if (n == 4) {
                        t.ref.ipred4(a.data() + stride + 1, stride, mode, av);
                        t.neon.ipred4(b.data() + stride + 1, stride, mode, av);
                    } else {
                        t.ref.ipred8(a.data() + stride + 1, stride, mode, av);
                        t.neon.ipred8(b.data() + stride + 1, stride, mode, av);
                    }
                    for (int i = 0; i < size; i++) {
                        const int y = i / stride - 1, x = i % stride - 1;
                        const bool in = x >= 0 && x < n && y >= 0;
                        ASSERT_EQ(in ? a[i] : b0[i], b[i])
                            << n << "x" << n << " mode " << mode << " avail " << av << " trial " << trial << " at "
                            << x << "," << y;
                    }
                    directional += mode >= 3;
                }
            }
        }
    EXPECT_GT(directional, 1000);
}

// Samples around an edge that pass the filter tests often: a smooth
// ramp with small noise and a step across the edge.
std::vector<uint8_t> edge_area(std::mt19937 &rng, int n)
{
    std::vector<uint8_t> v(n);
    const int base = static_cast<int>(rng() % 200), step = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; i++) {
        const int r = rng() % 5 ? static_cast<int>(rng() % 7) - 3 : static_cast<int>(rng() % 256) - 128;
        const int x = base + (i % 32 >= 16 ? step : 0) + r;
        v[i] = static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
    }
    return v;
}

TEST(S264dDsp, DeblockingNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(13);
    const int stride = 32;  // the edge sits at column 16 / row 8 of the area
    int filtered = 0, strong_filtered = 0;
    for (int trial = 0; trial < 3000; trial++) {
        const bool luma = trial & 1;
        const int dir = (trial >> 1) & 1;
        uint8_t bs[4], tc0[4];
        const bool strong = rng() % 4 == 0;
        for (int i = 0; i < 4; i++) {
            bs[i] = strong ? 4 : static_cast<uint8_t>(rng() % 4);
            tc0[i] = bs[i] && bs[i] < 4 ? static_cast<uint8_t>(rng() % 26) : 0;
        }
        const int alpha = 4 + static_cast<int>(rng() % 252), beta = 2 + static_cast<int>(rng() % 17);
        const std::vector<uint8_t> orig = edge_area(rng, stride * 24);
        std::vector<uint8_t> a = orig, b = orig;
        uint8_t *qa = a.data() + 8 * stride + 16, *qb = b.data() + 8 * stride + 16;
        if (luma) {
            t.ref.df_luma[dir](qa, stride, bs, alpha, beta, tc0);
            t.neon.df_luma[dir](qb, stride, bs, alpha, beta, tc0);
        } else {
            t.ref.df_chroma[dir](qa, stride, bs, alpha, beta, tc0);
            t.neon.df_chroma[dir](qb, stride, bs, alpha, beta, tc0);
        }
        ASSERT_EQ(a, b) << (luma ? "luma" : "chroma") << " dir " << dir << " trial " << trial;
        filtered += a != orig;
        strong_filtered += strong && a != orig;
    }
    // The inputs must reach the filters, the strong one included.
    EXPECT_GT(filtered, 1000);
    EXPECT_GT(strong_filtered, 200);
}

}  // namespace
