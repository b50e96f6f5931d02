// Interpolation and weighted-prediction kernels against their scalar
// models: every prediction-block size and phase, random and extreme
// samples, sources cut to the exact filter support (ASan catches a read
// past it) and canary-filled destinations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "inter_dsp.h"
#include "srn_internal.h"

namespace {

// Feeds the same source block to a vector kernel and to a scalar model, or to a formula or known
// result, and compares the outputs. Support holds the source, cut to the samples the filter may
// read, fill writes a pattern into it that can drive the filter to its extremes, and Dest holds
// 16-bit output between guards. The block is compared first; strayWrites then looks for a lost
// canary outside it. Weighted prediction turns such 16-bit blocks into bytes and is tested on its
// own, with random and extreme input and with hand-computed values.
constexpr int16_t kCanary16 = 0x5a5a;
// Guard samples before and after the destination, counted in int16_t.
constexpr int kGuard = 32;
const int kLumaSizes[] = {4, 8, 12, 16, 24, 32, 48, 64};
const int kChromaSizes[] = {2, 4, 6, 8, 12, 16, 24, 32};
// Tap k applies to the sample at x + k - 3, so k = 3 is the sample itself. Each row sums to 64,
// and row 3 is row 1 mirrored.
constexpr int kTaps[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                             {-1, 4, -10, 58, 17, -5, 1, 0},
                             {-1, 4, -11, 40, 40, -11, 4, -1},
                             {0, 1, -5, 17, 58, -10, 4, -1}};

// A source cut to exactly the support (pre/post rows and columns) of a block.
struct Support {
    // w and h count the support, not the block: an 8x8 block with 3 before and 4 after in both
    // directions has w = h = 15.
    int preX, preY, w, h, stride;
    std::vector<uint8_t> buf;
    // The last row ends at w without the stride's tail, so the first byte past the support is also
    // past the vector. The initialisers build on each other, so w and h must stay declared before
    // stride, and stride before buf.
    Support(int preX_, int postX, int preY_, int postY, int bw, int bh, int extraStride)
        : preX(preX_), preY(preY_), w(bw + preX_ + postX), h(bh + preY_ + postY), stride(w + extraStride),
          buf((size_t)(h - 1) * stride + w)
    {
    }
    // Points at block sample (0, 0), which is what the kernels expect; they reach the margin with
    // negative offsets.
    uint8_t *block() { return buf.data() + (size_t)preY * stride + preX; }
    // Coordinates are relative to the block: at(-preX, -preY) is the first element of buf.
    uint8_t &at(int x, int y) { return buf[(size_t)(y + preY) * stride + x + preX]; }
};

// Fill: 0 random, 1 flat 255, 2 and 3 the 255/0 patterns under the
// positive/negative taps of the phases (rows and columns), 4 random 0/255.
void fill(Support &s, std::mt19937 &rng, int kind, const int *tx, const int *ty, int ntaps, int off)
{
    // Runs over the margins too, since w and h include them.
    for (int y = -s.preY; y < s.h - s.preY; y++)
        for (int x = -s.preX; x < s.w - s.preX; x++) {
            uint8_t v = (uint8_t)rng();
            if (kind == 1)
                v = 255;
            else if (kind == 2 || kind == 3) {
                // Sign of the tap product that this sample feeds for output (0,0)'s lattice.
                const int cx = ((x + off) % ntaps + ntaps) % ntaps, cy = ((y + off) % ntaps + ntaps) % ntaps;
                // A null tap row means no filter in that direction and counts as positive. So does
                // a zero tap, whose sample does not matter to output (0, 0).
                const int sx = tx ? (tx[cx] < 0 ? -1 : 1) : 1, sy = ty ? (ty[cy] < 0 ? -1 : 1) : 1;
                const bool pos = sx * sy > 0;
                // Kind 2 puts 255 where the product of the taps is positive and 0 elsewhere, which
                // gives the largest sum; kind 3 is the inverse and gives the smallest. For
                // half-sample taps and off 3, x = -3 meets tap -1 and x = 0 meets tap 40.
                v = (pos == (kind == 2)) ? 255 : 0;
            } else if (kind == 4)
                v = rng() & 1 ? 255 : 0;
            s.at(x, y) = v;
        }
}

// Destination of rows dstStride apart with guards; `allow` extra samples per row may change.
struct Dest {
    int stride, w, h;
    std::vector<int16_t> buf;
    // One spare row follows the block, so that writes behind the last row land in the buffer and
    // can be judged.
    Dest(int stride_, int w_, int h_) : stride(stride_), w(w_), h(h_), buf((size_t)stride * (h + 1) + 2 * kGuard, kCanary16) {}
    int16_t *at() { return buf.data() + kGuard; }
    // Samples outside the block that changed, except those in [w, wAllow) of each row
    // and `behind` samples after the last row.
    int strayWrites(int wAllow, int behind)
    {
        // Counts changed samples rather than stopping at the first. A stray write of the canary
        // value itself goes unnoticed.
        int bad = 0;
        for (size_t i = 0; i < buf.size(); i++) {
            // Negative in the leading guard. The sign has to be tested before the remainder, which
            // is negative or zero there and would pass as a column inside the block.
            const ptrdiff_t off = (ptrdiff_t)i - kGuard;
            bool ok = false;
            if (off >= 0 && off / stride < h && off % stride < wAllow)
                ok = true;
            // With w = 24, stride 24, h = 2 and behind = 8 this allows offsets 48 to 55, directly
            // after the block.
            if (off >= (ptrdiff_t)(h - 1) * stride + w && off < (ptrdiff_t)(h - 1) * stride + w + behind)
                ok = true;
            if (!ok && buf[i] != kCanary16)
                bad++;
        }
        return bad;
    }
};

// Rounds up to a multiple of 8: 2 gives 8, 12 gives 16, and 8 stays 8.
int round8(int v) { return (v + 7) & ~7; }

} // namespace

