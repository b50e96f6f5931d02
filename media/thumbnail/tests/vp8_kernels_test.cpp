// Every NEON kernel of the VP8 thumbnail decoder against its portable
// reference: random samples (smooth ones too, so the loop-filter masks
// open), every level's limits and random ones, odd strides, and guard
// bytes around every output, which must stay as they were.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <mediathumb/svp8t.h>

#include "svp8t_dsp.h"
#include "svp8td_int.h"

namespace {

// The same kernels twice: ref holds the portable versions, vec the NEON ones.
struct Tables {
    svp8t_dsp ref, vec;
    Tables()
    {
        svp8t_dsp_init(&ref, SVP8T_DSP_PORTABLE);
        svp8t_dsp_init(&vec, SVP8T_DSP_NEON);
    }
};

const Tables &tabs()
{
    static const Tables t;
    return t;
}

// One generator with a fixed seed serves all tests, so a run repeats exactly, but the values a
// test draws depend on which tests ran before it. To reproduce a failure, run the same set in the
// same order.
std::mt19937 &rng()
{
    static std::mt19937 g(20261227);
    return g;
}

int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng()); }

// A picture area with guard bytes; two copies start equal. smooth: small
// steps between neighbours, so that filters act.
struct Area {
    // Tests compare whole vectors, guards included, so a stray write up to 48 bytes outside the
    // area shows as a difference between a and b.
    static constexpr int kGuard = 48;
    int stride, rows;
    std::vector<uint8_t> a, b;
    Area(int stride_, int rows_, bool smooth) : stride(stride_), rows(rows_), a(size_t(stride_) * rows_ + 2 * kGuard)
    {
        int v = rnd(0, 255);
        for (auto &x : a) {
            if (smooth) {
                v = std::min(255, std::max(0, v + rnd(-6, 6)));
                // About one sample in sixteen is an outlier, which gives the filters sharp edges
                // within otherwise gentle steps.
                x = uint8_t(rnd(0, 15) ? v : rnd(0, 255));
            } else {
                x = uint8_t(rnd(0, 255));
            }
        }
        b = a;
    }
    // Coordinates count from the first byte after the guard; pa and pb give the same place in the
    // two copies.
    uint8_t *pa(int x, int y) { return a.data() + kGuard + y * stride + x; }
    uint8_t *pb(int x, int y) { return b.data() + kGuard + y * stride + x; }
};

struct Limits {
    // Each limit is repeated 16 times and aligned, so a kernel can load it as a whole vector.
    alignas(16) uint8_t e[16], i[16], h[16];
    explicit Limits(int k)
    {
        int E, I, H;
        if (k < 64) { // a real level with a random sharpness
            const int sharp = rnd(0, 7);
            // Sharpness above 0 halves the level, above 4 quarters it, and then caps it at 9 minus
            // the sharpness. Level 63 with sharpness 1 gives 31, capped to 8.
            I = k >> ((sharp > 0) + (sharp > 4));
            if (sharp > 0 && I > 9 - sharp) I = 9 - sharp;
            if (I < 1) I = 1;
            // Either the macroblock or the sub-block edge limit. The largest is 2 x 65 + 63 = 193,
            // which still fits a byte.
            E = (rnd(0, 1) ? 2 * (k + 2) : 2 * k) + I;
            H = k >= 40 ? 2 : k >= 15 ? 1 : 0;
        } else {
            // Arbitrary bytes reach combinations that no real level produces.
            E = rnd(0, 255);
            I = rnd(0, 255);
            H = rnd(0, 255);
        }
        std::memset(e, E, 16);
        std::memset(i, I, 16);
        std::memset(h, H, 16);
    }
};

