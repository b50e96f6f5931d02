#include <vornscmn/simgp_rot.h>

#include <gtest/gtest.h>

#include "../rot_ref.h"
#include "plane_buf.h"

namespace {

using simgp_test::Pic;

struct Fmt {
    int fmt, planes;
    int eb[3];
    int cx, cy; // chroma subsampling shifts
};
const Fmt kFmts[] = {
    {SIMGP_FMT_YUV400, 1, {1}, 0, 0},       {SIMGP_FMT_YUV420, 3, {1, 1, 1}, 1, 1},
    {SIMGP_FMT_YUV422N, 3, {1, 1, 1}, 1, 0}, {SIMGP_FMT_YUV444, 3, {1, 1, 1}, 0, 0},
    {SIMGP_FMT_YV12, 3, {1, 1, 1}, 1, 1},    {SIMGP_FMT_NV12, 2, {1, 2}, 1, 1},
    {SIMGP_FMT_NV21, 2, {1, 2}, 1, 1},       {SIMGP_FMT_YUV422W, 3, {1, 1, 1}, 0, 1},
    {SIMGP_FMT_T16X16, 3, {1, 1, 1}, 1, 1},  {SIMGP_FMT_RGB565, 1, {2}, 0, 0},
    {SIMGP_FMT_BGR565, 1, {2}, 0, 0},        {SIMGP_FMT_RGB888, 1, {3}, 0, 0},
    {SIMGP_FMT_BGR888, 1, {3}, 0, 0},
};

void sizes(const Fmt &f, int w, int h, int *pw, int *ph)
{
    for (int p = 0; p < f.planes; ++p) {
        pw[p] = p ? (w + f.cx) >> f.cx : w;
        ph[p] = p ? (h + f.cy) >> f.cy : h;
    }
}

// Every rotatable format, every code: each plane equals the element
// move of its own size, guards and padding untouched.
TEST(SimgpRot, EveryFormatEveryCode)
{
    std::mt19937 rng(1);
    for (const Fmt &f : kFmts)
        for (int rot = 0; rot < 6; ++rot)
            for (auto wh : {std::pair{16, 8}, std::pair{13, 11}, std::pair{40, 26}}) {
                int sw[3], sh[3], dw[3], dh[3];
                sizes(f, wh.first, wh.second, sw, sh);
                const bool q = rot == 1 || rot == 2;
                for (int p = 0; p < f.planes; ++p)
                    dw[p] = q ? sh[p] : sw[p], dh[p] = q ? sw[p] : sh[p];
                Pic src(f.fmt, f.planes, sw, sh, f.eb, 3, 0), dst(f.fmt, f.planes, dw, dh, f.eb, 5);
                for (int p = 0; p < f.planes; ++p)
                    src.pl[p].randomize(rng);
                ASSERT_EQ(simgp_rot(&src.img, rot, &dst.img), 0);
                ASSERT_TRUE(dst.intact(f.planes));
                for (int p = 0; p < f.planes; ++p) {
                    simgp_test::PlaneBuf want(dw[p] * f.eb[p], dh[p], 5 + p);
                    if (rot == 0)
                        for (int y = 0; y < sh[p]; ++y)
                            std::memcpy(want.row(y), src.pl[p].row(y), sw[p] * f.eb[p]);
                    else
                        simgp::rot_plane_c(f.eb[p], rot, src.pl[p].p(), sw[p], sh[p],
                                           src.pl[p].stride, want.stride, want.p());
                    ASSERT_EQ(dst.pl[p].buf, want.buf) << f.fmt << " rot " << rot << " plane " << p;
                }
            }
}

TEST(SimgpRot, RefusesUnrotatableFormatsAndCodes)
{
    const int w[3] = {16, 8, 8}, h[3] = {8, 4, 4}, eb[3] = {1, 1, 1};
    for (int fmt : std::initializer_list<int>{SIMGP_FMT_YUYV, SIMGP_FMT_UYVY, SIMGP_FMT_RGBA8888, SIMGP_FMT_T64X32, 300, -1}) {
        Pic src(fmt, 3, w, h, eb, 0), dst(fmt, 3, w, h, eb, 0);
        EXPECT_EQ(simgp_rot(&src.img, 1, &dst.img), -3) << fmt;
        EXPECT_TRUE(dst.intact(3));
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < h[p]; ++y)
                for (int x = 0; x < w[p]; ++x)
                    ASSERT_EQ(dst.pl[p].row(y)[x], simgp_test::kFill);
    }
    Pic src(SIMGP_FMT_YUV420, 3, w, h, eb, 0), dst(SIMGP_FMT_YUV420, 3, w, h, eb, 0);
    for (int rot : {-1, 6, 1000})
        EXPECT_EQ(simgp_rot(&src.img, rot, &dst.img), -3) << rot;
}

// Pairs of NV12 and NV21 chroma move together under every code.
TEST(SimgpRot, ChromaPairsStayTogether)
{
    const int w[2] = {12, 6}, h[2] = {10, 5}, eb[2] = {1, 2};
    for (int fmt : std::initializer_list<int>{SIMGP_FMT_NV12, SIMGP_FMT_NV21})
        for (int rot = 0; rot < 6; ++rot) {
            const bool q = rot == 1 || rot == 2;
            const int dw[2] = {q ? 10 : 12, q ? 5 : 6}, dh[2] = {q ? 12 : 10, q ? 6 : 5};
            Pic src(fmt, 2, w, h, eb, 1), dst(fmt, 2, dw, dh, eb, 1);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    src.pl[1].row(y)[2 * x] = static_cast<uint8_t>(y * 6 + x);
                    src.pl[1].row(y)[2 * x + 1] = static_cast<uint8_t>(128 + y * 6 + x);
                }
            ASSERT_EQ(simgp_rot(&src.img, rot, &dst.img), 0);
            for (int y = 0; y < dh[1]; ++y)
                for (int x = 0; x < dw[1]; ++x)
                    ASSERT_EQ(dst.pl[1].row(y)[2 * x + 1], dst.pl[1].row(y)[2 * x] + 128);
        }
}

