// Plane routines, tiled addressing, dithering, the arithmetic over every
// input and the colour values the formulas give.
#include <gtest/gtest.h>

#include <string>

#include "../csc_internal.h"
#include "csc_pic.h"

using namespace csctest;

namespace {

// One picture of format f with every pixel set from (Y, U, V) or (R, G, B).
pic flat(int f, int w, int h, int a, int b, int c)
{
    std::mt19937 rng(1);
    pic p = make_pic(f, w, h, 0, rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (is_rgb(f)) {
                put_rgb(p, x, y, a, b, c);
            } else if (f == SIMGP_FMT_YUYV || f == SIMGP_FMT_UYVY) {
                uint8_t *q = p.img.plane[0] + (ptrdiff_t)y * p.img.stride[0] + 4 * (x / 2);
                const bool yf = f == SIMGP_FMT_YUYV;
                q[(yf ? 0 : 1) + 2 * (x & 1)] = (uint8_t)a;
                q[yf ? 1 : 0] = (uint8_t)b;
                q[yf ? 3 : 2] = (uint8_t)c;
            } else {
                at(p, 0, x, y) = (uint8_t)a;
                if (f != SIMGP_FMT_YUV400) put_chroma(p, x / csx(f), y / csy(f), b, c);
            }
        }
    return p;
}

uint32_t px(const pic &p, int x, int y)
{
    const uint8_t *q = p.img.plane[0] + (ptrdiff_t)y * p.img.stride[0] + rgb_bpp(p.fmt) * x;
    uint32_t v = 0;
    for (int i = 0; i < rgb_bpp(p.fmt); ++i) v = v << 8 | q[i];
    return v;
}

TEST(CscValues, YuvToRgb)
{
    struct {
        int sf, df, y, u, v;
        uint32_t want;  // bytes at increasing addresses, first byte highest
    } cases[] = {
        {SIMGP_FMT_YUV420, SIMGP_FMT_RGB565, 16, 128, 128, 0x0000},
        {SIMGP_FMT_NV12, SIMGP_FMT_RGBA8888, 16, 128, 128, 0x000000FF},
        {SIMGP_FMT_NV12, SIMGP_FMT_ARGB8888, 16, 128, 128, 0xFF000000},
        {SIMGP_FMT_YUV420, SIMGP_FMT_RGB565, 235, 128, 128, 0xFFFF},
        {SIMGP_FMT_YUV444, SIMGP_FMT_RGB888, 128, 128, 128, 0x828282},
        {SIMGP_FMT_NV21, SIMGP_FMT_RGB565, 128, 128, 128, 0x1084},  // 0x8410 little-endian
        {SIMGP_FMT_YUV422N, SIMGP_FMT_RGB565, 19, 128, 128, 0x0000},
        {SIMGP_FMT_NV21, SIMGP_FMT_RGB565, 19, 128, 128, 0x2000},
        {SIMGP_FMT_YUV420, SIMGP_FMT_RGB565, 81, 90, 240, 0x00F8},
        {SIMGP_FMT_YV12, SIMGP_FMT_BGR565, 81, 90, 240, 0x1F00},
        {SIMGP_FMT_YUYV, SIMGP_FMT_BGR888, 81, 90, 240, 0x0000FF},
        {SIMGP_FMT_UYVY, SIMGP_FMT_RGB888, 145, 54, 34, 0x00FF01},
        {SIMGP_FMT_NV21, SIMGP_FMT_RGB888, 41, 240, 110, 0x0000FF},
        {SIMGP_FMT_NV12, SIMGP_FMT_RGB888, 16, 0, 0, 0x009A00},
        {SIMGP_FMT_YUV422W, SIMGP_FMT_RGB565, 235, 128, 128, 0xFFFF},
        {SIMGP_FMT_YUV400, SIMGP_FMT_RGB565, 0x80, 0, 0, 0x1084},
    };
    for (auto c : cases) {
        pic s = flat(c.sf, 8, 8, c.y, c.u, c.v);
        std::mt19937 rng(2);
        pic d = make_pic(c.df, 8, 8, 0, rng);
        ASSERT_EQ(simgp_csc(&s.img, &d.img), 0);
        EXPECT_EQ(px(d, 3, 5), c.want) << c.sf << " -> " << c.df << " Y " << c.y;
    }
}

TEST(CscValues, RgbToYuv)
{
    struct {
        int sf, r, g, b, y, u, v;
        bool jfif;
    } cases[] = {
        {SIMGP_FMT_RGBA8888, 0, 0, 0, 16, 128, 128, false},
        {SIMGP_FMT_BGR888, 255, 255, 255, 235, 128, 128, false},
        {SIMGP_FMT_ARGB8888, 255, 0, 0, 81, 90, 240, false},
        {SIMGP_FMT_ABGR8888, 0, 255, 0, 144, 54, 34, false},
        {SIMGP_FMT_BGRA8888, 0, 0, 255, 40, 240, 110, false},
        {SIMGP_FMT_RGB565, 255, 255, 255, 231, 127, 127, false},
        {SIMGP_FMT_RGBA8888, 255, 255, 255, 255, 128, 128, true},
        {SIMGP_FMT_RGBA8888, 255, 0, 0, 76, 85, 255, true},
        {SIMGP_FMT_RGBA8888, 0, 0, 255, 28, 255, 107, true},
    };
    for (auto c : cases) {
        for (int df : {SIMGP_FMT_YUV420, SIMGP_FMT_NV21}) {
            if (c.jfif && df != SIMGP_FMT_YUV420) continue;
            pic s = flat(c.sf, 9, 9, c.r, c.g, c.b);
            std::mt19937 rng(3);
            pic d = make_pic(df, 9, 9, 0, rng);
            ASSERT_EQ(c.jfif ? simgp_csc_jfif(&s.img, &d.img) : simgp_csc(&s.img, &d.img), 0);
            int u, v;
            get_chroma(d, 3, 2, u, v);
            EXPECT_EQ(at(d, 0, 4, 4), c.y);
            EXPECT_EQ(u, c.u);
            EXPECT_EQ(v, c.v);
        }
    }
    // ARGB8888 to YUV444 (opaque white and black)
    for (auto [r, y] : {std::pair{255, 235}, {0, 16}}) {
        pic s = flat(SIMGP_FMT_ARGB8888, 8, 8, r, r, r);
        std::mt19937 rng(4);
        pic d = make_pic(SIMGP_FMT_YUV444, 8, 8, 0, rng);
        ASSERT_EQ(simgp_csc(&s.img, &d.img), 0);
        EXPECT_EQ(at(d, 0, 7, 7), y);
        EXPECT_EQ(at(d, 1, 7, 7), 128);
        EXPECT_EQ(at(d, 2, 7, 7), 128);
    }
}

TEST(CscValues, RgbRepacks)
{
    pic s = flat(SIMGP_FMT_RGB565, 8, 8, 255, 255, 255), d = flat(SIMGP_FMT_RGBA8888, 8, 8, 0, 0, 0);
    ASSERT_EQ(simgp_csc(&s.img, &d.img), 0);
    EXPECT_EQ(px(d, 0, 0), 0xF8FCF8FFu);
    pic a = flat(SIMGP_FMT_RGBA8888, 8, 8, 255, 255, 255), b = flat(SIMGP_FMT_RGB565, 8, 8, 0, 0, 0);
    a.img.plane[0][3] = 0;
    ASSERT_EQ(simgp_csc(&a.img, &b.img), 0);
    EXPECT_EQ(px(b, 0, 0), 0xFFFFu);
    const int rgb888[][4] = {{255, 255, 255, 0xFFFF}, {7, 3, 7, 0x0000}, {8, 4, 8, 0x2108}};
    for (auto c : rgb888)
        for (int w : {32, 33}) {
            pic p = flat(SIMGP_FMT_RGB888, w, 8, c[0], c[1], c[2]), e = flat(SIMGP_FMT_RGB565, w, 8, 1, 1, 1);
            ASSERT_EQ(simgp_csc(&p.img, &e.img), 0);
            EXPECT_EQ(px(e, w - 1, 2), (uint32_t)c[3]);
        }
    // T8x8 at 5-6-5 precision
    std::mt19937 rng(5);
    pic t = make_pic(SIMGP_FMT_T8X8, 16, 16, 0, rng);
    memset(t.img.plane[0], 235, 256);
    memset(t.img.plane[0] + 256, 128, 128);
    pic o = flat(SIMGP_FMT_RGBA8888, 16, 16, 0, 0, 0);
    ASSERT_EQ(simgp_csc(&t.img, &o.img), 0);
    EXPECT_EQ(px(o, 9, 3), 0xF8FCF8FFu);
}

// Every (Y, U, V): vector and scalar give the formula's values.
TEST(CscArithmetic, AllInputs8BitSet)
{
    std::mt19937 rng(10);
    pic s = make_pic(SIMGP_FMT_YUV444, 256, 256, 0, rng);
    pic d = make_pic(SIMGP_FMT_RGBA8888, 256, 256, 0, rng);
    for (int u = 0; u < 256; ++u) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                at(s, 0, x, y) = (uint8_t)x;
                at(s, 1, x, y) = (uint8_t)u;
                at(s, 2, x, y) = (uint8_t)y;
            }
        simgp_csc_yuv444_to_rgba8888(s.img.plane, s.img.width, s.img.height, s.img.stride, d.img.stride, d.img.plane);
        for (int v = 0; v < 256; ++v)
            for (int Y = 0; Y < 256; ++Y) {
                int r, g, b;
                m_yuv_rgb(Y, u, v, r, g, b);
                const uint8_t *q = d.img.plane[0] + (ptrdiff_t)v * d.img.stride[0] + 4 * Y;
                if (q[0] != r || q[1] != g || q[2] != b) FAIL() << "Y " << Y << " U " << u << " V " << v;
            }
    }
}

