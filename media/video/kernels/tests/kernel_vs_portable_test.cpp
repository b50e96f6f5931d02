// Every entry of the NEON kernel table against its portable reference:
// random inputs, every block size and sub-sample position, odd strides,
// and guard bytes around every output, which must stay untouched.
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/vdsp.h"

namespace {

using namespace vdsp;

// Runs the kernels of two tables, portable code as the reference and NEON as the candidate, on
// identical copies of random data and demands bit-exact results. tabs() hands out the pair; rnd()
// feeds Area and Coef, whose copy a goes to the reference and copy b to the candidate. Inputs that
// are only read may come from a for both. After a call, same() compares the copies with their
// guards, and tests that call several kernels in a row rely on the copies still being equal from
// the step before.
struct Tables {
    table ref, vec;
    Tables()
    {
        vdsp_init(&ref, VDSP_PORTABLE);
        vdsp_init(&vec, VDSP_NEON);
    }
};

const Tables &tabs()
{
    // Built on first use and shared by the tests, which only read it.
    static const Tables t;
    return t;
}

std::mt19937 &rng()
{
    // The fixed seed makes a full run repeatable. The tests draw from one sequence, so running a
    // subset or adding a draw changes the data that later tests see.
    static std::mt19937 g(20261226);
    return g;
}

int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng()); }

// A byte area with guard bytes on both sides; two copies start equal.
struct Area {
    static constexpr size_t kGuard = 64;
    std::vector<uint8_t> a, b;
    // The guards get random bytes as well, and b is copied only after a is complete.
    explicit Area(size_t n, int lo = 0, int hi = 255) : a(n + 2 * kGuard)
    {
        for (auto &x : a)
            x = (uint8_t)rnd(lo, hi);
        b = a;
    }
    // Offsets count from the first byte after the guard.
    uint8_t *pa(ptrdiff_t off = 0) { return a.data() + kGuard + off; }
    uint8_t *pb(ptrdiff_t off = 0) { return b.data() + kGuard + off; }
    // The guards are part of the comparison, so a stray write by one kernel breaks equality unless
    // it stores the byte already there.
    bool same() const { return a == b; }
};

// An int16 area with guards, for the coefficient arrays.
struct Coef {
    static constexpr size_t kGuard = 32;
    std::vector<int16_t> a, b;
    // zero_pct is the percentage of entries forced to 0, for sparse blocks; lo and hi bound the
    // others.
    explicit Coef(size_t n, int lo, int hi, int zero_pct = 0) : a(n + 2 * kGuard)
    {
        for (auto &x : a)
            x = rnd(0, 99) < zero_pct ? 0 : (int16_t)rnd(lo, hi);
        b = a;
    }
    int16_t *pa(size_t off = 0) { return a.data() + kGuard + off; }
    int16_t *pb(size_t off = 0) { return b.data() + kGuard + off; }
    bool same() const { return a == b; }
};

TEST(KernelVsPortable, EdgeVertical)
{
    for (int luma = 0; luma < 2; luma++)
        for (int rows : {4, 8, 36, 144})
            for (int stride : {48, 61, 240, 177}) {
                // Source and destination lie in one plane, as when a picture's own border is
                // filled, and the destination starts at an odd offset.
                Area pic((size_t)rows * stride + 64);
                auto &T = tabs();
                (luma ? T.ref.edge_ver_l : T.ref.edge_ver_c)(pic.pa(40), pic.pa(1), rows, stride);
                (luma ? T.vec.edge_ver_l : T.vec.edge_ver_c)(pic.pb(40), pic.pb(1), rows, stride);
                ASSERT_TRUE(pic.same()) << luma << " " << rows << " " << stride;
            }
}

TEST(KernelVsPortable, EdgeHorizontal)
{
    auto &T = tabs();
    for (int width : {16, 48, 112, 240})
        for (int rows : {4, 16, 28, 32}) {
            // The destination holds one row more than the largest count, 32.
            Area src(width), dst((size_t)33 * width);
            memcpy(dst.pb(), dst.pa(), 0);
            T.ref.edge_hor_l(src.pa(), dst.pa(), width, rows);
            T.vec.edge_hor_l(src.pa(), dst.pb(), width, rows);
            ASSERT_TRUE(dst.same()) << width << " " << rows;
        }
    for (int width : {8, 24, 56, 120}) {
        Area src(width), dst((size_t)17 * width);
        T.ref.edge_hor_c(src.pa(), dst.pa(), width, 16);
        T.vec.edge_hor_c(src.pa(), dst.pb(), width, 16);
        ASSERT_TRUE(dst.same()) << width;
    }
}

