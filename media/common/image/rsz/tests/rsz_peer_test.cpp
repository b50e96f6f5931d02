// Shrinks against libyuv's box filter.
#include <vornscmn/simgp_rsz.h>

#include <gtest/gtest.h>
#include <libyuv/scale.h>

#include <cmath>
#include <random>

#include "../../rot/tests/plane_buf.h"

namespace {

using simgp_test::Pic;

double psnr(const Pic &a, const Pic &b)
{
    double se = 0;
    long n = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < a.img.height[p]; ++y)
            for (int x = 0; x < a.img.width[p]; ++x) {
                const double d = a.pl[p].row(y)[x] - b.pl[p].row(y)[x];
                se += d * d;
                ++n;
            }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

Pic i420(int w, int h)
{
    const int pw[3] = {w, w / 2, w / 2}, ph[3] = {h, h / 2, h / 2}, eb[3] = {1, 1, 1};
    return Pic(SIMGP_FMT_YUV420, 3, pw, ph, eb, 8);
}

// A 2:1 shrink agrees with libyuv's box filter to at least 30 dB, on
// smooth content and on noise.
TEST(RszPeer, HalfShrinkMatchesLibyuvBox)
{
    std::mt19937 rng(51);
    for (bool noise : {false, true})
        for (auto wh : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{352, 288}}) {
            const int w = wh.first, h = wh.second;
            Pic src = i420(w, h), ours = i420(w / 2, h / 2), peer = i420(w / 2, h / 2);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < src.img.height[p]; ++y)
                    for (int x = 0; x < src.img.width[p]; ++x)
                        src.pl[p].row(y)[x] = static_cast<uint8_t>(
                            noise ? rng() : 128 + 100 * std::sin(x * 0.05 + p) * std::cos(y * 0.03));
            ASSERT_EQ(simgp_rsz(&src.img, &ours.img), 0);
            const simgp_img &s = src.img, &d = peer.img;
            ASSERT_EQ(libyuv::I420Scale(s.plane[0], s.stride[0], s.plane[1], s.stride[1], s.plane[2],
                                        s.stride[2], w, h, d.plane[0], d.stride[0], d.plane[1],
                                        d.stride[1], d.plane[2], d.stride[2], w / 2, h / 2,
                                        libyuv::kFilterBox),
                      0);
            const double q = psnr(ours, peer);
            EXPECT_GE(q, 30.0) << w << "x" << h << (noise ? " noise" : " smooth");
            ASSERT_TRUE(ours.intact(3));
        }
}

} // namespace
