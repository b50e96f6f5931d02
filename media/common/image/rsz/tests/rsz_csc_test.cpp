#include <vornscmn/simgp_csc.h>
#include <vornscmn/simgp_rsz.h>

#include <gtest/gtest.h>

#include <random>

#include "../../rot/tests/plane_buf.h"
#include "../rsz_internal.h"

namespace {

using simgp_test::Pic;
using simgp_test::PlaneBuf;

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
void rgb(int y, int u, int v, int *o)
{
    const int c = 298 * (y - 16), d = u - 128, e = v - 128;
    o[0] = clamp255((c + 409 * e + 128) >> 8);
    o[1] = clamp255((c - 100 * d - 208 * e + 128) >> 8);
    o[2] = clamp255((c + 516 * d + 128) >> 8);
}
int pack565(const int *c) { return (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | (c[2] >> 3); }

Pic yuv420(int w, int h, int pad, std::mt19937 *rng)
{
    const int pw[3] = {w, (w + 1) / 2, (w + 1) / 2}, ph[3] = {h, (h + 1) / 2, (h + 1) / 2};
    const int eb[3] = {1, 1, 1};
    Pic p(SIMGP_FMT_YUV420, 3, pw, ph, eb, pad, rng ? 0 : simgp_test::kGuard);
    if (rng)
        for (int k = 0; k < 3; ++k)
            p.pl[k].randomize(*rng);
    return p;
}

Pic packed(int fmt, int bpp, int w, int h, int pad)
{
    const int pw[1] = {w}, ph[1] = {h}, eb[1] = {bpp};
    return Pic(fmt, 1, pw, ph, eb, pad);
}

// Each pixel converted from a resized YUV420 picture (chroma at x/2, y/2).
void expect_converted(const Pic &yuv, const Pic &out, int bpp, const char *what)
{
    const int w = yuv.img.width[0], h = yuv.img.height[0];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int c[3];
            rgb(yuv.pl[0].row(y)[x], yuv.pl[1].row(y / 2)[x / 2], yuv.pl[2].row(y / 2)[x / 2], c);
            const uint8_t *p = out.pl[0].row(y) + bpp * x;
            if (bpp == 2)
                ASSERT_EQ(p[0] | p[1] << 8, pack565(c)) << what << " at " << x << "," << y;
            else
                ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{c[0], c[1], c[2]}))
                    << what << " at " << x << "," << y;
        }
}

const int kCases[][4] = {
    {64, 48, 32, 24},  {1280, 720, 640, 360}, {60, 44, 20, 22},   {64, 48, 30, 20},
    {62, 46, 24, 18},  {32, 24, 64, 48},      {40, 30, 100, 70},  {64, 24, 32, 48},
    {40, 30, 40, 60},  {61, 47, 23, 17},      {17, 13, 41, 29},   {64, 48, 31, 24},
    {64, 48, 32, 23},  {9, 7, 5, 3},          {20, 16, 1, 1},     {16, 16, 3, 40},
};

// YUV420 to RGB565 equals the plane resize followed by the conversion,
// one pass or two, both modes, odd sizes included; nothing outside the
// destination's pixels is written.
TEST(RszCsc, Yuv420ToRgb565IsResizeThenConvert)
{
    std::mt19937 rng(41);
    for (auto &c : kCases)
        for (int mode : {0, SIMGP_RSZ_MODE1}) {
            Pic src = yuv420(c[0], c[1], mode ? 0 : 4, &rng);
            Pic out = packed(SIMGP_FMT_RGB565, 2, c[2], c[3], 6);
            Pic mid = yuv420(c[2], c[3], 0, nullptr);
            out.img.rsz_mode = mid.img.rsz_mode = mode;
            ASSERT_EQ(simgp_rsz_csc(&src.img, &out.img), 0);
            ASSERT_TRUE(out.intact(1)) << c[2] << "x" << c[3];
            // One pass when both directions shrink with chroma quotients equal
            // to the luma ones: all planes 2 x 2 means when every plane is
            // exact, else all planes by the remainder rule (single samples
            // along an exact direction). Otherwise each plane is resized on
            // its own, as simgp_rsz does.
            const int sw = c[0], sh = c[1], dw = c[2], dh = c[3];
            const int csw = src.img.width[1], csh = src.img.height[1];
            const int cw = mid.img.width[1], ch = mid.img.height[1];
            const int kx = sw / dw, ky = sh / dh;
            const bool one = dw < sw && dh < sh && csw / cw == kx && csh / ch == ky;
            const bool all_exact = sw % dw == 0 && sh % dh == 0 && csw % cw == 0 && csh % ch == 0;
            if (one && !all_exact) {
                for (int p = 0; p < 3; ++p) {
                    const int s_w = src.img.width[p], s_h = src.img.height[p];
                    const int d_w = mid.img.width[p], d_h = mid.img.height[p];
                    simgp_8b_rsz_down_non_mult(src.img.plane[p], mid.img.plane[p], d_w, d_h, kx,
                                               src.img.stride[p], ky * src.img.stride[p],
                                               s_w % d_w, s_h % d_h, mid.img.stride[p]);
                }
            } else {
                ASSERT_EQ(simgp_rsz(&src.img, &mid.img), 0);
            }
            SCOPED_TRACE(testing::Message() << c[0] << "x" << c[1] << "->" << c[2] << "x" << c[3]
                                            << " mode " << mode);
            expect_converted(mid, out, 2, "565");
        }
}

