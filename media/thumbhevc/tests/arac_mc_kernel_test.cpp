// Motion-compensation kernels against their scalar references: every PU
// size, every fraction, 8/10/12-bit, random and 0/max samples, odd strides,
// guard words around the destination; and the writers over random
// intermediates with random weights.
#include "arac_mc_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSizes[] = {4, 8, 12, 16, 24, 32, 48, 64};
constexpr int kGuard = 16;
constexpr int16_t kGuardWord = 0x5A5A;

template <typename T> struct Src {
    std::vector<T> buf;
    ptrdiff_t stride;
    // a block of w x h with 8 samples of margin on every side
    Src(std::mt19937 &rng, int w, int h, int bd, int kind)
    {
        stride = w + 16 + static_cast<int>(rng() % 7); // odd strides too
        buf.resize(static_cast<size_t>(stride) * (h + 16));
        int maxv = (1 << bd) - 1;
        for (size_t i = 0; i < buf.size(); i++) {
            unsigned r = rng();
            buf[i] = static_cast<T>(kind == 0 ? r & maxv : (r & 1) ? maxv : 0); // random, or 0/max patterns
        }
    }
    const T *at() const { return buf.data() + 8 * stride + 8; }
};

template <typename T>
void interp_one(std::mt19937 &rng, bool luma, int w, int h, int fx, int fy, int bd, int kind)
{
    arac_mc_fn ref = luma ? arac_mc_l<T> : arac_mc_c<T>;
    arac_mc_fn vec = luma ? arac_mc_l_neon<T> : arac_mc_c_neon<T>;
    Src<T> s(rng, w, h, bd, kind);
    ptrdiff_t ds = 64 + 8 + static_cast<int>(rng() % 5);
    std::vector<int16_t> a(static_cast<size_t>(ds) * h + 2 * kGuard, kGuardWord), b = a;
    ref(a.data() + kGuard, ds, s.at(), s.stride, w, h, fx, fy, bd);
    vec(b.data() + kGuard, ds, s.at(), s.stride, w, h, fx, fy, bd);
    ASSERT_EQ(a, b) << (luma ? "luma " : "chroma ") << w << "x" << h << " frac " << fx << "," << fy << " bd " << bd;
    for (int i = 0; i < kGuard; i++)
        ASSERT_EQ(b[i], kGuardWord);
    for (int y = 0; y < h; y++)
        for (int x = w; x < ds && y * ds + x < ds * h; x++)
            ASSERT_EQ(b[kGuard + y * ds + x], kGuardWord) << "written past the block";
}

// every PU size; every fraction pair at 8 bits, four random ones at 10
// and 12; chroma blocks of 4:2:0 and 4:2:2 (2 .. 32 wide)
template <typename T> void interp_case(bool luma, std::mt19937 &rng, int bd)
{
    int fracs = luma ? 4 : 8;
    for (int wi : kSizes)
        for (int hi : kSizes) {
            int w = luma ? wi : wi / 2, h = luma ? hi : ((rng() & 1) ? hi : hi / 2);
            if (luma && bd == 8) {
                for (int f = 0; f < 16; f++)
                    interp_one<T>(rng, true, w, h, f & 3, f >> 2, bd, f & 1);
            } else {
                for (int k = 0; k < 4; k++)
                    interp_one<T>(rng, luma, w, h, static_cast<int>(rng() % fracs), static_cast<int>(rng() % fracs),
                                  bd, k & 1);
            }
            if (::testing::Test::HasFatalFailure())
                return;
        }
}

TEST(McKernels, InterpolationNeonMatchesScalar)
{
    std::mt19937 rng(49);
    for (bool luma : {true, false}) {
        interp_case<uint8_t>(luma, rng, 8);
        interp_case<uint16_t>(luma, rng, 10);
        interp_case<uint16_t>(luma, rng, 12);
    }
}

// the 8-bit 2-D half-sample value of a 0/255 pattern aligned with the tap
// signs is 33150: it is carried in 16 bits (as libde265 does)
TEST(McKernels, TwoDimensionalIntermediateWraps)
{
    uint8_t src[16 * 16];
    // rows under the positive taps of {-1,4,-11,40,40,-11,4,-1} have 255 under
    // the positive taps, the other rows under the negative ones
    const int sign[8] = {0, 1, 0, 1, 1, 0, 1, 0};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            src[y * 16 + x] = sign[x & 7] == sign[y & 7] ? 255 : 0;
    int16_t a[4 * 4], b[4 * 4];
    arac_mc_l<uint8_t>(a, 4, src + 3 * 16 + 3, 16, 4, 4, 2, 2, 8);
    arac_mc_l_neon<uint8_t>(b, 4, src + 3 * 16 + 3, 16, 4, 4, 2, 2, 8);
    EXPECT_EQ(a[0], static_cast<int16_t>(33150 - 65536));
    EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
}