// 4:2:2 to 4:2:0 with a turn: luma rotated, chroma every even row kept
// and rotated the same way, U and V swapped between YUV and YV orders.
TEST(SimgpCscRot, HalvesChromaAndTurns)
{
    std::mt19937 rng(31);
    const int w = 24, h = 16;
    for (int s : {SIMGP_FMT_YUV422N, SIMGP_FMT_YV16})
        for (int d : {SIMGP_FMT_YUV420, SIMGP_FMT_YV12})
            for (int rot = 0; rot < 3; ++rot) {
                const bool q = rot != 0;
                const int sw[3] = {w, w / 2, w / 2}, sh[3] = {h, h, h}, eb[3] = {1, 1, 1};
                const int dw[3] = {q ? h : w, q ? h / 2 : w / 2, q ? h / 2 : w / 2};
                const int dh[3] = {q ? w : h, q ? w / 2 : h / 2, q ? w / 2 : h / 2};
                Pic src(s, 3, sw, sh, eb, 2), dst(d, 3, dw, dh, eb, 3);
                for (int p = 0; p < 3; ++p)
                    src.pl[p].randomize(rng);
                ASSERT_EQ(simgp_csc_rot(&src.img, rot, &dst.img), 0);
                ASSERT_TRUE(dst.intact(3));
                const bool swap = (s == SIMGP_FMT_YUV422N) != (d == SIMGP_FMT_YUV420);
                for (int p = 0; p < 3; ++p) {
                    const int sp = p == 0 ? 0 : swap ? 3 - p : p;
                    // Source plane sp, rows halved for chroma, then turned.
                    const int ch = p ? h / 2 : h;
                    simgp_test::PlaneBuf half(sw[sp], ch, 0);
                    for (int y = 0; y < ch; ++y)
                        std::memcpy(half.row(y), src.pl[sp].row(p ? 2 * y : y), sw[sp]);
                    simgp_test::PlaneBuf want(dw[p], dh[p], 3 + p);
                    if (rot == 0)
                        for (int y = 0; y < ch; ++y)
                            std::memcpy(want.row(y), half.row(y), sw[sp]);
                    else
                        simgp::rot_plane_c(1, rot, half.p(), sw[sp], ch, half.stride, want.stride,
                                           want.p());
                    ASSERT_EQ(dst.pl[p].buf, want.buf) << s << "->" << d << " rot " << rot
                                                       << " plane " << p;
                }
            }
}

// YUYV to BGRA8888 with codes 1 to 3 is the unrotated conversion turned.
TEST(SimgpCscRot, YuyvToBgraTurns)
{
    std::mt19937 rng(32);
    const int w = 16, h = 10;
    const int sw[1] = {w}, sh[1] = {h}, eb2[1] = {2}, eb4[1] = {4};
    Pic src(SIMGP_FMT_YUYV, 1, sw, sh, eb2, 0), flat(SIMGP_FMT_BGRA8888, 1, sw, sh, eb4, 0);
    src.pl[0].randomize(rng);
    ASSERT_EQ(simgp_csc_rot(&src.img, 0, &flat.img), 0);
    for (int rot = 1; rot <= 3; ++rot) {
        const bool q = rot != 3;
        const int dw[1] = {q ? h : w}, dh[1] = {q ? w : h};
        Pic dst(SIMGP_FMT_BGRA8888, 1, dw, dh, eb4, 2);
        ASSERT_EQ(simgp_csc_rot(&src.img, rot, &dst.img), 0);
        ASSERT_TRUE(dst.intact(1));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int cx = rot == 1 ? y : rot == 2 ? h - 1 - y : w - 1 - x;
                const int cy = rot == 1 ? w - 1 - x : rot == 2 ? x : h - 1 - y;
                ASSERT_EQ(0, std::memcmp(dst.pl[0].row(cy) + 4 * cx, flat.pl[0].row(y) + 4 * x, 4))
                    << rot;
            }
    }
}

TEST(SimgpCscRot, Refusals)
{
    const int w[3] = {16, 8, 8}, h[3] = {8, 8, 8}, eb[3] = {1, 1, 1};
    Pic src(SIMGP_FMT_YUV422N, 3, w, h, eb, 0), dst(SIMGP_FMT_YUV420, 3, w, h, eb, 0);
    EXPECT_EQ(simgp_csc_rot(&src.img, 0, &src.img), -1);
    for (int rot : {3, 4, 5, 6, -1})
        EXPECT_EQ(simgp_csc_rot(&src.img, rot, &dst.img), -3) << rot;
    src.img.fmt = SIMGP_FMT_YUYV;
    dst.img.fmt = SIMGP_FMT_BGRA8888;
    for (int rot : {4, 5, 6})
        EXPECT_EQ(simgp_csc_rot(&src.img, rot, &dst.img), -3) << rot;
    dst.img.fmt = SIMGP_FMT_RGBA8888;
    EXPECT_EQ(simgp_csc_rot(&src.img, 0, &dst.img), -3);
    src.img.fmt = SIMGP_FMT_YUV420;
    dst.img.fmt = SIMGP_FMT_YUV422N;
    EXPECT_EQ(simgp_csc_rot(&src.img, 0, &dst.img), -3);
    EXPECT_TRUE(dst.intact(3));
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h[p]; ++y)
            for (int x = 0; x < w[p]; ++x)
                ASSERT_EQ(dst.pl[p].row(y)[x], simgp_test::kFill);
}

} // namespace