TEST(CscArithmetic, AllChroma6BitSet)
{
    std::mt19937 rng(11);
    pic s = make_pic(SIMGP_FMT_NV21, 512, 512, 0, rng);
    pic d = make_pic(SIMGP_FMT_RGB565, 512, 512, 0, rng);
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i) put_chroma(s, i, j, j, i);
    for (int Y : {0, 1, 15, 16, 17, 100, 128, 200, 235, 236, 254, 255}) {
        for (int y = 0; y < 512; ++y) memset(&at(s, 0, 0, y), Y, 512);
        simgp_csc_nv21_to_rgb565(s.img.plane, s.img.width, s.img.height, s.img.stride, d.img.stride, d.img.plane);
        pic want = d;
        model(s, want);
        ASSERT_TRUE(d == want) << "Y " << Y;
    }
}

// ---- tiled addressing ----

TEST(CscTiles, T64x32Offsets)
{
    const int origins[][3] = {{0, 0, 0},     {1, 0, 2048},  {0, 1, 4096},  {1, 1, 6144},
                              {2, 0, 12288}, {3, 0, 14336}, {2, 1, 8192}, {3, 1, 10240}};
    for (auto o : origins) EXPECT_EQ(simgp_get_tile_offset(256, 64, o[0] * 64, o[1] * 32), o[2]);
    auto tiles = [](int W, int H, int ty) {
        std::string s;
        for (int tx = 0; tx * 64 < W; ++tx) s += std::to_string(simgp_get_tile_offset(W, H, tx * 64, ty * 32) / 2048) + " ";
        return s;
    };
    EXPECT_EQ(tiles(256, 64, 0), "0 1 6 7 ");
    EXPECT_EQ(tiles(256, 64, 1), "2 3 4 5 ");
    EXPECT_EQ(tiles(256, 128, 2), "8 9 14 15 ");
    EXPECT_EQ(tiles(256, 128, 3), "10 11 12 13 ");
    EXPECT_EQ(tiles(384, 64, 0), "0 1 6 7 8 9 ");
    EXPECT_EQ(tiles(384, 64, 1), "2 3 4 5 10 11 ");
    EXPECT_EQ(tiles(256, 96, 2), "8 9 10 11 ");
    EXPECT_EQ(simgp_get_tile_offset(256, 64, 65, 33), 6209);
    // the model's own address rule agrees everywhere
    for (int H : {32, 64, 96, 100, 128, 160})
        for (int W : {128, 200, 256, 384})
            for (int y = 0; y < H; y += 7)
                for (int x = 0; x < W; x += 5) ASSERT_EQ(simgp_get_tile_offset(W, H, x, y), t64_addr(W, H, x, y));
}

