// DCT-domain resizer: geometry table over modes and odd sizes with guard
// bytes, the exact-ratio shortcut, block tiling, worker start and
// fallback, kernels.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "nv12_pic.h"
#include "vornscmn/simgp_dct_rsz.h"

using dct_test::Pic;

namespace {
std::atomic<int> g_threads{0};
std::atomic<bool> g_fail_create{false};
} // namespace

// Counts the resizer's workers and can refuse to start one.
extern "C" int pthread_create(pthread_t *t, const pthread_attr_t *a, void *(*fn)(void *), void *arg)
{
    using Fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_create"));
    if (g_fail_create.load())
        return EAGAIN;
    ++g_threads;
    return real(t, a, fn, arg);
}

namespace {

struct Rsz {
    simgp_rsz_new_ctx ctx;
    int16_t *y = nullptr, *x = nullptr;
};

// Box mean of the m x m block at (x, y) of a plane (per channel for pairs).
int box(const simgp_img &im, int p, int m, int x, int y, int ch)
{
    int s = 0;
    for (int r = 0; r < m; ++r)
        for (int k = 0; k < m; ++k)
            s += im.plane[p][static_cast<size_t>(m * y + r) * im.stride[p] + (x / ch * m + k) * ch + x % ch];
    return s / (m * m);
}

TEST(DctRsz, GeometryTable)
{
    struct Case {
        int sw, sh, sstride, sbuf, dfmt, dw, dh, dstride, dbuf, mode, init;
    } cases[] = {
        // smallest and odd sizes
        {8, 8, 8, 8, SIMGP_FMT_NV12, 4, 4, 4, 4, 0, 0},
        {8, 8, 8, 8, SIMGP_FMT_NV12, 2, 2, 2, 2, 0, 0},
        {9, 7, 10, 7, SIMGP_FMT_YUV420, 5, 3, 6, 3, 0, 0},
        {17, 13, 18, 14, SIMGP_FMT_NV12, 7, 5, 8, 5, 0, 0},
        {16, 16, 16, 16, SIMGP_FMT_NV12, 4, 4, 4, 4, 2, 0},
        {32, 32, 32, 32, SIMGP_FMT_YUV420, 6, 6, 6, 6, 4, 0},
        {40, 24, 40, 24, SIMGP_FMT_NV12, 9, 5, 10, 6, 2, 0},   // stride not a multiple of 32
        {100, 60, 104, 64, SIMGP_FMT_YUV420, 30, 18, 32, 18, 2, 0},
        {100, 60, 104, 64, SIMGP_FMT_NV12, 11, 7, 12, 8, 4, 0},
        // usual sizes
        {1280, 720, 1280, 720, SIMGP_FMT_NV12, 720, 404, 720, 404, 0, 0},
        {1280, 720, 1280, 736, SIMGP_FMT_YUV420, 426, 240, 432, 240, 2, 0},
        {1920, 1080, 1920, 1088, SIMGP_FMT_NV12, 480, 270, 480, 270, 0, 0},
        {1920, 1080, 2048, 1088, SIMGP_FMT_NV12, 480, 270, 480, 270, 2, 0},  // ratio 4 in mode 2
        {1920, 1080, 2048, 1088, SIMGP_FMT_YUV420, 320, 180, 320, 180, 4, 0},
        {1920, 1080, 1920, 1080, SIMGP_FMT_NV12, 960, 540, 960, 540, 4, -1}, // ratio 2 in mode 4: enlarging stage
        // refused
        {64, 64, 64, 64, SIMGP_FMT_NV12, 32, 32, 32, 32, 3, -1},
        {64, 64, 64, 64, SIMGP_FMT_NV12, 80, 80, 80, 80, 0, -1},   // enlarging
        {64, 64, 64, 64, SIMGP_FMT_YUYV, 32, 32, 32, 32, 0, -1},
        {64, 64, 60, 64, SIMGP_FMT_NV12, 32, 32, 32, 32, 0, -1},   // stride below width
        {64, 64, 66, 64, SIMGP_FMT_NV12, 32, 32, 32, 32, 2, -1},   // stride not a multiple of 4
        {2048, 64, 2048, 64, SIMGP_FMT_NV12, 16, 16, 16, 16, 0, -1}, // ratio 128
        {64, 64, 64, 64, SIMGP_FMT_NV12, 0, 32, 32, 32, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
                                        << " mode " << c.mode << " fmt " << c.dfmt);
        Pic src(SIMGP_FMT_NV12, c.sw, c.sh, c.sstride, c.sbuf);
        src.smooth();
        if (c.dfmt == SIMGP_FMT_YUYV)
            src.img.fmt = SIMGP_FMT_YUYV;
        Pic dst(c.dfmt == SIMGP_FMT_YUYV ? SIMGP_FMT_NV12 : c.dfmt, c.dw, c.dh, c.dstride, c.dbuf);
        simgp_img pair[2] = {src.img, dst.img};
        Rsz r;
        const int got = simgp_rsz_new_init(pair, &r.ctx, &r.y, &r.x, c.mode);
        ASSERT_EQ(got, c.init);
        if (got) {
            EXPECT_EQ(r.y, nullptr);
            EXPECT_EQ(simgp_rsz_new(&src.img, &dst.img, &r.ctx, &r.y, &r.x), -1);
            continue;
        }
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(simgp_rsz_new(&src.img, &dst.img, &r.ctx, &r.y, &r.x), 0);
            EXPECT_TRUE(dst.guards());
            EXPECT_TRUE(src.guards());
        }
        // Smooth content stays close to the box mean of its block.
        if (c.sw >= 640) {
            const Pic keep = dst;
            double se = 0;
            int n = 0;
            const double rx = double(c.sw) / c.dw, ry = double(c.sh) / c.dh;
            for (int yy = 2; yy < c.dh - 2; yy += 3)
                for (int xx = 2; xx < c.dw - 2; xx += 3) {
                    double s = 0;
                    int k = 0;
                    for (int v = int(yy * ry); v < int((yy + 1) * ry); ++v)
                        for (int u = int(xx * rx); u < int((xx + 1) * rx); ++u, ++k)
                            s += src.at(0, u, v);
                    const double d = s / k - keep.img.plane[0][static_cast<size_t>(yy) * keep.img.stride[0] + xx];
                    se += d * d;
                    ++n;
                }
            EXPECT_GT(10 * std::log10(255.0 * 255.0 * n / (se + 1e-9)), 30.0);
        }
        // A wrong geometry is refused without writing.
        Pic other = dst;
        other.img.stride[0] += 1;
        EXPECT_EQ(simgp_rsz_new(&src.img, &other.img, &r.ctx, &r.y, &r.x), -1);
        EXPECT_EQ(simgp_rsz_new_deinit(pair, &r.ctx, &r.y, &r.x), 0);
        EXPECT_EQ(r.y, nullptr);
        EXPECT_EQ(r.x, nullptr);
    }
}

