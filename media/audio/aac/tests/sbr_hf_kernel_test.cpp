// SBR HF generator and adjuster kernels: each NEON form against its scalar
// reference over random inputs at every magnitude, with guard words around
// what they write.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "saacd_sbr.h"
#include "saacd_sbr_hf_kernels.h"

using namespace saacd;

namespace {

constexpr int32_t kGuard = 0x3C3C3C3C;

int32_t any_word(std::mt19937 &rng, int trial)
{
    // In one trial of eleven about half the words are the two int32_t extremes, to force
    // saturation. Otherwise the shift of 0 to 30 sets the magnitude for the whole trial: at 30
    // only -2 to 1 remain.
    const uint32_t r = rng();
    if (trial % 11 == 5)
        return (r & 3) == 0 ? INT32_MIN : (r & 3) == 1 ? INT32_MAX : int32_t(r);
    return int32_t(r) >> (trial % 31);
}

TEST(SbrHfKernels, CovarianceNeonEqualsReference)
{
    std::mt19937 rng(31);
    std::vector<sbr_slot> X(kSbrMatrix);
    for (int trial = 0; trial < 400; trial++) {
        const int p = int(rng() % 64);
        for (auto &s : X)
            for (auto &b : s.v)
                b[0] = any_word(rng, trial), b[1] = any_word(rng, trial);
        // An all-zero band must make the kernels return false, and any other band true; the check
        // on ra below relies on this being the only source of silence.
        if (trial % 13 == 0)
            for (auto &s : X)
                s.v[p][0] = s.v[p][1] = 0;
        const int n = trial % 3 == 0 ? 40 : trial % 3 == 1 ? 18 : 17;
        // Eight results sit between one guard word at each end, which is why the kernels are given
        // a + 1 and b + 1.
        int64_t a[10], b[10];
        for (int i = 0; i < 10; i++)
            a[i] = b[i] = kGuard;
        const bool ra = saacd_cov_matrix_ref(X.data(), p, n, a + 1);
        const bool rb = saacd_cov_matrix_neon(X.data(), p, n, b + 1);
        ASSERT_EQ(ra, rb) << trial;
        ASSERT_EQ(ra, trial % 13 != 0) << trial;
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "trial " << trial << " band " << p << " slots " << n;
        // Refilling b removes the NEON results; without this, a double form that wrote nothing
        // would still compare equal.
        for (int i = 0; i < 10; i++)
            b[i] = kGuard;
        ASSERT_EQ(saacd_cov_matrix_dbl(X.data(), p, n, b + 1), ra) << trial;
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "doubles, trial " << trial << " band " << p << " slots " << n;
        ASSERT_EQ(a[0], kGuard);
        ASSERT_EQ(a[9], kGuard);
    }
}

TEST(SbrHfKernels, PredictionNeonEqualsReference)
{
    std::mt19937 rng(32);
    std::uniform_int_distribution<int32_t> coef(-(1 << 29) + 1, (1 << 29) - 1), chirp(0, INT32_MAX);
    for (int trial = 0; trial < 400; trial++) {
        std::vector<sbr_slot> src(kSbrMatrix), d0(kSbrMatrix), d1;
        for (auto &s : src)
            for (auto &b : s.v)
                b[0] = any_word(rng, trial), b[1] = any_word(rng, trial);
        for (auto &s : d0)
            for (auto &b : s.v)
                b[0] = b[1] = kGuard;
        d1 = d0;
        // Output starts at slot 1 and n is at most 38, so slot 38 is the last one written. Source
        // and destination are separate matrices, so p and k may be the same band.
        const int n = 1 + trial % 38, p = int(rng() % 64), k = int(rng() % 64);
        const int32_t alpha[4] = {coef(rng), coef(rng), coef(rng), coef(rng)};
        const int32_t bw = trial % 7 == 0 ? 0x7F800000 : chirp(rng);
        saacd_apply_lpc_ref(n, bw, alpha, src[0].v[p], d0[1].v[k]);
        saacd_apply_lpc_neon(n, bw, alpha, src[0].v[p], d1[1].v[k]);
        ASSERT_EQ(memcmp(d0.data(), d1.data(), sizeof(sbr_slot) * d0.size()), 0) << trial;
        // nothing outside band k of slots 1 .. n
        for (int t = 0; t < kSbrMatrix; t++)
            for (int b = 0; b < 64; b++) {
                // Only d0 needs this scan, since the comparison above has already shown d1 to be
                // identical, stray writes included.
                if (b != k || t < 1 || t > n) {
                    ASSERT_EQ(d0[size_t(t)].v[b][0], kGuard) << trial;
                }
            }
    }
}

// The double prediction against the reference: samples of every size (the
// exact range and past it, where the reference takes over), full-scale and
// saturating sums, chirps of 0 and the largest, coefficients of every size.
TEST(SbrHfKernels, PredictionDoubleEqualsReference)
{
    std::mt19937 rng(34);
    for (int trial = 0; trial < 1200; trial++) {
        // The coefficient size moves on once the sample size has run through its 31 values, so all
        // 31 * 29 = 899 pairs occur within the 1200 trials.
        const int lv = 1 + trial % 31, lc = 1 + (trial / 31) % 29;
        // The bounds are formed in 64 bits because 1 << 31 does not fit an int32_t; at lv = 31
        // they become the full int32_t range.
        std::uniform_int_distribution<int32_t> word(int32_t(-(int64_t(1) << lv)), int32_t((int64_t(1) << lv) - 1));
        std::uniform_int_distribution<int32_t> coef(-(1 << lc) + 1, (1 << lc) - 1), chirp(0, INT32_MAX);
        std::vector<sbr_slot> src(kSbrMatrix), d0(kSbrMatrix), d1;
        for (auto &s : src)
            for (auto &b : s.v)
                b[0] = word(rng), b[1] = word(rng);
        const int n = 1 + trial % 38, p = int(rng() % 64), k = int(rng() % 64);
        // The extremes alternate between the two components and change sign every two slots, so
        // the prediction meets both signs in its delayed samples.
        if (trial % 5 == 1)  // sums at the ends of the range
            for (int t = 0; t < kSbrMatrix; t++)
                src[size_t(t)].v[p][t & 1] = (t & 2) ? INT32_MAX : INT32_MIN;
        for (auto &s : d0)
            for (auto &b : s.v)
                b[0] = b[1] = kGuard;
        d1 = d0;
        int32_t alpha[4] = {coef(rng), coef(rng), coef(rng), coef(rng)};
        int32_t bw = trial % 7 == 0 ? 0x7F800000 : trial % 11 == 0 ? 0 : chirp(rng);
        if (trial % 4 == 3) {
            // products on multiples of 2^27 and next to them: the floors' edges
            static const int32_t kRound[6] = {1 << 27, -(1 << 27), 1 << 26, -(3 << 25), 0, (1 << 27) + 1};
            for (auto &a : alpha)
                a = kRound[rng() % 6];
            bw = 0x7F800000;
            // The first component becomes a multiple of 256 and the second lands on such a
            // multiple or one to either side. The sum is done unsigned because INT32_MIN - 1 would
            // overflow as a signed value.
            for (auto &s : src)
                for (auto &b : s.v)
                    b[0] &= ~255, b[1] = int32_t(uint32_t(b[1] & ~255) + uint32_t(rng() % 3) - 1u);  // wraps at INT32_MIN
        }
        saacd_apply_lpc_ref(n, bw, alpha, src[0].v[p], d0[1].v[k]);
        saacd_apply_lpc_dbl(n, bw, alpha, src[0].v[p], d1[1].v[k]);
        ASSERT_EQ(memcmp(d0.data(), d1.data(), sizeof(sbr_slot) * d0.size()), 0) << trial;
    }
}

TEST(SbrHfKernels, AdjustedSlotNeonEqualsReference)
{
    std::mt19937 rng(33);
    std::uniform_int_distribution<int64_t> gain(0, (int64_t(1) << 40) - 1);
    for (int trial = 0; trial < 600; trial++) {
        // The run never passes band 63: with k0 = 60, n is between 1 and 4.
        const int k0 = int(rng() % 64), n = 1 + int(rng() % uint32_t(64 - k0));
        int32_t x0[2 * 64 + 8], x1[2 * 64 + 8];
        for (int i = 0; i < 2 * 64 + 8; i++)
            x0[i] = any_word(rng, trial);
        // The guards follow the run length, two words before the samples and two right after the 2
        // * n that may change. At n = 64 the last is word 131 of 136.
        x0[0] = x0[1] = x0[2 * n + 2] = x0[2 * n + 3] = kGuard;
        memcpy(x1, x0, sizeof x0);
        int64_t g[64];
        int32_t q[64], sn[64];
        for (int i = 0; i < 64; i++) {
            // Gains stay below 2^31 in every fourth trial; in the others the shift of 0 to 39
            // covers sizes from almost 2^40 down to 0 and 1.
            g[i] = trial % 4 == 0 ? gain(rng) >> 9 : gain(rng) >> (trial % 40);
            // The mask clears the sign bit, so these inputs are never negative; INT32_MIN becomes
            // 0.
            q[i] = trial % 5 == 0 ? 0 : any_word(rng, trial) & INT32_MAX;
            sn[i] = i % 3 == 0 ? any_word(rng, trial) & INT32_MAX : 0;
        }
        const int si = trial % 4, ni = int(rng() % 512);
        const int ra = saacd_gen_qmf_matrix_ref(k0, si, ni, n, g, q, sn, x0 + 2);
        const int rb = saacd_gen_qmf_matrix_neon(k0, si, ni, n, g, q, sn, x1 + 2);
        ASSERT_EQ(ra, rb) << trial;
        // The returned index continues from ni and wraps at 512: ni = 510 with n = 5 gives 515 &
        // 511 = 3.
        ASSERT_EQ(ra, (ni + n) & 511);
        ASSERT_EQ(memcmp(x0, x1, sizeof x0), 0) << "trial " << trial;
        ASSERT_EQ(x0[0], kGuard);
        ASSERT_EQ(x0[2 * n + 3], kGuard);
    }
}

}  // namespace