template <typename T> void writer_case(std::mt19937 &rng, int bd)
{
    for (int round = 0; round < 120; round++) {
        int w = kSizes[rng() % 8] >> (rng() % 2), h = kSizes[rng() % 8] >> (rng() % 2);
        if (round % 7 == 0)
            w = 2 + 4 * (rng() % 2); // chroma widths 2 and 6
        std::vector<int16_t> p0(64 * 64), p1(64 * 64);
        for (auto &v : p0)
            v = static_cast<int16_t>(round % 3 == 0 ? ((rng() & 1) ? 32767 : -32768) : (rng() % 24000) - 4000);
        for (auto &v : p1)
            v = static_cast<int16_t>((rng() % 24000) - 4000);
        ptrdiff_t ds = 64 + static_cast<int>(rng() % 5);
        std::vector<T> a(static_cast<size_t>(ds) * h + 2 * kGuard, static_cast<T>(0x5A)), b = a;
        T *da = a.data() + kGuard, *db = b.data() + kGuard;
        int denom = static_cast<int>(rng() % 8), log2wd = denom + 14 - bd;
        int w0 = static_cast<int>(rng() % 256) - 128, w1 = static_cast<int>(rng() % 256) - 128;
        int range = 1 << (bd - 1);
        int o0 = static_cast<int>(rng() % (2 * range)) - range, o1 = static_cast<int>(rng() % (2 * range)) - range;
        switch (round % 4) {
        case 0:
            arac_mc_put<T>(da, ds, p0.data(), 64, w, h, bd);
            arac_mc_put_neon<T>(db, ds, p0.data(), 64, w, h, bd);
            break;
        case 1:
            arac_mc_bi_avg<T>(da, ds, p0.data(), p1.data(), 64, w, h, bd);
            arac_mc_bi_avg_neon<T>(db, ds, p0.data(), p1.data(), 64, w, h, bd);
            break;
        case 2:
            arac_mc_wp<T>(da, ds, p0.data(), 64, w, h, bd, log2wd, w0, o0);
            arac_mc_wp_neon<T>(db, ds, p0.data(), 64, w, h, bd, log2wd, w0, o0);
            break;
        default:
            arac_mc_bi_avg_wp<T>(da, ds, p0.data(), p1.data(), 64, w, h, bd, log2wd, w0, w1, o0, o1);
            arac_mc_bi_avg_wp_neon<T>(db, ds, p0.data(), p1.data(), 64, w, h, bd, log2wd, w0, w1, o0, o1);
            break;
        }
        ASSERT_EQ(a, b) << "writer " << round % 4 << " " << w << "x" << h << " bd " << bd;
        for (int i = 0; i < kGuard; i++)
            ASSERT_EQ(b[i], static_cast<T>(0x5A));
    }
}

TEST(McKernels, WritersNeonMatchScalar)
{
    std::mt19937 rng(50);
    writer_case<uint8_t>(rng, 8);
    writer_case<uint16_t>(rng, 10);
    writer_case<uint16_t>(rng, 12);
}

// weights keep their high bits: 255 << 6 times weight 127 needs 21 bits
TEST(McKernels, WeightedProductsKeepHighBits)
{
    int16_t p[4] = {255 << 6, 255 << 6, 0, 0};
    uint8_t out[4];
    arac_mc_wp<uint8_t>(out, 4, p, 4, 4, 1, 8, 6 + 6, 127, 0); // denom 6: weight 127/64
    EXPECT_EQ(out[0], 255);
    arac_mc_wp<uint8_t>(out, 4, p, 4, 4, 1, 8, 6 + 7, 100, -10); // 255 * 100/128 - 10
    EXPECT_EQ(out[0], (255 * 100 + 64) / 128 - 10);
}

} // namespace

