// Transcode scalers: fixed samplings against their scalar form, scaler
// routing, refusals, and the DCT-domain path with rotation.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../dct_rsz/tests/nv12_pic.h"
#include "../txc_ref.h"
#include "vornscmn/simgp_csc.h"
#include "vornscmn/simgp_rot.h"
#include "vornscmn/simgp_rsz.h"
#include "vornscmn/simgp_txc.h"

using dct_test::Pic;

namespace {

void randomize(Pic &p, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int k = 0; k < 3; ++k)
        for (size_t i = dct_test::kGuard; i + dct_test::kGuard < p.buf[k].size(); ++i)
            p.buf[k][i] = static_cast<uint8_t>(rng());
}

bool same_planes(const Pic &a, const Pic &b, int np)
{
    for (int p = 0; p < np; ++p)
        for (int y = 0; y < a.img.height[p]; ++y)
            if (memcmp(a.img.plane[p] + static_cast<size_t>(y) * a.img.stride[p],
                       b.img.plane[p] + static_cast<size_t>(y) * b.img.stride[p],
                       static_cast<size_t>(a.img.width[p]) * (p && a.img.fmt == SIMGP_FMT_NV12 ? 2 : 1)))
                return false;
    return true;
}

TEST(Txc, KernelsMatchScalar)
{
    using K = void (*)(const uint8_t *, uint8_t *, int, int, int, int);
    struct Case {
        K k;
        int keep, of, unit;
    } cases[] = {{simgp_txc_rsz_1080p_720p_luma, 2, 3, 1}, {simgp_txc_rsz_1080p_720p_chroma, 2, 3, 2},
                 {simgp_txc_rsz_720p_qhd_luma, 3, 4, 1}, {simgp_txc_rsz_720p_qhd_chroma, 3, 4, 2}};
    std::mt19937 rng(1);
    for (const Case &c : cases)
        for (int dw : {1, 2, 5, 12, 16, 24, 31, 32, 33, 64, 100})
            for (int dh : {1, 2, 3, 7}) {
                const int sw = (dw + c.keep - 1) / c.keep * c.of, sh = (dh + c.keep - 1) / c.keep * c.of;
                const int ss = sw * c.unit + 7, ds = dw * c.unit + 5;
                std::vector<uint8_t> src(static_cast<size_t>(ss) * sh);
                for (auto &b : src) b = static_cast<uint8_t>(rng());
                std::vector<uint8_t> a(static_cast<size_t>(ds) * dh + 64, 0xA5), b(a);
                c.k(src.data(), a.data() + 32, dw, dh, ss, ds);
                simgp_txc_ref::sample(src.data(), b.data() + 32, dw, dh, ss, ds, c.keep, c.of, c.unit);
                ASSERT_EQ(a, b) << "dw " << dw << " dh " << dh << " unit " << c.unit << " keep " << c.keep;
            }
    // 1080p to qHD: fixed 960 x 540 and 480 x 270 pairs.
    std::vector<uint8_t> src(static_cast<size_t>(1928) * 1080);
    for (auto &v : src) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> a(static_cast<size_t>(970) * 540 + 64, 0xA5), b(a);
    simgp_txc_rsz_1080p_qhd_luma(src.data(), a.data() + 32, 1928, 970);
    simgp_txc_ref::sample(src.data(), b.data() + 32, 960, 540, 1928, 970, 1, 2, 1);
    EXPECT_EQ(a, b);
    simgp_txc_rsz_1080p_qhd_chroma(src.data(), a.data() + 32, 1928, 970);
    simgp_txc_ref::sample(src.data(), b.data() + 32, 480, 270, 1928, 970, 1, 2, 2);
    EXPECT_EQ(a, b);
    simgp_txc_rsz_1080p_qhd_chroma(src.data() + 1, a.data() + 33, 1927, 971); // odd rows
    simgp_txc_ref::sample(src.data() + 1, b.data() + 33, 480, 270, 1927, 971, 1, 2, 2);
    EXPECT_EQ(a, b);
}

struct Job {
    int sfmt, sw, sh, dfmt, dw, dh;
    unsigned rot;
};

int run(const Job &j, Pic &src, Pic &dst)
{
    simgp_img conv, pre;
    if (simgp_txc_csc_rsz_rot_init(&src.img, &dst.img, j.rot, &conv, &pre))
        return -100;
    const int r = simgp_txc_csc_rsz_rot(&src.img, &dst.img, j.rot, &conv, &pre);
    EXPECT_EQ(simgp_txc_csc_rsz_rot_deinit(j.rot, &conv, &pre), 0);
    return r;
}

