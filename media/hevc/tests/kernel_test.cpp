// The table's vector kernels against their scalar models, and the
// portable routines' edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp.h"
#include "srn_internal.h"

namespace {

// Runs each vector kernel and its scalar model on two identical copies of a randomly filled,
// guarded buffer, then compares the whole buffers, so a wrong sample and a stray write both show
// up. The generators have fixed seeds, which makes a failing case repeat as long as the order of
// the random draws stays the same. The portable routines have no model here: PCM and residual
// results are compared with written-out values, and border extension with a clamping lambda. The
// last test checks that empty blocks are reported through the decoder's log callback and leave the
// destination alone.
constexpr int kGuard = 16;
constexpr uint8_t kCanary = 0xc3;

// A picture area of n x n at stride with guard bytes around it.
struct Area {
    // Both must stay declared before buf, whose size is computed from them during construction.
    int n, stride;
    std::vector<uint8_t> buf;
    // One spare row above and one below, plus kGuard bytes at each end. For n = 4 and stride = 4
    // that is 6 * 4 + 32 = 56 bytes, with samples at 20 to 35 and 20 guard bytes on either side.
    Area(int n_, int stride_, std::mt19937 &rng) : n(n_), stride(stride_), buf((size_t)(n + 2) * stride + 2 * kGuard)
    {
        std::memset(buf.data(), kCanary, buf.size());
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                at()[y * stride + x] = (uint8_t)rng();
    }
    // Computed on each call instead of stored, so that a copied Area points into its own buffer
    // and not into the one it was copied from.
    uint8_t *at() { return buf.data() + kGuard + stride; }
    bool guardsIntact()
    {
        for (size_t i = 0; i < buf.size(); i++) {
            // Negative offsets need the explicit test below: division truncates toward zero, so -1
            // / stride is 0 and -1 % stride is -1, and both would pass as inside. The gap between
            // the row end and the stride counts as guard too.
            const ptrdiff_t off = (ptrdiff_t)i - kGuard - stride;
            const bool inside = off >= 0 && off / stride < n && off % stride < n;
            if (!inside && buf[i] != kCanary)
                return false;
        }
        return true;
    }
};

// Returns n x n coefficients in row order; kind selects sparse values in -64 to 64, the full
// 16-bit range, only the two extreme values, or a coded top-left region.
std::vector<int16_t> coefficients(int n, std::mt19937 &rng, int kind)
{
    std::vector<int16_t> c((size_t)n * n, 0);
    for (auto &v : c) {
        switch (kind) {
        case 0:  // sparse small
            v = (int16_t)(rng() % 4 == 0 ? (int)(rng() % 129) - 64 : 0);
            break;
        case 1:  // full range
        case 3:  // full range in a region (below)
            v = (int16_t)(int)(rng() & 0xffff);
            break;
        default:  // the limits
            v = rng() & 1 ? 32767 : -32768;
            break;
        }
    }
    // A kernel that skips zero rows or columns has to find the right extent, so the region's size
    // varies from 1 x 1 to n x n. The corner is drawn from -1000 to 1000 and may itself be 0.
    if (kind == 3) {
        // only a top-left rows x cols region coded, its far corner set
        const int rows = 1 + (int)(rng() % n), cols = 1 + (int)(rng() % n);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                if (y >= rows || x >= cols)
                    c[(size_t)y * n + x] = 0;
        c[(size_t)(rows - 1) * n + cols - 1] = (int16_t)((int)(rng() % 2001) - 1000);
    }
    return c;
}

typedef void (*TransAdd)(uint8_t *, const int16_t *, int32_t, int);
// Indexed by log2 of the size minus 2, so 4 x 4 is entry 0 and 32 x 32 is entry 3.
const TransAdd kTransAdd[4] = {ruxasTransAdd4_8_H265Dec_NEON_Intrinsics, ruxasTransAdd8_8_H265Dec_NEON_Intrinsics,
                               ruxasTransAdd16_8_H265Dec_NEON_Intrinsics, ruxasTransAdd32_8_H265Dec_NEON_Intrinsics};

} // namespace

