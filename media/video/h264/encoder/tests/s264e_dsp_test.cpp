// Every entry of the encoder's kernel table in its NEON form against the
// portable one: random samples, every block width, odd strides, bounds
// that stop the sums early, guard elements around the outputs.
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../s264e_dsp.h"

namespace {

// Holds both kernel tables so that a test can hand identical arguments to the same entry of each
// and compare the results.
struct Tables {
    s264e_dsp ref, neon;
    Tables()
    {
        s264e_dsp_init(&ref, S264E_DSP_PORTABLE);
        s264e_dsp_init(&neon, S264E_DSP_NEON);
    }
};

// Flat noise stays within five neighbouring values from a random base, taken modulo 256, so a base
// of 254 also yields 0, 1 and 2 beside 254 and 255. Two flat blocks therefore differ mostly by a
// near-constant offset, while plain noise covers the full sample range.
std::vector<uint8_t> noise(std::mt19937 &rng, size_t n, bool flat)
{
    std::vector<uint8_t> v(n);
    const int base = static_cast<int>(rng() & 255);
    for (auto &x : v)
        x = static_cast<uint8_t>(flat ? (base + static_cast<int>(rng() % 5)) & 255 : rng());
    return v;
}

TEST(S264eDsp, SadNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; trial++) {
        const int w = 4 << (trial % 3), h = 1 + static_cast<int>(rng() % 16);
        // The strides differ and always exceed the width, by 1 to 9 for a and 3 to 9 for b, so a
        // kernel that mixes them up or assumes packed rows gives another sum.
        const int sa = w + 1 + static_cast<int>(rng() % 9), sb = w + 3 + static_cast<int>(rng() % 7);
        const bool flat = trial & 8;
        const auto a = noise(rng, sa * h + 16, flat), b = noise(rng, sb * h + 16, flat);
        // Bound 0 asks for the earliest stop, the random one may fall inside the sum, and 1 << 28
        // is out of reach, since a 16x16 block sums to at most 256 * 255 = 65280. The returned
        // values are compared in each case, so both forms must also agree on what they return
        // after stopping early.
        const int bounds[] = {0, static_cast<int>(rng() % 2000), 1 << 28};
        for (int bound : bounds) {
            ASSERT_EQ(t.ref.sad(a.data() + 1, sa, b.data() + 3, sb, w, h, bound),
                      t.neon.sad(a.data() + 1, sa, b.data() + 3, sb, w, h, bound))
                << w << "x" << h << " bound " << bound;
            const auto c = noise(rng, sb * h + 16, flat);
            ASSERT_EQ(t.ref.sad_avg(a.data(), sa, b.data() + 1, sb, c.data() + 2, sb, w, h, bound),
                      t.neon.sad_avg(a.data(), sa, b.data() + 1, sb, c.data() + 2, sb, w, h, bound))
                << w << "x" << h << " bound " << bound;
        }
    }
}