TEST(Txc, FixedPathsSample)
{
    // 1080p to 720p: rows 3k and 3k+1 only.
    Pic src(SIMGP_FMT_NV12, 1920, 1080, 1920, 1088), dst(SIMGP_FMT_NV12, 1280, 720, 1280, 720);
    randomize(src, 2);
    ASSERT_EQ(run({6, 1920, 1080, 6, 1280, 720, 0}, src, dst), 0);
    Pic want = dst;
    simgp_txc_ref::sample(src.img.plane[0], want.img.plane[0], 1280, 720, 1920, 1280, 2, 3, 1);
    simgp_txc_ref::sample(src.img.plane[1], want.img.plane[1], 640, 360, 1920, 1280, 2, 3, 2);
    EXPECT_TRUE(same_planes(dst, want, 2));
    EXPECT_TRUE(dst.guards());

    // 1080p to 540x960 turned right: qHD sampling into the pre-rotation picture.
    Pic d2(SIMGP_FMT_NV12, 540, 960, 544, 960);
    ASSERT_EQ(run({6, 1920, 1080, 6, 540, 960, 2}, src, d2), 0);
    Pic q(SIMGP_FMT_NV12, 960, 540, 960, 540), w2 = d2;
    simgp_txc_ref::sample(src.img.plane[0], q.img.plane[0], 960, 540, 1920, 960, 1, 2, 1);
    simgp_txc_ref::sample(src.img.plane[1], q.img.plane[1], 480, 270, 1920, 960, 1, 2, 2);
    ASSERT_EQ(simgp_rot(&q.img, SIMGP_ROT_90R, &w2.img), 0);
    EXPECT_TRUE(same_planes(d2, w2, 2));
    EXPECT_TRUE(d2.guards());

    // YUV420 source converted first, then halved.
    Pic y420(SIMGP_FMT_YUV420, 1920, 1080, 1920, 1080), d3(SIMGP_FMT_NV12, 960, 540, 960, 540);
    randomize(y420, 3);
    ASSERT_EQ(run({1, 1920, 1080, 6, 960, 540, 0}, y420, d3), 0);
    for (int yy = 0; yy < 270; yy += 13)
        for (int xx = 0; xx < 480; xx += 7) {
            ASSERT_EQ(d3.at(0, 2 * xx, 2 * yy), y420.at(0, 4 * xx, 4 * yy));
            ASSERT_EQ(d3.at(1, 2 * xx, yy), y420.at(1, 2 * xx, 2 * yy));
            ASSERT_EQ(d3.at(1, 2 * xx + 1, yy), y420.at(2, 2 * xx, 2 * yy));
        }

    // T64x32 source: into the conversion picture, then every other sample.
    Pic tiled(SIMGP_FMT_NV12, 1920, 1080, 2048, 1152, 2048, 1152);
    tiled.img.fmt = SIMGP_FMT_T64X32;
    tiled.img.width[1] = 1920; // bytes of the tiled chroma plane
    randomize(tiled, 6);
    Pic d5(SIMGP_FMT_NV12, 960, 540, 960, 540), conv(SIMGP_FMT_NV12, 1920, 1080, 1920, 1080);
    ASSERT_EQ(run({11, 1920, 1080, 6, 960, 540, 0}, tiled, d5), 0);
    ASSERT_EQ(simgp_csc(&tiled.img, &conv.img), 0);
    Pic w5 = d5;
    simgp_txc_ref::sample(conv.img.plane[0], w5.img.plane[0], 960, 540, 1920, 960, 1, 2, 1);
    simgp_txc_ref::sample(conv.img.plane[1], w5.img.plane[1], 480, 270, 1920, 960, 1, 2, 2);
    EXPECT_TRUE(same_planes(d5, w5, 2));

    // 720p to qHD.
    Pic s4(SIMGP_FMT_NV12, 1280, 720, 1280, 720), d4(SIMGP_FMT_NV12, 960, 540, 976, 544);
    randomize(s4, 4);
    ASSERT_EQ(run({6, 1280, 720, 6, 960, 540, 0}, s4, d4), 0);
    Pic w4 = d4;
    simgp_txc_ref::sample(s4.img.plane[0], w4.img.plane[0], 960, 540, 1280, 976, 3, 4, 1);
    simgp_txc_ref::sample(s4.img.plane[1], w4.img.plane[1], 480, 270, 1280, 976, 3, 4, 2);
    EXPECT_TRUE(same_planes(d4, w4, 2));
}

