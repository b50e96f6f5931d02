#include <vornscmn/simgp_rot.h>
#include <vornscmn/simgp_rsz.h>

#include <gtest/gtest.h>

#include <random>

#include "../../rot/tests/plane_buf.h"
#include "rsz_model.h"

namespace {

using simgp_test::Pic;
using simgp_test::PlaneBuf;

struct Fmt {
    int fmt, planes;
    int eb[3];
    int cx, cy;
    simgp_rsz_plane_fn fn[3];
};
const Fmt kFmts[] = {
    {SIMGP_FMT_YUV400, 1, {1}, 0, 0, {simgp_rsz_8b}},
    {SIMGP_FMT_YUV420, 3, {1, 1, 1}, 1, 1, {simgp_rsz_8b, simgp_rsz_8b, simgp_rsz_8b}},
    {SIMGP_FMT_YUV444, 3, {1, 1, 1}, 0, 0, {simgp_rsz_8b, simgp_rsz_8b, simgp_rsz_8b}},
    {SIMGP_FMT_NV12, 2, {1, 2}, 1, 1, {simgp_rsz_8b, simgp_rsz_8b8b}},
    {SIMGP_FMT_NV21, 2, {1, 2}, 1, 1, {simgp_rsz_8b, simgp_rsz_8b8b}},
    {SIMGP_FMT_RGB565, 1, {2}, 0, 0, {simgp_rsz_5b6b5b}},
    {SIMGP_FMT_BGR888, 1, {3}, 0, 0, {simgp_rsz_8b8b8b}},
    {SIMGP_FMT_ARGB8888, 1, {4}, 0, 0, {simgp_rsz_8b8b8b8b}},
};

void sizes(const Fmt &f, int w, int h, int *pw, int *ph)
{
    for (int p = 0; p < f.planes; ++p) {
        pw[p] = p ? (w + f.cx) >> f.cx : w;
        ph[p] = p ? (h + f.cy) >> f.cy : h;
    }
}

// Sources (rng given) end at their last row.
Pic make(const Fmt &f, int w, int h, int pad, std::mt19937 *rng)
{
    int pw[3], ph[3];
    sizes(f, w, h, pw, ph);
    if (f.fmt == SIMGP_FMT_RGB565 || f.fmt == SIMGP_FMT_BGR565)
        pad &= ~1; // 16-bit rows: strides in whole pixels
    Pic p(f.fmt, f.planes, pw, ph, f.eb, pad, rng ? 0 : simgp_test::kGuard);
    if (rng)
        for (int k = 0; k < f.planes; ++k)
            p.pl[k].randomize(*rng);
    return p;
}

// Each plane of simgp_rsz equals that plane's resizer on its own.
TEST(SimgpRsz, PlanesGoToTheirResizers)
{
    std::mt19937 rng(4);
    const int cases[][4] = {{64, 48, 32, 24}, {50, 30, 21, 17}, {21, 17, 64, 40},
                            {64, 24, 32, 48}, {40, 30, 40, 61}, {33, 21, 90, 21}};
    for (const Fmt &f : kFmts)
        for (auto &c : cases)
            for (int mode : {0, SIMGP_RSZ_MODE1}) {
                Pic src = make(f, c[0], c[1], 3, &rng);
                Pic dst = make(f, c[2], c[3], 7, nullptr);
                Pic want = make(f, c[2], c[3], 7, nullptr);
                dst.img.rsz_mode = mode;
                ASSERT_EQ(simgp_rsz(&src.img, &dst.img), 0);
                ASSERT_TRUE(dst.intact(f.planes))
                    << f.fmt << " " << c[0] << "x" << c[1] << "->" << c[2] << "x" << c[3];
                std::vector<uint8_t> scr(static_cast<size_t>(c[2]) * 4 * c[1]);
                for (int p = 0; p < f.planes; ++p) {
                    ASSERT_EQ(f.fn[p](src.img.plane[p], src.img.width[p], src.img.height[p],
                                      want.img.width[p], want.img.height[p], want.img.plane[p],
                                      scr.data(), src.img.stride[p], want.img.stride[p], mode),
                              0);
                    ASSERT_EQ(dst.pl[p].buf, want.pl[p].buf) << f.fmt << " plane " << p;
                }
            }
}

// Same plane-0 size: every plane copied byte for byte, mode ignored;
// an NV12 chroma plane of w pairs copies 2w bytes a row.
TEST(SimgpRsz, SameSizeCopies)
{
    std::mt19937 rng(6);
    for (const Fmt &f : kFmts) {
        Pic src = make(f, 23, 17, 2, &rng), dst = make(f, 23, 17, 9, nullptr);
        dst.img.rsz_mode = SIMGP_RSZ_MODE1;
        ASSERT_EQ(simgp_rsz(&src.img, &dst.img), 0);
        ASSERT_TRUE(dst.intact(f.planes));
        for (int p = 0; p < f.planes; ++p)
            for (int y = 0; y < src.img.height[p]; ++y)
                ASSERT_EQ(0, std::memcmp(src.pl[p].row(y), dst.pl[p].row(y),
                                         static_cast<size_t>(src.pl[p].row_bytes)));
    }
}

TEST(SimgpRsz, Refusals)
{
    const Fmt &f = kFmts[1];
    Pic src = make(f, 16, 16, 0, nullptr), dst = make(f, 8, 8, 0, nullptr);
    for (int fmt : std::initializer_list<int>{SIMGP_FMT_T64X32, SIMGP_FMT_UYVY, SIMGP_FMT_YUYV, 210, 211, 402, 504, -5}) {
        src.img.fmt = dst.img.fmt = fmt;
        EXPECT_EQ(simgp_rsz(&src.img, &dst.img), -3) << fmt;
    }
    src.img.fmt = SIMGP_FMT_YUV420;
    dst.img.fmt = SIMGP_FMT_YV12;
    EXPECT_EQ(simgp_rsz(&src.img, &dst.img), -1);
    dst.img.width[0] = 16;
    dst.img.height[0] = 16;
    EXPECT_EQ(simgp_rsz(&src.img, &dst.img), -1); // formats differ at equal sizes too
    dst.img.fmt = SIMGP_FMT_YUV420;
    dst.img.width[0] = 8;
    dst.img.height[0] = 8;
    dst.img.width[2] = 0; // a zero-width plane
    EXPECT_EQ(simgp_rsz(&src.img, &dst.img), -1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(dst.pl[2].row(y)[x], simgp_test::kFill);
    // A scratch block past the cap is refused before anything is written.
    Pic big_src = make(kFmts[0], 4, 4, 0, nullptr), big_dst = make(kFmts[0], 4, 4, 0, nullptr);
    big_dst.img.width[0] = 1 << 20;
    big_dst.img.height[0] = 1;
    big_src.img.height[0] = 1 << 12;
    EXPECT_EQ(simgp_rsz(&big_src.img, &big_dst.img), -1);
}

// Chroma planes larger than plane 0 get scratch of their own size.
TEST(SimgpRsz, ScratchCoversLargestPlane)
{
    std::mt19937 rng(8);
    const int sw[3] = {8, 40, 40}, sh[3] = {8, 40, 40}, dw[3] = {16, 80, 80}, dh[3] = {16, 80, 80};
    const int eb[3] = {1, 1, 1};
    Pic src(SIMGP_FMT_YUV444, 3, sw, sh, eb, 1), dst(SIMGP_FMT_YUV444, 3, dw, dh, eb, 1);
    for (int p = 0; p < 3; ++p)
        src.pl[p].randomize(rng);
    ASSERT_EQ(simgp_rsz(&src.img, &dst.img), 0);
    EXPECT_TRUE(dst.intact(3));
}

// ---- resize with rotation ----

// The rotating resize equals the plain resize to the unrotated size,
// turned afterwards, for every plane kind and ratio class.
TEST(SimgpRszRot, EqualsResizeThenRotate)
{
    std::mt19937 rng(12);
    const int cases[][4] = {{64, 48, 24, 32}, {61, 47, 17, 23}, {20, 14, 40, 60}, {33, 20, 66, 10},
                            {64, 48, 32, 24}, {19, 13, 50, 41}, {50, 10, 12, 90}, {17, 9, 9, 17}};
    const Fmt fmts[] = {kFmts[0], kFmts[1], kFmts[3], kFmts[4]};
    for (const Fmt &f : fmts)
        for (int rot : {1, 2, 3})
            for (auto &c : cases)
                for (int mode : {0, SIMGP_RSZ_MODE1}) {
                    const bool q = rot != 3;
                    const int dw = c[2], dh = c[3];
                    if (!q && c[0] == dw && c[1] == dh)
                        continue;
                    Pic src = make(f, c[0], c[1], mode ? 0 : 2, &rng);
                    Pic dst = make(f, dw, dh, 5, nullptr);
                    Pic mid = make(f, q ? dh : dw, q ? dw : dh, 0, nullptr);
                    Pic want = make(f, dw, dh, 5, nullptr);
                    dst.img.rsz_mode = mid.img.rsz_mode = mode;
                    ASSERT_EQ(simgp_rsz_rot(&src.img, rot, &dst.img), 0);
                    ASSERT_TRUE(dst.intact(f.planes));
                    ASSERT_EQ(simgp_rsz(&src.img, &mid.img), 0);
                    ASSERT_EQ(simgp_rot(&mid.img, rot, &want.img), 0);
                    for (int p = 0; p < f.planes; ++p)
                        ASSERT_EQ(dst.pl[p].buf, want.pl[p].buf)
                            << f.fmt << " rot " << rot << " " << c[0] << "x" << c[1] << "->" << dw
                            << "x" << dh << " mode " << mode << " plane " << p;
                }
}

TEST(SimgpRszRot, RoutesAndRefusals)
{
    std::mt19937 rng(13);
    // Same size with a quarter turn is the plain rotation, RGB565 too.
    for (const Fmt &f : {kFmts[1], kFmts[5]}) {
        Pic src = make(f, 32, 24, 1, &rng), dst = make(f, 24, 32, 1, nullptr),
            want = make(f, 24, 32, 1, nullptr);
        ASSERT_EQ(simgp_rsz_rot(&src.img, 1, &dst.img), 0);
        ASSERT_EQ(simgp_rot(&src.img, 1, &want.img), 0);
        for (int p = 0; p < f.planes; ++p)
            EXPECT_EQ(dst.pl[p].buf, want.pl[p].buf);
    }
    // Codes 0, 4, 5 (and unknown codes) with a size change: plain resize.
    for (int rot : {0, 4, 5, 9}) {
        Pic src = make(kFmts[1], 40, 30, 1, &rng), dst = make(kFmts[1], 20, 16, 1, nullptr),
            want = make(kFmts[1], 20, 16, 1, nullptr);
        ASSERT_EQ(simgp_rsz_rot(&src.img, rot, &dst.img), 0);
        ASSERT_EQ(simgp_rsz(&src.img, &want.img), 0);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(dst.pl[p].buf, want.pl[p].buf) << rot;
    }
    // Packed and T64x32 pictures with a size change; bad codes at equal size.
    Pic src = make(kFmts[1], 16, 16, 0, nullptr), dst = make(kFmts[1], 8, 8, 0, nullptr);
    for (int fmt : std::initializer_list<int>{SIMGP_FMT_T64X32, SIMGP_FMT_YUYV, SIMGP_FMT_RGB565, SIMGP_FMT_RGBA8888}) {
        src.img.fmt = dst.img.fmt = fmt;
        EXPECT_EQ(simgp_rsz_rot(&src.img, 1, &dst.img), -3) << fmt;
    }
    src.img.fmt = SIMGP_FMT_YUV420;
    dst.img.fmt = SIMGP_FMT_NV12;
    EXPECT_EQ(simgp_rsz_rot(&src.img, 1, &dst.img), -1);
    Pic same = make(kFmts[1], 16, 16, 0, nullptr);
    EXPECT_EQ(simgp_rsz_rot(&src.img, 7, &same.img), -3);
    dst.img.fmt = SIMGP_FMT_YUV420;
    dst.img.height[1] = -2;
    EXPECT_EQ(simgp_rsz_rot(&src.img, 2, &dst.img), -1);
}

// 640 -> 320 both ways: mean of the top-left 2 x 2; 640 -> 300 with an
// exact 2:1 the other way uses single samples in the exact direction.
TEST(SimgpRszRot, WorkedShrinks)
{
    std::mt19937 rng(14);
    PlaneBuf src(640, 480, 0);
    src.randomize(rng);
    PlaneBuf a(320, 240, 0), b(240, 300, 0);
    simgp_rsz_8b_rot_180(src.p(), 640, 480, 320, 240, a.p(), nullptr, 640, 320, 0);
    const uint8_t *s = src.p();
    EXPECT_EQ(a.row(239)[319], (s[0] + s[1] + s[640] + s[641]) >> 2);
    simgp_rsz_8b_rot_90r(src.p(), 640, 480, 240, 300, b.p(), nullptr, 640, 240, 0);
    // Result (i, j) of a right turn lands at row i, column dw-1-j. Along
    // the rows 640 -> 300 steps 2 with remainder 40: output 7 is the first
    // wide one (source 14 and 15), output 1 a single sample (source 2).
    EXPECT_EQ(b.row(7)[239], (s[14] + s[15]) >> 1);
    EXPECT_EQ(b.row(1)[239], s[2]);
    EXPECT_EQ(b.row(1)[238], s[2 * 640 + 2]); // rows exact 2:1, single samples
    EXPECT_EQ(b.row(0)[239], s[0]);
}

// NV21 chroma pairs keep V first through a rotating resize.
TEST(SimgpRszRot, PairsKeepTheirOrder)
{
    const Fmt &f = kFmts[4];
    Pic src = make(f, 32, 24, 0, nullptr), dst = make(f, 12, 16, 0, nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            src.pl[1].row(y)[2 * x] = 200;
            src.pl[1].row(y)[2 * x + 1] = 10;
        }
    ASSERT_EQ(simgp_rsz_rot(&src.img, 2, &dst.img), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 6; ++x) {
            ASSERT_EQ(dst.pl[1].row(y)[2 * x], 200);
            ASSERT_EQ(dst.pl[1].row(y)[2 * x + 1], 10);
        }
}

} // namespace

namespace {

// Random small sizes and every plane kind through the three dispatchers:
// every write stays inside the destination planes (guards and padding
// keep their fill) and, with sources ending at their last row, the
// address sanitizer sees any read past them.
TEST(SimgpRszRobust, RandomSizesStayInside)
{
    std::mt19937 rng(77);
    const int pairs[][2] = {{SIMGP_FMT_YUV420, SIMGP_FMT_RGB565}, {SIMGP_FMT_YUV420, SIMGP_FMT_RGB888},
                            {SIMGP_FMT_YUV420, SIMGP_FMT_YUV400}, {SIMGP_FMT_YUV400, SIMGP_FMT_YUV420},
                            {SIMGP_FMT_YUV400, SIMGP_FMT_RGB888}, {SIMGP_FMT_RGB888, SIMGP_FMT_YUV420}};
    auto fmt_of = [](int code) -> const Fmt & {
        for (const Fmt &f : kFmts)
            if (f.fmt == code)
                return f;
        static const Fmt rgb888 = {SIMGP_FMT_RGB888, 1, {3}, 0, 0, {simgp_rsz_8b8b8b}};
        static const Fmt rgb565 = {SIMGP_FMT_RGB565, 1, {2}, 0, 0, {simgp_rsz_5b6b5b}};
        return code == SIMGP_FMT_RGB888 ? rgb888 : rgb565;
    };
    for (int it = 0; it < 400; ++it) {
        const int sw = 1 + rng() % 48, sh = 1 + rng() % 48, dw = 1 + rng() % 48, dh = 1 + rng() % 48;
        const int mode = rng() % 2 ? SIMGP_RSZ_MODE1 : 0;
        const Fmt &f = kFmts[rng() % (sizeof kFmts / sizeof kFmts[0])];
        {
            Pic src = make(f, sw, sh, rng() % 3, &rng), dst = make(f, dw, dh, 2, nullptr);
            dst.img.rsz_mode = mode;
            ASSERT_EQ(simgp_rsz(&src.img, &dst.img), 0);
            ASSERT_TRUE(dst.intact(f.planes)) << f.fmt << " " << sw << "x" << sh << "->" << dw << "x" << dh;
        }
        if (f.fmt < 100) {
            const int rot = rng() % 6;
            const bool q = rot == 1 || rot == 2;
            Pic src = make(f, sw, sh, rng() % 3, &rng), dst = make(f, dw, dh, 2, nullptr);
            dst.img.rsz_mode = mode;
            if (q && (sh != dw || sw != dh)) {
                ASSERT_EQ(simgp_rsz_rot(&src.img, rot, &dst.img), 0);
                ASSERT_TRUE(dst.intact(f.planes)) << "rot " << rot;
            }
        }
        const auto &pr = pairs[rng() % 6];
        const Fmt &fs = fmt_of(pr[0]), &fd = fmt_of(pr[1]);
        Pic src = make(fs, sw, sh, 0, &rng), dst = make(fd, dw, dh, 3, nullptr);
        dst.img.rsz_mode = mode;
        // The converter behind the grey/RGB888 pairs refuses pictures under
        // 8 x 8 (-3), which the combined call hands on.
        const bool via_csc = (pr[0] == SIMGP_FMT_YUV400 && pr[1] == SIMGP_FMT_RGB888) ||
                             pr[0] == SIMGP_FMT_RGB888;
        const int rc = simgp_rsz_csc(&src.img, &dst.img);
        ASSERT_EQ(rc, via_csc && (dw < 8 || dh < 8) ? -3 : 0) << pr[0] << "->" << pr[1];
        ASSERT_TRUE(dst.intact(fd.planes)) << pr[0] << "->" << pr[1] << " " << sw << "x" << sh << "->"
                                           << dw << "x" << dh;
    }
}

} // namespace