TEST(CscTiles, T64x32RoundTrip)
{
    std::mt19937 rng(12);
    for (auto [w, h] : {std::pair{200, 100}, {8, 8}, {64, 32}, {130, 66}, {256, 96}, {384, 130}}) {
        pic s = make_pic(SIMGP_FMT_YUV420, w, h, 3, rng), t = make_pic(SIMGP_FMT_T64X32, w, h, 0, rng);
        pic back = make_pic(SIMGP_FMT_YUV420, w, h, 5, rng);
        ASSERT_EQ(simgp_csc(&s.img, &t.img), 0);
        ASSERT_EQ(simgp_csc(&t.img, &back.img), 0);
        for (int i = 0; i < 3; ++i)
            for (int y = 0; y < back.img.height[i]; ++y)
                ASSERT_EQ(memcmp(&at(s, i, 0, y), &at(back, i, 0, y), back.img.width[i]), 0) << w << "x" << h;
    }
}

TEST(CscTiles, RasterTileCopiers)
{
    std::mt19937 rng(13);
    std::vector<uint8_t> src(4096);
    for (auto &b : src) b = (uint8_t)rng();
    struct {
        void (*fn)(const uint8_t *, int32_t, int32_t, int32_t, uint8_t *);
        int tw, th, slot;
    } cps[] = {{simgp_csc_copy_16x16tiles_to_linear, 16, 16, 256},
               {simgp_csc_copy_16x8tiles_to_linear, 16, 8, 128},
               {simgp_csc_copy_8x8tiles_to_linear, 8, 8, 64},
               {simgp_csc_copy_8x4tiles_to_linear, 8, 4, 64}};
    for (auto c : cps)
        for (auto [w, h] : {std::pair{40, 24}, {16, 8}, {18, 5}}) {
            const int ds = w + 3, ntx = (w + c.tw - 1) / c.tw;
            std::vector<uint8_t> dst(ds * h + 64, 0xEE), want = dst;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    want[y * ds + x] = src[((y / c.th) * ntx + x / c.tw) * c.slot + (y % c.th) * c.tw + x % c.tw];
            c.fn(src.data(), w, h, ds, dst.data());
            EXPECT_EQ(dst, want) << c.tw << "x" << c.th << " " << w << "x" << h;
        }
    // 8 x 4 tiles of width 16: tile (1, 0) at byte 64, tile (0, 1) at 128
    uint8_t d[16 * 8];
    simgp_csc_copy_8x4tiles_to_linear(src.data(), 16, 8, 16, d);
    EXPECT_EQ(d[8], src[64]);
    EXPECT_EQ(d[4 * 16], src[128]);
    simgp_csc_copy_8x8tiles_to_linear(src.data(), 16, 0, 16, nullptr);  // nothing at height 0
}