TEST(Txc, GeneralAndSpecialRouting)
{
    struct Case {
        int sw, sh, dw, dh;
        bool special;
    } cases[] = {{1600, 1200, 400, 300, true}, {1600, 1200, 800, 600, false}, {1600, 1200, 200, 150, false},
                 {1080, 1920, 720, 1280, false},  // portrait 1080p: not the fixed kernel
                 {1920, 1080, 540, 960, false},   // qHD portrait without rotation
                 {720, 1280, 960, 540, false},    {33, 17, 9, 5, true}, {64, 48, 20, 16, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        Pic src(SIMGP_FMT_NV12, c.sw, c.sh, c.sw, c.sh);
        randomize(src, 5);
        Pic dst(SIMGP_FMT_NV12, c.dw, c.dh, c.dw + 2, c.dh), want = dst;
        ASSERT_EQ(run({6, c.sw, c.sh, 6, c.dw, c.dh, 0}, src, dst), 0);
        if (c.special)
            ASSERT_EQ(simgp_rsz_8b_down_special(&src.img, &want.img), 0);
        else
            ASSERT_EQ(simgp_rsz(&src.img, &want.img), 0);
        EXPECT_TRUE(same_planes(dst, want, 2));
        EXPECT_TRUE(dst.guards());
    }
}

TEST(Txc, Refusals)
{
    Pic src(SIMGP_FMT_NV12, 64, 32, 64, 32), dst(SIMGP_FMT_NV12, 32, 16, 32, 16);
    simgp_img conv, pre;
    EXPECT_EQ(simgp_txc_csc_rsz_rot_init(&src.img, &dst.img, 4, &conv, &pre), -1);
    EXPECT_EQ(simgp_txc_csc_rsz_rot_deinit(4, &conv, &pre), -1);
    ASSERT_EQ(simgp_txc_csc_rsz_rot_init(&src.img, &dst.img, 1, &conv, &pre), 0);
    EXPECT_EQ(pre.width[0], 16);
    EXPECT_EQ(pre.height[0], 32);
    EXPECT_EQ(simgp_txc_csc_rsz_rot(&src.img, &dst.img, 4, &conv, &pre), -1);
    src.img.fmt = SIMGP_FMT_YUV422N;
    EXPECT_EQ(simgp_txc_csc_rsz_rot(&src.img, &dst.img, 1, &conv, &pre), -1);
    src.img.fmt = SIMGP_FMT_NV12;
    dst.img.fmt = SIMGP_FMT_RGB565;
    EXPECT_EQ(simgp_txc_csc_rsz_rot(&src.img, &dst.img, 1, &conv, &pre), -1);
    dst.img.fmt = SIMGP_FMT_NV12;
    // A destination that does not take the turned pre-rotation picture.
    dst.img.width[0] = 30;
    EXPECT_EQ(simgp_txc_csc_rsz_rot(&src.img, &dst.img, 1, &conv, &pre), -1);
    EXPECT_EQ(simgp_txc_csc_rsz_rot_deinit(1, &conv, &pre), 0);
    EXPECT_EQ(simgp_txc_csc(), 0);
    EXPECT_EQ(simgp_txc_rot(), 0);
    // Fixed scalers refuse any other geometry.
    Pic a(SIMGP_FMT_NV12, 1080, 1920, 1080, 1920), b(SIMGP_FMT_NV12, 720, 1280, 720, 1280);
    EXPECT_EQ(simgp_txc_rsz_1080p_720p(&a.img, &b.img), -1);
    EXPECT_EQ(simgp_txc_rsz_1080p_qhd(&a.img, &b.img), -1);
    EXPECT_EQ(simgp_txc_rsz_720p_qhd(&b.img, &a.img), -1);
    EXPECT_TRUE(b.guards());
}

TEST(Txc, DctPath)
{
    Pic src(SIMGP_FMT_NV12, 640, 360, 640, 368);
    src.smooth(2);
    for (int dfmt : {SIMGP_FMT_NV12, SIMGP_FMT_YUV420})
        for (int layout : {0, 1, 7})
            for (int rot : {0, 1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << "fmt " << dfmt << " layout " << layout << " rot " << rot);
                Pic dst(dfmt, 320, 180, 320, 192);
                dst.img.layout = layout;
                simgp_img pair[2] = {src.img, dst.img};
                simgp_img tmp;
                simgp_rsz_new_ctx ctx;
                int16_t *y = nullptr, *x = nullptr;
                ASSERT_EQ(simgp_txc_new_init(pair, &tmp, &ctx, &y, &x, 2, 1), 0);
                EXPECT_EQ(tmp.width[0], 320);
                EXPECT_EQ(tmp.stride[0], 320);
                // Output buffer big enough for any rewritten geometry.
                Pic out(dfmt, 320, 180, 384, 384);
                out.img = dst.img;
                for (int p = 0; p < 3; ++p)
                    if (!out.buf[p].empty()) out.img.plane[p] = out.buf[p].data() + dct_test::kGuard;
                Pic ref = out;
                if (layout == 7 && dfmt == SIMGP_FMT_NV12 && (rot == 1 || rot == 2)) {
                    // Geometry left landscape: the turn would not fit it.
                    const Pic before = out;
                    EXPECT_EQ(simgp_txc_new(&src.img, &out.img, &tmp, &ctx, &y, &x, rot), -1);
                    for (int p = 0; p < 2; ++p)
                        EXPECT_EQ(out.buf[p], before.buf[p]);
                    EXPECT_EQ(simgp_txc_new_deinit(pair, &tmp, &ctx, &y, &x, 1), 0);
                    continue;
                }
                ASSERT_EQ(simgp_txc_new(&src.img, &out.img, &tmp, &ctx, &y, &x, rot), 0);
                // Reference: the resizer into tmp, then the turn.
                ASSERT_EQ(simgp_rsz_new(&src.img, &tmp, &ctx, &y, &x), 0);
                if (rot == 0) {
                    ASSERT_EQ(simgp_rsz_new(&src.img, &ref.img, &ctx, &y, &x), 0);
                } else {
                    ref.img = out.img; // the rewritten geometry
                    for (int p = 0; p < 3; ++p)
                        if (!ref.buf[p].empty()) ref.img.plane[p] = ref.buf[p].data() + dct_test::kGuard;
                    ASSERT_EQ(simgp_rot(&tmp, rot, &ref.img), 0);
                }
                EXPECT_TRUE(same_planes(out, ref, dfmt == SIMGP_FMT_NV12 ? 2 : 3));
                if (rot == 1 || rot == 2) {
                    EXPECT_EQ(out.img.width[0], 180);
                    EXPECT_EQ(out.img.height[0], 320);
                    if (dfmt == SIMGP_FMT_NV12 && layout == 0) {
                        EXPECT_EQ(out.img.stride[0], 256);
                        EXPECT_EQ(out.img.buf_height[0], 320);
                    }
                    if (dfmt == SIMGP_FMT_NV12 && layout == 1) {
                        EXPECT_EQ(out.img.stride[0], 192);
                        EXPECT_EQ(out.img.buf_height[1], 160);
                    }
                    if (dfmt == SIMGP_FMT_YUV420) {
                        EXPECT_EQ(out.img.stride[0], 192);
                        EXPECT_EQ(out.img.buf_height[0], 320);
                    }
                }
                EXPECT_TRUE(out.guards());
                EXPECT_EQ(simgp_txc_new(&src.img, &out.img, &tmp, &ctx, &y, &x, 4), -1);
                EXPECT_EQ(simgp_txc_new_deinit(pair, &tmp, &ctx, &y, &x, 1), 0);
            }
    // A failed init is reported, and the cleared context is never used.
    Pic dst(SIMGP_FMT_NV12, 320, 180, 320, 180);
    simgp_img pair[2] = {src.img, dst.img};
    simgp_img tmp;
    simgp_rsz_new_ctx ctx;
    int16_t *y = nullptr, *x = nullptr;
    EXPECT_EQ(simgp_txc_new_init(pair, &tmp, &ctx, &y, &x, 3, 1), -1);
    EXPECT_EQ(simgp_txc_new(&src.img, &dst.img, &tmp, &ctx, &y, &x, 0), -1);
    EXPECT_EQ(simgp_txc_new(&src.img, &dst.img, &tmp, &ctx, &y, &x, 1), -1);
    EXPECT_TRUE(dst.guards());
}

} // namespace