// The tiled source gives the same pixels as its planar twin.
TEST(RszCsc, T64x32MatchesPlanar)
{
    std::mt19937 rng(42);
    for (auto &c : kCases) {
        if (c[0] % 2 || c[1] % 2 || c[2] % 2 || c[3] % 2 || c[0] > 256)
            continue;
        for (int mode : {0, SIMGP_RSZ_MODE1}) {
            const int w = c[0], h = c[1];
            Pic src = yuv420(w, h, 0, &rng);
            const int tw = (w + 127) / 128 * 128; // tiled plane width in bytes
            auto tiled_size = [&](int rows) {
                int m = 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < tw; ++x)
                        m = std::max(m, simgp_get_tile_offset(tw, rows, x, y) + 1);
                return m;
            };
            std::vector<uint8_t> ty(tiled_size(h)), tc(tiled_size(h / 2));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ty[simgp_get_tile_offset(tw, h, x, y)] = src.pl[0].row(y)[x];
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x) {
                    tc[simgp_get_tile_offset(tw, h / 2, 2 * x, y)] = src.pl[1].row(y)[x];
                    tc[simgp_get_tile_offset(tw, h / 2, 2 * x + 1, y)] = src.pl[2].row(y)[x];
                }
            simgp_img t{};
            t.fmt = SIMGP_FMT_T64X32;
            t.width[0] = w, t.height[0] = h, t.stride[0] = tw, t.plane[0] = ty.data();
            t.width[1] = w, t.height[1] = h / 2, t.stride[1] = tw, t.plane[1] = tc.data();
            Pic a = packed(SIMGP_FMT_RGB565, 2, c[2], c[3], 2), b = packed(SIMGP_FMT_RGB565, 2, c[2], c[3], 2);
            a.img.rsz_mode = b.img.rsz_mode = mode;
            ASSERT_EQ(simgp_rsz_csc(&t, &a.img), 0);
            ASSERT_EQ(simgp_rsz_csc(&src.img, &b.img), 0);
            ASSERT_EQ(a.pl[0].buf, b.pl[0].buf) << w << "x" << h << "->" << c[2] << "x" << c[3];
        }
    }
}

// 1280x720 to 640x360: luma of each output is the mean of its 2 x 2 cell.
TEST(RszCsc, ExactHalfWorkedExample)
{
    std::mt19937 rng(43);
    Pic src = yuv420(1280, 720, 0, &rng);
    Pic out = packed(SIMGP_FMT_RGB565, 2, 640, 360, 0);
    ASSERT_EQ(simgp_rsz_csc(&src.img, &out.img), 0);
    const uint8_t *y = src.pl[0].p(), *u = src.pl[1].p(), *v = src.pl[2].p();
    const int ys = src.pl[0].stride, us = src.pl[1].stride, vs = src.pl[2].stride;
    const int l = (y[0] + y[1] + y[ys] + y[ys + 1]) >> 2;
    const int cu = (u[0] + u[1] + u[us] + u[us + 1]) >> 2, cv = (v[0] + v[1] + v[vs] + v[vs + 1]) >> 2;
    int c[3];
    rgb(l, cu, cv, c);
    EXPECT_EQ(out.pl[0].p()[0] | out.pl[0].p()[1] << 8, pack565(c));
}