TEST(Vp8Kernels, LoopFilters)
{
    const auto &T = tabs();
    // Levels 0 to 63 are real ones; the remaining 32 rounds use random limits.
    for (int k = 0; k < 96; ++k)
        for (int smooth = 0; smooth < 2; ++smooth)
            for (int stride : {40, 57, 96}) {
                const Limits L(k);
                SCOPED_TRACE(testing::Message() << "level " << k << " smooth " << smooth << " stride " << stride);
                {
                    Area p(stride, 24, smooth);
                    using F = svp8t_lf_luma_fn;
                    // The filters run one after another on the same area, each on the output of
                    // the one before. The check after each keeps both copies equal going in, so a
                    // mismatch belongs to the filter just run. The start positions leave at least
                    // four samples before the edge, which the normal filters read.
                    for (F svp8t_dsp::*f : {&svp8t_dsp::mbloop_ver_luma, &svp8t_dsp::loop_ver_luma}) {
                        (T.ref.*f)(p.pa(8, 4), stride, L.e, L.i, L.h);
                        (T.vec.*f)(p.pb(8, 4), stride, L.e, L.i, L.h);
                        ASSERT_EQ(p.a, p.b);
                    }
                    for (F svp8t_dsp::*f : {&svp8t_dsp::mbloop_hor_luma, &svp8t_dsp::loop_hor_luma}) {
                        (T.ref.*f)(p.pa(4, 8), stride, L.e, L.i, L.h);
                        (T.vec.*f)(p.pb(4, 8), stride, L.e, L.i, L.h);
                        ASSERT_EQ(p.a, p.b);
                    }
                    T.ref.simple_ver(p.pa(12, 4), stride, L.e);
                    T.vec.simple_ver(p.pb(12, 4), stride, L.e);
                    ASSERT_EQ(p.a, p.b);
                    T.ref.simple_hor(p.pa(6, 12), stride, L.e);
                    T.vec.simple_hor(p.pb(6, 12), stride, L.e);
                    ASSERT_EQ(p.a, p.b);
                }
                {
                    // One call filters both chroma planes. Different contents in u and v expose a
                    // kernel that mixes them up.
                    Area u(stride, 16, smooth), v(stride, 16, smooth);
                    using F = svp8t_lf_chroma_fn;
                    for (F svp8t_dsp::*f : {&svp8t_dsp::mbloop_ver_chroma, &svp8t_dsp::loop_ver_chroma}) {
                        (T.ref.*f)(u.pa(8, 4), v.pa(8, 4), stride, L.e, L.i, L.h);
                        (T.vec.*f)(u.pb(8, 4), v.pb(8, 4), stride, L.e, L.i, L.h);
                        ASSERT_EQ(u.a, u.b);
                        ASSERT_EQ(v.a, v.b);
                    }
                    for (F svp8t_dsp::*f : {&svp8t_dsp::mbloop_hor_chroma, &svp8t_dsp::loop_hor_chroma}) {
                        (T.ref.*f)(u.pa(4, 6), v.pa(4, 6), stride, L.e, L.i, L.h);
                        (T.vec.*f)(u.pb(4, 6), v.pb(4, 6), stride, L.e, L.i, L.h);
                        ASSERT_EQ(u.a, u.b);
                        ASSERT_EQ(v.a, v.b);
                    }
                }
            }
}

TEST(Vp8Kernels, InverseTransformAndRecon)
{
    const auto &T = tabs();
    for (int k = 0; k < 4000; ++k) {
        // coefficient ranges from tiny to beyond 16 bits after dequantising
        const int range = k % 4 == 0 ? 3 : k % 4 == 1 ? 200 : k % 4 == 2 ? 2048 : 32767;
        alignas(16) int16_t ca[16], cb[16], dq[16];
        for (int j = 0; j < 16; ++j) {
            // Two thirds of the coefficients are zero, as in sparse real blocks.
            ca[j] = int16_t(rnd(0, 2) ? 0 : rnd(-range, range));
            dq[j] = int16_t(k % 5 == 0 ? rnd(1, 440) : rnd(4, 160));
        }
        // Each kernel needs its own copy because it clears the coefficients it has consumed; the
        // loop at the end checks that for the NEON one.
        std::memcpy(cb, ca, sizeof ca);
        const int stride = rnd(4, 37);
        Area p(stride, 4, false);
        T.ref.itdq_4x4(ca, dq, p.pa(0, 0), stride);
        T.vec.itdq_4x4(cb, dq, p.pb(0, 0), stride);
        ASSERT_EQ(p.a, p.b) << k;
        for (int j = 0; j < 16; ++j) ASSERT_EQ(cb[j], 0);
    }
}