TEST(KernelVsPortable, ReconstructionStores)
{
    auto &T = tabs();
    for (int iter = 0; iter < 200; iter++) {
        const int stride = rnd(16, 80);
        // Odd iterations use the full range to force saturation; even ones stay within 400, where
        // many sums land inside 0 to 255.
        const int span = iter % 2 ? 400 : 32767;
        Coef coef(384, -span, span);
        Area pred(384), pic((size_t)16 * stride);
        const int blk = (int)(iter % 6);
        // Start of block blk in the macroblock layout: 3 gives 8 + 128 = 136, 5 gives 256 + 8 =
        // 264.
        const size_t off = (size_t)(blk < 4 ? (blk & 1) * 8 + (blk >> 1) * 128 : 256 + (blk - 4) * 8);
        T.ref.recon_cpy16x16_coef(coef.pa(), stride, pic.pa());
        T.vec.recon_cpy16x16_coef(coef.pa(), stride, pic.pb());
        ASSERT_TRUE(pic.same());
        T.ref.recon_cpy8x8_coef(coef.pa(off), stride, pic.pa(3));
        T.vec.recon_cpy8x8_coef(coef.pa(off), stride, pic.pb(3));
        ASSERT_TRUE(pic.same());
        T.ref.recon_cpy8x8_pred(pred.pa(off), stride, pic.pa(5));
        T.vec.recon_cpy8x8_pred(pred.pa(off), stride, pic.pb(5));
        ASSERT_TRUE(pic.same());
        T.ref.recon_add8x8(coef.pa(off), pred.pa(off), stride, pic.pa(7));
        T.vec.recon_add8x8(coef.pa(off), pred.pa(off), stride, pic.pb(7));
        ASSERT_TRUE(pic.same()) << iter;
    }
}

TEST(KernelVsPortable, EncoderMovers)
{
    auto &T = tabs();
    for (int iter = 0; iter < 200; iter++) {
        const int stride = rnd(16, 90);
        Area cur((size_t)16 * stride), pred(384);
        // The destination starts with random values, so columns that an 8x8 kernel must leave
        // alone are checked too.
        Coef coef(384, -32768, 32767);
        T.ref.copy16x16(coef.pa(), cur.pa(), stride);
        T.vec.copy16x16(coef.pb(), cur.pa(), stride);
        ASSERT_TRUE(coef.same());
        T.ref.copy8x8(coef.pa(264), cur.pa(1), stride);
        T.vec.copy8x8(coef.pb(264), cur.pa(1), stride);
        ASSERT_TRUE(coef.same());
        T.ref.diff16x16(coef.pa(), cur.pa(), pred.pa(), stride);
        T.vec.diff16x16(coef.pb(), cur.pa(), pred.pa(), stride);
        ASSERT_TRUE(coef.same());
        T.ref.diff8x8(coef.pa(136), cur.pa(3), pred.pa(136), stride);
        T.vec.diff8x8(coef.pb(136), cur.pa(3), pred.pa(136), stride);
        ASSERT_TRUE(coef.same());
    }
}

TEST(KernelVsPortable, Dequantisation)
{
    auto &T = tabs();
    for (int iter = 0; iter < 600; iter++) {
        const int span = iter % 3 == 0 ? 32767 : iter % 3 == 1 ? 127 : 4;
        // The added term extends the lower bound to -32768 when span is 32767, so the one value
        // without a positive counterpart is drawn as well.
        Coef coef(384, -span - (span == 32767), span, 60);
        // QP runs from 0 to 32, one step beyond 1 to 31 at both ends, and the two flags go through
        // their four combinations.
        const int qp = iter % 33, intra = iter & 1, keep = (iter >> 1) & 1;
        T.ref.dq_mb(coef.pa(), qp, intra, keep);
        T.vec.dq_mb(coef.pb(), qp, intra, keep);
        ASSERT_TRUE(coef.same()) << qp << " " << intra << " " << keep;
    }
}