TEST(CscTiles, UnpackersMatchReference)
{
    std::mt19937 rng(14);
    for (auto [w, h] : {std::pair{40, 12}, {200, 50}, {18, 3}, {128, 64}}) {
        std::vector<uint8_t> src(32768 * 2);
        for (auto &b : src) b = (uint8_t)rng();
        for (int k = 0; k < 2; ++k) {
            const int su = w / 2 + 3, sv = w / 2 + 7;
            std::vector<uint8_t> u(su * h + 32, 1), v(sv * h + 32, 2), u2 = u, v2 = v;
            if (k) {
                simgp_csc_unpack_16x8tiles_to_linear(src.data(), w, h, su, u.data(), sv, v.data());
                csc::ref::unpack_16x8tiles_to_linear(src.data(), w, h, su, u2.data(), sv, v2.data());
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w / 2; ++x) {
                        ASSERT_EQ(u[y * su + x], src[t16_addr(w, 2 * x, y, 8)]);
                        ASSERT_EQ(v[y * sv + x], src[t16_addr(w, 2 * x + 1, y, 8)]);
                    }
            } else {
                simgp_csc_unpack_tiles_to_linear(src.data(), w, h, su, u.data(), sv, v.data());
                csc::ref::unpack_tiles_to_linear(src.data(), w, h, su, u2.data(), sv, v2.data());
            }
            EXPECT_EQ(u, u2);
            EXPECT_EQ(v, v2);
        }
    }
    uint8_t p[6] = {1, 2, 3, 4, 5, 6};
    simgp_csc_swap_8byte8(p, 2, 2);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{2, 1, 4, 3, 5, 6}));
    simgp_csc_swap_8byte8(p, 0, 5);  // always one pair
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[2], 4);
}