TEST(DctRsz, ExactRatioIsBoxMean)
{
    for (int m : {2, 4})
        for (int dfmt : {SIMGP_FMT_NV12, SIMGP_FMT_YUV420}) {
            const int sw = 1920, sh = 1080;
            Pic src(SIMGP_FMT_NV12, sw, sh, 2048, 1088);
            std::mt19937 rng(m);
            for (auto &b : src.buf[0]) b = static_cast<uint8_t>(rng());
            for (auto &b : src.buf[1]) b = static_cast<uint8_t>(rng());
            for (int k = 0; k < dct_test::kGuard; ++k)
                for (int p = 0; p < 2; ++p)
                    src.buf[p][k] = src.buf[p][src.buf[p].size() - 1 - k] = dct_test::kFill;
            Pic dst(dfmt, sw / m, sh / m, 2048 / m, 1088 / m);
            dst.img.layout = 0;
            simgp_img pair[2] = {src.img, dst.img};
            Rsz r;
            ASSERT_EQ(simgp_rsz_new_init(pair, &r.ctx, &r.y, &r.x, m), 0);
            EXPECT_EQ(r.ctx.exact, 1);
            const int before = g_threads.load();
            ASSERT_EQ(simgp_rsz_new(&src.img, &dst.img, &r.ctx, &r.y, &r.x), 0);
            EXPECT_EQ(g_threads.load(), before) << "no worker for the exact ratio";
            // Padding was made from the edges, then every output is the mean.
            EXPECT_EQ(src.at(0, 1999, 3), src.at(0, 1919, 3));
            EXPECT_EQ(src.at(0, 5, 1085), src.at(0, 5, 1079));
            for (int y = 0; y < 1088 / m; y += 7)
                for (int x = 0; x < 2048 / m; x += 5)
                    ASSERT_EQ(dst.at(0, x, y), box(src.img, 0, m, x, y, 1)) << x << "," << y;
            for (int y = 0; y < 544 / m; y += 7)
                for (int x = 0; x < 2048 / m; x += 3) {
                    const int want = box(src.img, 1, m, x, y, 2);
                    const int got = dfmt == SIMGP_FMT_NV12 ? dst.at(1, x, y) : dst.at(1 + (x & 1), x / 2, y);
                    ASSERT_EQ(got, want) << x << "," << y;
                }
            EXPECT_TRUE(dst.guards());
            simgp_rsz_new_deinit(pair, &r.ctx, &r.y, &r.x);
        }
}

