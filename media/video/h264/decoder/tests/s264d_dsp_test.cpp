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

void check_mc(s264_mc_fn ref, s264_mc_fn neon, int frac, const int *sizes, int nsizes)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 4; trial++) {
        const int stride = 37 + 2 * trial + 1;  // odd strides
        std::vector<uint8_t> src(stride * 44);
        for (auto &v : src)
            v = static_cast<uint8_t>(rng());
        for (int fy = 0; fy < frac; fy++)
            for (int fx = 0; fx < frac; fx++)
                for (int wi = 0; wi < nsizes; wi++)
                    for (int hi = 0; hi < nsizes; hi++) {
                        const int w = sizes[wi], h = sizes[hi], ds = 19 + trial;
                        const uint8_t *at = src.data() + (3 + trial) * stride + 3 + trial;
                        std::vector<uint8_t> a(ds * 20, kGuard), b(ds * 20, kGuard);
                        ref(a.data() + ds + 1, ds, at, stride, w, h, fx, fy);
                        neon(b.data() + ds + 1, ds, at, stride, w, h, fx, fy);
                        ASSERT_EQ(a, b) << "fraction " << fx << "," << fy << " size " << w << "x" << h;
                    }
    }
}

TEST(S264dDsp, LumaInterpolationNeonEqualsPortable)
{
    Tables t;
    const int sizes[] = {4, 8, 16};
    check_mc(t.ref.mc_luma, t.neon.mc_luma, 4, sizes, 3);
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

TEST(S264dDsp, ChromaInterpolationNeonEqualsPortable)
{
    Tables t;
    const int sizes[] = {2, 4, 8};
    check_mc(t.ref.mc_chroma, t.neon.mc_chroma, 8, sizes, 3);
}

TEST(S264dDsp, AverageNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(5);
    for (int w : {2, 4, 8, 16})
        for (int h : {2, 4, 8, 16}) {
            const int ss = 23, ds = 21;
            std::vector<uint8_t> p0(ss * 16), p1(ss * 16);
            for (size_t i = 0; i < p0.size(); i++) {
                p0[i] = static_cast<uint8_t>(rng());
                p1[i] = static_cast<uint8_t>(rng());
            }
            std::vector<uint8_t> a(ds * 18, kGuard), b(ds * 18, kGuard);
            t.ref.avg(a.data() + ds + 1, ds, p0.data(), p1.data(), ss, w, h);
            t.neon.avg(b.data() + ds + 1, ds, p0.data(), p1.data(), ss, w, h);
            ASSERT_EQ(a, b) << w << "x" << h;
        }
}

TEST(S264dDsp, WeightingNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(9);
    for (int w : {2, 4, 8, 16})
        for (int h : {2, 4, 8, 16})
            for (int trial = 0; trial < 24; trial++) {
                const int ss = 17 + 2 * (trial % 3), ds = 19;
                std::vector<uint8_t> p0(ss * 16), p1(ss * 16);
                for (size_t i = 0; i < p0.size(); i++) {
                    // Extremes often: they reach the saturation on both sides.
                    p0[i] = (rng() & 3) ? static_cast<uint8_t>(rng()) : 255;
                    p1[i] = (rng() & 3) ? static_cast<uint8_t>(rng()) : 0;
                }
                const int d = static_cast<int>(rng() % 8);
                const int w0 = static_cast<int>(rng() % 256) - 128, w1 = static_cast<int>(rng() % 256) - 128;
                const int o = static_cast<int>(rng() % 256) - 128;
                std::vector<uint8_t> a(ds * 18, kGuard), b(ds * 18, kGuard);
                t.ref.weight_bi(a.data() + ds + 1, ds, p0.data(), p1.data(), ss, w, h, d, w0, w1, o);
                t.neon.weight_bi(b.data() + ds + 1, ds, p0.data(), p1.data(), ss, w, h, d, w0, w1, o);
                ASSERT_EQ(a, b) << "bi " << w << "x" << h << " d " << d << " w " << w0 << "," << w1 << " o " << o;
                t.ref.weight_uni(a.data() + ds + 1, ds, p0.data(), ss, w, h, d, w0, o);
                t.neon.weight_uni(b.data() + ds + 1, ds, p0.data(), ss, w, h, d, w0, o);
                ASSERT_EQ(a, b) << "uni " << w << "x" << h << " d " << d << " w " << w0 << " o " << o;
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