// ---- plane routines ----

TEST(CscPlanes, VectorEqualsScalar)
{
    std::mt19937 rng(15);
    for (int w : {1, 5, 8, 9, 16, 17, 31, 33, 64, 67})
        for (int h : {1, 2, 4, 5, 16, 17, 18}) {
            const int ss = w + 5, ds = 2 * w + 3;
            std::vector<uint8_t> s(ss * h + 64), s2(ss * h + 64), d((h + 2) * (ds + 64) + w * (ds + 8) + 64);
            for (auto &b : s) b = (uint8_t)rng();
            for (auto &b : s2) b = (uint8_t)rng();
            for (auto &b : d) b = (uint8_t)rng();
            auto same = [&](auto vec, auto ref, int dstride) {
                std::vector<uint8_t> a = d, b = d;
                vec(s.data(), w, h, ss, dstride, a.data());
                ref(s.data(), w, h, ss, dstride, b.data());
                return a == b;
            };
            EXPECT_TRUE(same(simgp_csc_2x2_to_1x1, csc::ref::csc_2x2_to_1x1, ds)) << w << "x" << h;
            EXPECT_TRUE(same(simgp_csc_1x2_to_1x1_rot_90l, csc::ref::csc_1x2_to_1x1_rot_90l, h + 3)) << w << "x" << h;
            EXPECT_TRUE(same(simgp_csc_1x2_to_1x1_rot_90r, csc::ref::csc_1x2_to_1x1_rot_90r, h + 3)) << w << "x" << h;
            std::vector<uint8_t> a = d, b = d;
            simgp_csc_8b8b_pck(s.data(), s2.data(), w, h, ss, ss, ds, a.data());
            csc::ref::csc_8b8b_pck(s.data(), s2.data(), w, h, ss, ss, ds, b.data());
            EXPECT_EQ(a, b);
            std::vector<uint8_t> a2 = d, b2 = d;
            simgp_csc_8b8b_unpck(s.data(), w, h, ss, ds, ds, a.data(), a2.data());
            csc::ref::csc_8b8b_unpck(s.data(), w, h, ss, ds, ds, b.data(), b2.data());
            EXPECT_EQ(a, b);
            EXPECT_EQ(a2, b2);
        }
}