TEST(DctRsz, ModeTwoAtRatioFourIsNotExact)
{
    // The 2:1 shortcut would fill a quarter-size destination with half-size rows.
    Pic src(SIMGP_FMT_NV12, 256, 128, 256, 128);
    src.smooth(3);
    Pic dst(SIMGP_FMT_NV12, 64, 32, 64, 32);
    simgp_img pair[2] = {src.img, dst.img};
    Rsz r;
    ASSERT_EQ(simgp_rsz_new_init(pair, &r.ctx, &r.y, &r.x, 2), 0);
    EXPECT_EQ(r.ctx.exact, 0);
    const int before = g_threads.load();
    ASSERT_EQ(simgp_rsz_new(&src.img, &dst.img, &r.ctx, &r.y, &r.x), 0);
    EXPECT_EQ(g_threads.load(), before + 1);
    EXPECT_TRUE(dst.guards());
    simgp_rsz_new_deinit(pair, &r.ctx, &r.y, &r.x);
}

TEST(DctRsz, MisalignedStrideMatchesAligned)
{
    // Edge-padded 2:1 pre-shrink over a stride of 1000 (non-aligned kernel
    // plus leftover columns) and of 1024 give the same picture.
    Pic a(SIMGP_FMT_NV12, 960, 540, 1000, 544), b(SIMGP_FMT_NV12, 960, 540, 1024, 544);
    a.smooth(9);
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < a.img.height[p]; ++y)
            memcpy(&b.at(p, 0, y), &a.at(p, 0, y), 960);
    Pic da(SIMGP_FMT_YUV420, 300, 170, 304, 176), db = da;
    for (Pic *s : {&a, &b}) {
        Pic &d = s == &a ? da : db;
        simgp_img pair[2] = {s->img, d.img};
        Rsz r;
        ASSERT_EQ(simgp_rsz_new_init(pair, &r.ctx, &r.y, &r.x, 2), 0);
        EXPECT_EQ(r.ctx.misaligned[0], s == &a);
        EXPECT_EQ(r.ctx.pad_edge, 1);
        ASSERT_EQ(simgp_rsz_new(&s->img, &d.img, &r.ctx, &r.y, &r.x), 0);
        simgp_rsz_new_deinit(pair, &r.ctx, &r.y, &r.x);
    }
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(da.buf[p], db.buf[p]) << "plane " << p;
}

TEST(DctRsz, WorkerFallbackGivesSamePicture)
{
    Pic src(SIMGP_FMT_NV12, 640, 360, 640, 368);
    src.smooth(5);
    Pic a(SIMGP_FMT_YUV420, 212, 120, 224, 128), b = a;
    simgp_img pair[2] = {src.img, a.img};
    Rsz r;
    ASSERT_EQ(simgp_rsz_new_init(pair, &r.ctx, &r.y, &r.x, 2), 0);
    ASSERT_EQ(simgp_rsz_new(&src.img, &a.img, &r.ctx, &r.y, &r.x), 0);
    g_fail_create = true;
    testing::internal::CaptureStdout();
    const int res = simgp_rsz_new(&src.img, &b.img, &r.ctx, &r.y, &r.x);
    const std::string out = testing::internal::GetCapturedStdout();
    g_fail_create = false;
    EXPECT_EQ(res, 0);
    EXPECT_EQ(out, " err \n ");
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(a.buf[p], b.buf[p]) << "plane " << p;
    simgp_rsz_new_deinit(pair, &r.ctx, &r.y, &r.x);
}

