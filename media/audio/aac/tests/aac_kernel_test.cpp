// Transform kernels of the AAC decoder against double-precision references.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <vector>

#include "saacd_internal.h"
#include "saacd_tables.h"
#include "saacd_tf_kernels.h"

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

// The NEON kernels give the scalar references' values, over random inputs
// of every magnitude, odd lengths, and with guard words around the outputs.
TEST(AacKernel, RadixFourStageVectorMatchesScalar)
{
    const saacd::fft_tables &t = saacd::fft_tab();
    struct stage {
        int n, lp;
        const int32_t *tw;
    };
    const stage st[] = {{512, 512, t.tw_l}, {512, 128, t.tw_l + 768}, {512, 32, t.tw_l + 960},
                        {64, 64, t.tw_s}, {64, 16, t.tw_s + 96}};
    for (const stage &s : st) {
        for (int bits : {12, 24, 31, 32}) {
            SCOPED_TRACE(s.lp);
            std::vector<int32_t> a(size_t(2 * s.n + 8)), b;
            for (auto &v : a)
                v = bits == 32 ? rnd(32) : rnd(bits);
            b = a;
            saacd::rad4_stage_ref(a.data() + 4, s.n, s.lp, s.tw);
            saacd::rad4_stage_neon(b.data() + 4, s.n, s.lp, s.tw);
            ASSERT_EQ(a, b) << "bits " << bits;
        }
    }
}

// The double 512-point FFT gives the reference's values whenever it takes
// the transform: random inputs of every magnitude (the large ones refused),
// sparse inputs of powers of two (products on and next to rounding ties)
// and full-scale rows; it takes nearly every transform of inputs below 2^21.
TEST(AacKernel, Fft512DoubleMatchesReference)
{
    int taken = 0, small = 0, small_taken = 0;
    for (int trial = 0; trial < 360; trial++) {
        const int bits = 2 + trial % 30, kind = trial % 3;
        std::vector<int32_t> z(1024), Za(1024, 0x5a5a5a5a), Zb(1024, 0x5a5a5a5a);
        for (size_t i = 0; i < z.size(); i++) {
            if (kind == 0)
                z[i] = rnd(bits);
            else if (kind == 1)
                z[i] = rnd(5) == 3 ? (rnd(2) ? 1 : -1) * (int32_t(1) << (uint32_t(rnd(31)) % uint32_t(bits))) : 0;
            else
                z[i] = i % 9 == 0 ? (i & 16 ? (int32_t(1) << (bits - 1)) - 1 : -(int32_t(1) << (bits - 1))) : rnd(bits);
        }
        std::vector<int32_t> zr = z;
        const bool ok = saacd::fft512_dbl(z.data(), Zb.data());
        saacd::fft512(zr.data(), Za.data());
        if (ok) {
            ASSERT_EQ(Za, Zb) << "trial " << trial << " bits " << bits;
            taken++;
        }
        if (bits <= 21 && kind != 2) {
            small++;
            small_taken += ok;
        }
    }
    EXPECT_GE(small_taken, small * 19 / 20);
    EXPECT_GT(taken, 100);
}

TEST(AacKernel, PreTwiddleVectorMatchesScalar)
{
    struct tw {
        int q;
        const int32_t *c, *s;
    };
    const tw tws[] = {{512, saacd::tw_cos_l, saacd::tw_sin_l}, {64, saacd::tw_cos_s, saacd::tw_sin_s}};
    const int shifts[][2] = {{0, 0}, {0, 3}, {0, 10}, {5, 0}, {21, 0}, {31, 0}};
    for (const tw &t : tws) {
        for (const auto &sh : shifts) {
            for (int bits : {12, 24, 32}) {
                std::vector<int32_t> X(size_t(2 * t.q));
                for (size_t i = 0; i < X.size(); i++)
                    X[i] = i % 7 == 0 ? (i & 8 ? INT32_MAX : INT32_MIN) : rnd(bits);
                std::vector<int32_t> za(size_t(2 * t.q + 8), 0x5a5a5a5a), zb = za;
                saacd::pre_twiddle_ref(t.q, sh[0], sh[1], X.data(), t.c, t.s, za.data() + 4);
                saacd::pre_twiddle_neon(t.q, sh[0], sh[1], X.data(), t.c, t.s, zb.data() + 4);
                ASSERT_EQ(za, zb) << "q " << t.q << " ls " << sh[0] << " rs " << sh[1] << " bits " << bits;
            }
        }
    }
}

TEST(AacKernel, WindowKernelsVectorMatchScalar)
{
    const int32_t *wins[] = {saacd::win_sin_long, saacd::win_kbd_long};
    for (int n : {0, 1, 3, 4, 7, 128, 129, 480, 512, 1023, 1024}) {
        for (int bits : {16, 31, 32}) {
            SCOPED_TRACE(n);
            const size_t len = static_cast<size_t>(n);
            std::vector<int32_t> in(len), prev(len), w(len);
            for (int i = 0; i < n; i++) {
                in[size_t(i)] = rnd(bits);
                prev[size_t(i)] = rnd(bits);
                w[size_t(i)] = i % 5 ? wins[i & 1][i] : INT32_MAX;
            }
            for (int k = 0; k < 3; k++) {
                std::vector<int32_t> o1(size_t(n) + 8, 0x5a5a5a5a), o2 = o1;
                if (k == 0) {
                    saacd::wola_ref(n, w.data(), in.data(), prev.data(), o1.data() + 4);
                    saacd::wola_neon(n, w.data(), in.data(), prev.data(), o2.data() + 4);
                } else if (k == 1) {
                    saacd::rev_win_ref(n, w.data(), in.data(), o1.data() + 4);
                    saacd::rev_win_neon(n, w.data(), in.data(), o2.data() + 4);
                } else {
                    saacd::rev_wola_ref(n, w.data(), in.data(), prev.data(), o1.data() + 4);
                    saacd::rev_wola_neon(n, w.data(), in.data(), prev.data(), o2.data() + 4);
                }
                ASSERT_EQ(o1, o2) << "kernel " << k << " bits " << bits;
            }
        }
    }
}

// The one-pass ONLY_LONG path gives what the inverse MDCT followed by the
// separate windowing and overlap-add gives, for both shape changes.
TEST(AacKernel, FusedLongWindowMatchesSeparateSteps)
{
    for (int shapes = 0; shapes < 4; shapes++) {
        for (int bits : {1, 10, 20, 28}) {
            SCOPED_TRACE(shapes);
            const int prev = shapes & 1, cur = shapes >> 1;
            std::vector<int32_t> spec(2048), ov(1024), scratch(2048);
            for (int i = 0; i < 1024; i++)
                spec[size_t(i)] = rnd(bits);
            for (auto &v : ov)
                v = rnd(28);
            std::vector<int32_t> spec2 = spec, ov2 = ov, y(2048), out(1024);
            uint8_t ps = uint8_t(prev);
            saacd::itf_channel(spec.data(), scratch.data(), ov.data(), &ps, 0, cur);
            EXPECT_EQ(ps, cur);
            saacd::imdct(2048, spec2.data(), y.data());
            saacd::wola_ref(1024, prev ? saacd::win_kbd_long : saacd::win_sin_long, y.data(), ov2.data(), out.data());
            saacd::rev_win_ref(1024, cur ? saacd::win_kbd_long : saacd::win_sin_long, y.data() + 1024, ov2.data());
            ASSERT_EQ(std::vector<int32_t>(spec.begin(), spec.begin() + 1024), out) << "bits " << bits;
            ASSERT_EQ(ov, ov2) << "bits " << bits;
        }
    }
}

}  // namespace
