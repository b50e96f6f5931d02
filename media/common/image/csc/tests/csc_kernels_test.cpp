// Every kernel: vector form against its scalar reference byte for byte
// (guards and padding included), and every pair the dispatcher accepts
// against the per-pixel model.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <utility>

#include "../csc_internal.h"
#include "csc_pic.h"

using namespace csctest;

namespace {

std::vector<csc::kernel_entry> all_kernels()
{
    std::vector<csc::kernel_entry> v;
    auto add = [&](const csc::kernel_entry *t, int n) { v.insert(v.end(), t, t + n); };
    add(csc::yuv2rgb_kernels, csc::yuv2rgb_kernel_count);
    add(csc::rgb2yuv_kernels, csc::rgb2yuv_kernel_count);
    add(csc::plane_kernels, csc::plane_kernel_count);
    add(csc::tile_kernels, csc::tile_kernel_count);
    add(csc::rot_kernels, csc::rot_kernel_count);
    return v;
}

bool is_rot(const std::string &n) { return n.find("_90") != std::string::npos || n.find("_180") != std::string::npos; }

// Picture sizes: odd and even, around the 16-pixel vector step and the
// tile sizes; tiled layouts take even widths.
const int kWidths[] = {8, 9, 10, 14, 15, 16, 17, 22, 31, 33, 35, 48, 66, 100, 130};
const int kHeights[] = {8, 9, 16, 33};

TEST(CscKernels, VectorEqualsScalar)
{
    std::mt19937 rng(1234);
    const auto ks = all_kernels();
    EXPECT_EQ(ks.size(), 64u + 1 + 2 + 32 + 3 + 18 + 18 + 3);
    for (const auto &k : ks) {
        for (int w : kWidths)
            for (int h : kHeights) {
                if ((is_tiled(k.src_fmt) || is_tiled(k.dst_fmt)) && (w & 1)) continue;
                const int pad = (int)(rng() % 3) * 3;
                pic s = make_pic(k.src_fmt, w, h, pad, rng);
                const bool r90 = is_rot(k.name) && std::string(k.name).find("_180") == std::string::npos;
                pic d = r90 ? make_pic(k.dst_fmt, h, w, pad + 1, rng) : make_pic(k.dst_fmt, w, h, pad + 1, rng);
                pic dv = d, dr = d;
                run(k.vec, s, dv);
                run(k.ref, s, dr);
                ASSERT_TRUE(dv == dr) << k.name << " " << w << "x" << h << " pad " << pad;
            }
    }
}

// The scalar references, and through them the vector forms, follow the
// model; rotated kernels checked by position.
TEST(CscKernels, ScalarFollowsModel)
{
    std::mt19937 rng(99);
    for (const auto &k : all_kernels()) {
        const std::string name = k.name;
        if (is_rot(name)) continue;
        for (int w : {8, 9, 18, 35, 66})
            for (int h : {8, 9, 34}) {
                if ((is_tiled(k.src_fmt) || is_tiled(k.dst_fmt)) && (w & 1)) continue;
                pic s = make_pic(k.src_fmt, w, h, 2, rng);
                pic d = make_pic(k.dst_fmt, w, h, 3, rng);
                pic want = d, got = d;
                model(s, want, name.find("jfif") != std::string::npos);
                run(k.ref, s, got);
                ASSERT_TRUE(got == want) << name << " " << w << "x" << h;
            }
    }
}

TEST(CscKernels, RotatedYuyvToBgraByPosition)
{
    std::mt19937 rng(7);
    for (const auto &k : all_kernels()) {
        const std::string name = k.name;
        if (!is_rot(name)) continue;
        const bool r180 = name.find("_180") != std::string::npos, right = name.find("90r") != std::string::npos;
        for (int w : {8, 14, 16, 22, 40})
            for (int h : {1, 8, 9}) {
                pic s = make_pic(SIMGP_FMT_YUYV, w, h, 1, rng);
                pic d = r180 ? make_pic(SIMGP_FMT_BGRA8888, w, h, 3, rng) : make_pic(SIMGP_FMT_BGRA8888, h, w, 3, rng);
                pic want = d, got = d;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        int Y, U, V, r, g, b;
                        yuv_at(s, x, y, Y, U, V);
                        m_yuv_rgb(Y, U, V, r, g, b);
                        const int dx = r180 ? w - 1 - x : right ? h - 1 - y : y;
                        const int dy = r180 ? h - 1 - y : right ? x : w - 1 - x;
                        put_rgb(want, dx, dy, r, g, b);
                    }
                run(k.vec, s, got);
                ASSERT_TRUE(got == want) << name << " " << w << "x" << h;
            }
    }
}