TEST(DctRsz, BlocksTileTheInput)
{
    // 1280 -> 720 (4 x ratio 7.11) mixes blocks of 7 and 8; 1080 -> 270 rows
    // (mode 0) works on 272 rows from 1088.
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{1280, 720, 720, 404}, {1920, 1080, 480, 270}, {1000, 600, 300, 170}};
    for (const Case &c : cases) {
        Pic src(SIMGP_FMT_NV12, c.sw, c.sh, c.sw, c.sh);
        Pic dst(SIMGP_FMT_NV12, c.dw, c.dh, c.dw, c.dh);
        simgp_img pair[2] = {src.img, dst.img};
        Rsz r;
        ASSERT_EQ(simgp_rsz_new_init(pair, &r.ctx, &r.y, &r.x, 0), 0);
        const simgp_rsz_new_ctx &k = r.ctx;
        for (int kind = 0; kind < 2; ++kind) {
            const int bw = k.out_w[kind] / 4, bh = k.out_h[kind] / 4;
            const int base = kind ? k.nblk[0] : 0;
            const bool tiled_x = k.nlx[kind] || k.nsx[kind], tiled_y = k.nly[kind] || k.nsy[kind];
            for (int by = 0; by < bh; ++by) {
                const int last = base + by * bw + bw - 1;
                if (tiled_x) {
                    EXPECT_EQ(k.org_x[last] + k.blk_w[0][k.blk_type[last]], k.in_w[kind]);
                }
            }
            const int last = base + (bh - 1) * bw;
            if (tiled_y) {
                EXPECT_EQ(k.org_y[last] + k.blk_h[0][k.blk_type[last]], k.in_h[kind]);
            }
        }
        if (c.dh == 270) {
            EXPECT_EQ(k.out_h[0], 272);
            EXPECT_EQ(k.in_h[0], 1088);
        }
        if (c.dw == 720) {
            EXPECT_EQ(k.blk_w[0][0], 7);
            EXPECT_GT(k.nlx[0], 0);
            EXPECT_GT(k.nsx[0], 0);
        }
        simgp_rsz_new_deinit(pair, &r.ctx, &r.y, &r.x);
    }
}

TEST(DctRsz, FlatPictureStaysFlat)
{
    for (int v : {0, 16, 128, 235, 255})
        for (int mode : {0, 2, 4}) {
            Pic src(SIMGP_FMT_NV12, 320, 240, 320, 240);
            std::fill(src.buf[0].begin() + dct_test::kGuard, src.buf[0].end() - dct_test::kGuard, v);
            std::fill(src.buf[1].begin() + dct_test::kGuard, src.buf[1].end() - dct_test::kGuard, v);
            Pic dst(SIMGP_FMT_NV12, 60, 40, 64, 40);
            simgp_img pair[2] = {src.img, dst.img};
            Rsz r;
            ASSERT_EQ(simgp_rsz_new_init(pair, &r.ctx, &r.y, &r.x, mode), 0);
            ASSERT_EQ(simgp_rsz_new(&src.img, &dst.img, &r.ctx, &r.y, &r.x), 0);
            for (int p = 0; p < 2; ++p)
                for (int y = 0; y < 40 >> p; ++y)
                    for (int x = 0; x < 60; ++x)
                        ASSERT_NEAR(dst.at(p, x, y), v, 1) << "v " << v << " mode " << mode;
            simgp_rsz_new_deinit(pair, &r.ctx, &r.y, &r.x);
        }
}

TEST(DctRsz, InverseSaturates)
{
    int16_t c[16] = {};
    uint8_t out[5 * 6];
    memset(out, 0xA5, sizeof(out));
    c[0] = 32767;
    simgp_idct_block4x4_float(c, out, 1, 1, 6);
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(out[r * 6 + k], (r >= 1 && k >= 1 && k < 5) ? 255 : 0xA5) << r << "," << k;
    c[0] = -32768;
    simgp_idct_blocknxn_float(c, out, 6, 2, 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[13], 0);
    EXPECT_EQ(out[2], 0xA5);
    // DC alone gives a flat block of DC / 128.
    c[0] = 128 * 77;
    simgp_idct_blocknxn_float(c, out, 6, 4, 4);
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(out[3 * 6 + 3], 77);
}