TEST(SornetKernels, TransformsEqualScalarModel)
{
    std::mt19937 rng(51);
    for (int log2 = 2; log2 <= 5; log2++) {
        const int n = 1 << log2;
        // For n = 4 the strides are 4, 12 and 17: rows without a gap, rows with a gap, and an odd
        // stride that puts rows at changing alignments. Kind 3 gets 40 rounds because its region
        // differs each time.
        for (int stride : {n, n + 8, 3 * n + 5})
            for (int kind = 0; kind < 4; kind++)
                for (int rep = 0; rep < (kind == 3 ? 40 : 6); rep++) {
                    std::vector<int16_t> c = coefficients(n, rng, kind);
                    // The full transform must come first, since the dc pass clears everything in c
                    // but the first coefficient.
                    for (int dc = 0; dc < 2; dc++) {
                        if (dc)
                            std::fill(c.begin() + 1, c.end(), 0);
                        Area a(n, stride, rng), b = a;
                        kTransAdd[log2 - 2](a.at(), c.data(), stride, dc);
                        srnTransAddRef(b.at(), c.data(), stride, log2, dc);
                        ASSERT_EQ(a.buf, b.buf) << "size " << n << " stride " << stride << " kind " << kind;
                        // Equal buffers alone would not reveal a write outside the area that the
                        // kernel and the model both make.
                        ASSERT_TRUE(a.guardsIntact());
                        if (log2 == 2 && !dc) {
                            Area l(n, stride, rng), m = l;
                            ruxasTransAdd4Luma_8_H265Dec_NEON_Intrinsics(l.at(), c.data(), stride);
                            srnTransAdd4LumaRef(m.at(), c.data(), stride);
                            ASSERT_EQ(l.buf, m.buf) << "DST stride " << stride << " kind " << kind;
                            ASSERT_TRUE(l.guardsIntact());
                        }
                    }
                }
    }
}

TEST(SornetKernels, IntraEqualsScalarModel)
{
    typedef void (*Planar)(uint8_t *, const uint8_t *, const uint8_t *, int32_t);
    typedef void (*Angular)(uint8_t *, const uint8_t *, const uint8_t *, int32_t, int, int);
    const Planar planar[4] = {
        ruxasIntraPredPlanar4_8_H265Dec_NEON_Intrinsics, ruxasIntraPredPlanar8_8_H265Dec_NEON_Intrinsics,
        ruxasIntraPredPlanar16_8_H265Dec_NEON_Intrinsics, ruxasIntraPredPlanar32_8_H265Dec_NEON_Intrinsics};
    const Angular angular[4] = {
        ruxasIntraPredAngular4_8_H265Dec_NEON_Intrinsics, ruxasIntraPredAngular8_8_H265Dec_NEON_Intrinsics,
        ruxasIntraPredAngular16_8_H265Dec_NEON_Intrinsics, ruxasIntraPredAngular32_8_H265Dec_NEON_Intrinsics};
    std::mt19937 rng(7);
    for (int log2 = 2; log2 <= 5; log2++) {
        const int n = 1 << log2;
        for (int rep = 0; rep < 8; rep++) {
            uint8_t topBuf[129], leftBuf[129];
            for (int i = 0; i < 129; i++) {
                // The first two rounds set the top and left edges to opposite extremes, 255
                // against 0 and then the reverse; the others are random.
                topBuf[i] = rep == 0 ? 255 : rep == 1 ? 0 : (uint8_t)rng();
                leftBuf[i] = rep == 1 ? 255 : rep == 0 ? 0 : (uint8_t)rng();
            }
            // Index -1 of both edges is the same corner sample, so the arrays must agree there or
            // the result would depend on which one a routine reads.
            leftBuf[0] = topBuf[0];
            const uint8_t *top = topBuf + 1, *left = leftBuf + 1;
            const int stride = n + 3 + rep;
            for (int cIdx = 0; cIdx < 2; cIdx++) {
                // In HEVC mode 0 is planar, 1 is DC and 2 to 34 are angular. Both cIdx values are
                // run because the standard smooths block edges for luma only.
                for (int mode = 0; mode < 35; mode++) {
                    Area a(n, stride, rng), b = a;
                    if (mode == 0) {
                        planar[log2 - 2](a.at(), top, left, stride);
                        srnPlanarRef(b.at(), top, left, stride, log2);
                    } else if (mode == 1) {
                        ruxasIntraPredDC_8_H265Dec_NEON_Intrinsics(a.at(), top, left, stride, log2, cIdx);
                        srnDcRef(b.at(), top, left, stride, log2, cIdx);
                    } else {
                        angular[log2 - 2](a.at(), top, left, stride, cIdx, mode);
                        srnAngularRef(b.at(), top, left, stride, log2, cIdx, mode);
                    }
                    ASSERT_EQ(a.buf, b.buf) << "size " << n << " mode " << mode << " cIdx " << cIdx;
                    ASSERT_TRUE(a.guardsIntact()) << "size " << n << " mode " << mode;
                }
            }
        }
    }
}

