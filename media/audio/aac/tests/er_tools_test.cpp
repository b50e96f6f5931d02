// ER AAC tools: the low-delay transforms against double precision, RVLC
// scalefactor decoding with its error handling, HCR limits.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "saacd_er.h"
#include "saacd_internal.h"
#include "saacd_ld.h"

namespace {

using namespace saacd;

TEST(ErLd, DftMatchesDouble)
{
    std::mt19937 rng(3);
    for (int n : {256, 240}) {
        std::vector<int32_t> x(2 * n);
        for (auto &v : x)
            v = int32_t(rng() % (1 << 21)) - (1 << 20);
        std::vector<int32_t> y = x;
        dft_ld(n, y.data());
        double worst = 0;
        for (int k = 0; k < n; k++) {
            double re = 0, im = 0;
            for (int j = 0; j < n; j++) {
                const double a = -2 * M_PI * double(j) * k / n;
                re += x[2 * j] * cos(a) - x[2 * j + 1] * sin(a);
                im += x[2 * j] * sin(a) + x[2 * j + 1] * cos(a);
            }
            worst = fmax(worst, fmax(fabs(re - y[2 * k]), fabs(im - y[2 * k + 1])));
        }
        EXPECT_LT(worst, 16.0) << n;
    }
}

TEST(ErLd, ImdctMatchesDouble)
{
    std::mt19937 rng(5);
    for (int L : {512, 480}) {
        for (int amp : {1 << 6, 1 << 14, 1 << 22}) {  // outputs within 32 bits
            std::vector<int32_t> X(L), spec(2048), y(2048);
            for (auto &v : X)
                v = int32_t(int64_t(rng() % (2u * uint32_t(amp))) - amp);
            memcpy(spec.data(), X.data(), size_t(L) * 4);
            imdct_ld(L, spec.data(), y.data());
            const int N = 2 * L;
            const double n0 = (N / 2.0 + 1) / 2, g = L == 512 ? 0.5 : 1.0;
            double worst = 0, peak = 0;
            for (int n = 0; n < N; n++) {
                double s = 0;
                for (int k = 0; k < L; k++)
                    s += X[k] * cos(2 * M_PI / N * (n + n0) * (k + 0.5));
                s *= g;
                peak = fmax(peak, fabs(s));
                worst = fmax(worst, fabs(s - y[n]));
            }
            // within truncation, relative to the block's peak (the
            // normalisation keeps 21 bits)
            EXPECT_LT(worst, 2 + peak * 4e-5) << L << " " << amp;
        }
    }
}

}  // namespace