TEST(Vp8Kernels, Predictors16x16)
{
    const auto &T = tabs();
    for (int k = 0; k < 400; ++k) {
        const int stride = rnd(18, 70);
        // One row and one column before the block hold the neighbours that prediction reads, and a
        // spare one after it catches overruns: 1 + 16 + 1 = 18, also the smallest stride.
        Area p(stride, 18, k & 1);
        const int mode = k % 4, above = rnd(0, 1), left = rnd(0, 1);
        T.ref.ipred_16x16_l(mode, p.pa(1, 1), stride, above, left);
        T.vec.ipred_16x16_l(mode, p.pb(1, 1), stride, above, left);
        ASSERT_EQ(p.a, p.b) << mode << " " << above << left;
    }
}

TEST(Vp8Kernels, Predictors8x8)
{
    const auto &T = tabs();
    for (int k = 0; k < 800; ++k) {
        const int stride = rnd(10, 53);
        Area p(stride, 10, k & 1);
        // The availability flags vary independently of the mode, so missing edges are covered as
        // well as present ones.
        const int mode = k % 4, above = rnd(0, 1), left = rnd(0, 1);
        T.ref.ipred_8x8_c(mode, p.pa(1, 1), stride, above, left);
        T.vec.ipred_8x8_c(mode, p.pb(1, 1), stride, above, left);
        ASSERT_EQ(p.a, p.b) << mode << " " << above << left;
    }
}

TEST(Vp8Kernels, DcOnlyAdd)
{
    const auto &T = tabs();
    for (int k = 0; k < 4000; ++k) {
        // from small DCs to 16-bit extremes, which the kernels take as int16
        const int range = k % 3 == 0 ? 40 : k % 3 == 1 ? 2100 : 32768;
        // The upper bound is one lower so that the widest range is exactly that of int16, -32768
        // to 32767.
        const int dc = rnd(-range, range - 1);
        const int stride = rnd(4, 37);
        Area p(stride, 4, k & 1);
        // Keeps the four columns within the row. With a stride of 4 the only choice is 0.
        const int x = rnd(0, stride - 4);
        T.ref.dc_add(dc, p.pa(x, 0), stride);
        T.vec.dc_add(dc, p.pb(x, 0), stride);
        ASSERT_EQ(p.a, p.b) << dc;
    }
}

TEST(Vp8Kernels, InverseWalsh)
{
    const auto &T = tabs();
    for (int k = 0; k < 4000; ++k) {
        // up to the full 16-bit range, where the first pass wraps
        const int range = k % 4 == 0 ? 3 : k % 4 == 1 ? 300 : k % 4 == 2 ? 8191 : 32767;
        int16_t in[16];
        for (auto &v : in) v = int16_t(rnd(0, 3) ? rnd(-range, range) : 0);
        // outputs land every 16th value; everything between is a guard
        std::vector<int16_t> a(16 * 16 + 8, int16_t(0x5A5A)), b = a;
        // Starting 4 values in leaves guards on both sides: outputs land at 4, 20 and so on up to
        // 244 of 264.
        T.ref.inv_walsh(in, a.data() + 4);
        T.vec.inv_walsh(in, b.data() + 4);
        ASSERT_EQ(a, b) << k;
    }
}