TEST(SornetInterKernels, Tables)
{
    // These follow from the zero taps in kTaps: phase 1 has no tap 7 and reads 3 before and 3
    // after, phase 3 has no tap 0 and reads 2 before and 4 after, phase 2 needs 3 and 4.
    const uint8_t pre[4] = {0, 3, 3, 2}, post[4] = {0, 3, 4, 4}, total[4] = {0, 6, 7, 6};
    EXPECT_EQ(0, std::memcmp(pre, tblQPelExtPre, 4));
    EXPECT_EQ(0, std::memcmp(post, tblQPelExtPost, 4));
    EXPECT_EQ(0, std::memcmp(total, tblQPelExtTotal, 4));
    const int fc[7][4] = {{-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4}, {-4, 36, 36, -4},
                          {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2}};
    // Each table row repeats its four taps four times. Row p belongs to fraction p + 1, as
    // fraction 0 has no filter.
    for (int p = 0; p < 7; p++)
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(fc[p][i % 4], tblChromaFilter[p][i]) << p << " " << i;
    RuxaH265DecState st{};
    appiDspInit_H265Dec(&st, 8);
    // The dispatch table and kSrnLumaInterp must share one phase order, since the tests below call
    // the kernels through the latter.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(st.dsp.slot[kSlotLumaInterp + i], (RuxaH265Kernel)kSrnLumaInterp[i]);
    EXPECT_EQ(st.dsp.slot[21], (RuxaH265Kernel)ruxasLumaInterp_h2v2_8_H265Dec_NEON_Intrinsics);
    EXPECT_EQ(st.dsp.slot[30], (RuxaH265Kernel)ruxasChromaInterp_hv_8_H265Dec_NEON_Intrinsics);
    // Two groups of slots start with the unweighted kernel and have the bi-predicted weighted one
    // three places later.
    for (int base : {31, 35}) {
        EXPECT_EQ(st.dsp.slot[base], (RuxaH265Kernel)ruxasUnweightedPred_8_H265Dec_NEON_Intrinsics);
        EXPECT_EQ(st.dsp.slot[base + 3], (RuxaH265Kernel)ruxasWeightedPredBi_8_H265Dec_NEON_Intrinsics);
    }
}

