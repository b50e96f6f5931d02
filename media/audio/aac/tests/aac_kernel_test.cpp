// Transform kernels of the AAC decoder against double-precision references.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <vector>

#include "saacd_internal.h"

namespace {

uint32_t g_seed = 12345;

// cos(2 pi / N (n + n0)(k + 1/2)) with n0 = (N/2 + 1)/2, from a table of 4N
struct mdct_cos {
    int N;
    std::vector<double> t;
    explicit mdct_cos(int n) : N(n), t(size_t(4 * n))
    {
        for (int i = 0; i < 4 * n; i++)
            t[size_t(i)] = cos(2 * M_PI * i / (4.0 * n));
    }
    double operator()(int n, int k) const
    {
        return t[size_t((int64_t(2 * n + N / 2 + 1) * (2 * k + 1)) % (4 * N))];
    }
};
int32_t rnd(int bits)
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return int32_t(g_seed) >> (32 - bits);
}

// y[n] = sum_k X[k] cos(2 pi / N (n + n0)(k + 1/2)); the kernel gives 1024
// times the standard's (2/N) output for both block sizes.
TEST(AacKernel, ImdctMatchesReference)
{
    for (int N : {2048, 256}) {
        for (int bits : {8, 16, 24}) {
            SCOPED_TRACE(N);
            std::vector<int32_t> X(N / 2), spec(2048), y(2048);
            for (auto &v : X)
                v = rnd(bits);
            std::copy(X.begin(), X.end(), spec.begin());
            saacd::imdct(N, spec.data(), y.data());
            const mdct_cos cs(N);
            const double g = 1024.0 * 2.0 / N;
            double err = 0, ref_max = 0;
            for (int n = 0; n < N; n++) {
                double r = 0;
                for (int k = 0; k < N / 2; k++)
                    r += X[k] * cs(n, k);
                r *= g;
                err = fmax(err, fabs(r - y[n]));
                ref_max = fmax(ref_max, fabs(r));
            }
            // relative to the block's peak: about 18 bits of precision
            EXPECT_LT(err, ref_max * 4e-6 + 64) << "bits " << bits;
        }
    }
}

TEST(AacKernel, ZeroSpectrumGivesZero)
{
    std::vector<int32_t> spec(2048, 0), y(2048, 7);
    saacd::imdct(2048, spec.data(), y.data());
    for (int n = 0; n < 2048; n++)
        ASSERT_EQ(y[n], 0);
}

// X[k] = 2 sum_n z[n] cos(2 pi / N (n + n0)(k + 1/2)), z the windowed
// input; the kernel gives X / 8.
TEST(AacKernel, ForwardMdctMatchesReference)
{
    for (int seq : {0, 1, 2, 3}) {
        SCOPED_TRACE(seq);
        const int N = seq == 2 ? 256 : 2048;
        std::vector<int16_t> in(2048);
        for (int n = 0; n < N; n++)
            in[n] = int16_t(rnd(15));
        std::vector<int32_t> work(2048), out(1024);
        saacd::mdct_fwd(in.data(), work.data(), out.data(), seq, 0, 1);
        // the windows the transform uses
        auto sinw = [](int n, int len) { return sin(M_PI * (n + 0.5) / len); };
        // KBD rising halves of the 2048- and 256-sample windows
        auto kbd_table = [](int len, double alpha) {
            auto i0 = [](double x) {
                double sum = 1, t = 1;
                for (int k = 1; k < 60; k++) {
                    t *= (x / 2 / k) * (x / 2 / k);
                    sum += t;
                }
                return sum;
            };
            const int half = len / 2;
            std::vector<double> w(size_t(half) + 1), r(static_cast<size_t>(half));
            double tot = 0;
            for (int j = 0; j <= half; j++)
                tot += w[size_t(j)] = i0(M_PI * alpha * sqrt(1 - pow(2.0 * j / half - 1, 2)));
            double acc = 0;
            for (int j = 0; j < half; j++)
                r[size_t(j)] = sqrt((acc += w[size_t(j)]) / tot);
            return r;
        };
        const std::vector<double> kl = kbd_table(2048, 4), ks = kbd_table(256, 6);
        auto kbd = [&](int n, int len, double) { return len == 2048 ? kl[size_t(n)] : ks[size_t(n)]; };
        auto win = [&](int n) -> double {
            if (N == 256)
                return n < 128 ? sinw(n, 256) : kbd(255 - n, 256, 6);
            if (n < 1024) {
                if (seq == 3)
                    return n < 448 ? 0 : n < 576 ? sinw(n - 448, 256) : 1.0;
                return sinw(n, 2048);
            }
            const int r = 2047 - n;
            if (seq == 1)
                return r < 448 ? 0 : r < 576 ? kbd(r - 448, 256, 6) : 1.0;
            return kbd(r, 2048, 4);
        };
        std::vector<double> z(N);
        for (int n = 0; n < N; n++)
            z[n] = in[n] * win(n);
        const mdct_cos cs(N);
        double err = 0, peak = 0;
        for (int k = 0; k < N / 2; k++) {
            double r = 0;
            for (int n = 0; n < N; n++)
                r += z[n] * cs(n, k);
            r = 2 * r / 8;
            err = fmax(err, fabs(r - out[k]));
            peak = fmax(peak, fabs(r));
        }
        EXPECT_LT(err, peak * 1e-4 + 4);
    }
}

}  // namespace