TEST(CscPlanes, Shapes)
{
    uint8_t s[25], d[16];
    for (int i = 0; i < 25; ++i) s[i] = (uint8_t)i;
    memset(d, 0xAA, sizeof d);
    simgp_csc_2x2_to_1x1(s, 5, 5, 5, 4, d);
    const uint8_t want[16] = {0, 2, 4, 0xAA, 10, 12, 14, 0xAA, 20, 22, 24, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(memcmp(d, want, 16), 0);
    // turned halving: source (row 2y, column x) lands at (w-1-x, y) left, (x, h/2-1-y) right
    uint8_t l[10], r[10];
    simgp_csc_1x2_to_1x1_rot_90l(s, 5, 4, 5, 2, l);
    simgp_csc_1x2_to_1x1_rot_90r(s, 5, 4, 5, 2, r);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(l[(4 - x) * 2 + y], s[2 * y * 5 + x]);
            EXPECT_EQ(r[x * 2 + (1 - y)], s[2 * y * 5 + x]);
        }
    uint8_t a[4], b[4];
    simgp_csc_8b8b_unpck(s, 7, 1, 7, 4, 4, a, b);
    EXPECT_EQ(a[3], 6);  // odd count: the last byte to a
    EXPECT_EQ(b[2], 5);
}

// The dither, straight from its description.
void model_dither(const uint8_t *s, int w, int h, int ss, std::vector<uint8_t> &d)
{
    d.assign((size_t)w * h, 0);
    for (int y = 0; y < h; ++y) memcpy(&d[y * w], s + y * ss, w);
    auto sat = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 2; x < w - 2; x += 2) {
            const int c = d[y * w + x], l = d[y * w + x - 1], a = d[(y - 1) * w + x];
            d[y * w + x + 2] = sat(d[y * w + x + 2] + (l > c ? 2 : -2));
            d[(y + 1) * w + x + 1] = sat(d[(y + 1) * w + x + 1] + (a > c ? 1 : -1));
            d[(y + 1) * w + x] = sat(d[(y + 1) * w + x] + (a > c ? 1 : -1));
        }
}

TEST(CscDither, LumaDither)
{
    std::mt19937 rng(16);
    for (auto [w, h] : {std::pair{4, 9}, {9, 2}, {5, 3}, {33, 17}}) {
        std::vector<uint8_t> s(w * h);
        for (auto &b : s) b = (uint8_t)(rng() % 4 ? rng() : (rng() & 1) * 255);
        std::vector<uint8_t> want, got(w * h);
        model_dither(s.data(), w, h, w, want);
        simgp_dit_8b(s.data(), w, h, w, w, got.data());
        EXPECT_EQ(got, want) << w << "x" << h;
        if (w <= 4 || h <= 2) {
            EXPECT_EQ(got, s);
        }
    }
    std::vector<uint8_t> grey(5 * 3, 100), out(15);
    simgp_dit_8b(grey.data(), 5, 3, 5, 5, out.data());
    EXPECT_NE(out, grey);
}