TEST(KernelVsPortable, InverseTransform)
{
    auto &T = tabs();
    for (int iter = 0; iter < 3000; iter++) {
        const int kind = iter % 4;
        // Coefficients from the 12-bit range, moderate ones, the full 16-bit range and a sparse
        // block. With the full range, intermediate overflow has to come out the same in both
        // versions.
        const int span = kind == 0 ? 2048 : kind == 1 ? 300 : kind == 2 ? 32768 : 20;
        Coef coef(384, -span, span - 1, kind == 3 ? 85 : 0);
        const size_t off = (size_t)(iter % 6 < 4 ? (iter & 1) * 8 + ((iter >> 1) & 1) * 128 : 256 + (iter & 1) * 8);
        T.ref.idct(coef.pa(off));
        T.vec.idct(coef.pb(off));
        ASSERT_TRUE(coef.same()) << iter;
    }
}

// A bordered reference plane and random clamped positions.
template <typename Fn>
void for_positions(int n, int sub, Fn fn)
{
    const int w = 64, h = 48, border = 32, stride = w + 2 * border + 3;  // odd stride
    Area plane((size_t)(h + 2 * border) * stride);
    const uint8_t *origin = plane.pa((ptrdiff_t)border * stride + border);
    for (int iter = 0; iter < 96; iter++) {
        // Keep every sample read (n + 1 rows and columns, plus the filter
        // taps) inside the border.
        const int lo = -(border - 4) * sub, hi_x = (w + border - n - 5) * sub, hi_y = (h + border - n - 5) * sub;
        const int x = rnd(lo, hi_x) , y = rnd(lo, hi_y);
        fn(origin, stride, x, y, iter & 1);
    }
}

TEST(KernelVsPortable, HalfSampleMotionCompensation)
{
    auto &T = tabs();
    for (int n : {8, 16})
        for (int pos = 0; pos < 4; pos++)
            for_positions(n, 2, [&](const uint8_t *ref, int stride, int x, int y, int rc) {
                // Replaces the fraction with the one the table entry expects and keeps the floored
                // whole part, for negative x too: -8 with pos 2 becomes -7, still whole sample -4.
                x = (x & ~1) | (pos >> 1);
                y = (y & ~1) | (pos & 1);
                // With stride 19 the columns between the rows must stay untouched.
                for (int ds : {16, 19}) {
                    Area dst((size_t)n * ds);
                    (n == 8 ? T.ref.hpel8 : T.ref.hpel16)[pos](ref, x, y, rc, stride, ds, dst.pa());
                    (n == 8 ? T.vec.hpel8 : T.vec.hpel16)[pos](ref, x, y, rc, stride, ds, dst.pb());
                    ASSERT_TRUE(dst.same()) << n << " " << pos << " " << x << "," << y << " rc " << rc;
                }
            });
}

TEST(KernelVsPortable, QuarterSampleFilters)
{
    auto &T = tabs();
    for (int n : {8, 16})
        for (int k = 0; k < QPEL_COUNT; k++)
            for (int count : {n, n + 1, 3}) {
                for (int iter = 0; iter < 40; iter++) {
                    // The source stride is at least n + 1, the number of samples a horizontal
                    // filter reads per row.
                    const int ss = rnd(n + 1, 70), ds = n == 16 ? 16 : rnd(8, 40), rc = iter & 1;
                    // One iteration in three draws from 200 to 255, where the filter's overshoot
                    // runs into the upper clamp.
                    Area src((size_t)(n + 2) * ss, iter % 3 ? 0 : 200, 255), dst((size_t)(n + 1) * ds);
                    (n == 8 ? T.ref.qpel8 : T.ref.qpel16)[k](dst.pa(), src.pa(), ds, ss, count, rc);
                    (n == 8 ? T.vec.qpel8 : T.vec.qpel16)[k](dst.pb(), src.pa(), ds, ss, count, rc);
                    ASSERT_TRUE(dst.same()) << n << " kernel " << k << " count " << count << " rc " << rc;
                }
            }
}

TEST(KernelVsPortable, QuarterSamplePredictors)
{
    auto &T = tabs();
    for (int n : {8, 16})
        for (int pos = 0; pos < 16; pos++)
            for_positions(n, 4, [&](const uint8_t *ref, int stride, int x, int y, int rc) {
                // Same idea with two fraction bits: -6 with pos 12 becomes -8 | 3 = -5, whole
                // sample -2 and fraction 3.
                x = (x & ~3) | (pos >> 2);
                y = (y & ~3) | (pos & 3);
                Area dst((size_t)n * 16);
                qpel_pred(T.ref, n, ref, x, y, rc, stride, 16, dst.pa());
                qpel_pred(T.vec, n, ref, x, y, rc, stride, 16, dst.pb());
                ASSERT_TRUE(dst.same()) << n << " " << pos << " rc " << rc;
            });
}