TEST(DctRsz, BoxKernelsAndPadding)
{
    std::mt19937 rng(8);
    for (int m : {2, 4})
        for (int w : {1, 2, 3, 9, 16, 23}) {
            const int rows = 5, ds = w + 3, ss = m * ds;
            std::vector<uint8_t> src(static_cast<size_t>(ss) * m * rows);
            for (auto &b : src) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> a(static_cast<size_t>(ds) * rows + 8, 0xA5), b(a);
            (m == 2 ? simgp_8b_rsz_down_2x2_non_dct : simgp_8b_rsz_down_4x4_non_dct)(src.data(), ss, a.data(), ds, w, rows);
            (m == 2 ? simgp_8b_rsz_down_2x2_non_alignment_remain : simgp_8b_rsz_down_4x4_non_alignment_remain)(
                src.data(), b.data(), ds, rows, 0, w);
            EXPECT_EQ(a, b);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < w; ++x) {
                    int s = 0;
                    for (int r = 0; r < m; ++r)
                        for (int k = 0; k < m; ++k) s += src[(m * y + r) * ss + m * x + k];
                    ASSERT_EQ(a[y * ds + x], s / (m * m));
                }
            (m == 2 ? simgp_8b8b_rsz_down_2x2_non_dct : simgp_8b8b_rsz_down_4x4_non_dct)(src.data(), ss, a.data(), ds, w, rows);
            (m == 2 ? simgp_8b8b_rsz_down_2x2_non_alignment_remain : simgp_8b8b_rsz_down_4x4_non_alignment_remain)(
                src.data(), b.data(), ds, rows, 0, w);
            EXPECT_EQ(a, b);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < (w & ~1); ++x) {
                    int s = 0;
                    for (int r = 0; r < m; ++r)
                        for (int k = 0; k < m; ++k) s += src[(m * y + r) * ss + (x / 2 * m + k) * 2 + (x & 1)];
                    ASSERT_EQ(a[y * ds + x], s / (m * m));
                }
            EXPECT_EQ(a[static_cast<size_t>(ds) * rows], 0xA5);
        }
    uint8_t pl[6 * 4];
    for (int i = 0; i < 24; ++i) pl[i] = static_cast<uint8_t>(i);
    padding_edge_y(pl, 3, 2, 6, 4);
    EXPECT_EQ(pl[5], 2);
    EXPECT_EQ(pl[6 + 4], 8);
    EXPECT_EQ(pl[18 + 5], 8);
    for (int i = 0; i < 24; ++i) pl[i] = static_cast<uint8_t>(i);
    padding_edge_uv(pl, 4, 3, 6, 4);
    EXPECT_EQ(pl[4], 2);
    EXPECT_EQ(pl[5], 3);
    EXPECT_EQ(pl[18 + 4], 14);
    EXPECT_EQ(pl[18 + 5], 15);
}

TEST(DctRsz, SetImg)
{
    simgp_img p[2] = {};
    for (int i = 0; i < 2; ++i) p[i].fmt = SIMGP_FMT_NV12;
    p[0].width[0] = 1920; p[0].height[0] = 1080;
    p[1].width[0] = 720; p[1].height[0] = 404;
    p[1].layout = 0;
    simgp_rsz_new_set_img(p);
    EXPECT_EQ(p[0].stride[0], 1920); EXPECT_EQ(p[0].buf_height[0], 1088);
    EXPECT_EQ(p[0].buf_height[1], 544); EXPECT_EQ(p[1].stride[1], 768);
    EXPECT_EQ(p[1].buf_height[0], 416); EXPECT_EQ(p[1].buf_height[1], 208);
    EXPECT_EQ(p[1].width[1], 360); EXPECT_EQ(p[1].height[1], 202);
    p[1].layout = 1;
    simgp_rsz_new_set_img(p);
    EXPECT_EQ(p[0].stride[0], 1920); EXPECT_EQ(p[0].buf_height[0], 1080); EXPECT_EQ(p[0].buf_height[1], 540);
    EXPECT_EQ(p[1].stride[0], 720); EXPECT_EQ(p[1].buf_height[0], 416); EXPECT_EQ(p[1].buf_height[1], 208);
    simgp_img q[2] = {};
    q[1].fmt = SIMGP_FMT_YUV420;
    q[1].width[0] = 33; q[1].height[0] = 17; q[1].width[1] = 17; q[1].height[1] = 9;
    q[1].width[2] = 17; q[1].height[2] = 9; q[1].layout = 5;
    simgp_rsz_new_set_img(q);
    EXPECT_EQ(q[1].stride[0], 48); EXPECT_EQ(q[1].buf_height[0], 32);
    EXPECT_EQ(q[1].stride[1], 32); EXPECT_EQ(q[1].buf_height[2], 16);
    EXPECT_EQ(q[1].width[1], 17);
}

} // namespace