TEST(SornetKernels, PortableRoutineEdges)
{
    // PCM: depth 8 keeps bytes, depth 1 gives 0 or 128, depth 5 maps 31 to 248.
    struct PcmCase {
        int depth;
        uint8_t in[4];
        uint8_t want[4];
    } pcm[] = {
        {8, {1, 2, 254, 255}, {1, 2, 254, 255}},
        {1, {0xa0, 0, 0, 0}, {128, 0, 128, 0}},
        {5, {0xf8, 0, 0, 0}, {248, 0, 0, 0}},
    };
    for (const auto &c : pcm) {
        uint8_t dst[4] = {};
        // The reader ends after four bytes, which depth 8 uses up exactly. At depth 1 the byte
        // 0xa0 starts with bits 1, 0, 1, 0, and each is shifted up by 7.
        RuxaH265PcmReader r{c.in, 0, 0, c.in + 4};
        ruxasPcmSamples_8_H265Dec(dst, 2, 2, &r, c.depth);
        EXPECT_EQ(0, std::memcmp(dst, c.want, 4)) << "depth " << c.depth;
    }
    // PCM reads stop at the end of the data.
    {
        // dst is left unset on purpose of the check: the 0 expected in the last sample has to be
        // written by the routine after the data has run out.
        uint8_t in[1] = {0xff}, dst[16];
        RuxaH265PcmReader r{in, 0, 0, in + 1};
        ruxasPcmSamples_8_H265Dec(dst, 4, 4, &r, 8);
        EXPECT_EQ(dst[0], 0xff);
        EXPECT_EQ(dst[15], 0);
    }
    // Residual addition clips; transform-skip rounding.
    struct AddCase {
        // The skip results follow pred + ((c + 16) >> 5), clipped to 0 to 255: 15 adds 0, 16 adds
        // 1, -16 adds 0 and -17 takes away 1.
        uint8_t pred;
        int16_t c;
        uint8_t bypass, skip;
    } add[] = {{250, 10, 255, 250}, {3, -10, 0, 3}, {0, 32767, 255, 255}, {255, -32768, 0, 0},
               {100, 15, 115, 100}, {100, 16, 116, 101}, {100, -16, 84, 100}, {100, -17, 83, 99}};
    for (const auto &c : add) {
        uint8_t a[16], b[16];
        int16_t co[16];
        std::memset(a, c.pred, 16);
        std::memset(b, c.pred, 16);
        for (auto &v : co)
            v = c.c;
        ruxasResidualAdd4_8_H265Dec(a, co, 4);
        ruxasTransSkipAdd4_8_H265Dec(b, co, 4);
        EXPECT_EQ(a[5], c.bypass) << (int)c.pred << " + " << c.c;
        EXPECT_EQ(b[5], c.skip) << (int)c.pred << " + " << c.c;
    }
}