TEST(CscDither, DitheredConversions)
{
    std::mt19937 rng(17);
    const int srcs[] = {SIMGP_FMT_YUV400, SIMGP_FMT_YUV420, SIMGP_FMT_YV12, SIMGP_FMT_YUV422N, SIMGP_FMT_YUV444,
                        SIMGP_FMT_YUV422W};
    for (int sf : srcs)
        for (int df : {SIMGP_FMT_RGB565, SIMGP_FMT_BGR565}) {
            if (sf == SIMGP_FMT_YUV400 && df == SIMGP_FMT_BGR565) continue;
            for (auto [w, h] : {std::pair{8, 8}, {17, 9}, {32, 5}, {20, 4}, {9, 2}, {40, 23}}) {
                pic s = make_pic(sf, w, h, 1, rng), d = make_pic(df, w, h, 2, rng);
                ASSERT_EQ(simgp_csc_dither(&s.img, &d.img), 0);
                // expected: the dithered luma above the last band, plain below
                const bool full = sf == SIMGP_FMT_YUV400 || sf == SIMGP_FMT_YUV422N || sf == SIMGP_FMT_YUV444;
                int top = sf == SIMGP_FMT_YUV400 ? h : h - 4;
                if (!full && (top & 1)) --top;
                if (top < 0) top = 0;
                std::vector<uint8_t> dl;
                model_dither(s.img.plane[0], w, top, s.img.stride[0], dl);
                pic ds = s;
                for (int y = 0; y < top; ++y) memcpy(&at(ds, 0, 0, y), &dl[y * w], w);
                pic want = d;
                model(ds, want);
                for (int y = 0; y < h; ++y) {
                    const int n = 2 * (sf == SIMGP_FMT_YUV400 || sf == SIMGP_FMT_YUV444 || sf == SIMGP_FMT_YUV422W ? w : 2 * (w / 2));
                    ASSERT_EQ(memcmp(&at(d, 0, 0, y), &at(want, 0, 0, y), n), 0) << sf << " " << w << "x" << h << " row " << y;
                }
                // nothing outside the destination buffer
                EXPECT_EQ(memcmp(d.mem[0].data(), want.mem[0].data(), kGuard), 0);
                EXPECT_EQ(memcmp(d.mem[0].data() + d.mem[0].size() - kGuard, want.mem[0].data() + d.mem[0].size() - kGuard, kGuard), 0);
            }
        }
    // YUV420 to YUV420: luma dithered, chroma copied; YUV422N to YUV420 refused
    pic s = make_pic(SIMGP_FMT_YUV420, 21, 11, 1, rng), d = make_pic(SIMGP_FMT_YUV420, 21, 11, 0, rng);
    ASSERT_EQ(simgp_csc_dither(&s.img, &d.img), 0);
    std::vector<uint8_t> dl;
    model_dither(s.img.plane[0], 21, 11, s.img.stride[0], dl);
    for (int y = 0; y < 11; ++y) EXPECT_EQ(memcmp(&at(d, 0, 0, y), &dl[y * 21], 21), 0);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(memcmp(&at(d, 2, 0, y), &at(s, 2, 0, y), 11), 0);
    pic n = make_pic(SIMGP_FMT_YUV422N, 8, 8, 0, rng);
    const pic before = d;
    EXPECT_EQ(simgp_csc_dither(&n.img, &d.img), -3);
    EXPECT_TRUE(d == before);
}

TEST(CscDither, RandomDitherOfRgb888)
{
    for (auto [w, h] : {std::pair{8, 8}, {13, 5}}) {
        pic s = flat(SIMGP_FMT_RGB888, w, h, 0, 0, 0);
        std::mt19937 rng(18);
        pic d = make_pic(SIMGP_FMT_RGB565, w, h, 1, rng);
        ASSERT_EQ(simgp_csc_dither(&s.img, &d.img), 0);
        uint32_t st[3] = {11254, 23456, 14236};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int n[3];
                for (int c = 0; c < 3; ++c) {
                    st[c] = st[c] * 22695477u + 1u;
                    n[c] = (st[c] >> 27) & 7;
                }
                const int word = at(d, 0, 2 * x, y) | at(d, 0, 2 * x + 1, y) << 8;
                EXPECT_EQ(word, n[1] == 7 ? 0x0020 : 0) << x << "," << y;
            }
    }
}

TEST(CscPlanes, Rgb888To565WithOffsets)
{
    std::mt19937 rng(19);
    for (int w : {8, 32, 33, 40, 57}) {
        const int h = 5;
        pic s = make_pic(SIMGP_FMT_RGB888, w, h, 2, rng);
        std::vector<uint8_t> off[3];
        for (auto &o : off) {
            o.resize(w * h);
            for (auto &b : o) b = (uint8_t)(rng() % 40);
        }
        pic a = make_pic(SIMGP_FMT_RGB565, w, h, 1, rng), b = a, want = a;
        simgp_csc_rgb888_to_rgb565_add(s.img.plane[0], w, h, s.img.stride[0], a.img.stride[0], a.img.plane[0],
                                       off[0].data(), off[1].data(), off[2].data());
        csc::ref::rgb888_to_rgb565_add(s.img.plane[0], w, h, s.img.stride[0], b.img.stride[0], b.img.plane[0],
                                       off[0].data(), off[1].data(), off[2].data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int r, g, bl;
                get_rgb(s, x, y, r, g, bl);
                const int k = y * w + x;
                put_rgb(want, x, y, std::min(r + off[0][k], 255), std::min(g + off[1][k], 255),
                        std::min(bl + off[2][k], 255));
            }
        EXPECT_TRUE(a == b) << w;
        EXPECT_TRUE(a == want) << w;
    }
}