TEST(KernelVsPortable, Deblocking)
{
    auto &T = tabs();
    for (int iter = 0; iter < 800; iter++) {
        const int stride = rnd(24, 70) | 1;
        // Gentle random ramps so every branch of the filter is reached.
        Area pic((size_t)24 * stride);
        const int base = rnd(0, 255), amp = rnd(1, 64);
        for (size_t i = 0; i < pic.a.size(); i++)
            pic.a[i] = (uint8_t)std::clamp(base + rnd(-amp, amp), 0, 255);
        // The fill above changed only a, so the copies have to be made equal again before the
        // kernels run.
        pic.b = pic.a;
        // One pair in four is any 16-bit value. The others keep both bytes within 0 to 31, with
        // the low byte 0 about half the time to switch its edge off.
        const int qp_pair = rnd(0, 3) == 0 ? rnd(0, 0xFFFF) : (rnd(0, 1) ? rnd(1, 31) : 0) | (rnd(0, 31) << 8);
        const int luma = iter & 1;
        // Starting at row 4, column 4 leaves samples before the edge for the filter to read and
        // change.
        uint8_t *pa = pic.pa((ptrdiff_t)4 * stride + 4), *pb = pic.pb((ptrdiff_t)4 * stride + 4);
        if (iter & 2) {
            T.ref.filt_hor(pa, qp_pair, stride, luma);
            T.vec.filt_hor(pb, qp_pair, stride, luma);
        } else {
            T.ref.filt_ver(pa, qp_pair, stride, luma);
            T.vec.filt_ver(pb, qp_pair, stride, luma);
        }
        ASSERT_TRUE(pic.same()) << iter << " qp " << qp_pair;
    }
}

TEST(KernelVsPortable, ForwardTransform)
{
    auto &T = tabs();
    for (int iter = 0; iter < 3000; iter++) {
        const int kind = iter % 3;
        // Differences from -255 to 255, plain samples from 0 to 255, then the full 16-bit range,
        // where wrapping must agree.
        const int lo = kind == 0 ? -255 : kind == 1 ? 0 : -32768, hi = kind == 2 ? 32767 : 255;
        Coef coef(384, lo, hi);
        const size_t off = (size_t)(iter % 6 < 4 ? (iter & 1) * 8 + ((iter >> 1) & 1) * 128 : 256 + (iter & 1) * 8);
        T.ref.fdct(coef.pa(off));
        T.vec.fdct(coef.pb(off));
        ASSERT_TRUE(coef.same()) << iter;
    }
}

TEST(KernelVsPortable, Quantiser)
{
    auto &T = tabs();
    for (int iter = 0; iter < 1200; iter++) {
        const int span = iter % 3 == 0 ? 2048 : iter % 3 == 1 ? 60 : 32768;
        Coef coef(384, -span, span - 1, 30);
        // intra also takes the value 2, so both versions must treat a flag other than 0 and 1
        // alike.
        const int intra = iter % 3, qp = 1 + iter % 31;
        uint8_t fa[8], fb[8];
        // The filler makes writes to the two bytes after the six flags visible.
        memset(fa, 0xA5, sizeof fa);
        memset(fb, 0xA5, sizeof fb);
        const int ca = T.ref.q_mb(coef.pa(), intra, qp, fa);
        const int cb = T.vec.q_mb(coef.pb(), intra, qp, fb);
        ASSERT_EQ(ca, cb);
        ASSERT_EQ(0, memcmp(fa, fb, sizeof fa));
        ASSERT_TRUE(coef.same()) << iter;
    }
}

TEST(KernelVsPortable, SadAndAverage)
{
    auto &T = tabs();
    for (int iter = 0; iter < 400; iter++) {
        // Separate strides show up a kernel that steps both blocks by the same one.
        const int sa = rnd(16, 80), sb = rnd(16, 80);
        Area a((size_t)16 * sa), b((size_t)16 * sb);
        // The small offsets can carry the last row into the guard, which is still readable memory.
        ASSERT_EQ(T.ref.sad16x16(a.pa(1), b.pa(2), sa, sb), T.vec.sad16x16(a.pa(1), b.pa(2), sa, sb));
        ASSERT_EQ(T.ref.sad8x8(a.pa(3), b.pa(), sa, sb), T.vec.sad8x8(a.pa(3), b.pa(), sa, sb));
        Area d(384), s(384);
        T.ref.pred_avg(d.pa(), s.pa());
        T.vec.pred_avg(d.pb(), s.pa());
        ASSERT_TRUE(d.same());
    }
}

}  // namespace