// The dispatcher's pairs, written out from the format table.
std::set<std::pair<int, int>> expected_pairs()
{
    std::set<std::pair<int, int>> p;
    const int rgb8[] = {200, 201, 400, 401, 500, 501, 502, 503};
    const int yuv4[] = {1, 4, 6, 7};
    auto rgb = [&](int s) {
        for (int d : rgb8) p.insert({s, d});
    };
    auto yuv = [&](int s) {
        for (int d : yuv4) p.insert({s, d});
    };
    p.insert({0, 200});
    p.insert({0, 400});
    for (int d : {2, 4, 6, 7, 11}) p.insert({1, d});
    for (int s : {1, 2, 3, 4, 6, 7, 11, 100, 101}) rgb(s);
    for (int d : {1, 4}) p.insert({2, d}), p.insert({5, d}), p.insert({6, d}), p.insert({7, d});
    p.insert({3, 1});
    p.insert({7, 6});
    p.insert({8, 200});
    p.insert({8, 201});
    for (int d : {1, 4, 6, 7}) p.insert({11, d});
    for (int d : {1, 6, 500}) p.insert({12, d});
    p.insert({13, 500});
    p.insert({14, 500});
    for (int s : {200, 201, 400, 401, 500, 501, 502, 503}) yuv(s);
    p.insert({200, 500});
    p.insert({400, 200});
    p.insert({500, 3});
    p.insert({500, 200});
    p.insert({502, 3});
    return p;
}

const int kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 100, 101, 200, 201, 400, 401, 500, 501, 502, 503};

TEST(CscDispatch, EveryPairConvertsAsTheModelSays)
{
    const auto want_pairs = expected_pairs();
    ASSERT_EQ(want_pairs.size(), 137u);
    std::mt19937 rng(5);
    std::set<std::pair<int, int>> accepted;
    for (int sf : kCodes)
        for (int df : kCodes) {
            for (int wi = 0; wi < 5; ++wi) {
                static const int ws[] = {8, 9, 19, 38, 35}, hs[] = {8, 9, 11, 17, 33};
                int w = ws[wi], h = hs[wi];
                if (sf == SIMGP_FMT_T256X16) w = wi & 1 ? 1282 : 2048;
                if (is_tiled(sf) && (w & 1)) ++w;
                pic s = make_pic(sf, w, h, wi, rng);
                pic d = make_pic(df, w, h, wi + 1, rng);
                if (sf == df) {
                    pic before = d;
                    EXPECT_EQ(simgp_csc(&s.img, &d.img), -1);
                    EXPECT_TRUE(d == before);
                    break;
                }
                pic want = d;
                const int rc = simgp_csc(&s.img, &d.img);
                if (rc == 0) {
                    accepted.insert({sf, df});
                    model(s, want);
                    ASSERT_TRUE(d == want) << sf << " -> " << df << " " << w << "x" << h;
                } else {
                    EXPECT_EQ(rc, -3) << sf << " -> " << df;
                    EXPECT_TRUE(d == want) << "refused call wrote " << sf << " -> " << df;
                }
            }
        }
    EXPECT_EQ(accepted, want_pairs);
}