// Every range the boolean decoder can hold comes back to 128..255.
TEST(Vp8Kernels, BoolDecoderNormTable)
{
    EXPECT_EQ(svp8t_bitreader_norm[0], 0);
    for (int r = 1; r < 256; ++r) {
        // The two bounds leave a single correct shift per entry: 1 needs 7 to reach 128, while 200
        // must stay unshifted.
        const int v = r << svp8t_bitreader_norm[r];
        EXPECT_GE(v, 128) << r;
        EXPECT_LE(v, 255) << r;
    }
}

// The first macroblock of a frame: DC 128, V 127, H 129,
// TM 129 with the border values.
TEST(Vp8Kernels, FirstMacroblockPredictions)
{
    for (const svp8t_dsp *t : {&tabs().ref, &tabs().vec}) {
        // With no neighbours available DC falls back to 128, V copies the row above and H the left
        // column. TM adds left and above and subtracts the corner: 129 + 127 - 127 = 129.
        const int expect[4] = {128, 127, 129, 129};
        for (int mode = 0; mode < 4; ++mode) {
            std::vector<uint8_t> buf(40 * 20, 0);
            uint8_t *o = buf.data() + 41;
            // Covers the corner, the 16 samples above and 4 more to the right. The output starts
            // at row 1, column 1 of the 40-byte rows, hence offset 41.
            std::memset(o - 41, 127, 21);
            for (int y = 0; y < 16; ++y) o[y * 40 - 1] = 129;
            t->ipred_16x16_l(mode, o, 40, 0, 0);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) ASSERT_EQ(o[y * 40 + x], expect[mode]) << mode;
        }
    }
}

// Sharpness 5, level 40 gives interior limit 4
// (40 >> 2 = 10, at most 9 - 5), macroblock edge limit 2 x 42 + 4 = 88,
// sub-block edge limit 84 and, on a key frame, threshold 2.
TEST(Vp8Kernels, LoopFilterTables)
{
    auto *c = new svp8td_ctx();
    c->sharpness = 5;
    svp8td_init_loop_filt(c);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(c->lf_interior[40][k], 4);
        EXPECT_EQ(c->lf_mb_edge[40][k], 88);
        EXPECT_EQ(c->lf_sub_edge[40][k], 84);
        EXPECT_EQ(c->lf_hev[40][k], 2);
    }
    // The tables depend on the sharpness, so they must be built again after it changes. At 0 the
    // level is used unshifted, and level 0 is raised to 1.
    c->sharpness = 0;
    svp8td_init_loop_filt(c);
    EXPECT_EQ(c->lf_interior[0][0], 1) << "at least 1";
    EXPECT_EQ(c->lf_interior[63][0], 63);
    // Levels 14 and 15 lie on either side of the first threshold step.
    EXPECT_EQ(c->lf_hev[14][0], 0);
    EXPECT_EQ(c->lf_hev[15][0], 1);
    delete c;
}

// A second-order block with only its DC: every output (DC + 3) >> 3, the
// full transform and the short form alike.
TEST(Vp8Kernels, WalshDcOnly)
{
    // The values straddle the rounding steps and the int16 limits: -4 gives -1, -3 gives 0, 5
    // gives 1, and 32767 gives 4096 because the sum is formed in int and does not wrap.
    for (int dc : {-32768, -1000, -4, -3, 0, 5, 4093, 32767}) {
        int16_t in[16] = {int16_t(dc)}, full[256], part[256];
        svp8t_itdq_inv_walsh4x4(in, full);
        svp8t_itdq_inv_walsh4x4_short(int16_t(dc), part);
        // Only every 16th value is written, the DC place of each of the 16 blocks; the rest of
        // both arrays is uninitialised and must not be compared.
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(full[16 * i], int16_t((dc + 3) >> 3)) << dc;
            EXPECT_EQ(part[16 * i], full[16 * i]) << dc;
        }
    }
}

} // namespace
