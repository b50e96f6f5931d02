#include <vornscmn/simgp_rot.h>

#include <gtest/gtest.h>

#include "../rot_ref.h"
#include "plane_buf.h"

namespace {

using simgp_test::PlaneBuf;

struct KernelSet {
    int esize;
    simgp_rot_plane_fn fn[6];
};

const KernelSet kSets[] = {
    {1,
     {nullptr, simgp_rot_8b_90l, simgp_rot_8b_90r, simgp_rot_8b_180, simgp_rot_8b_hori,
      simgp_rot_8b_vert}},
    {2,
     {nullptr, simgp_rot_16b_90l, simgp_rot_16b_90r, simgp_rot_16b_180, simgp_rot_16b_hori,
      simgp_rot_16b_vert}},
    {3,
     {nullptr, simgp_rot_24b_90l, simgp_rot_24b_90r, simgp_rot_24b_180, simgp_rot_24b_hori,
      simgp_rot_24b_vert}},
};

bool quarter(int mode) { return mode == SIMGP_ROT_90L || mode == SIMGP_ROT_90R; }

// Vector kernels against the element-by-element form: random content,
// odd sizes, padded strides, guard bytes.
TEST(RotKernels, MatchScalarForm)
{
    std::mt19937 rng(7);
    const int sizes[][2] = {{8, 8},   {16, 8}, {13, 11}, {1, 1},  {7, 3},   {9, 17},
                            {64, 48}, {33, 8}, {8, 33},  {2, 40}, {71, 23}, {100, 9}};
    for (const KernelSet &ks : kSets) {
        for (int mode = 1; mode <= 5; ++mode) {
            for (auto &sz : sizes) {
                const int w = sz[0], h = sz[1];
                const int dw = quarter(mode) ? h : w, dh = quarter(mode) ? w : h;
                PlaneBuf src(w * ks.esize, h, 5, 0);
                src.randomize(rng);
                PlaneBuf a(dw * ks.esize, dh, 3), b(dw * ks.esize, dh, 3);
                ks.fn[mode](src.p(), w, h, src.stride, a.stride, a.p());
                simgp::rot_plane_c(ks.esize, mode, src.p(), w, h, src.stride, b.stride, b.p());
                ASSERT_EQ(a.buf, b.buf) << "esize " << ks.esize << " mode " << mode << " " << w
                                        << "x" << h;
                ASSERT_TRUE(a.outside_intact());
            }
        }
    }
}

// The scalar form against the code table's coordinates.
TEST(RotKernels, ScalarFormMapsCoordinates)
{
    const int w = 13, h = 11;
    PlaneBuf src(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.row(y)[x] = static_cast<uint8_t>(y * w + x);
    for (int mode = 1; mode <= 5; ++mode) {
        const int dw = quarter(mode) ? h : w, dh = quarter(mode) ? w : h;
        PlaneBuf d(dw, dh, 0);
        simgp::rot_plane_c(1, mode, src.p(), w, h, w, dw, d.p());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int cx = x, cy = y;
                switch (mode) {
                case 1: cx = y; cy = w - 1 - x; break;
                case 2: cx = h - 1 - y; cy = x; break;
                case 3: cx = w - 1 - x; cy = h - 1 - y; break;
                case 4: cx = w - 1 - x; break;
                case 5: cy = h - 1 - y; break;
                }
                ASSERT_EQ(d.row(cy)[cx], src.row(y)[x]) << mode;
            }
    }
}

// 16 x 8 grey plane: code 1 puts source (15, 0) at (0, 0); code 2 puts
// source (0, 0) at row 0, column 7.
TEST(RotKernels, QuarterTurnCorners)
{
    PlaneBuf src(16, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            src.row(y)[x] = static_cast<uint8_t>(y * 16 + x);
    PlaneBuf l(8, 16, 0), r(8, 16, 0);
    simgp_rot_8b_90l(src.p(), 16, 8, 16, 8, l.p());
    simgp_rot_8b_90r(src.p(), 16, 8, 16, 8, r.p());
    EXPECT_EQ(l.row(0)[0], 15);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(l.row(0)[y], src.row(y)[15]);
    EXPECT_EQ(r.row(0)[7], 0);
}

// Four quarter turns, two half turns, and mirror then flip.
TEST(RotKernels, TurnsComposeToIdentity)
{
    std::mt19937 rng(3);
    for (const KernelSet &ks : kSets) {
        const int E = ks.esize;
        for (int dir : {1, 2}) {
            const int w = 21, h = 14;
            PlaneBuf src(w * E, h, 2), t1(h * E, w, 1), t2(w * E, h, 2), t3(h * E, w, 3),
                t4(w * E, h, 2);
            src.randomize(rng);
            ks.fn[dir](src.p(), w, h, src.stride, t1.stride, t1.p());
            ks.fn[dir](t1.p(), h, w, t1.stride, t2.stride, t2.p());
            ks.fn[dir](t2.p(), w, h, t2.stride, t3.stride, t3.p());
            ks.fn[dir](t3.p(), h, w, t3.stride, t4.stride, t4.p());
            EXPECT_EQ(t4.buf, src.buf);
            PlaneBuf half(w * E, h, 2);
            ks.fn[SIMGP_ROT_180](t2.p(), w, h, t2.stride, half.stride, half.p());
            EXPECT_EQ(half.buf, src.buf);
            PlaneBuf m(w * E, h, 2), mv(w * E, h, 2);
            ks.fn[SIMGP_ROT_HORI](src.p(), w, h, src.stride, m.stride, m.p());
            ks.fn[SIMGP_ROT_VERT](m.p(), w, h, m.stride, mv.stride, mv.p());
            EXPECT_EQ(mv.buf, t2.buf);
        }
    }
}

} // namespace