TEST(SornetInterKernels, LumaEqualModelEverySizeAndPhase)
{
    std::mt19937 rng(52);
    std::vector<int> widths(std::begin(kLumaSizes), std::end(kLumaSizes));
    widths.insert(widths.end(), {2, 3, 20, 36});  // the general path
    for (int phase = 0; phase < 16; phase++) {
        // The phase is xf + 4 * yf: phase 9 is xf = 1, yf = 2.
        const int xf = phase & 3, yf = phase >> 2;
        for (int w : widths)
            for (int h : kLumaSizes)
                for (int kind = 0; kind < 5; kind++) {
                    // Kinds 1 to 4 run at each height for widths 4, 12 and 16, and for the other
                    // widths at height 64 only.
                    if (kind && (w != 16 && w != 12 && w != 4) && h != 64)
                        continue;  // patterns on a few sizes, random on all
                    // The margins are those of this phase alone, so a kernel that reads the full
                    // eight taps where fewer are needed leaves the support. The extra stride is 0,
                    // 7 or 14.
                    Support s(tblQPelExtPre[xf], tblQPelExtPost[xf], tblQPelExtPre[yf], tblQPelExtPost[yf], w, h,
                              (int)(rng() % 3) * 7);
                    // Offset 3 lines up tap 0 with x = -3, the first sample that output 0 can use.
                    fill(s, rng, kind, xf ? kTaps[xf] : nullptr, yf ? kTaps[yf] : nullptr, 8, 3);
                    // Kind 4 adds 5 to get a destination stride that is no multiple of 8.
                    const int ds = (kind == 4) ? round8(w) + 5 : round8(w);
                    Dest got(ds, w, h), want(ds, w, h);
                    kSrnLumaInterp[phase](got.at(), ds, s.block(), s.stride, w, h);
                    srnLumaInterpRef(want.at(), ds, s.block(), s.stride, w, h, xf, yf);
                    // Only the block is compared here; the padding may rightly differ from the
                    // model, for instance in columns 12..15 of a copy of width 12.
                    int diff = 0;
                    for (int y = 0; y < h; y++)
                        for (int x = 0; x < w; x++)
                            diff += got.at()[y * ds + x] != want.at()[y * ds + x];
                    ASSERT_EQ(0, diff) << "h" << xf << "v" << yf << " " << w << "x" << h << " kind " << kind;
                    // The luma copy of width 12 may fill columns 12..15.
                    ASSERT_EQ(0, got.strayWrites(w == 12 && phase == 0 ? 16 : w, 0)) << phase << " " << w << "x" << h;
                }
    }
}

TEST(SornetInterKernels, LumaExtremes)
{
    // The 255/0 patterns of each phase at output (0,0), then the flat area.
    struct Case {
        // The half-sample taps have positive sum 88 and negative sum -24, so one pass spans 88 *
        // 255 = 22440 to -24 * 255 = -6120. The second pass then gives (88 * 22440 + 24 * 6120) >>
        // 6 = 33150 at most and (-88 * 6120 - 24 * 22440) >> 6 = -16830 at least. A flat area
        // gives 64 * 255 = 16320.
        int xf, yf, kind, want;
    } cases[] = {
        // h2v2: 33150 stored as 32767, the lowest value -16830 exactly.
        {2, 0, 2, 22440},  {2, 0, 3, -6120}, {1, 0, 2, 20400},  {1, 0, 3, -4080},  {3, 0, 2, 20400},
        {0, 2, 2, 22440},  {0, 2, 3, -6120}, {0, 1, 2, 20400},  {0, 3, 3, -4080},  {2, 2, 2, 32767},
        {2, 2, 3, -16830},  {1, 1, 2, 26520}, {2, 1, 2, 29580},  {0, 0, 1, 16320},  {3, 3, 1, 16320},
    };
    std::mt19937 rng(1);
    for (const Case &c : cases) {
        // The full margins serve each phase in the table, including those that need less.
        Support s(3, 4, 3, 4, 8, 8, 0);
        fill(s, rng, c.kind, c.xf ? kTaps[c.xf] : nullptr, c.yf ? kTaps[c.yf] : nullptr, 8, 3);
        Dest d(8, 8, 8);
        kSrnLumaInterp[c.xf + 4 * c.yf](d.at(), 8, s.block(), s.stride, 8, 8);
        EXPECT_EQ(c.want, d.at()[0]) << "h" << c.xf << "v" << c.yf << " kind " << c.kind;
    }
    // A single 255 at column p in a zero row: each output is 255 times the tap the filter gives p.
    for (int xf = 1; xf < 4; xf++) {
        Support one(3, 4, 0, 0, 16, 1, 0);
        std::memset(one.buf.data(), 0, one.buf.size());
        one.at(7, 0) = 255;
        Dest o(16, 16, 1);
        kSrnLumaInterp[xf](o.at(), 16, one.block(), one.stride, 16, 1);
        for (int c = 0; c < 16; c++) {
            // Output c reads column c + k - 3 through tap k, so the 255 at column 7 meets tap 10 -
            // c: c = 7 gives the centre tap 3, c = 3 the last tap and c = 2 none. Taps applied in
            // mirrored order would show here.
            const int k = 7 - c + 3;
            EXPECT_EQ(k >= 0 && k < 8 ? 255 * kTaps[xf][k] : 0, o.at()[c]) << xf << " " << c;
        }
    }
}

