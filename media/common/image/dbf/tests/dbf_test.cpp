// Deblocking: worked edge examples, pass order and coverage against a
// plain model, strength limits, untouched padding.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vornscmn/simgp_dbf.h"

namespace {

// The Annex J edge filter as the rules state it, on four values.
void model_edge(int &p1, int &p0, int &q0, int &q1, int s)
{
    const int d = (p1 - 4 * p0 + 4 * q0 - q1) >> 3;
    const int ad = std::abs(d);
    const int d1 = (d < 0 ? -1 : 1) * std::max(0, ad - std::max(0, 2 * (ad - s)));
    const int d2 = std::clamp((p1 - q1) >> 2, -(std::abs(d1) >> 1), std::abs(d1) >> 1);
    p0 = std::clamp(p0 + d1, 0, 255);
    q0 = std::clamp(q0 - d1, 0, 255);
    p1 -= d2;
    q1 += d2;
}

void model_plane(std::vector<int> &v, int w, int h, int s)
{
    auto at = [&](int x, int y) -> int & { return v[static_cast<size_t>(y) * w + x]; };
    for (int e = 8; e + 8 <= h; e += 8)
        for (int x = 0; x < w; ++x)
            model_edge(at(x, e - 2), at(x, e - 1), at(x, e), at(x, e + 1), s);
    for (int e = 8; e + 8 <= w; e += 8)
        for (int y = 0; y < h; ++y)
            model_edge(at(e - 2, y), at(e - 1, y), at(e, y), at(e + 1, y), s);
}

TEST(Dbf, EdgeExamples)
{
    struct Case {
        int in[4], s, out[4];
    } cases[] = {
        {{100, 100, 108, 108}, 12, {101, 103, 105, 107}}, // step of 8
        {{100, 100, 140, 140}, 4, {100, 100, 140, 140}},  // d = 15 >= 2 S: untouched
        {{100, 100, 108, 108}, 0, {100, 100, 108, 108}},
        {{0, 0, 3, 3}, 12, {0, 1, 2, 3}},                  // d = 9 >> 3 = 1, d2 clipped to 0
        {{3, 3, 0, 0}, 12, {3, 1, 2, 0}},                  // d = -9 >> 3 = -2 (floor)
        {{255, 255, 200, 200}, 12, {254, 252, 203, 201}},  // d = -21 on the ramp: d1 = -3
        {{250, 255, 248, 250}, 12, {250, 251, 252, 250}},
    };
    for (const Case &c : cases) {
        // A 8-wide, 16-row plane: the one horizontal edge sits at rows 7|8.
        std::vector<uint8_t> pl(8 * 16, 0);
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 4; ++k)
                pl[(6 + k) * 8 + x] = static_cast<uint8_t>(c.in[k]);
        simgp_dbf8x8(pl.data(), c.s, 8, 8, 16);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(pl[(6 + k) * 8 + 3], c.out[k]) << c.in[0] << "," << c.in[1] << ","
                                                     << c.in[2] << "," << c.in[3] << " k " << k;
    }
}

TEST(Dbf, PlanesMatchModelWithPaddingUntouched)
{
    std::mt19937 rng(11);
    const int sizes[][2] = {{1, 1}, {7, 9}, {8, 8}, {15, 16}, {16, 15}, {16, 16}, {17, 33},
                            {40, 24}, {63, 65}, {128, 72}};
    for (const auto &sz : sizes)
        for (int s : {0, 1, 5, 12, 15, 40}) {
            const int w = sz[0], h = sz[1], stride = w + 5;
            std::vector<uint8_t> buf(static_cast<size_t>(stride) * h + 32, 0xA5);
            std::vector<int> m(static_cast<size_t>(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Blocky content: per-block level plus small noise.
                    const int v = std::clamp(static_cast<int>((x / 8 * 37 + y / 8 * 53) % 200) +
                                                 static_cast<int>(rng() % 9),
                                             0, 255);
                    buf[16 + y * stride + x] = static_cast<uint8_t>(v);
                    m[static_cast<size_t>(y) * w + x] = v;
                }
            simgp_dbf8x8_h263_hor(buf.data() + 16, s, stride, w, h);
            simgp_dbf8x8_h263_ver(buf.data() + 16, s, stride, w, h);
            model_plane(m, w, h, s);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(buf[16 + y * stride + x], m[static_cast<size_t>(y) * w + x])
                        << w << "x" << h << " s " << s << " at " << x << "," << y;
                for (int x = w; x < stride; ++x)
                    ASSERT_EQ(buf[16 + y * stride + x], 0xA5);
            }
            for (int k = 0; k < 16; ++k) {
                ASSERT_EQ(buf[k], 0xA5);
                ASSERT_EQ(buf[buf.size() - 1 - k], 0xA5);
            }
        }
}

TEST(Dbf, OneEdgeEachWayOn16x16)
{
    // A checkerboard of 1-steps: only samples at distance <= 2 of the
    // edges at 7|8 may change.
    std::vector<uint8_t> pl(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pl[y * 16 + x] = static_cast<uint8_t>(100 + 8 * ((x >= 8) ^ (y >= 8)));
    const std::vector<uint8_t> in = pl;
    simgp_dbf8x8(pl.data(), 12, 16, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x < 6 || x > 9) && (y < 6 || y > 9)) {
                EXPECT_EQ(pl[y * 16 + x], in[y * 16 + x]) << x << "," << y;
            }
    EXPECT_NE(pl, in);
}

TEST(Dbf, StrengthLimits)
{
    std::mt19937 rng(5);
    std::vector<uint8_t> base(32 * 32);
    for (auto &b : base)
        b = static_cast<uint8_t>(100 + rng() % 60);
    auto run = [&](int s) {
        std::vector<uint8_t> p = base;
        simgp_dbf8x8(p.data(), s, 32, 32, 32);
        return p;
    };
    EXPECT_EQ(run(20), run(12));
    EXPECT_EQ(run(0), base);
    EXPECT_EQ(run(-5), base);
    EXPECT_EQ(run(-2147483647 - 1), base);

    std::vector<uint8_t> y = base, u(16 * 16, 128), v(16 * 16, 128);
    simgp_img img = {};
    img.width[0] = img.height[0] = img.stride[0] = 32;
    img.width[1] = img.height[1] = img.stride[1] = 16;
    img.width[2] = img.height[2] = img.stride[2] = 16;
    img.plane[0] = y.data();
    img.plane[1] = u.data();
    img.plane[2] = v.data();
    EXPECT_EQ(simgp_dbf8x8_yuv(&img, 20), -1);
    EXPECT_EQ(y, base);
    EXPECT_EQ(simgp_dbf8x8_yuv(&img, static_cast<unsigned>(-1)), -1);
    EXPECT_EQ(simgp_dbf8x8_yuv(&img, 14), 0);
    std::vector<uint8_t> want = base;
    simgp_dbf8x8_h263_hor(want.data(), 14, 32, 32, 32);
    simgp_dbf8x8_h263_ver(want.data(), 14, 32, 32, 32);
    EXPECT_EQ(y, want);
    EXPECT_NE(y, run(12));
    img.plane[1] = nullptr;
    EXPECT_EQ(simgp_dbf8x8_yuv(&img, 3), 0);
    EXPECT_EQ(simgp_dbf8x8_yuv(nullptr, 3), -1);
}

} // namespace
