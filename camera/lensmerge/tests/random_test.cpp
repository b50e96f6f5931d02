// Random generators and the piecewise-linear match.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Pins the random generators and the piecewise-linear fit, partly through their public state: the
// tests set register contents, seeds and knots directly and read back the flags and widths.
// Sequence tests depend on the order of calls, since each new value advances the generator.
// Statistical checks use fixed seeds, so they give the same figures on each run. Match prints its
// knots, so the successful fits run with standard output captured.
TEST(RandomBits, ShiftRegister)
{
    CRandomBits bits;
    unsigned s = 1;
    EXPECT_EQ(bits.GetNewBit(s), 1);
    EXPECT_EQ(s, 3u);
    // A register of 0 stays 0 and yields only zeros.
    s = 0;
    EXPECT_EQ(bits.GetNewBit(s), 0);
    EXPECT_EQ(s, 0u);
    s = 0x80000000u;  // the top bit leaves, the tap bits are clear
    EXPECT_EQ(bits.GetNewBit(s), 0);
    EXPECT_EQ(s, 0u);
    // The set bit moves up to bit 18 and the new bit enters at bit 0, which gives 0x40001.
    s = 0x20000u;  // bit 17 alone
    EXPECT_EQ(bits.GetNewBit(s), 1);
    EXPECT_EQ(s, 0x40001u);

    srand48(88);
    ASSERT_EQ(bits.Create(3), 1);
    ASSERT_EQ(bits.m_nCount, 3);
    // Overwrites the states that Create set up, so the next three bits are known: 1, 0, 1, read as
    // binary 101 = 5.
    bits.m_pStates[0] = 1;  // next bit 1
    bits.m_pStates[1] = 0;  // next bit 0
    bits.m_pStates[2] = 1;
    EXPECT_EQ(bits.GetNewBits(), 5u);  // first state highest
    // A refused count also drops the three earlier states, so no bits are left to draw.
    EXPECT_EQ(bits.Create(-1), 0);
    EXPECT_EQ(bits.m_nCount, 0);
    EXPECT_EQ(bits.GetNewBits(), 0u);
}

TEST(UniformRandom, RestartRepeatsTheSequence)
{
    CUniformRandom u(-1);
    std::vector<double> first;
    for (int i = 0; i < 100; i++) {
        const double v = u.GetNewValue();
        EXPECT_GT(v, 0.0);
        EXPECT_LE(v, 0.99999988);
        first.push_back(v);
    }
    // Storing a negative seed restarts the generator, which must then repeat all 100 values
    // exactly.
    u.m_nSeed = -1;
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(u.GetNewValue(), first[i]) << i;
    // Seed 0 is treated like seed 1.
    CUniformRandom z(0), one(1);
    EXPECT_EQ(z.GetNewValue(), one.GetNewValue());
    CUniformRandom other(-2);
    EXPECT_NE(other.GetNewValue(), first[0]);
    // INT32_MIN has no positive counterpart in an int, so it is an edge case for code that flips
    // the sign of a seed.
    CUniformRandom extreme(INT32_MIN);
    EXPECT_GT(extreme.GetNewValue(), 0.0);

    double sum = 0;
    CUniformRandom m(-7);
    for (int i = 0; i < 20000; i++)
        sum += m.GetNewValue();
    // The standard error of this mean is about 0.002, so 0.01 is a wide margin.
    EXPECT_NEAR(sum / 20000, 0.5, 0.01);
}

TEST(NormalRandom, MomentsAndSpare)
{
    CNormalRandom n(-3);
    double sum = 0, sq = 0;
    const int count = 20000;
    for (int i = 0; i < count; i++) {
        const double v = n.GetNewValue();
        sum += v;
        sq += v * v;
    }
    EXPECT_NEAR(sum / count, 0.0, 0.03);
    EXPECT_NEAR(sq / count, 1.0, 0.04);
    CNormalRandom p(-5);
    // Values are made in pairs: the first call returns one and keeps the other, and the second
    // call hands out the kept one and clears the flag.
    p.GetNewValue();
    EXPECT_EQ(p.m_bSpareReady, 1);
    const double spare = p.m_dSpare;
    EXPECT_EQ(p.GetNewValue(), spare);
    EXPECT_EQ(p.m_bSpareReady, 0);
}

