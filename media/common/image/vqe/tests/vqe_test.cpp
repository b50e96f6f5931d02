// Saturation table and detail filter against their scalar forms.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../vqe_ref.h"
#include "vornscmn/simgp_vqe.h"

namespace {

TEST(Vqe, SaturationTable)
{
    uint8_t t[256];
    for (int g : {-32768, -1180, -1, 0, 1, 512, 1023, 1024, 1025, 1180, 4000, 32767}) {
        color_sat_lut(t, static_cast<int16_t>(g));
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(t[i], simgp_vqe_ref::sat_entry(i, static_cast<int16_t>(g)))
                << "gain " << g << " i " << i;
    }
    color_sat_lut(t, 1024);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t[i], i);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[i], i);
}

TEST(Vqe, InitRebuildsLut)
{
    const struct {
        int strength;
        int16_t gain;
    } cases[] = {{0, 1180}, {-7, 1180}, {65536 + 1024, 1024}, {1024, 1024}, {2000, 2000},
                 {40000, static_cast<int16_t>(40000 - 65536)}};
    for (const auto &c : cases) {
        EXPECT_EQ(simgp_vqe_cs_init(c.strength), 0);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(lut[i], simgp_vqe_ref::sat_entry(i, c.gain)) << c.strength;
    }
    simgp_vqe_cs_init(0);
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[128], 128);
    EXPECT_EQ(lut[200], 210);
    EXPECT_EQ(lut[255], 255);
    EXPECT_EQ(simgp_vqe_cs(), -1);
    EXPECT_EQ(simgp_vqe_dejagging(), -1);
}

TEST(Vqe, ApplyTable)
{
    std::mt19937 rng(4);
    simgp_vqe_cs_init(1500);
    for (int n : {1, 2, 3, 17, 64}) {
        std::vector<uint8_t> u(n), v(n), ud(n + 2, 0xA5), vd(n + 2, 0xA5);
        for (int i = 0; i < n; ++i) {
            u[i] = static_cast<uint8_t>(rng());
            v[i] = static_cast<uint8_t>(rng());
        }
        color_sat(lut, n, u.data(), v.data(), ud.data(), vd.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(ud[i], lut[u[i]]);
            EXPECT_EQ(vd[i], lut[v[i]]);
        }
        EXPECT_EQ(ud[n], 0xA5);
        EXPECT_EQ(vd[n], 0xA5);
    }
}

TEST(Vqe, DetailFilterMatchesScalar)
{
    std::mt19937 rng(9);
    const int sizes[][2] = {{1, 1}, {2, 3}, {4, 4}, {5, 5}, {8, 2}, {8, 8}, {11, 6}, {12, 7},
                            {13, 9}, {19, 19}, {64, 5}, {77, 31}};
    for (const auto &sz : sizes) {
        const int w = sz[0], h = sz[1];
        std::vector<uint8_t> src(static_cast<size_t>(w) * h);
        for (auto &b : src)
            b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> got(src.size() + 64, 0xA5), want(src.size());
        detail_enh(src.data(), w, h, got.data() + 32, 4);
        simgp_vqe_ref::detail_plane(src.data(), w, h, want.data());
        ASSERT_EQ(0, memcmp(got.data() + 32, want.data(), want.size())) << w << "x" << h;
        for (int k = 0; k < 32; ++k) {
            ASSERT_EQ(got[k], 0xA5);
            ASSERT_EQ(got[got.size() - 1 - k], 0xA5);
        }
    }
}

TEST(Vqe, DetailFilterFlatAndPeak)
{
    const int w = 16, h = 12;
    std::vector<uint8_t> src(w * h, 128), dst(w * h, 0);
    detail_enh(src.data(), w, h, dst.data(), 0);
    EXPECT_EQ(dst, src);
    src[6 * w + 7] = 200;
    detail_enh(src.data(), w, h, dst.data(), 0);
    EXPECT_EQ(dst[6 * w + 7], 255); // 200 + (16*200 - 16*128) / 16 clamped
    EXPECT_LT(dst[6 * w + 6], 128);
    EXPECT_LT(dst[5 * w + 7], 128);
    EXPECT_LT(dst[4 * w + 7], 128);
    EXPECT_LT(dst[5 * w + 6], 128);
    EXPECT_EQ(dst[6 * w + 10], 128);
}

TEST(Vqe, DetailEnhPicture)
{
    std::vector<uint8_t> y(24 * 10, 90), u(12 * 5, 1), y2(24 * 10, 0), u2(12 * 5, 7);
    y[5 * 24 + 9] = 10;
    simgp_img s = {}, d = {};
    s.fmt = d.fmt = SIMGP_FMT_YUV420;
    s.width[0] = d.width[0] = 24;
    s.height[0] = d.height[0] = 10;
    s.plane[0] = y.data();
    s.plane[1] = u.data();
    d.plane[0] = y2.data();
    d.plane[1] = u2.data();
    d.fmt = SIMGP_FMT_NV12;
    EXPECT_EQ(simgp_vqe_de(&s, &d, 0), -1);
    EXPECT_EQ(y2[0], 0);
    d.fmt = SIMGP_FMT_YUV420;
    EXPECT_EQ(simgp_vqe_de(&s, &d, -3), 0);
    std::vector<uint8_t> want(y.size());
    simgp_vqe_ref::detail_plane(y.data(), 24, 10, want.data());
    EXPECT_EQ(y2, want);
    EXPECT_EQ(u2[0], 7); // chroma left as it was
}

} // namespace