// YUV420 to RGB888: bilinear taps of each plane (luma steps for Y,
// chroma steps for U and V), then the conversion.
TEST(RszCsc, Yuv420ToRgb888IsBilinearThenConvert)
{
    std::mt19937 rng(44);
    for (auto &c : kCases) {
        Pic src = yuv420(c[0], c[1], 0, &rng);
        Pic out = packed(SIMGP_FMT_RGB888, 3, c[2], c[3], 5);
        Pic mid = yuv420(c[2], c[3], 0, nullptr);
        ASSERT_EQ(simgp_rsz_csc(&src.img, &out.img), 0);
        ASSERT_TRUE(out.intact(1)) << c[2] << "x" << c[3];
        for (int p = 0; p < 3; ++p) {
            int xp, yp;
            simgp_rsz_csc_step(src.img.width[p], src.img.height[p], mid.img.width[p],
                               mid.img.height[p], &xp, &yp);
            simgp::rsz_8b_org(src.img.plane[p], src.img.stride[p], mid.img.width[p],
                              mid.img.height[p], mid.img.stride[p], mid.img.plane[p], xp, yp,
                              src.img.width[p] < 2, src.img.height[p] < 2);
        }
        expect_converted(mid, out, 3, "888");
    }
}

TEST(RszCsc, GreyAndRgbPairs)
{
    std::mt19937 rng(45);
    // Grey to YUV420: chroma 128 everywhere (padded rows too), luma bilinear.
    const int gw[1] = {50}, gh[1] = {30}, e1[1] = {1};
    Pic grey(SIMGP_FMT_YUV400, 1, gw, gh, e1, 3);
    grey.pl[0].randomize(rng);
    Pic yuv = yuv420(37, 21, 4, nullptr);
    ASSERT_EQ(simgp_rsz_csc(&grey.img, &yuv.img), 0);
    ASSERT_TRUE(yuv.intact(3));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < yuv.img.height[p]; ++y)
            for (int x = 0; x < yuv.img.width[p]; ++x)
                ASSERT_EQ(yuv.pl[p].row(y)[x], 128);
    PlaneBuf want(37, 21, 4);
    int xp, yp;
    simgp_rsz_csc_step(50, 30, 37, 21, &xp, &yp);
    simgp_rsz_8b_org(grey.pl[0].p(), grey.pl[0].stride, 37, 21, want.stride, want.p(), xp, yp);
    EXPECT_EQ(yuv.pl[0].buf, want.buf);

    // YUV420 to grey is the same bilinear luma.
    Pic g2 = packed(SIMGP_FMT_YUV400, 1, 37, 21, 4);
    Pic src = yuv420(50, 30, 3, &rng);
    ASSERT_EQ(simgp_rsz_csc(&src.img, &g2.img), 0);
    simgp_rsz_8b_org(src.pl[0].p(), src.pl[0].stride, 37, 21, want.stride, want.p(), xp, yp);
    EXPECT_EQ(g2.pl[0].buf, want.buf);

    // RGB888 to YUV420 resizes in RGB888 first, then converts.
    Pic rgbsrc = packed(SIMGP_FMT_RGB888, 3, 40, 30, 2);
    rgbsrc.pl[0].randomize(rng);
    Pic a = yuv420(20, 16, 0, nullptr), b = yuv420(20, 16, 0, nullptr);
    ASSERT_EQ(simgp_rsz_csc(&rgbsrc.img, &a.img), 0);
    Pic t = packed(SIMGP_FMT_RGB888, 3, 20, 16, 0);
    ASSERT_EQ(simgp_rsz(&rgbsrc.img, &t.img), 0);
    ASSERT_EQ(simgp_csc(&t.img, &b.img), 0);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(a.pl[p].buf, b.pl[p].buf);

    // Grey to RGB888 likewise.
    Pic r1 = packed(SIMGP_FMT_RGB888, 3, 20, 16, 0), r2 = packed(SIMGP_FMT_RGB888, 3, 20, 16, 0);
    ASSERT_EQ(simgp_rsz_csc(&grey.img, &r1.img), 0);
    Pic gt = packed(SIMGP_FMT_YUV400, 1, 20, 16, 0);
    ASSERT_EQ(simgp_rsz(&grey.img, &gt.img), 0);
    ASSERT_EQ(simgp_csc(&gt.img, &r2.img), 0);
    EXPECT_EQ(r1.pl[0].buf, r2.pl[0].buf);
}