TEST(CscDispatch, RefusesSmallPicturesWithoutWriting)
{
    std::mt19937 rng(6);
    struct {
        int sw, sh, dw, dh;
    } cases[] = {{7, 8, 8, 8}, {8, 7, 8, 8}, {8, 8, 7, 8}, {8, 8, 8, 7}, {0, 0, 8, 8}, {-4, 9, 9, 9}};
    for (auto c : cases) {
        pic s = make_pic(SIMGP_FMT_NV12, 8, 8, 0, rng), d = make_pic(SIMGP_FMT_RGBA8888, 8, 8, 0, rng);
        s.img.width[0] = c.sw;
        s.img.height[0] = c.sh;
        d.img.width[0] = c.dw;
        d.img.height[0] = c.dh;
        const pic before = d;
        EXPECT_EQ(simgp_csc(&s.img, &d.img), -3);
        EXPECT_EQ(simgp_csc_jfif(&s.img, &d.img), -3);
        EXPECT_TRUE(d == before);
    }
    // equal formats are refused first, whatever the pair or size
    pic s = make_pic(SIMGP_FMT_NV21, 8, 8, 0, rng), d = make_pic(SIMGP_FMT_NV21, 8, 8, 0, rng);
    s.img.width[0] = 7;
    EXPECT_EQ(simgp_csc(&s.img, &d.img), -1);
    EXPECT_EQ(simgp_csc(nullptr, &d.img), -1);
    // YV12 to YUV420 is not a pair; YUV420 to YV12 is
    pic a = make_pic(SIMGP_FMT_YV12, 8, 8, 0, rng), b = make_pic(SIMGP_FMT_YUV420, 8, 8, 0, rng);
    EXPECT_EQ(simgp_csc(&a.img, &b.img), -3);
    EXPECT_EQ(simgp_csc(&b.img, &a.img), 0);
}

TEST(CscDispatch, T256x16WidthLimits)
{
    std::mt19937 rng(8);
    for (auto [w, rc] : {std::pair{1280, -3}, {1282, 0}, {2048, 0}, {2050, -3}}) {
        pic s = make_pic(SIMGP_FMT_T256X16, w, 16, 0, rng), d = make_pic(SIMGP_FMT_RGBA8888, w, 16, 0, rng);
        const pic before = d;
        EXPECT_EQ(simgp_csc(&s.img, &d.img), rc) << w;
        if (rc) {
            EXPECT_TRUE(d == before);
        }
    }
}

TEST(CscDispatch, JfifAndCopy)
{
    std::mt19937 rng(9);
    for (auto [w, h] : {std::pair{8, 8}, {9, 9}, {33, 17}, {40, 10}}) {
        pic s = make_pic(SIMGP_FMT_RGBA8888, w, h, 1, rng), d = make_pic(SIMGP_FMT_YUV420, w, h, 2, rng);
        pic want = d;
        model(s, want, true);
        ASSERT_EQ(simgp_csc_jfif(&s.img, &d.img), 0);
        EXPECT_TRUE(d == want) << w << "x" << h;
    }
    pic s = make_pic(SIMGP_FMT_RGBA8888, 8, 8, 0, rng), d = make_pic(SIMGP_FMT_YV12, 8, 8, 0, rng);
    EXPECT_EQ(simgp_csc_jfif(&s.img, &d.img), -3);
    pic s2 = make_pic(SIMGP_FMT_RGBA8888, 8, 8, 0, rng);
    EXPECT_EQ(simgp_csc_jfif(&s.img, &s2.img), -1);

    // copies: every plane the format uses, byte for byte, padding kept
    for (int f : kCodes) {
        pic a = make_pic(f, 13, 9, 1, rng), b = make_pic(f, 13, 9, 2, rng);
        const pic before = b;
        const int rc = simgp_cpy(&a.img, &b.img);
        const bool copyable = (f < 100 && f != SIMGP_FMT_T64X32) || (f >= 200 && f < 300);
        EXPECT_EQ(rc, copyable ? 0 : -3) << f;
        if (!copyable) {
            EXPECT_TRUE(b == before);
            continue;
        }
        pic want = before;
        for (int i = 0; i < a.nplanes; ++i) {
            const int bytes = f == SIMGP_FMT_NV12 || f == SIMGP_FMT_NV21 ? (i ? 2 : 1)
                              : f >= 200                                 ? 2
                                                                         : 1;
            for (int y = 0; y < a.img.height[i]; ++y)
                for (int x = 0; x < a.img.width[i] * bytes; ++x) at(want, i, x, y) = at(a, i, x, y);
        }
        if (is_tiled(f)) continue;  // tiled planes have no rows to speak of
        EXPECT_TRUE(b == want) << f;
    }
    pic a = make_pic(SIMGP_FMT_NV12, 8, 8, 0, rng), b = make_pic(SIMGP_FMT_NV21, 8, 8, 0, rng);
    EXPECT_EQ(simgp_cpy(&a.img, &b.img), -1);
}

}  // namespace