TEST(SornetInterKernels, ChromaEqualModelEverySizeAndFraction)
{
    std::mt19937 rng(53);
    // Indexed by the fraction itself, unlike tblChromaFilter. Row 0 is a placeholder: fill gets a
    // null pointer for fraction 0.
    const int fc[8][4] = {{0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
                          {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2}};
    for (int fx = 0; fx < 8; fx++)
        for (int fy = 0; fy < 8; fy++)
            for (int w : kChromaSizes)
                for (int h : kChromaSizes)
                    for (int kind = 0; kind < 5; kind++) {
                        // Patterns run for widths 6 and 24 at each height, and for the other
                        // widths at height 2 only.
                        if (kind && w != 6 && w != 24 && h != 2)
                            continue;
                        // Four taps need one sample before and two after, and only in a direction
                        // that is filtered.
                        Support s(fx ? 1 : 0, fx ? 2 : 0, fy ? 1 : 0, fy ? 2 : 0, w, h, (int)(rng() % 3) * 5);
                        fill(s, rng, kind, fx ? fc[fx] : nullptr, fy ? fc[fy] : nullptr, 4, 1);
                        const int ds = round8(w);
                        Dest got(ds, w, h), want(ds, w, h);
                        // Index 0 is the copy, 1 horizontal, 2 vertical and 3 both; the fractions
                        // themselves go in as arguments.
                        kSrnChromaInterp[(fx != 0) + 2 * (fy != 0)](got.at(), ds, s.block(), s.stride, w, h, fx, fy);
                        srnChromaInterpRef(want.at(), ds, s.block(), s.stride, w, h, fx, fy);
                        int diff = 0;
                        for (int y = 0; y < h; y++)
                            for (int x = 0; x < w; x++)
                                diff += got.at()[y * ds + x] != want.at()[y * ds + x];
                        ASSERT_EQ(0, diff) << fx << "/" << fy << " " << w << "x" << h << " kind " << kind;
                        // 6 -> 8, 12 -> 16, 24 -> 32 (8 samples behind the last row).
                        const int allow = w == 6 ? 8 : w == 12 ? 16 : w;
                        // The stride for width 24 is 24 as well, so writing 32 samples spills onto
                        // the first 8 of the next row. Those must still come out right, which the
                        // comparison above checks, so only the spill of the last row is left to
                        // allow.
                        ASSERT_EQ(0, got.strayWrites(allow, w == 24 ? 8 : 0)) << fx << "/" << fy << " " << w;
                    }
}

TEST(SornetInterKernels, ChromaExtremes)
{
    // fracX = fracY = 3 with rows -1 and 2 reading 255,0,0,255 and rows 0, 1 reading 0,255,255,0.
    for (int swap = 0; swap < 2; swap++) {
        Support s(1, 2, 1, 2, 4, 2, 0);
        for (int y = -1; y < 4; y++)
            for (int x = -1; x < 5; x++) {
                const bool outer = (y == -1 || y == 2), edge = (x == -1 || x == 2);
                // Fraction 3 has taps -6, 46, 28, -4, so a product of taps is positive where row
                // and column are both outer or both inner; swap inverts the pattern.
                s.at(x, y) = ((outer == edge) != (swap == 1)) ? 255 : 0;
            }
        Dest d(8, 4, 2);
        ruxasChromaInterp_hv_8_H265Dec_NEON_Intrinsics(d.at(), 8, s.block(), s.stride, 4, 2, 3, 3);
        // Inner taps sum to 74 and outer ones to -10, so a row gives 18870 or -2550. The maximum
        // is (74 * 18870 + 10 * 2550) >> 6 = 22216. The minimum is -377400 >> 6 = -5897, as the
        // shift rounds down.
        EXPECT_EQ(swap ? -5897 : 22216, d.at()[0]);
    }
    // Fraction 5 is fraction 3 mirrored, so both must reach the same two extremes.
    for (int frac : {3, 5})
        for (int pos = 0; pos < 2; pos++) {
            Support s(1, 2, 0, 0, 4, 2, 0);
            for (int x = -1; x < 6; x++) {
                // Column -1 belongs to tap 0, hence x + 1.
                const bool p = tblChromaFilter[frac - 1][(x + 1) & 3] > 0;
                s.at(x, 0) = s.at(x, 1) = (p == (pos == 0)) ? 255 : 0;
            }
            Dest d(8, 4, 2);
            ruxasChromaInterp_h_8_H265Dec_NEON_Intrinsics(d.at(), 8, s.block(), s.stride, 4, 2, frac, 0);
            EXPECT_EQ(pos ? -2550 : 18870, d.at()[0]) << frac;
        }
}

TEST(SornetInterKernels, WeightedEqualModel)
{
    std::mt19937 rng(54);
    const int widths[] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
    const int heights[] = {1, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
    // The kinds are 0 unweighted, 1 average, 2 weighted from one source, 3 weighted from two;
    // srnWeightRef takes the same numbers.
    for (int kind = 0; kind < 4; kind++)
        for (int w : widths)
            for (int h : heights)
                for (int rep = 0; rep < 3; rep++) {
                    // Counted in samples. The third repetition leaves a gap of 8 between source
                    // rows, so a kernel that ignores the stride fails.
                    const int ss = round8(w) + (rep == 2 ? 8 : 0);
                    std::vector<int16_t> a((size_t)ss * h), b((size_t)ss * h);
                    for (size_t i = 0; i < a.size(); i++) {
                        // The second repetition uses only the ends of the 16-bit range, where sums
                        // and products would overflow 16-bit arithmetic.
                        if (rep == 1) {
                            a[i] = rng() & 1 ? 32767 : -32768;
                            b[i] = rng() & 1 ? 32767 : -32768;
                        } else {
                            a[i] = (int16_t)((int)(rng() % 24000) - 6500);
                            b[i] = (int16_t)((int)(rng() % 24000) - 6500);
                        }
                    }
                    const int d = (int)(rng() % 8);
                    // Weights cover -127..255 and offsets -128..127; the second repetition takes
                    // the largest or smallest w0.
                    const int w0 = rep == 1 ? (rng() & 1 ? 255 : -127) : (int)(rng() % 383) - 127;
                    const int w1 = (int)(rng() % 383) - 127;
                    const int o0 = (int)(rng() % 256) - 128, o1 = (int)(rng() % 256) - 128;
                    // Leaves three bytes between rows. They hold 0xc3 on both sides and are part
                    // of the comparison, so even a write one byte past the width shows.
                    const int ds = w + 3;
                    std::vector<uint8_t> got((size_t)ds * h + 64, 0xc3), want = got;
                    // 32 guard bytes stay before the block and 32 after its last stride.
                    uint8_t *g = got.data() + 32, *wnt = want.data() + 32;
                    switch (kind) {
                    case 0:
                        ruxasUnweightedPred_8_H265Dec_NEON_Intrinsics(g, ds, a.data(), ss, w, h);
                        break;
                    case 1:
                        ruxasWeightedPredAvg_8_H265Dec_NEON_Intrinsics(g, ds, a.data(), b.data(), ss, w, h);
                        break;
                    case 2:
                        ruxasWeightedPredUni_8_H265Dec_NEON_Intrinsics(d, (int16_t)w0, (int16_t)o0, g, ds, a.data(),
                                                                       ss, w, h);
                        break;
                    default:
                        ruxasWeightedPredBi_8_H265Dec_NEON_Intrinsics(d, (int16_t)w0, (int16_t)w1, (int16_t)o0,
                                                                      (int16_t)o1, g, ds, a.data(), b.data(), ss, w, h);
                        break;
                    }
                    srnWeightRef(kind, d, w0, w1, o0, o1, wnt, ds, a.data(), b.data(), ss, w, h);
                    ASSERT_EQ(want, got) << "kind " << kind << " " << w << "x" << h << " rep " << rep;
                }
}

TEST(SornetInterKernels, WeightedEdgeValues)
{
    struct Case {
        // Unweighted is (s + 32) >> 6 clipped to a byte: 16287 gives 254 and 31 gives 0. With one
        // weight, d = 1 and w0 = 3, s0 = 64 gives (192 + 64) >> 7 = 2. With two weights of 1, d =
        // 0 and o0 = 1, the sources 64 and 64 give (128 + (2 << 6)) >> 7 = 2.
        int kind, d, w0, w1, o0, o1, s0, s1, want;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 16320, 0, 255}, {0, 0, 0, 0, 0, 0, 16319, 0, 255}, {0, 0, 0, 0, 0, 0, 16287, 0, 254},
        {0, 0, 0, 0, 0, 0, 32, 0, 1},      {0, 0, 0, 0, 0, 0, 31, 0, 0},      {0, 0, 0, 0, 0, 0, -33, 0, 0},
        {0, 0, 0, 0, 0, 0, -32768, 0, 0},  {0, 0, 0, 0, 0, 0, 32767, 0, 255}, {1, 0, 0, 0, 0, 0, 32767, 32767, 255},
        {1, 0, 0, 0, 0, 0, 32767, -32768, 0}, {1, 0, 0, 0, 0, 0, 64, 0, 1},   {1, 0, 0, 0, 0, 0, 63, 0, 0},
        {2, 1, 3, 0, 0, 0, 64, 0, 2},      {2, 1, 3, 0, 0, 0, 128, 0, 3},     {2, 1, 3, 0, 0, 0, -64, 0, 0},
        {2, 0, 128, 0, 0, 0, 16400, 0, 255}, {2, 0, -127, 0, 0, 0, 32767, 0, 0},
        {3, 0, 1, 1, 1, 0, 64, 64, 2},     {3, 0, 128, 128, 0, 0, 32767, 32767, 255},
        {3, 0, 128, 128, 0, 0, -32768, -32768, 0},
    };
    for (const Case &c : cases)
        for (int w : {2, 4, 8, 16, 32, 64, 12}) {
            const int h = 4;
            // Flat blocks have one right answer for each sample, so a single expected value covers
            // the vector and remainder paths of a width.
            std::vector<int16_t> a((size_t)w * h, (int16_t)c.s0), b((size_t)w * h, (int16_t)c.s1);
            // 0x77 is none of the expected values, so a sample the kernel skipped fails the check.
            std::vector<uint8_t> out((size_t)w * h, 0x77);
            switch (c.kind) {
            case 0:
                ruxasUnweightedPred_8_H265Dec_NEON_Intrinsics(out.data(), w, a.data(), w, w, h);
                break;
            case 1:
                ruxasWeightedPredAvg_8_H265Dec_NEON_Intrinsics(out.data(), w, a.data(), b.data(), w, w, h);
                break;
            case 2:
                ruxasWeightedPredUni_8_H265Dec_NEON_Intrinsics(c.d, (int16_t)c.w0, (int16_t)c.o0, out.data(), w,
                                                               a.data(), w, w, h);
                break;
            default:
                ruxasWeightedPredBi_8_H265Dec_NEON_Intrinsics(c.d, (int16_t)c.w0, (int16_t)c.w1, (int16_t)c.o0,
                                                              (int16_t)c.o1, out.data(), w, a.data(), b.data(), w, w,
                                                              h);
                break;
            }
            for (uint8_t v : out)
                ASSERT_EQ(c.want, v) << "kind " << c.kind << " s " << c.s0 << " w " << w;
        }
    // Uni with w = 1 << d, o = 0 equals Unweighted; Bi with w0 = w1 = 1 << d equals Avg.
    std::mt19937 rng(9);
    std::vector<int16_t> a(16 * 8), b(16 * 8);
    for (size_t i = 0; i < a.size(); i++) {
        a[i] = (int16_t)rng();
        b[i] = (int16_t)rng();
    }
    // The weight cancels the larger shift: with d = 3 the weight 8 gives (8 * s + 256) >> 9, the
    // same as (s + 32) >> 6. The two-source form reduces to (s0 + s1 + 64) >> 7 likewise. Random
    // full-range input also covers the clipping.
    for (int d = 0; d < 8; d++) {
        std::vector<uint8_t> u(16 * 8), v(16 * 8);
        ruxasUnweightedPred_8_H265Dec_NEON_Intrinsics(u.data(), 16, a.data(), 16, 16, 8);
        ruxasWeightedPredUni_8_H265Dec_NEON_Intrinsics(d, (int16_t)(1 << d), 0, v.data(), 16, a.data(), 16, 16, 8);
        EXPECT_EQ(u, v) << d;
        ruxasWeightedPredAvg_8_H265Dec_NEON_Intrinsics(u.data(), 16, a.data(), b.data(), 16, 16, 8);
        ruxasWeightedPredBi_8_H265Dec_NEON_Intrinsics(d, (int16_t)(1 << d), (int16_t)(1 << d), 0, 0, v.data(), 16,
                                                      a.data(), b.data(), 16, 16, 8);
        EXPECT_EQ(u, v) << d;
    }
}

// The vertical-pass routines of the 2-D kernels against the formula: rows
// of a 64-value buffer (random values over the horizontal pass's range and
// its h2v2 extremes), 4 columns of whole 4-row steps written, nothing else.
TEST(SornetInterKernels, VerFilterColEqualModel)
{
    typedef void (*ColFn)(int16_t *, int32_t, const int16_t *, int32_t);
    // Indexed by the vertical phase. Phase 0 needs no filter, so its entry is null and the loop
    // starts at 1.
    const ColFn fns[4] = {nullptr, ruxasLumaVerFilterCol4_16s_v1_8_H265Dec, ruxasLumaVerFilterCol4_16s_v2_8_H265Dec,
                          ruxasLumaVerFilterCol4_16s_v3_8_H265Dec};
    std::mt19937 rng(77);
    for (int v = 1; v <= 3; v++)
        for (int h : {0, 3, 4, 8, 12, 16, 30, 64})
            for (int kind = 0; kind < 3; kind++) {
                // Even h = 0 gives 6 or 7 support rows, so the pointer to row pre stays valid.
                const int pre = tblQPelExtPre[v], rows = h + tblQPelExtTotal[v];
                // Only the support rows exist: a read beyond them leaves the vector (ASan).
                std::vector<int16_t> buf((size_t)std::max(rows, 1) * 64);
                for (int r = 0; r < rows; r++)
                    for (int x = 0; x < 64; x++) {
                        // Gives -6120..22440, the full range of one horizontal pass over 8-bit
                        // samples.
                        int16_t val = (int16_t)(-6120 + (int)(rng() % 28561));
                        if (kind) {
                            // The row relative to output row 0, shifted so that tap 0 is at -3.
                            // The added 64 keeps the remainder non-negative.
                            const int k = (r - pre + 3 + 8 * 8) % 8;  // tap of output row 0
                            const bool pos = kTaps[v][k] > 0;
                            // Kind 1 puts the largest value under the positive taps and the
                            // smallest under the others, kind 2 the reverse. With v = 2, row 0
                            // then reaches 33150 and must saturate.
                            val = (pos == (kind == 1)) ? 22440 : -6120;
                        }
                        buf[(size_t)r * 64 + x] = val;
                    }
                // Stride 4 packs the rows without a gap, so a write wider than four columns would
                // hit the next row.
                for (int stride : {4, 8, 13}) {
                    Dest got(stride, 4, std::max(h, 1));
                    fns[v](got.at(), stride, buf.data() + (size_t)pre * 64, h);
                    // The routines work in steps of four rows: h = 30 writes 28 rows and h = 3
                    // none.
                    const int steps = h & ~3;
                    int diff = 0;
                    for (int y = 0; y < steps; y++)
                        for (int x = 0; x < 4; x++) {
                            int sum = 0;
                            // Zero taps must be skipped, not just multiplied: for v = 1 tap 7 of
                            // the last row, and for v = 3 tap 0 of the first, would index a row
                            // outside buf.
                            for (int k = 0; k < 8; k++)
                                if (kTaps[v][k])
                                    sum += kTaps[v][k] * buf[(size_t)(y + pre + k - 3) * 64 + x];
                            // The shift rounds down and the result saturates to 16 bits, so 33150
                            // becomes 32767.
                            const int want = std::min(std::max(sum >> 6, -32768), 32767);
                            diff += got.at()[y * stride + x] != want;
                        }
                    ASSERT_EQ(0, diff) << "v" << v << " h " << h << " kind " << kind << " stride " << stride;
                    // Rows past the whole steps and columns 4.. keep the canary.
                    int stray = 0;
                    for (size_t i = 0; i < got.buf.size(); i++) {
                        const ptrdiff_t off = (ptrdiff_t)i - kGuard;
                        // As in strayWrites, the sign of off is tested before its remainder is
                        // used.
                        const bool in = off >= 0 && off / stride < steps && off % stride < 4;
                        stray += !in && got.buf[i] != kCanary16;
                    }
                    ASSERT_EQ(0, stray) << "v" << v << " h " << h << " stride " << stride;
                }
            }
}
