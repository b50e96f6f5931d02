// Sanity check against libyuv: the same pictures converted by both agree
// to within the rounding of the two fixed-point schemes.
#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <math.h>

#include <string>

#include "csc_pic.h"

using namespace csctest;

namespace {

constexpr int W = 320, H = 240;

// Smooth picture with some noise, chroma varying slowly.
pic test_picture(int fmt)
{
    std::mt19937 rng(21);
    pic p = make_pic(fmt, W, H, 0, rng);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int Y = clampi(16 + (x * 219) / W + (int)(20 * sin(y * 0.1)) + (int)(rng() % 9) - 4);
            const int U = clampi(128 + (int)(100 * sin(x * 0.02 + y * 0.01)));
            const int V = clampi(128 + (int)(100 * cos(x * 0.015 - y * 0.02)));
            if (fmt == SIMGP_FMT_YUYV) {
                uint8_t *q = p.img.plane[0] + (ptrdiff_t)y * p.img.stride[0] + 4 * (x / 2);
                q[2 * (x & 1)] = (uint8_t)Y;
                if (!(x & 1)) {
                    q[1] = (uint8_t)U;
                    q[3] = (uint8_t)V;
                }
            } else {
                at(p, 0, x, y) = (uint8_t)Y;
                if (!(x & 1) && !(y & 1)) put_chroma(p, x / 2, y / 2, U, V);
            }
        }
    return p;
}

// R, G, B of every pixel of an RGBA8888 or RGB565 picture.
std::vector<int> channels(const uint8_t *p, int stride, bool is565)
{
    std::vector<int> c;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t *q = p + (ptrdiff_t)y * stride + (is565 ? 2 : 4) * x;
            if (is565) {
                const int w = q[0] | q[1] << 8;
                c.insert(c.end(), {(w >> 11) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3});
            } else {
                c.insert(c.end(), {q[0], q[1], q[2]});
            }
        }
    return c;
}

double psnr(const std::vector<int> &a, const std::vector<int> &b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double)(a[i] - b[i]) * (a[i] - b[i]);
    if (se == 0) return 99;
    return 10 * log10(255.0 * 255.0 * a.size() / se);
}

TEST(CscPeer, AgreesWithLibyuv)
{
    for (int sf : {SIMGP_FMT_YUV420, SIMGP_FMT_NV12, SIMGP_FMT_YUYV})
        for (int df : {SIMGP_FMT_RGBA8888, SIMGP_FMT_RGB565}) {
            const pic s = test_picture(sf);
            std::mt19937 rng(22);
            pic d = make_pic(df, W, H, 0, rng);
            ASSERT_EQ(simgp_csc(&s.img, &d.img), 0);
            const bool is565 = df == SIMGP_FMT_RGB565;
            std::vector<uint8_t> ref((size_t)W * H * 4), argb((size_t)W * H * 4);
            const int rs = is565 ? 2 * W : 4 * W;
            const uint8_t *const *pl = s.img.plane;
            const int32_t *st = s.img.stride;
            int rc = 0;
            if (sf == SIMGP_FMT_YUV420)
                rc = is565 ? libyuv::I420ToRGB565(pl[0], st[0], pl[1], st[1], pl[2], st[2], ref.data(), rs, W, H)
                           : libyuv::I420ToABGR(pl[0], st[0], pl[1], st[1], pl[2], st[2], ref.data(), rs, W, H);
            else if (sf == SIMGP_FMT_NV12)
                rc = is565 ? libyuv::NV12ToRGB565(pl[0], st[0], pl[1], st[1], ref.data(), rs, W, H)
                           : libyuv::NV12ToABGR(pl[0], st[0], pl[1], st[1], ref.data(), rs, W, H);
            else {
                rc = libyuv::YUY2ToARGB(pl[0], st[0], argb.data(), 4 * W, W, H);
                rc |= is565 ? libyuv::ARGBToRGB565(argb.data(), 4 * W, ref.data(), rs, W, H)
                            : libyuv::ARGBToABGR(argb.data(), 4 * W, ref.data(), rs, W, H);
            }
            ASSERT_EQ(rc, 0);
            const double q = psnr(channels(d.img.plane[0], d.img.stride[0], is565), channels(ref.data(), rs, is565));
            EXPECT_GE(q, 38.0) << sf << " -> " << df;
            RecordProperty("psnr_" + std::to_string(sf) + "_" + std::to_string(df), std::to_string(q));
        }
}

}  // namespace