TEST(SornetKernels, TableFill)
{
    RuxaH265DecState st{};
    appiDspInit_H265Dec(&st, 8);
    RuxaH265DspTable first = st.dsp;
    appiDspInit_H265Dec(&st, 8);
    EXPECT_EQ(0, std::memcmp(&first, &st.dsp, sizeof(first)));
    for (int i : {0, 1, 2, 5, 6, 7, 10, 40, 43, 44, 45, 46, 49})
        EXPECT_NE(st.dsp.slot[i], nullptr) << i;
    // The offset is log2 of the size, 5 for 32 x 32, unlike the index into kTransAdd.
    EXPECT_EQ(st.dsp.slot[kSlotTransAdd + 5], (RuxaH265Kernel)ruxasTransAdd32_8_H265Dec_NEON_Intrinsics);
}

TEST(SornetKernels, BorderExtension)
{
    // A 10 x 6 plane of distinct samples.
    const int pw = 10, ph = 6, ps = 64;
    // The plane sits inside a larger block, so that the source pointer for
    // a position outside the plane still points into the block.
    std::vector<uint8_t> block(ps * 100, 0xee);
    uint8_t *plane = block.data() + 48 * ps + 24;
    // The largest sample is 16 * 5 + 9 = 89, so none equals the 0xee around the plane or the
    // canary in dst.
    for (int y = 0; y < ph; y++)
        for (int x = 0; x < pw; x++)
            plane[y * ps + x] = (uint8_t)(16 * y + x);
    auto sample = [&](int x, int y) {
        x = x < 0 ? 0 : x >= pw ? pw - 1 : x;
        y = y < 0 ? 0 : y >= ph ? ph - 1 : y;
        return plane[y * ps + x];
    };
    // In turn: over the top-left corner, wholly left, over the bottom-right corner, wholly below,
    // covering the plane with margins on all sides, and wholly inside.
    struct Case {
        int x, y, w, h;
    } cases[] = {{-3, -2, 7, 5}, {-20, 1, 4, 3}, {8, 4, 6, 6}, {2, 40, 5, 2}, {-9, -9, 24, 20}, {3, 1, 4, 4}};
    for (const auto &c : cases) {
        std::vector<uint8_t> dst(24 * 24, kCanary);
        // The source pointer stands for (x, y); it is only moved by offsets
        // that land inside the plane.
        const uint8_t *src = plane + (ptrdiff_t)c.y * ps + c.x;
        ruxasExtendBorder_8_H265Dec(dst.data(), src, 24, ps, c.w, c.h, c.x, c.y, pw, ph, nullptr);
        for (int r = 0; r < 24; r++)
            for (int k = 0; k < 24; k++) {
                const uint8_t want = r < c.h && k < c.w ? sample(c.x + k, c.y + r) : kCanary;
                ASSERT_EQ(dst[r * 24 + k], want) << c.x << "," << c.y << " at " << k << "," << r;
            }
    }
}

static int checkLines = 0;
// Looks at the format string only, so the tag must stand there literally and not arrive as an
// argument.
static int countChecks(void *, const char *fmt, ...)
{
    if (std::strstr(fmt, "RUXA_CHECK"))
        checkLines++;
    return 0;
}

TEST(SornetKernels, BorderExtensionContractGoesToTheLog)
{
    RuxaH265DecState st{};
    st.pfnLog = countChecks;
    uint8_t plane[16] = {}, dst[16];
    std::memset(dst, kCanary, sizeof(dst));
    // Capture has to start before the calls; the empty text expected afterwards shows that the
    // messages went to the callback alone.
    testing::internal::CaptureStdout();
    ruxasExtendBorder_8_H265Dec(dst, plane, 4, 4, 0, 4, 0, 0, 4, 4, &st);
    ruxasExtendBorder_8_H265Dec(dst, plane, 4, 4, 4, 0, 0, 0, 4, 4, &st);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(checkLines, 2);
    for (uint8_t v : dst)
        EXPECT_EQ(v, kCanary);
}