namespace {

// The fixed-fraction luma kernels against the general kernel of their case:
// every PU width, heights 4..64, both output forms, negative positions, a
// plane cut to the footprint of the kernel (reads past it leave the buffer
// at the first and last rows) and guard words around the destination.
void fixed_one(std::mt19937 &rng, arac_mc_fixed_fn fn, int fx, int fy, int w, int h, int kind)
{
    const int narrow = w == 4 || w == 12;
    // the footprint of the fixed kernels: columns -left .. w - 1 + right (-3 .. w + 4, widths 4 and 12
    // -3 .. w + 8; vertical only 0 .. w - 1, widths 4 and 12 0 .. w + 3), rows -top .. h - 1 + bottom
    const int left = fx ? 3 : 0, right = fx ? (narrow ? 9 : 5) : (narrow ? 4 : 0);
    // rows: the filter support without its zero taps (the 1/4 filter's last, the 3/4 filter's first)
    const int top = fy ? (fy == 3 ? 2 : 3) : 0, bottom = fy ? (fy == 1 ? 3 : 4) : 0;
    // the general kernel reads columns -3 .. w + 4 and rows -3 .. h + 4 of a plane of its own
    const int gstride = w + 16 + static_cast<int>(rng() % 3);
    std::vector<uint8_t> gplane(static_cast<size_t>(gstride) * (h + 16));
    for (auto &v : gplane)
        v = static_cast<uint8_t>(kind == 0 ? rng() : (rng() & 1) ? 255 : 0);
    const uint8_t *block = gplane.data() + 8 * gstride + 8;
    // the kernel's copy holds the footprint only: a read past its first or last row leaves the buffer
    const int stride = left + w + right, rows = top + h + bottom;
    std::vector<uint8_t> plane(static_cast<size_t>(stride) * rows);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < stride; x++)
            plane[static_cast<size_t>(y) * stride + x] = block[(y - top) * gstride + x - left];
    // the block's integer position is (-2, -1): the origin lies outside the copy
    const int ix = -2, iy = -1;
    const uint8_t *origin = plane.data() + static_cast<ptrdiff_t>(top - iy) * stride + (left - ix);
    const int qx = ix * 4 + fx, qy = iy * 4 + fy;
    const int ds = w + 3 + static_cast<int>(rng() % 5);
    std::vector<int16_t> want(static_cast<size_t>(ds) * h);
    arac_mc_l<uint8_t>(want.data(), ds, block, gstride, w, h, fx, fy, 8);
    for (int inter = 0; inter < 2; inter++) {
        const size_t elems = static_cast<size_t>(ds) * h + 2 * kGuard;
        std::vector<int16_t> d16(elems, kGuardWord);
        std::vector<uint8_t> d8(elems, 0x5A);
        void *dst = inter ? static_cast<void *>(d16.data() + kGuard) : static_cast<void *>(d8.data() + kGuard);
        fn(origin, qx, qy, stride, ds, dst, w, h, inter, 8, nullptr);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const ptrdiff_t i = static_cast<ptrdiff_t>(y) * ds + x;
                if (inter) {
                    ASSERT_EQ(d16[kGuard + i], want[i]) << fx << fy << " " << w << "x" << h << " at " << x << "," << y;
                    continue;
                }
                // final samples from the exact value (the 16-bit intermediate may have wrapped)
                const uint8_t *s = block + static_cast<ptrdiff_t>(y) * gstride + x;
                long exact = 0;
                if (!fy)
                    for (int k = 0; k < 8; k++)
                        exact += arac_tbl_mc_luma[fx][k] * s[k - 3];
                else if (!fx)
                    for (int k = 0; k < 8; k++)
                        exact += arac_tbl_mc_luma[fy][k] * s[(k - 3) * gstride];
                else {
                    for (int j = 0; j < 8; j++) {
                        long row = 0;
                        for (int k = 0; k < 8; k++)
                            row += arac_tbl_mc_luma[fx][k] * s[(j - 3) * gstride + k - 3];
                        exact += arac_tbl_mc_luma[fy][j] * row;
                    }
                    exact >>= 6;
                }
                long v = (exact + 32) >> 6;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                ASSERT_EQ(d8[kGuard + i], v) << fx << fy << " final " << w << "x" << h << " at " << x << "," << y;
            }
        for (size_t i = 0; i < elems; i++) {
            const ptrdiff_t off = static_cast<ptrdiff_t>(i) - kGuard;
            if (off >= 0 && off < static_cast<ptrdiff_t>(ds) * h && off % ds < w)
                continue;
            if (inter)
                ASSERT_EQ(d16[i], kGuardWord) << fx << fy << " " << w << "x" << h << " wrote element " << off;
            else
                ASSERT_EQ(d8[i], 0x5A) << fx << fy << " " << w << "x" << h << " wrote byte " << off;
        }
    }
}

} // namespace

TEST(McKernels, FixedFractionKernelsMatchTheGeneralOne)
{
    const struct {
        arac_mc_fixed_fn fn;
        int fx, fy;
    } kernels[] = {{arac_mc_l_01, 0, 1}, {arac_mc_l_02, 0, 2}, {arac_mc_l_03, 0, 3}, {arac_mc_l_10, 1, 0},
                   {arac_mc_l_20, 2, 0}, {arac_mc_l_30, 3, 0}, {arac_mc_l_11, 1, 1}, {arac_mc_l_12, 1, 2},
                   {arac_mc_l_13, 1, 3}, {arac_mc_l_21, 2, 1}, {arac_mc_l_22, 2, 2}, {arac_mc_l_23, 2, 3},
                   {arac_mc_l_31, 3, 1}, {arac_mc_l_32, 3, 2}, {arac_mc_l_33, 3, 3}};
    std::mt19937 rng(120);
    for (const auto &k : kernels)
        for (int w : kSizes)
            for (int h : {4, 8, 12, 16, 24, 32, 48, 64})
                for (int kind = 0; kind < 2; kind++) {
                    if (kind && h != 4 && h != 64)
                        continue;
                    fixed_one(rng, k.fn, k.fx, k.fy, w, h, kind);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
}