TEST(CscPlanes, Yv12RecordUntouched)
{
    std::mt19937 rng(20);
    pic s = make_pic(SIMGP_FMT_YV12, 32, 9, 1, rng);
    s.img.stride[1] = 21;
    s.img.stride[2] = 25;
    s.mem[1].resize(21 * 5 + 2 * kGuard);
    s.mem[2].resize(25 * 5 + 2 * kGuard);
    s.img.plane[1] = s.mem[1].data() + kGuard;
    s.img.plane[2] = s.mem[2].data() + kGuard;
    const simgp_img rec = s.img;
    pic d = make_pic(SIMGP_FMT_ARGB8888, 32, 9, 0, rng), d2 = d, want = d;
    ASSERT_EQ(simgp_csc(&s.img, &d.img), 0);
    ASSERT_EQ(simgp_csc(&s.img, &d2.img), 0);
    EXPECT_EQ(memcmp(&rec, &s.img, sizeof rec), 0);
    EXPECT_TRUE(d == d2);
    model(s, want);
    EXPECT_TRUE(d == want);
}

}  // namespace

namespace {

// Address examples of the macroblock layouts, seen through the converters.
TEST(CscTiles, MacroblockAddressExamples)
{
    std::mt19937 rng(23);
    pic t = make_pic(SIMGP_FMT_T8X8, 16, 16, 0, rng);
    memset(t.img.plane[0], 16, 256);
    memset(t.img.plane[0] + 256, 128, 128);
    t.img.plane[0][153] = 235;  // luma (9, 3)
    t.img.plane[0][98] = 235;   // luma (2, 12)
    t.img.plane[0][256 + 64 + 8] = 0;  // U of the pair of (9, 3): pixels 8..9 of rows 2..3
    pic o = make_pic(SIMGP_FMT_RGBA8888, 16, 16, 0, rng);
    ASSERT_EQ(simgp_csc(&t.img, &o.img), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int Y = (x == 9 && y == 3) || (x == 2 && y == 12) ? 235 : 16, U = x / 2 == 4 && y / 2 == 1 ? 0 : 128;
            int r, g, b;
            m_t8(Y, U, 128, r, g, b);
            ASSERT_EQ(px(o, x, y), (uint32_t)(r << 24 | g << 16 | b << 8 | 255)) << x << "," << y;
        }
    // T256x16 of width 1920: the last tile column (x = 1792) holds 128 columns
    pic s = make_pic(SIMGP_FMT_T256X16, 1920, 32, 0, rng), d = make_pic(SIMGP_FMT_RGBA8888, 1920, 32, 1, rng);
    pic want = d;
    model(s, want);
    ASSERT_EQ(simgp_csc(&s.img, &d.img), 0);
    EXPECT_TRUE(d == want);
    // T16x16 of 40 x 24: 3 x 2 luma tiles, 3 x 2 chroma tiles, 12 chroma rows
    pic a = make_pic(SIMGP_FMT_T16X16, 40, 24, 0, rng), b = make_pic(SIMGP_FMT_YUV420, 40, 24, 2, rng);
    EXPECT_EQ(a.mem[0].size() - 2 * kGuard, 6u * 256);
    EXPECT_EQ(a.mem[1].size() - 2 * kGuard, 6u * 128);
    b.img.stride[2] = 29;  // V rows at their own stride
    b.mem[2].resize(29 * 12 + 2 * kGuard);
    b.img.plane[2] = b.mem[2].data() + kGuard;
    pic bw = b;
    model(a, bw);
    ASSERT_EQ(simgp_csc(&a.img, &b.img), 0);
    EXPECT_TRUE(b == bw);
}

}  // namespace