TEST(SaltNoise, Masks)
{
    // With probability 1 each of the 12 bits is set, giving 0xFFF. A width of 40 does not fit the
    // mask and acts as 32.
    CSaltNoise all(-1, 12, 1.0), none(-1, 12, 0.0), full(-1, 40, 1.0);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(all.GetNewMask(), 0xFFF);
        EXPECT_EQ(none.GetNewMask(), 0);
        EXPECT_EQ(static_cast<unsigned>(full.GetNewMask()), 0xFFFFFFFFu);
    }
    CSaltNoise half(-9, 16, 0.5);
    int ones = 0;
    for (int i = 0; i < 1000; i++)
        ones += __builtin_popcount(static_cast<unsigned>(half.GetNewMask()));
    EXPECT_NEAR(ones / 16000.0, 0.5, 0.02);
}

TEST(PieceWiseLinear, MatchAndEvaluate)
{
    // Samples of the curve through (0, 1), (2, 5), (4, 2), (6, 2).
    const double knotsWant[4] = {1, 5, 2, 2};
    auto curve = [&](double x) {
        // The cap at 2 keeps x = 6 in the last segment with t = 1; without it the index i + 1
        // would run past the four knots.
        const int i = std::min(2, static_cast<int>(x / 2));
        const double t = (x - 2 * i) / 2;
        return (1 - t) * knotsWant[i] + t * knotsWant[i + 1];
    };
    std::vector<tagSample1D> samples;
    for (int i = 0; i <= 60; i++)
        samples.push_back({i * 0.1, curve(i * 0.1)});
    CPieceWiseLinearMatch m(3);
    CaptureStdout();
    EXPECT_EQ(m.Match(samples.data(), static_cast<int>(samples.size())), 1);
    const std::string printed = GetCapturedStdout();
    EXPECT_DOUBLE_EQ(m.m_dStartX, 0.0);
    // Three segments over the samples' span from 0 to 6 make each one 2 wide.
    EXPECT_NEAR(m.m_dWidth, 2.0, 1e-12);
    char want[256];
    std::snprintf(want, sizeof want, "%f\n%f\n%f\n%f\n\n", m.m_pKnots[0], m.m_pKnots[1], m.m_pKnots[2],
                  m.m_pKnots[3]);
    EXPECT_EQ(printed, want);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(m.m_pKnots[i], knotsWant[i], 1e-4) << i;

    // Exact knots for the evaluation rules.
    for (int i = 0; i < 4; i++)
        m.m_pKnots[i] = knotsWant[i];
    m.m_dWidth = 2.0;
    EXPECT_EQ(m.GetY(-1.0), 1.0);
    EXPECT_EQ(m.GetY(2.0), 5.0);  // d = width: the left segment, t = 1
    EXPECT_EQ(m.GetY(4.0), 2.0);
    EXPECT_EQ(m.GetY(3.0), 3.5);
    EXPECT_EQ(m.GetY(100.0), 2.0);
    EXPECT_EQ(m.GetY(6.0), 2.0);
}

TEST(PieceWiseLinear, Refusals)
{
    CPieceWiseLinearMatch none(0);
    tagSample1D s[3] = {{0, 1}, {1, 2}, {2, 3}};
    EXPECT_EQ(none.Match(s, 3), 0);
    EXPECT_EQ(none.GetY(1.0), 0.0);
    CPieceWiseLinearMatch m(2);
    EXPECT_EQ(m.GetY(5.0), 0.0);  // not matched yet
    EXPECT_EQ(m.Match(s, 0), 0);
    // Samples that share one x span no width to divide into segments.
    tagSample1D same[2] = {{1, 1}, {1, 2}};
    EXPECT_EQ(m.Match(same, 2), 0);
    // Four segments and three samples: some knot has no weight.
    CPieceWiseLinearMatch wide(4);
    CaptureStdout();
    EXPECT_EQ(wide.Match(s, 3), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(wide.m_dWidth, 0.0);
    CaptureStdout();
    // The refusals above do not spoil the object: it still fits y = x + 1, which is 1.5 at 0.5.
    EXPECT_EQ(m.Match(s, 3), 1);
    GetCapturedStdout();
    EXPECT_NEAR(m.GetY(0.5), 1.5, 1e-5);
}

}  // namespace
