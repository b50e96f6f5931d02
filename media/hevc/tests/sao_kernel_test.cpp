// SAO kernels of the simple path against their scalar models (sizes,
// classes, blocked words, canaries, guarded pages), and the region
// filters of the lagged path on the cases that decide their geometry.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp.h"
#include "srn_internal.h"

namespace {

constexpr uint8_t kCanary = 0xa5;

// Source with a one-sample ring around the block; destination with a
// canary ring of 16 bytes.
struct Planes {
    int w, h, ss, ds;
    std::vector<uint8_t> src, dst;
    Planes(int w_, int h_, std::mt19937 &rng, int levels)
        : w(w_), h(h_), ss(w_ + 2 + (int)(rng() % 7)), ds(w_ + 32 + (int)(rng() % 5)), src((size_t)ss * (h + 2)),
          dst((size_t)ds * (h + 32), kCanary)
    {
        const int base = (int)(rng() % 256);
        for (auto &v : src) {
            const int x = levels ? base + (int)(rng() % levels) - levels / 2 : (int)(rng() % 256);
            v = (uint8_t)(x < 0 ? 0 : x > 255 ? 255 : x);
        }
    }
    const uint8_t *s() const { return src.data() + ss + 1; }
    uint8_t *d() { return dst.data() + (size_t)ds * 16 + 16; }
};

TEST(SornetSaoKernels, SimpleKernelsEqualModels)
{
    std::mt19937 rng(58);
    const int sizes[] = {1, 2, 3, 4, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 63, 64};
    for (int w : sizes)
        for (int h : sizes) {
            for (int rep = 0; rep < 6; rep++) {
                const int levels = rep < 2 ? 0 : rep < 4 ? 5 : 3;  // noise, gentle, nearly flat
                Planes a(w, h, rng, levels), b = a;
                int32_t off[5] = {0};
                for (int k = 1; k < 5; k++)
                    off[k] = (int32_t)(rng() % 15) - 7;
                // Copy.
                ruxasSaoCopy_8_H265Dec_NEON_Intrinsics(a.d(), a.s(), a.ds, a.ss, w, h);
                for (int y = 0; y < h; y++)
                    std::memcpy(b.d() + (size_t)y * b.ds, b.s() + (size_t)y * b.ss, (size_t)w);
                ASSERT_EQ(a.dst, b.dst) << "copy " << w << "x" << h;
                // Band, every position in turn.
                const int band = (int)(rng() % 32);
                ruxasSaoBandSimple_8_H265Dec_NEON_Intrinsics(a.d(), a.s(), a.ds, a.ss, off + 1, band, w, h);
                srnSaoBandSimpleRef(b.d(), b.s(), b.ds, b.ss, off + 1, band, w, h);
                ASSERT_EQ(a.dst, b.dst) << "band " << band << " " << w << "x" << h;
                // Edge, every class with random blocked words.
                for (int cls = 0; cls < 5; cls++) {
                    int32_t blocked[8];
                    for (auto &v : blocked)
                        v = rng() % 3 == 0 ? (int32_t)(rng() % 4 + 1) : 0;
                    ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(a.d(), a.s(), a.ds, a.ss, off, cls, w, h, blocked);
                    srnSaoEdgeSimpleRef(b.d(), b.s(), b.ds, b.ss, off, cls, w, h, blocked);
                    ASSERT_EQ(a.dst, b.dst) << "edge class " << cls << " " << w << "x" << h << " blocked " << blocked[0]
                                            << blocked[1] << blocked[2] << blocked[3] << blocked[4] << blocked[6];
                }
            }
        }
}

TEST(SornetSaoKernels, SimpleKernelEdgeCases)
{
    std::mt19937 rng(59);
    const int32_t off[5] = {0, 7, 7, -7, -7};
    const int32_t none[8] = {0};
    // A flat block: e = 2 everywhere, unchanged whatever the offsets.
    Planes f(16, 8, rng, 0);
    std::memset(f.src.data(), 77, f.src.size());
    for (int cls = 0; cls < 4; cls++) {
        ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(f.d(), f.s(), f.ds, f.ss, off, cls, 16, 8, none);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(f.d()[y * f.ds + x], 77) << cls;
    }
    // Band position 29 reaches bands 29, 30, 31 and 0; saturation at both ends.
    Planes b(4, 1, rng, 0);
    const uint8_t in[4] = {3, 250, 240, 100};  // bands 0, 31, 30, 12
    std::memcpy(b.src.data() + b.ss + 1, in, 4);
    const int32_t bandOff[4] = {1, 2, 7, -7};
    ruxasSaoBandSimple_8_H265Dec_NEON_Intrinsics(b.d(), b.s(), b.ds, b.ss, bandOff, 29, 4, 1);
    EXPECT_EQ(b.d()[0], 0);
    EXPECT_EQ(b.d()[1], 255);
    EXPECT_EQ(b.d()[2], 242);
    EXPECT_EQ(b.d()[3], 100);
    // Class 2 with only the above-left word: only sample (0, 0) keeps its source.
    Planes e(8, 8, rng, 0);
    int32_t corner[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    int32_t open[8] = {0};
    Planes e2 = e;
    ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(e.d(), e.s(), e.ds, e.ss, off, 2, 8, 8, corner);
    ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(e2.d(), e2.s(), e2.ds, e2.ss, off, 2, 8, 8, open);
    EXPECT_EQ(e.d()[0], e.s()[0]);
    for (int i = 1; i < 64; i++)
        EXPECT_EQ(e.d()[(i / 8) * e.ds + i % 8], e2.d()[(i / 8) * e2.ds + i % 8]) << i;
    // Class 3 with the right CTB blocked (a slice starting there) but the
    // above-right one open: the top-right sample's neighbours are above-right
    // and inside, so it is filtered; the rest of the last column is kept.
    int32_t right[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    Planes g = e, g2 = e;
    ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(g.d(), g.s(), g.ds, g.ss, off, 3, 8, 8, right);
    ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(g2.d(), g2.s(), g2.ds, g2.ss, off, 3, 8, 8, open);
    EXPECT_EQ(g.d()[7], g2.d()[7]);
    for (int y = 1; y < 8; y++)
        EXPECT_EQ(g.d()[y * g.ds + 7], g.s()[y * g.ss + 7]) << y;
}

// Blocked sides are not read: the samples beyond them lie on PROT_NONE pages.
TEST(SornetSaoKernels, BlockedSidesAreNotRead)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const int h = 8, rows = h + 2;
    const int32_t stride = (int32_t)(2 * page);
    uint8_t *base = (uint8_t *)mmap(nullptr, rows * 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(base, MAP_FAILED);
    std::mt19937 rng(60);
    for (size_t i = 0; i < rows * 2 * page; i++)
        base[i] = (uint8_t)rng();
    const int32_t off[5] = {0, 3, 1, -1, -3};
    for (int w : {5, 16, 21})
        for (int right = 0; right < 2; right++) {
            // Row r of the block starts its odd page (left side blocked) or
            // ends it (right side blocked); even pages and rows -1, h guarded.
            uint8_t *src = base + stride + page + (right ? page - (size_t)w : 0);
            std::vector<uint8_t> dst((size_t)w * h), ref((size_t)w * h);
            for (int cls = 0; cls < 4; cls++) {
                const int32_t blocked[8] = {!right, 1, right, 1, 1, 1, 1, 1};
                srnSaoEdgeSimpleRef(ref.data(), src, w, stride, off, cls, w, h, blocked);
                for (int r = 0; r < rows; r++) {
                    mprotect(base + (size_t)r * stride, page, PROT_NONE);
                    if (r == 0 || r == rows - 1)
                        mprotect(base + (size_t)r * stride + page, page, PROT_NONE);
                }
                ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(dst.data(), src, w, stride, off, cls, w, h, blocked);
                mprotect(base, rows * 2 * page, PROT_READ | PROT_WRITE);
                EXPECT_EQ(ref, dst) << "class " << cls << " width " << w << " right " << right;
            }
        }
    munmap(base, rows * 2 * page);
}

// The region filters: which samples each kind writes, inside the picture
// and at its last column and row, luma and chroma, 64 and 16 CTBs.
TEST(SornetSaoKernels, RegionsCoverTheirStrips)
{
    struct Case {
        int ctb, cIdx, lastCol, lastRow;
        int kind;
        int x0, x1, y0, y1;  // written columns and rows, relative to the CTB corner
    };
    const Case cases[] = {
        {64, 0, 0, 0, 0, 0, 54, 0, 58},   {64, 0, 0, 0, 1, 0, 54, -6, 0},  {64, 0, 0, 0, 2, -10, 0, 0, 58},
        {64, 0, 0, 0, 3, -10, 0, -6, 0},  {32, 1, 0, 0, 0, 0, 26, 0, 28},  {32, 1, 0, 0, 3, -6, 0, -4, 0},
        {64, 0, 1, 1, 0, 0, 64, 0, 64},   {64, 0, 1, 1, 1, 0, 64, -6, 0},  {64, 0, 1, 1, 2, -10, 0, 0, 64},
        {8, 1, 0, 0, 0, 0, 2, 0, 4},      {16, 0, 0, 0, 0, 0, 6, 0, 10},
    };
    for (const Case &c : cases) {
        const int n = c.ctb, margin = 16, stride = n + 2 * margin;
        std::vector<uint8_t> src((size_t)stride * stride, 40), dst((size_t)stride * stride, kCanary);
        RuxaH265SaoParam p{};
        p.sao_band_position[c.cIdx] = 5;      // samples of 40 are band 5
        p.SaoOffsetVal[c.cIdx][1] = 3;
        p.sao_eo_class[c.cIdx] = 0;
        const int32_t edge[4] = {0, 0, c.lastCol, c.lastRow};
        const size_t at = (size_t)margin * stride + margin;
        const SrnSaoBandRegionFn fns[4] = {ruxasSaoBandCtb_8_H265Dec, ruxasSaoBandTop_8_H265Dec,
                                           ruxasSaoBandLeft_8_H265Dec, ruxasSaoBandCorner_8_H265Dec};
        fns[c.kind](dst.data() + at, src.data() + at, stride, stride, &p, edge, n, n, c.cIdx);
        for (int y = -margin; y < n + margin; y++)
            for (int x = -margin; x < n + margin; x++) {
                const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(dst[at + (ptrdiff_t)y * stride + x], in ? 43 : kCanary)
                    << "ctb " << n << " c " << c.cIdx << " kind " << c.kind << " at " << x << "," << y;
            }
    }
}

// Edge regions: picture-edge columns, blocked flags and the diagonal sample.
TEST(SornetSaoKernels, EdgeRegionBoundaries)
{
    const int n = 16, margin = 16, stride = n + 2 * margin;
    std::vector<uint8_t> src((size_t)stride * stride);
    // A checkerboard: every sample a local extremum in every class.
    for (int y = 0; y < stride; y++)
        for (int x = 0; x < stride; x++)
            src[(size_t)y * stride + x] = (x + y) & 1 ? 100 : 120;
    const size_t at = (size_t)margin * stride + margin;
    RuxaH265SaoParam p{};
    p.SaoOffsetVal[0][1] = 5;
    p.SaoOffsetVal[0][4] = -5;
    auto run = [&](int cls, const int32_t *edge, uint8_t A, uint8_t B, uint8_t C, int kind) {
        std::vector<uint8_t> dst((size_t)stride * stride, kCanary);
        p.sao_eo_class[0] = cls;
        const SrnSaoEdgeRegionFn fns[4] = {ruxasSaoEdgeCtb_8_H265Dec, ruxasSaoEdgeTop_8_H265Dec,
                                           ruxasSaoEdgeLeft_8_H265Dec, ruxasSaoEdgeCorner_8_H265Dec};
        fns[kind](dst.data() + at, src.data() + at, stride, stride, &p, edge, n, n, 0, A, B, C);
        return dst;
    };
    auto get = [&](const std::vector<uint8_t> &d, int x, int y) { return d[at + (ptrdiff_t)y * stride + x]; };
    auto filtered = [&](const std::vector<uint8_t> &d, int x, int y) {
        return get(d, x, y) != src[at + (ptrdiff_t)y * stride + x];
    };
    const int32_t inner[4] = {0, 0, 0, 0}, firstCol[4] = {1, 0, 0, 0};
    // Class 0 on the first CTB column keeps column 0; class 1 filters it.
    EXPECT_FALSE(filtered(run(0, firstCol, 0, 0, 0, 0), 0, 3));
    EXPECT_TRUE(filtered(run(1, firstCol, 0, 0, 0, 0), 0, 3));
    EXPECT_TRUE(filtered(run(0, inner, 0, 0, 0, 0), 0, 3));
    // blockedA keeps column 0 for class 0, not for class 1; blockedB row 0.
    EXPECT_FALSE(filtered(run(0, inner, 1, 0, 0, 0), 0, 3));
    EXPECT_TRUE(filtered(run(1, inner, 1, 0, 0, 0), 0, 3));
    EXPECT_FALSE(filtered(run(1, inner, 0, 1, 0, 0), 3, 0));
    // Class 2 in kind 0: (0, 0) filtered with A and B set but C clear, kept with C.
    for (int y = 0; y < stride; y++)
        for (int x = 0; x < stride; x++)
            src[(size_t)y * stride + x] = x & 1 ? 100 : 120;  // the diagonals alternate too
    const std::vector<uint8_t> ab = run(2, inner, 1, 1, 0, 0);
    EXPECT_TRUE(filtered(ab, 0, 0));
    EXPECT_FALSE(filtered(ab, 0, 1));
    EXPECT_FALSE(filtered(ab, 1, 0));
    EXPECT_TRUE(filtered(ab, 1, 1));
    EXPECT_FALSE(filtered(run(2, inner, 0, 0, 1, 0), 0, 0));
    EXPECT_TRUE(filtered(run(2, inner, 0, 0, 1, 0), 1, 0));
    // Kind 3, class 2: the diagonal sample is (-1, -1).
    EXPECT_FALSE(filtered(run(2, inner, 0, 0, 1, 3), -1, -1));
    EXPECT_TRUE(filtered(run(2, inner, 0, 0, 1, 3), -2, -1));
    // Kind 1, class 3: the diagonal sample is (0, -1).
    EXPECT_FALSE(filtered(run(3, inner, 0, 0, 1, 1), 0, -1));
    EXPECT_TRUE(filtered(run(3, inner, 1, 1, 0, 1), 0, -1));
}

} // namespace
