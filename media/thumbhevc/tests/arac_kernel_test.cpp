// Kernel table entries against their scalar references: random blocks of
// every size and bit depth, extreme values, odd strides, guard bytes.
#include "arac_dq_kernels.h"
#include "arac_kernels.h"
#include "test_util.h"

#include <random>

namespace {

// Both versions get the same coefficients and the same cols and rows limits. A mismatch inside the
// result or in the filler behind it ends the test with the size, depth and round that failed.
TEST(Kernels, InverseDctMatchesScalar)
{
    Decoder d;
    // One table entry serves all four sizes, since log2n is an argument. The table holds a generic
    // function pointer, so it must be cast back to the exact signature before the call.
    auto it = reinterpret_cast<arac_itrans_fn>(d.h->ppi.it[0]);
    ASSERT_NE(it, nullptr);
    // The fixed seed makes std::mt19937 repeat the same sequence, so a failing round can be
    // reproduced. An added or removed draw shifts all later cases.
    std::mt19937 rng(47);
    for (int log2n = 2; log2n <= 5; log2n++)
        for (int bd : {8, 10, 12})
            for (int round = 0; round < 60; round++) {
                int n = 1 << log2n;
                // Coefficients are confined to the top-left cols x rows corner and the rest stays
                // zero, as the two arguments promise the transform. Both run from 1 to n, so DC
                // only and the full block can occur.
                int cols = 1 + static_cast<int>(rng() % n), rows = 1 + static_cast<int>(rng() % n);
                int16_t coef[32 * 32] = {};
                int kind = round % 3; // small, full range, extremes
                for (int y = 0; y < rows; y++)
                    for (int x = 0; x < cols; x++) {
                        int v = kind == 0   ? static_cast<int>(rng() % 129) - 64
                                : kind == 1 ? static_cast<int>(rng() % 65536) - 32768
                                            : ((rng() & 1) ? 32767 : -32768);
                        // About a quarter of the corner is zeroed, so zeros also turn up inside
                        // the announced area.
                        if (rng() % 4 == 0)
                            v = 0;
                        coef[y * n + x] = static_cast<int16_t>(v);
                    }
                // The buffers are sized for 32x32 plus 8 words whatever n is. All 1032 entries are
                // compared, so a stray write after a small block shows up as well.
                int16_t a[32 * 32 + 8], b[32 * 32 + 8];
                std::fill(a, a + 32 * 32 + 8, int16_t(0x5A5A));
                std::fill(b, b + 32 * 32 + 8, int16_t(0x5A5A));
                arac_itrans_dct(coef, a, log2n, cols, rows, bd);
                it(coef, b, log2n, cols, rows, bd);
                ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "n " << n << " bd " << bd << " round " << round;
            }
}

TEST(Kernels, DstAndTransformSkipMatchScalar)
{
    Decoder d;
    auto dst = reinterpret_cast<arac_dst_fn>(d.h->ppi.it_4x4_dst);
    auto skip = reinterpret_cast<arac_skip_fn>(d.h->ppi.it_skip);
    ASSERT_TRUE(dst && skip);
    std::mt19937 rng(4747);
    for (int bd : {8, 10, 12})
        for (int round = 0; round < 200; round++) {
            int16_t coef[16];
            for (auto &c : coef) {
                // One value in six is the positive limit and one in six the negative limit, so
                // rounding and saturation are hit in nearly every block.
                int k = static_cast<int>(rng() % 6);
                c = static_cast<int16_t>(k == 0 ? 32767 : k == 1 ? -32768 : static_cast<int>(rng() % 65536) - 32768);
            }
            int16_t a[16], b[16];
            arac_itrans_dst(coef, a, bd);
            dst(coef, b, bd);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "dst bd " << bd;
            arac_itrans_skip(coef, a, 2, bd);
            skip(coef, b, 2, bd);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "skip bd " << bd;
        }
}

// Runs the scalar reference on one copy of a random picture area and the kernel on another, then
// compares the whole buffers.
template <typename T> void recon_case(void (*fn)(T *, ptrdiff_t, const int16_t *, int, int), int bd)
{
    std::mt19937 rng(static_cast<unsigned>(bd));
    for (int n : {4, 8, 16, 32})
        for (int pad : {0, 1, 3, 7}) {
            // The buffer has 16 samples at each end plus a full row above and below the block.
            // With n 4 and pad 1 the stride is 5, the size 5 * 6 + 32 = 62, and the block starts
            // at 16 + 5 = 21.
            int stride = n + pad, guard = 16;
            std::vector<T> a(static_cast<size_t>(stride * (n + 2) + 2 * guard)), b;
            // Destination samples must stay in the range of the bit depth, 0..1023 at 10 bits,
            // because the residual is added to them. The random surroundings double as guards.
            for (auto &v : a)
                v = static_cast<T>(rng() & ((1u << bd) - 1));
            b = a;
            int16_t res[32 * 32];
            for (int i = 0; i < n * n; i++) {
                int k = static_cast<int>(rng() % 8);
                // The extreme residuals test the width of the sum: 255 + 32767 = 33022 no longer
                // fits a signed 16-bit lane and must still clip to the maximum sample.
                res[i] = static_cast<int16_t>(k == 0 ? 32767 : k == 1 ? -32768 : static_cast<int>(rng() % 1024) - 512);
            }
            T *pa = a.data() + guard + stride, *pb = b.data() + guard + stride;
            arac_recon<T>(pa, stride, res, n, bd);
            fn(pb, stride, res, n, bd);
            ASSERT_TRUE(a == b) << "n " << n << " stride " << stride << " bd " << bd;
        }
}

TEST(Kernels, ResidualAddMatchesScalar)
{
    recon_case<uint8_t>(arac_recon_8_neon, 8);
    for (int bd : {9, 10, 12})
        recon_case<uint16_t>(arac_recon_16_neon, bd);
    // and the table holds them, by the sequence's bit depth
    Decoder d;
    EXPECT_EQ(reinterpret_cast<void *>(d.h->ppi.recon), reinterpret_cast<void *>(arac_recon_8_neon));
}

// Compares all 35 modes at each size. The functions take pointers to top + 1 and left + 1, so
// index -1 is the corner and 0..63 are the neighbours, enough for 2 * n at n 32.
template <typename T>
void ipred_case(void (*fn)(T *, ptrdiff_t, const int *, const int *, int, int, int, int), int bd)
{
    std::mt19937 rng(static_cast<unsigned>(bd * 7));
    for (int n : {4, 8, 16, 32})
        for (int mode = 0; mode < 35; mode++)
            for (int edge = 0; edge < 8; edge++) { // 0 / 1: edge filters off / on, four draws each
                int top[65], left[65];
                // In about a third of the draws left repeats top entry by entry, which makes the
                // two edges symmetric rather than constant.
                int flat = static_cast<int>(rng() % 3) == 0;
                int top_value = static_cast<int>(rng() % 4) == 0 ? (1 << bd) - 1 : -1; // the largest sums
                for (int i = 0; i < 65; i++) {
                    top[i] = top_value >= 0 ? top_value : static_cast<int>(rng() & ((1u << bd) - 1));
                    left[i] = flat || top_value >= 0 ? top[i] : static_cast<int>(rng() & ((1u << bd) - 1));
                }
                // Both arrays carry the same corner sample. This has to follow the loop, which may
                // have drawn different values for index 0.
                left[0] = top[0];
                // The stride leaves five filler columns to the right of each row, and 24 samples
                // lie before and after the block.
                int stride = n + 5, guard = 24;
                std::vector<T> a(static_cast<size_t>(stride * n + 2 * guard), T(0x5A)), b = a;
                arac_ipred<T>(a.data() + guard, stride, top + 1, left + 1, n, mode, edge & 1, bd);
                fn(b.data() + guard, stride, top + 1, left + 1, n, mode, edge & 1, bd);
                ASSERT_TRUE(a == b) << "n " << n << " mode " << mode << " edge " << edge << " bd " << bd;
            }
}

TEST(Kernels, IntraPredictionMatchesScalar)
{
    ipred_case<uint8_t>(arac_ipred_8_neon, 8);
    for (int bd : {10, 12})
        ipred_case<uint16_t>(arac_ipred_16_neon, bd);
}

// Intra edge cases: nothing available gives mid-grey at every depth; the
// boundary filters of DC and of modes 10 and 26 only for luma below 32.
TEST(Kernels, IntraEdgeCases)
{
    struct Case {
        int mode, n, edge;
        int expect00, expect01; // dst[0][0], dst[0][1] for top 100.., left 50..
    } cases[] = {
        {1, 4, 0, 75, 75},   // DC: (4*100 + 4*50 + 4) >> 3
        {1, 4, 1, 75, 81},    // DC filtered: corner (50 + 150 + 100 + 2) >> 2, row 0 (100 + 225 + 2) >> 2
        {26, 8, 1, 105, 100}, // vertical: column 0 plus (left - corner) >> 1, corner 40
        {26, 8, 0, 100, 100},
        {10, 8, 1, 80, 80},   // horizontal: row 0 plus (top - corner) >> 1, corner 40
    };
    for (const Case &c : cases) {
        int top[65], left[65];
        for (int i = 0; i < 65; i++) {
            top[i] = 100;
            left[i] = 50;
        }
        // The corner differs from both edges, so the gradient filters have something to add: mode
        // 26 gives 100 + ((50 - 40) >> 1) = 105, mode 10 gives 50 + ((100 - 40) >> 1) = 80.
        top[0] = left[0] = 40; // the corner
        uint8_t dst[32 * 32];
        // The stride is 32 for every n, but dst[0] and dst[1] are both in row 0, so the checks
        // don't depend on it.
        arac_ipred<uint8_t>(dst, 32, top + 1, left + 1, c.n, c.mode, c.edge, 8);
        EXPECT_EQ(dst[0], c.expect00) << c.mode << " " << c.edge;
        EXPECT_EQ(dst[1], c.expect01) << c.mode << " " << c.edge;
    }
}

// H.265 8.6.3 as written: m = 16 (flat) or the factor matrix, bdShift = bd + log2 n - 5.
int16_t dq_formula(int64_t c, int64_t m_ls, int per, int log2n, int bd)
{
    // The shift runs from 5 (8-bit, 4x4) to 12 (12-bit, 32x32), so the rounding term's shift by sh
    // - 1 stays valid.
    const int sh = bd + log2n - 5;
    // The product needs 64 bits, as per reaches 12 at 12-bit depth. Example: c 1, m_ls 16 * 51 =
    // 816, per 0, 8x8 at 8 bits gives (816 + 32) >> 6 = 13, that is 12.75 rounded.
    int64_t v = ((c * m_ls << per) + (int64_t{1} << (sh - 1))) >> sh;
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Flat and scaling-list dequantisation through the kernel table: in place,
// rows4 groups of rows only, columns past n and rows past the block left
// alone (guard words), equal to the scalar reference and to the formula.
TEST(Kernels, DequantisationMatchesScalarAndFormula)
{
    Decoder d;
    const aracd_ppi &t = d.h->ppi;
    // Entries are indexed by log2n - 2: 0 is 4x4 and 3 is 32x32.
    ASSERT_EQ(t.dq[0], reinterpret_cast<aracd_kernel>(arac_dq_4x4));
    ASSERT_EQ(t.dq_sl[3], reinterpret_cast<aracd_kernel>(arac_dq_32x32_sl));
    constexpr int16_t kG = 0x5A5A;
    constexpr int kGuard = 24;
    std::mt19937 rng(9117);
    for (int log2n = 2; log2n <= 5; log2n++)
        for (int bd : {8, 10, 12})
            for (int round = 0; round < 40; round++) {
                const int n = 1 << log2n;
                const int s = n + static_cast<int>(rng() % 3) * 3; // n, n + 3, n + 6
                // The flat 4x4 kernel takes no row count, so a 4x4 block is one group of four
                // rows. Larger blocks draw 1 to n / 4 groups.
                const int rows4 = log2n == 2 ? 1 : 1 + static_cast<int>(rng() % (n / 4));
                // The range grows by 6 per extra bit: 0..51 at 8 bits, 0..63 at 10, 0..75 at 12.
                const int qp = static_cast<int>(rng() % (52 + 6 * (bd - 8)));
                const int per = qp / 6, ls = arac_tbl_dq[qp % 6];
                const bool sl = round & 1;
                std::vector<int16_t> m(static_cast<size_t>(n * n));
                // The factors already include the level scale for qp % 6, which is why the
                // scaling-list calls take per but no ls.
                for (auto &f : m)
                    f = static_cast<int16_t>((1 + rng() % 255) * arac_tbl_dq[qp % 6]);
                std::vector<int16_t> a(static_cast<size_t>(s * n + 2 * kGuard), kG);
                // All n rows are filled, even those past rows4 * 4, so that a kernel processing
                // too many rows changes real coefficients.
                for (int y = 0; y < n; y++)
                    for (int x = 0; x < n; x++) {
                        // Large inputs often clip, which would hide rounding errors; three draws
                        // in eight therefore stay within -32..31.
                        const int k = static_cast<int>(rng() % 8);
                        a[kGuard + y * s + x] = static_cast<int16_t>(k == 0   ? 32767
                                                                      : k == 1 ? -32768
                                                                      : k < 5  ? static_cast<int>(rng() % 65536) - 32768
                                                                               : static_cast<int>(rng() % 64) - 32);
                    }
                // The kernels overwrite their input, so this copy is kept for the formula and the
                // outside check.
                std::vector<int16_t> in = a, b = a;
                int16_t *pa = a.data() + kGuard, *pb = b.data() + kGuard;
                if (sl) {
                    arac_dq_sl_ref(pa, s, log2n, per, rows4, m.data(), bd);
                    reinterpret_cast<arac_dq_sl_fn>(t.dq_sl[log2n - 2])(pb, s, per, rows4, m.data(), bd);
                } else {
                    arac_dq_flat_ref(pa, s, log2n, per, ls, rows4, bd);
                    // The flat 4x4 entry has its own signature without rows4, so it needs a
                    // different cast from the larger sizes.
                    if (log2n == 2)
                        reinterpret_cast<arac_dq_4x4_fn>(t.dq[0])(pb, s, per, ls, bd);
                    else
                        reinterpret_cast<arac_dq_fn>(t.dq[log2n - 2])(pb, s, per, ls, rows4, bd);
                }
                ASSERT_TRUE(a == b) << "n " << n << " bd " << bd << " qp " << qp << " sl " << sl;
                for (int i = 0; i < static_cast<int>(a.size()); i++) {
                    const int off = i - kGuard, y = off / s, x = off - y * s;
                    // The off >= 0 test is needed because division truncates towards zero: off -1
                    // gives y 0 and x -1, which would otherwise pass as inside.
                    const bool inside = off >= 0 && y < rows4 * 4 && x < n;
                    if (!inside) {
                        ASSERT_EQ(a[i], in[i]) << "wrote outside the block at " << off;
                        continue;
                    }
                    // The factor matrix is packed with n entries per row, whereas the coefficients
                    // use stride s.
                    const int64_t f = sl ? m[static_cast<size_t>(y * n + x)] : 16 * ls;
                    // a holds the reference output and already equals b, so this checks both
                    // against the formula.
                    ASSERT_EQ(a[i], dq_formula(in[i], f, per, log2n, bd))
                        << "n " << n << " bd " << bd << " qp " << qp << " sl " << sl << " at " << x << "," << y;
                }
            }
}

} // namespace