TEST(S264eDsp, SatdNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(14);
    for (int trial = 0; trial < 600; trial++) {
        const int w = 4 << (trial % 3), h = 4 * (1 + static_cast<int>(rng() % 4));
        const int sa = w + static_cast<int>(rng() % 9), sb = w + 1 + static_cast<int>(rng() % 7);
        const bool flat = trial & 8;
        // Exactly the block, so any read beyond it leaves the vector (the
        // sanitizers see it).
        const auto a = noise(rng, sa * (h - 1) + w, flat), b = noise(rng, sb * (h - 1) + w, flat);
        const auto c = noise(rng, sb * (h - 1) + w, flat);
        ASSERT_EQ(t.ref.satd(a.data(), sa, b.data(), sb, w, h), t.neon.satd(a.data(), sa, b.data(), sb, w, h))
            << w << "x" << h;
        ASSERT_EQ(t.ref.satd_avg(a.data(), sa, b.data(), sb, c.data(), sb, w, h),
                  t.neon.satd_avg(a.data(), sa, b.data(), sb, c.data(), sb, w, h))
            << w << "x" << h;
    }
    // Extremes: 0 against 255 in a checkerboard (the largest coefficients).
    std::vector<uint8_t> z(16 * 16, 0), m(16 * 16);
    // i & 1 is the column parity and (i >> 4) & 1 the row parity, so neighbours differ in both
    // directions.
    for (int i = 0; i < 256; i++)
        m[i] = ((i & 1) ^ ((i >> 4) & 1)) ? 255 : 0;
    for (int w = 4; w <= 16; w *= 2) {
        ASSERT_EQ(t.ref.satd(m.data(), 16, z.data(), 16, w, 16), t.neon.satd(m.data(), 16, z.data(), 16, w, 16));
        ASSERT_EQ(t.ref.satd_avg(m.data(), 16, z.data(), 16, z.data(), 16, w, 16),
                  t.neon.satd_avg(m.data(), 16, z.data(), 16, z.data(), 16, w, 16));
    }
    // A constant difference d is one DC coefficient of 16 d per 4x4 block.
    std::vector<uint8_t> five(16 * 16, 5);
    // A difference of 5 gives a coefficient of 80 per 4x4 block, counted as half, 40; the 16
    // blocks make 640. The fixed number catches an error that both tables share, which the
    // equality checks would let through.
    EXPECT_EQ(16 * 8 * 5, t.ref.satd(five.data(), 16, z.data(), 16, 16, 16));
    EXPECT_EQ(16 * 8 * 5, t.neon.satd(five.data(), 16, z.data(), 16, 16, 16));
}

TEST(S264eDsp, TransformNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(12);
    for (int trial = 0; trial < 2000; trial++) {
        const int stride = 4 + static_cast<int>(rng() % 13);
        std::vector<int16_t> res(4 * stride);
        // The subtraction below centres the values: 64 gives -32 to 31, and 511 gives -255 to 255,
        // because 511 / 2 rounds down to 255.
        const int range = trial < 1000 ? 64 : 511;  // residuals of 8-bit samples: small, then any
        for (auto &v : res)
            v = static_cast<int16_t>(static_cast<int>(rng() % range) - range / 2);
        // Sixteen outputs with one guard element at each end. The kernels write from index 1 and
        // the comparison spans all 18, so a guard changed by one form alone fails the test.
        int16_t a[18], b[18];
        for (int i = 0; i < 18; i++)
            a[i] = b[i] = 0x5a5a;
        t.ref.fdct4(res.data(), stride, a + 1);
        t.neon.fdct4(res.data(), stride, b + 1);
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << "trial " << trial;
    }
}

TEST(S264eDsp, QuantiserNeonEqualsPortable)
{
    Tables t;
    std::mt19937 rng(13);
    const int32_t rows[3] = {13107, 5243, 8066};
    for (int trial = 0; trial < 3000; trial++) {
        int16_t c[16];
        int32_t mf[16];
        for (int i = 0; i < 16; i++) {
            // A quarter of the coefficients are zero, a quarter lie in -20 to 20, and half take
            // any 16-bit value, including -32768, whose magnitude does not fit in int16_t.
            const int kind = static_cast<int>(rng() % 4);
            c[i] = static_cast<int16_t>(kind == 0 ? 0 : kind == 1 ? static_cast<int>(rng() % 41) - 20
                                                                  : static_cast<int>(rng() % 65536) - 32768);
            mf[i] = rows[rng() % 3] - static_cast<int32_t>(rng() % 3000);
        }
        const int k = static_cast<int>(rng() % 9), intra = static_cast<int>(rng() & 1);
        const int shift = 15 + k + static_cast<int>(rng() & 1);
        // The rounding offset is a third of 1 << (15 + k) for intra and a sixth otherwise; k = 4
        // without intra gives 524288 / 6 = 87381. It stays the same when shift carries the extra
        // bit. The largest sum, 32768 * 13107 plus an offset below 2^22, still fits in 32 bits.
        const int32_t f = (1 << (15 + k)) / (intra ? 3 : 6);
        int16_t a[18], b[18];
        for (int i = 0; i < 18; i++)
            a[i] = b[i] = 0x5a5a;
        t.ref.quant4(c, mf, f, shift, a + 1);
        t.neon.quant4(c, mf, f, shift, b + 1);
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << "trial " << trial;
    }
}

}  // namespace
