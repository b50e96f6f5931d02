// Rotations and flips against libyuv on the same planes.
#include <vornscmn/simgp_rot.h>

#include <gtest/gtest.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>

#include <random>

#include "plane_buf.h"

namespace {

using simgp_test::Pic;
using simgp_test::PlaneBuf;

// I420 through simgp_rot and through libyuv, exact equality.
TEST(RotPeer, I420MatchesLibyuv)
{
    std::mt19937 rng(21);
    for (auto wh : {std::pair{64, 48}, std::pair{320, 240}, std::pair{38, 26}, std::pair{18, 96}})
        for (int rot : {1, 2, 3, 4, 5}) {
            const int w = wh.first, h = wh.second;
            const bool q = rot == 1 || rot == 2;
            const int sw[3] = {w, w / 2, w / 2}, sh[3] = {h, h / 2, h / 2}, eb[3] = {1, 1, 1};
            const int dw[3] = {q ? h : w, q ? h / 2 : w / 2, q ? h / 2 : w / 2};
            const int dh[3] = {q ? w : h, q ? w / 2 : h / 2, q ? w / 2 : h / 2};
            Pic src(SIMGP_FMT_YUV420, 3, sw, sh, eb, 4), ours(SIMGP_FMT_YUV420, 3, dw, dh, eb, 3),
                peer(SIMGP_FMT_YUV420, 3, dw, dh, eb, 3);
            for (int p = 0; p < 3; ++p)
                src.pl[p].randomize(rng);
            ASSERT_EQ(simgp_rot(&src.img, rot, &ours.img), 0);
            const simgp_img &s = src.img, &d = peer.img;
            int rc;
            if (rot == 4)
                rc = libyuv::I420Mirror(s.plane[0], s.stride[0], s.plane[1], s.stride[1], s.plane[2],
                                        s.stride[2], d.plane[0], d.stride[0], d.plane[1],
                                        d.stride[1], d.plane[2], d.stride[2], w, h);
            else if (rot == 5) // negative height: rows in reverse order
                rc = libyuv::I420Copy(s.plane[0], s.stride[0], s.plane[1], s.stride[1], s.plane[2],
                                      s.stride[2], d.plane[0], d.stride[0], d.plane[1], d.stride[1],
                                      d.plane[2], d.stride[2], w, -h);
            else
                rc = libyuv::I420Rotate(
                    s.plane[0], s.stride[0], s.plane[1], s.stride[1], s.plane[2], s.stride[2],
                    d.plane[0], d.stride[0], d.plane[1], d.stride[1], d.plane[2], d.stride[2], w, h,
                    rot == 1 ? libyuv::kRotate270 : rot == 2 ? libyuv::kRotate90 : libyuv::kRotate180);
            ASSERT_EQ(rc, 0);
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(ours.pl[p].buf, peer.pl[p].buf) << w << "x" << h << " rot " << rot;
        }
}

// Odd-sized single planes against libyuv's plane rotation.
TEST(RotPeer, OddPlanesMatchLibyuv)
{
    std::mt19937 rng(22);
    const libyuv::RotationMode modes[] = {libyuv::kRotate0, libyuv::kRotate270, libyuv::kRotate90,
                                          libyuv::kRotate180};
    for (auto wh : {std::pair{13, 11}, std::pair{71, 9}, std::pair{7, 33}})
        for (int rot = 1; rot <= 3; ++rot) {
            const int w = wh.first, h = wh.second;
            const bool q = rot != 3;
            PlaneBuf src(w, h, 3), a(q ? h : w, q ? w : h, 2), b(q ? h : w, q ? w : h, 2);
            src.randomize(rng);
            simgp_tbl_fn_rot_8b[rot](src.p(), w, h, src.stride, a.stride, a.p());
            ASSERT_EQ(libyuv::RotatePlane(src.p(), src.stride, b.p(), b.stride, w, h, modes[rot]), 0);
            ASSERT_EQ(a.buf, b.buf) << w << "x" << h << " rot " << rot;
        }
}

// NV12: luma and the split chroma equal libyuv's NV12ToI420Rotate.
TEST(RotPeer, Nv12MatchesLibyuv)
{
    std::mt19937 rng(23);
    const int w = 48, h = 32;
    for (int rot : {1, 2, 3}) {
        const bool q = rot != 3;
        const int sw[2] = {w, w / 2}, sh[2] = {h, h / 2}, eb[2] = {1, 2};
        const int dw[2] = {q ? h : w, q ? h / 2 : w / 2}, dh[2] = {q ? w : h, q ? w / 2 : h / 2};
        Pic src(SIMGP_FMT_NV12, 2, sw, sh, eb, 2), ours(SIMGP_FMT_NV12, 2, dw, dh, eb, 2);
        src.pl[0].randomize(rng);
        src.pl[1].randomize(rng);
        ASSERT_EQ(simgp_rot(&src.img, rot, &ours.img), 0);
        PlaneBuf y(dw[0], dh[0], 0), u(dw[1], dh[1], 0), v(dw[1], dh[1], 0);
        ASSERT_EQ(libyuv::NV12ToI420Rotate(src.img.plane[0], src.img.stride[0], src.img.plane[1],
                                           src.img.stride[1], y.p(), y.stride, u.p(), u.stride, v.p(),
                                           v.stride, w, h,
                                           rot == 1 ? libyuv::kRotate270
                                                    : rot == 2 ? libyuv::kRotate90 : libyuv::kRotate180),
                  0);
        for (int r = 0; r < dh[0]; ++r)
            ASSERT_EQ(0, std::memcmp(ours.pl[0].row(r), y.row(r), dw[0]));
        for (int r = 0; r < dh[1]; ++r)
            for (int x = 0; x < dw[1]; ++x) {
                ASSERT_EQ(ours.pl[1].row(r)[2 * x], u.row(r)[x]);
                ASSERT_EQ(ours.pl[1].row(r)[2 * x + 1], v.row(r)[x]);
            }
    }
}

// 16-bit pixels (RGB565) against libyuv's 16-bit plane rotation and the
// pair mirror; 24-bit mirror against libyuv's RGB24 mirror.
TEST(RotPeer, SixteenAndTwentyFourBitMatchLibyuv)
{
    std::mt19937 rng(24);
    for (auto wh : {std::pair{40, 24}, std::pair{13, 11}, std::pair{64, 9}}) {
        const int w = wh.first, h = wh.second;
        for (int rot = 1; rot <= 4; ++rot) {
            const bool q = rot == 1 || rot == 2;
            const int sw[1] = {w}, sh[1] = {h}, dw[1] = {q ? h : w}, dh[1] = {q ? w : h}, eb[1] = {2};
            Pic src(SIMGP_FMT_RGB565, 1, sw, sh, eb, 2), ours(SIMGP_FMT_RGB565, 1, dw, dh, eb, 4);
            src.pl[0].randomize(rng);
            PlaneBuf peer(dw[0] * 2, dh[0], 4);
            ASSERT_EQ(simgp_rot(&src.img, rot, &ours.img), 0);
            if (rot == 4) {
                libyuv::MirrorUVPlane(src.pl[0].p(), src.pl[0].stride, peer.p(), peer.stride, w, h);
            } else {
                const libyuv::RotationMode m =
                    rot == 1 ? libyuv::kRotate270 : rot == 2 ? libyuv::kRotate90 : libyuv::kRotate180;
                ASSERT_EQ(libyuv::RotatePlane_16(reinterpret_cast<const uint16_t *>(src.pl[0].p()),
                                                 src.pl[0].stride / 2,
                                                 reinterpret_cast<uint16_t *>(peer.p()), peer.stride / 2,
                                                 w, h, m),
                          0);
            }
            ASSERT_EQ(ours.pl[0].buf, peer.buf) << w << "x" << h << " rot " << rot;
        }
        const int sw[1] = {w}, sh[1] = {h}, eb[1] = {3};
        Pic src(SIMGP_FMT_RGB888, 1, sw, sh, eb, 1), ours(SIMGP_FMT_RGB888, 1, sw, sh, eb, 5);
        src.pl[0].randomize(rng);
        PlaneBuf peer(w * 3, h, 5);
        ASSERT_EQ(simgp_rot(&src.img, SIMGP_ROT_HORI, &ours.img), 0);
        ASSERT_EQ(libyuv::RGB24Mirror(src.pl[0].p(), src.pl[0].stride, peer.p(), peer.stride, w, h), 0);
        ASSERT_EQ(ours.pl[0].buf, peer.buf) << w << "x" << h;
    }
}

} // namespace