// The one-row and two-row converters give the same pixels, odd sizes
// included, and write exactly dw pixels a row.
TEST(RszCsc, ConvertersAgree)
{
    std::mt19937 rng(46);
    for (auto wh : {std::pair{16, 8}, std::pair{15, 7}, std::pair{1, 1}, std::pair{33, 10}}) {
        const int w = wh.first, h = wh.second, cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<uint8_t> y(w * h), u(cw * ch), v(cw * ch);
        for (auto *b : {&y, &u, &v})
            for (auto &x : *b)
                x = static_cast<uint8_t>(rng());
        Pic a = packed(SIMGP_FMT_RGB565, 2, w, h, 4), b = packed(SIMGP_FMT_RGB565, 2, w, h, 4);
        simgp_rsz_csc_up_h_yuv420_to_rgb565_gen(y.data(), u.data(), v.data(), a.img.plane[0],
                                                a.img.stride, a.img.height, a.img.width);
        simgp_rsz_csc_up_h2x_yuv420_to_rgb565_gen(y.data(), u.data(), v.data(), b.img.plane[0],
                                                  b.img.stride, b.img.height, b.img.width);
        EXPECT_EQ(a.pl[0].buf, b.pl[0].buf);
        EXPECT_TRUE(a.intact(1));
        int c[3];
        rgb(y[w * (h - 1) + w - 1], u[cw * (ch - 1) + cw - 1], v[cw * (ch - 1) + cw - 1], c);
        const uint8_t *p = a.pl[0].row(h - 1) + 2 * (w - 1);
        EXPECT_EQ(p[0] | p[1] << 8, pack565(c));
    }
}

TEST(RszCsc, Refusals)
{
    Pic src = yuv420(32, 32, 0, nullptr), dst = yuv420(16, 16, 0, nullptr);
    EXPECT_EQ(simgp_rsz_csc(&src.img, &dst.img), -1); // same format
    dst.img.fmt = SIMGP_FMT_NV12;
    EXPECT_EQ(simgp_rsz_csc(&src.img, &dst.img), -3);
    src.img.fmt = SIMGP_FMT_RGB565;
    for (int d : {0, 1, 400, 500}) {
        dst.img.fmt = d;
        EXPECT_EQ(simgp_rsz_csc(&src.img, &dst.img), -3) << d;
    }
    src.img.fmt = SIMGP_FMT_T64X32;
    dst.img.fmt = SIMGP_FMT_RGB888;
    EXPECT_EQ(simgp_rsz_csc(&src.img, &dst.img), -3);
    src.img.fmt = SIMGP_FMT_YUV420;
    dst.img.fmt = SIMGP_FMT_RGB565;
    dst.img.width[0] = 0;
    EXPECT_EQ(simgp_rsz_csc(&src.img, &dst.img), -1);
    EXPECT_TRUE(dst.intact(3));
}

// Studio-range black and white.
TEST(RszCsc, BlackAndWhite)
{
    for (int yv : {16, 235}) {
        Pic src = yuv420(16, 16, 0, nullptr);
        for (int p = 0; p < 3; ++p)
            std::memset(src.pl[p].p(), p ? 128 : yv, src.pl[p].buf.size() - 2 * simgp_test::kGuard);
        Pic out = packed(SIMGP_FMT_RGB565, 2, 8, 8, 0), o3 = packed(SIMGP_FMT_RGB888, 3, 8, 8, 0);
        ASSERT_EQ(simgp_rsz_csc(&src.img, &out.img), 0);
        ASSERT_EQ(simgp_rsz_csc(&src.img, &o3.img), 0);
        EXPECT_EQ(out.pl[0].p()[0] | out.pl[0].p()[1] << 8, yv == 16 ? 0x0000 : 0xFFFF);
        EXPECT_EQ(o3.pl[0].p()[0], yv == 16 ? 0 : 255);
    }
}

} // namespace
