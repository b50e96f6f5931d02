// SBR kernels: the QMF banks against a tone, the frequency band tables
// against a double-precision derivation, grids and dequantisation cases.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "saacd_sbr.h"
#include "saacd_sbr_kernels.h"
#include "saacd_sbr_tables.h"
#include "saacd_sbr_fft.h"

using namespace saacd;

namespace {

// Analysis then synthesis of a tone; best delay and gain fitted, SNR in dB.
double qmf_tone_snr(double freq, double amp, int *delay_io)
{
    std::vector<int32_t> delay(640), ring(2560);
    int32_t ap = 0, sp = 0;
    std::vector<sbr_slot> X(kSbrMatrix);
    std::vector<double> out;
    const double core = 22050;
    for (int fr = 0; fr < 16; fr++) {
        int32_t t[1024], o[2048];
        for (int i = 0; i < 1024; i++)
            t[i] = int32_t(lrint(amp * sin(2 * M_PI * freq * (fr * 1024 + i) / core))) * 512;
        memmove(X.data(), X.data() + kSbrSlots, kSbrHist * sizeof(sbr_slot));
        sbr_analysis(delay.data(), &ap, 32, t, X.data() + kSbrHist);
        sbr_synthesis(ring.data(), &sp, 0, kSbrSlots, 32, X.data(), o);
        for (int i = 0; i < 2048; i++)
            out.push_back(o[i] / 512.0);
    }
    double best = -1;
    // the banks' delay is the same for every tone: searched once
    const int lo = *delay_io < 0 ? 0 : *delay_io - 1, hi = *delay_io < 0 ? 1500 : *delay_io + 2;
    for (int d = lo; d < hi; d++) {
        double xy = 0, yy = 0, xx = 0;
        for (int n = 6000; n < 14000; n++) {
            const double r = amp * sin(2 * M_PI * freq * (n - d) / (2 * core));
            xy += r * out[size_t(n)];
            yy += r * r;
            xx += out[size_t(n)] * out[size_t(n)];
        }
        const double g = xy / yy;
        const double err = xx - 2 * g * xy + g * g * yy;
        const double snr = 10 * log10(g * g * yy / std::max(err, 1e-9));
        if (snr > best) {
            best = snr;
            if (*delay_io < 0 || hi - lo > 3)
                *delay_io = d;
        }
    }
    return best;
}

TEST(SbrQmf, ToneComesBackAt60Db)
{
    int delay = -1;
    for (double f : {1000.0, 200.0, 3000.0, 7000.0, 10000.0}) {
        const double snr = qmf_tone_snr(f, 12000, &delay);
        printf("tone %5.0f Hz: %.1f dB (delay %d)\n", f, snr, delay);
        EXPECT_GE(snr, 60.0) << f;
    }
}

// The NEON dot product against its reference: random full-range values,
// every length up to 131 and every start offset within a vector.
TEST(SbrKernels, DotQ16NeonEqualsReference)
{
    uint32_t r = 12345;
    auto rnd = [&r]() {
        r = r * 1664525u + 1013904223u;
        return int32_t(r ^ (r >> 13) * 2654435761u);
    };
    std::vector<int32_t> a(140), b(140);
    for (int trial = 0; trial < 40; trial++) {
        for (size_t i = 0; i < a.size(); i++) {
            a[i] = trial % 3 == 0 ? rnd() : rnd() >> (trial % 24);
            b[i] = rnd();
        }
        if (trial == 1)
            std::fill(a.begin(), a.end(), INT32_MIN), std::fill(b.begin(), b.end(), INT32_MIN);
        for (int off = 0; off < 4; off++)
            for (int n = 0; n + off <= 135; n++)
                ASSERT_EQ(sbr_dot_q16_neon(a.data() + off, b.data() + off, n),
                          sbr_dot_q16_ref(a.data() + off, b.data() + off, n))
                    << "n " << n << " off " << off;
    }
}

TEST(SbrQmf, SynthesisSaturatesAndSkipsEmptyRanges)
{
    std::vector<int32_t> ring(2560);
    std::vector<sbr_slot> X(kSbrMatrix);
    for (auto &s : X)
        for (auto &b : s.v)
            b[0] = b[1] = INT32_MAX / 2;
    int32_t out[2048];
    int32_t pos = 0;
    sbr_synthesis(ring.data(), &pos, 5, 5, 64, X.data(), out);
    EXPECT_EQ(pos, 0);
    sbr_synthesis(ring.data(), &pos, 0, 32, 64, X.data(), out);
    for (int i = 0; i < 2048; i++) {
        EXPECT_LE(out[i], 32767 * 512);
        EXPECT_GE(out[i], -32768 * 512);
    }
    // 32 slots: the ring position goes round 3.2 times and stays on its grid
    EXPECT_EQ(pos, (1280 - (32 * 128) % 1280) % 1280);
}

// The standard's derivation (4.6.18.3.2) in double precision.
int nint(double x) { return int(floor(x + 0.5)); }

bool ref_master(int rate, const sbr_header &h, std::vector<int> *master, int *k0o, int *k2o)
{
    static const int kOff[6][16] = {
        {-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7},
        {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13},
        {-5, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16},
        {-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16},
        {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20},
        {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 24}};
    const int row = rate <= 16000 ? 0 : rate <= 22050 ? 1 : rate <= 24000 ? 2 : rate <= 32000 ? 3 : rate <= 64000 ? 4 : 5;
    const double smin = rate < 32000 ? 3000 : rate < 64000 ? 4000 : 5000;
    const int k0 = nint(smin * 128 / rate) + kOff[row][h.start_freq];
    const double emin = rate < 32000 ? 6000 : rate < 64000 ? 8000 : 10000;
    const int stop_min = nint(emin * 128 / rate);
    int k2;
    if (h.stop_freq == 14)
        k2 = 2 * k0;
    else if (h.stop_freq == 15)
        k2 = 3 * k0;
    else {
        std::vector<int> dk;
        for (int i = 0; i < 13; i++)
            dk.push_back(nint(stop_min * pow(64.0 / stop_min, (i + 1) / 13.0)) -
                         nint(stop_min * pow(64.0 / stop_min, i / 13.0)));
        std::sort(dk.begin(), dk.end());
        k2 = stop_min;
        for (int i = 0; i < h.stop_freq; i++)
            k2 += dk[size_t(i)];
    }
    k2 = std::min(k2, 64);
    *k0o = k0;
    *k2o = k2;
    std::vector<int> w;
    if (h.freq_scale == 0) {
        const int dk = h.alter_scale ? 2 : 1;
        const int n = 2 * (h.alter_scale ? nint((k2 - k0) / 4.0) : (k2 - k0) / 2);
        if (n <= 0)
            return false;
        w.assign(size_t(n), dk);
        int diff = k2 - (k0 + n * dk);
        int k = diff < 0 ? 0 : n - 1;
        const int inc = diff < 0 ? 1 : -1;
        while (diff != 0) {
            w[size_t(k)] -= inc;
            k += inc;
            diff += inc;
        }
    } else {
        const int bands = h.freq_scale == 1 ? 12 : h.freq_scale == 2 ? 10 : 8;
        const double warp = h.alter_scale ? 1.3 : 1.0;
        const bool two = double(k2) / k0 > 2.2449;
        const int k1 = two ? 2 * k0 : k2;
        const int n0 = 2 * nint(bands * log(double(k1) / k0) / (2 * log(2.0)));
        if (n0 <= 0)
            return false;
        std::vector<int> w0;
        for (int k = 0; k < n0; k++)
            w0.push_back(nint(k0 * pow(double(k1) / k0, (k + 1.0) / n0)) - nint(k0 * pow(double(k1) / k0, double(k) / n0)));
        std::sort(w0.begin(), w0.end());
        w = w0;
        if (two) {
            const int n1 = 2 * nint(bands * log(double(k2) / k1) / (2 * log(2.0) * warp));
            std::vector<int> w1;
            for (int k = 0; k < n1; k++)
                w1.push_back(nint(k1 * pow(double(k2) / k1, (k + 1.0) / n1)) -
                             nint(k1 * pow(double(k2) / k1, double(k) / n1)));
            std::sort(w1.begin(), w1.end());
            if (n1 > 0 && w1[0] < w0.back()) {
                const int change = std::min(w0.back() - w1[0], (w1.back() - w1[0]) / 2);
                w1[0] += change;
                w1.back() -= change;
                std::sort(w1.begin(), w1.end());
            }
            w.insert(w.end(), w1.begin(), w1.end());
        }
    }
    master->assign(1, k0);
    for (int x : w) {
        if (x <= 0)
            return false;
        master->push_back(master->back() + x);
    }
    return true;
}

TEST(SbrTables, MasterTablesEqualTheDoubleDerivation)
{
    static const int kRates[9] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000};
    int compared = 0;
    for (int ri = 0; ri < 9; ri++)
        for (int scale = 0; scale < 4; scale++)
            for (int alter = 0; alter < 2; alter++)
                for (int start = 0; start < 16; start++)
                    for (int stop = 0; stop < 16; stop++) {
                        sbr_header h{};
                        h.start_freq = uint8_t(start);
                        h.stop_freq = uint8_t(stop);
                        h.freq_scale = uint8_t(scale);
                        h.alter_scale = uint8_t(alter);
                        h.noise_bands = 2;
                        h.limiter_bands = 2;
                        std::vector<int> ref;
                        int k0, k2;
                        const bool ok = ref_master(kRates[ri], h, &ref, &k0, &k2);
                        const int fs = kRates[ri];
                        const int span = fs <= 32000 ? 48 : fs == 44100 ? 35 : 32;
                        if (!ok || k2 < k0 || k2 - k0 > span)
                            continue;
                        // every crossover that leaves bands: high table = master from it
                        for (int x = 0; x < 8 && x < int(ref.size()) - 1; x++) {
                            h.xover_band = uint8_t(x);
                            sbr_tables t{};
                            const int r = saacd_sbr_freq_tables(0, h, ri, &t);
                            const int kx = ref[size_t(x)], M = ref.back() - kx;
                            if (kx > 32 || kx + M > 64 || int(ref.size()) - 1 - x > kSbrMaxBands)
                                continue;
                            if (r != 0)
                                continue;  // refused for a later table (patches, limiter)
                            SCOPED_TRACE(testing::Message() << "rate " << fs << " start " << start << " stop " << stop
                                                            << " scale " << scale << " alter " << alter << " x " << x);
                            ASSERT_EQ(t.n_high, int(ref.size()) - 1 - x);
                            for (int k = 0; k <= t.n_high; k++)
                                ASSERT_EQ(t.f_high[k], ref[size_t(x + k)]);
                            EXPECT_EQ(t.kx, kx);
                            EXPECT_EQ(t.M, M);
                            compared++;
                        }
                    }
    printf("compared %d table sets\n", compared);
    EXPECT_GT(compared, 1000);
}

TEST(SbrTables, RefusedHeaders)
{
    sbr_header h{};
    h.freq_scale = 2;
    h.alter_scale = 1;
    h.noise_bands = 2;
    h.limiter_bands = 2;
    sbr_tables t{};
    // stop below start (44.1 kHz: k0 = 32, k2 = 23)
    h.start_freq = 15;
    h.stop_freq = 0;
    EXPECT_EQ(saacd_sbr_freq_tables(0, h, 4, &t), -5);
    // a crossover at the last master band leaves no SBR band
    bool tried = false;
    for (int start = 0; start < 16 && !tried; start++)
        for (int stop = 0; stop < 14 && !tried; stop++) {
            h.start_freq = uint8_t(start);
            h.stop_freq = uint8_t(stop);
            h.xover_band = 0;
            if (saacd_sbr_freq_tables(0, h, 7, &t) != 0 || t.n_high > 7)
                continue;
            h.xover_band = t.n_high;
            EXPECT_EQ(saacd_sbr_freq_tables(0, h, 7, &t), -5);
            tried = true;
        }
    EXPECT_TRUE(tried);
    // rates without SBR tables
    h.xover_band = 0;
    EXPECT_EQ(saacd_sbr_freq_tables(0, h, 11, &t), -5);
}

TEST(SbrDequant, EnvelopeAndNoiseCases)
{
    static saacd_sbr s;
    static saacd_sbr_frame f;
    memset(&s, 0, sizeof s);
    memset(&f, 0, sizeof f);
    s.tbl[0].n_low = s.tbl[0].n_high = 2;
    s.tbl[0].n_q = 2;
    sbr_grid &g = f.grid[0];
    g.n_env = 1;
    g.n_noise = 1;
    g.freq_res[0] = 1;
    // 1.5 dB steps: values 0 and 1
    g.amp_res = 0;
    f.env_val[0][0][0] = 0;
    f.env_val[0][0][1] = 1;
    f.noise_val[0][0][0] = 0;
    f.noise_val[0][0][1] = -3;
    sbr_dequant(0, 0, &s, &f);
    EXPECT_EQ(f.env_m[0][0][0], 0x20000000);
    EXPECT_EQ(f.env_m[0][0][1], 0x2D413CCC);
    EXPECT_EQ(f.env_e[0][0], 6);
    EXPECT_EQ(f.noise_q[0][0][0], 0x3FFFFFFF);
    EXPECT_EQ(f.noise_q[0][0][1], 0x3FFFFFFF);
    // 3.0 dB: 30 steps below the largest value vanish
    g.amp_res = 1;
    f.env_val[0][0][0] = 40;
    f.env_val[0][0][1] = 10;
    sbr_dequant(0, 0, &s, &f);
    EXPECT_EQ(f.env_m[0][0][0], 0x20000000);
    EXPECT_EQ(f.env_m[0][0][1], 0);
    EXPECT_EQ(f.env_e[0][0], 46);
    // coupled pair at the centre balance: both channels equal
    g.amp_res = 0;
    f.env_val[0][0][0] = 20;
    f.env_val[0][0][1] = 20;
    f.env_val[1][0][0] = 24;
    f.env_val[1][0][1] = 24;
    f.grid[1] = g;
    sbr_dequant(0, 1, &s, &f);
    EXPECT_NEAR(f.env_m[0][0][0], f.env_m[1][0][0], 4);
    EXPECT_NEAR(f.env_m[0][0][0], 0x20000000, 8);
}

}  // namespace

namespace {

// The banks with the fast modulation against the direct sums: the same
// windowing, the modulation within a few LSB (rounded against truncated
// products), over loud random input and random (also saturated) subbands.
TEST(SbrQmf, FastModulationMatchesDirectSums)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> pcm(-32768 * 512, 32767 * 512);
    std::vector<int32_t> d1(640), d2(640);
    int32_t p1 = 0, p2 = 0;
    std::vector<sbr_slot> A(kSbrSlots), B(kSbrSlots);
    int worst_a = 0;
    for (int fr = 0; fr < 6; fr++) {
        std::vector<int32_t> in(1024);
        for (auto &v : in)
            v = pcm(rng) >> (fr % 3 * 4);
        const int bands = fr == 5 ? 1 : 32 - 3 * fr;
        sbr_analysis(d1.data(), &p1, bands, in.data(), A.data());
        sbr_analysis_direct(d2.data(), &p2, bands, in.data(), B.data());
        for (int l = 0; l < kSbrSlots; l++)
            for (int k = 0; k < 64; k++)
                for (int c = 0; c < 2; c++)
                    worst_a = std::max(worst_a, std::abs(A[size_t(l)].v[k][c] - B[size_t(l)].v[k][c]));
    }
    EXPECT_LE(worst_a, 3);   // X is 32 times the subband samples of the 16-bit signal
    std::uniform_int_distribution<int32_t> sub(INT32_MIN, INT32_MAX);
    std::vector<int32_t> r1(2560), r2(2560);
    int32_t q1 = 0, q2 = 0;
    std::vector<sbr_slot> X(kSbrMatrix);
    int worst_s = 0;
    for (int fr = 0; fr < 6; fr++) {
        for (auto &s : X)
            for (auto &b : s.v)
                for (auto &v : b)
                    v = sub(rng) >> (8 + fr % 3 * 6);   // fr 3: up to 2^23, the loud end of real subbands
        const int bands = fr == 4 ? 0 : 64 - 9 * fr;
        int32_t o1[2048], o2[2048];
        sbr_synthesis(r1.data(), &q1, 0, kSbrSlots, bands, X.data(), o1);
        sbr_synthesis_direct(r2.data(), &q2, 0, kSbrSlots, bands, X.data(), o2);
        for (int i = 0; i < 2048; i++)
            worst_s = std::max(worst_s, std::abs(o1[i] - o2[i]) / 512);
        EXPECT_EQ(q1, q2);
    }
    // output in 16-bit units
    EXPECT_LE(worst_s, 1);
    printf("fast vs direct: analysis %d LSB of X, synthesis %d LSB of the output\n", worst_a, worst_s);
}

}  // namespace

namespace {

// The 32-point FFT against double precision: inputs up to its bound
// (complex magnitude 2^24.5), outputs up to 2^29.5 within 3 LSB.
TEST(SbrKernels, Fft32WithinThreeLsbOfDouble)
{
    static const int kBr[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                                1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};
    std::mt19937 rng(10);
    std::uniform_int_distribution<int32_t> d(-(1 << 24), 1 << 24);
    int worst = 0;
    for (int it = 0; it < 200; it++) {
        int32_t x[64];
        double re[32], im[32];
        for (int i = 0; i < 32; i++) {
            re[i] = it == 0 ? (1 << 24) : d(rng) >> (it % 20);
            im[i] = it == 0 ? (1 << 24) : d(rng) >> (it % 20);
            x[2 * kBr[i]] = int32_t(re[i]);
            x[2 * kBr[i] + 1] = int32_t(im[i]);
        }
        sbr_fft32_ref(x);
        for (int k = 0; k < 32; k++) {
            double sr = 0, si = 0;
            for (int n = 0; n < 32; n++) {
                const double a = -2 * M_PI * n * k / 32;
                sr += re[n] * cos(a) - im[n] * sin(a);
                si += re[n] * sin(a) + im[n] * cos(a);
            }
            worst = std::max(worst, int(fabs(x[2 * k] - sr) + 0.5));
            worst = std::max(worst, int(fabs(x[2 * k + 1] - si) + 0.5));
        }
    }
    EXPECT_LE(worst, 3);
}

}  // namespace

namespace {

// Random words at every magnitude, with the extremes mixed in.
struct word_source {
    std::mt19937 rng;
    explicit word_source(uint32_t seed) : rng(seed) {}
    int32_t operator()(int trial)
    {
        const uint32_t r = rng();
        if (trial % 9 == 1)
            return (r & 3) == 0 ? INT32_MIN : (r & 3) == 1 ? INT32_MAX : int32_t(r);
        return int32_t(r) >> (trial % 31);
    }
};

constexpr int32_t kGuard = 0x5A5A5A5A;

// Analysis modulation, NEON against the reference: every band count, the
// slot's other words and the words around it untouched.
TEST(SbrKernels, AnaModNeonEqualsReference)
{
    word_source w(21);
    for (int trial = 0; trial < 300; trial++) {
        int32_t u[64];
        for (int i = 0; i < 64; i++)
            u[i] = trial % 17 == 3 ? 0 : w(trial);
        const int bands = trial % 34;
        sbr_slot a[3], b[3];
        for (int i = 0; i < 3; i++)
            for (auto &x : a[i].v)
                x[0] = x[1] = kGuard;
        memcpy(b, a, sizeof a);
        saacd_ana_mod_ref(u, bands, &a[1]);
        saacd_ana_mod_neon(u, bands, &b[1]);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "trial " << trial;
        for (int k = std::min(bands, 32); k < 64; k++)
            ASSERT_EQ(a[1].v[k][0], kGuard);
        ASSERT_EQ(a[0].v[63][1], kGuard);
        ASSERT_EQ(a[2].v[0][0], kGuard);
    }
}

// Synthesis modulation: the bands from `bands` on hold junk that must not
// count; the 128 outputs only are written.
TEST(SbrKernels, SynModNeonEqualsReference)
{
    word_source w(22);
    for (int trial = 0; trial < 300; trial++) {
        sbr_slot x;
        const int bands = trial % 66;
        for (int k = 0; k < 64; k++)
            for (int c = 0; c < 2; c++)
                x.v[k][c] = trial % 17 == 3 && k < bands ? 0 : w(trial);
        int32_t a[136], b[136];
        for (int i = 0; i < 136; i++)
            a[i] = b[i] = kGuard;
        saacd_syn_mod_ref(x, bands, a + 4);
        saacd_syn_mod_neon(x, bands, b + 4);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "trial " << trial;
        for (int i : {0, 3, 132, 135})
            ASSERT_EQ(a[i], kGuard);
        // the same slot with the unused bands cleared gives the same result
        sbr_slot y = x;
        for (int k = std::min(bands, 64); k < 64; k++)
            y.v[k][0] = y.v[k][1] = 0;
        saacd_syn_mod_ref(y, 64, b + 4);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "trial " << trial;
    }
}

// The double modulations against the references, two slots at a time and
// one: every band count and magnitude (saturating and silent slots
// included); a refused slot writes nothing.
TEST(SbrKernels, ModulationsDoubleEqualReference)
{
    word_source w(24);
    int refused = 0, slots = 0;
    for (int trial = 0; trial < 2000; trial++) {
        const int two = trial % 5 != 4;
        // zeros and -1s only: silent to the references
        const bool zm1 = trial % 13 == 6;
        // analysis
        int32_t u[2][64];
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 64; i++)
                u[j][i] = (trial + j) % 17 == 3 ? 0 : zm1 ? -(w(trial) & 1) : w(trial + 7 * j);
        const int ab = trial % 34;
        sbr_slot a[4], b[4];
        for (auto &sl : a)
            for (auto &x : sl.v)
                x[0] = x[1] = kGuard;
        memcpy(b, a, sizeof a);
        saacd_ana_mod_ref(u[0], ab, &a[1]);
        if (two)
            saacd_ana_mod_ref(u[1], ab, &a[2]);
        const int bad = saacd_ana_mod2_dbl(u[0], two ? u[1] : nullptr, ab, &b[1], two ? &b[2] : nullptr);
        ASSERT_EQ(bad & ~(two ? 3 : 1), 0);
        for (int j = 0; j < 1 + two; j++) {
            slots++;
            if (bad & (1 << j)) {
                refused++;
                for (auto &x : b[1 + j].v)
                    ASSERT_TRUE(x[0] == kGuard && x[1] == kGuard);
            } else {
                ASSERT_EQ(memcmp(&a[1 + j], &b[1 + j], sizeof(sbr_slot)), 0) << "analysis, trial " << trial;
            }
        }
        ASSERT_EQ(memcmp(&a[0], &b[0], sizeof(sbr_slot)), 0);
        ASSERT_EQ(memcmp(&a[3], &b[3], sizeof(sbr_slot)), 0);
        if (!two) {
            ASSERT_EQ(memcmp(&a[2], &b[2], sizeof(sbr_slot)), 0);
        }
        // synthesis: the bands from `sb` on hold junk that must not count
        sbr_slot x[2];
        const int sb = trial % 66;
        for (int j = 0; j < 2; j++)
            for (int k = 0; k < 64; k++)
                for (int c = 0; c < 2; c++)
                    x[j].v[k][c] = (trial + j) % 17 == 3 && k < sb ? 0 : zm1 ? -(w(trial) & 1) : w(trial + 5 * j);
        std::vector<int32_t> ra(2 * 1420, kGuard), rb(2 * 1420, kGuard);
        std::vector<double> db(2 * 1420, 0.5);
        for (int j = 0; j < 1 + two; j++) {
            saacd_syn_mod_ref(x[j], sb, ra.data() + 1420 * j + 4);
            if (j == 0)
                memcpy(ra.data() + 1284, ra.data() + 4, sizeof(int32_t) * 128);
        }
        // slot 0 with both copies, slot 1 with one; every other trial the
        // doubles alone
        const bool ints = trial % 2 == 0;
        const syn_out o[2] = {{ints ? rb.data() + 4 : nullptr, db.data() + 4, ints ? rb.data() + 1284 : nullptr,
                               db.data() + 1284},
                              {ints ? rb.data() + 1424 : nullptr, db.data() + 1424, nullptr, nullptr}};
        const int sbad = saacd_syn_mod2_dbl(&x[0], two ? &x[1] : nullptr, sb, o);
        ASSERT_EQ(sbad & ~(two ? 3 : 1), 0);
        for (int j = 0; j < 2; j++) {
            const bool written = !(sbad & (1 << j)) && (j == 0 || two);
            if (j < 1 + two) {
                slots++;
                refused += !written;
            }
            for (int i = 0; i < 1420; i++) {
                const size_t n = size_t(1420 * j + i);
                const bool out = (i >= 4 && i < 132) || (j == 0 && i >= 1284 && i < 1412);
                if (written && out) {
                    ASSERT_EQ(rb[n], ints ? ra[n] : kGuard)
                        << "synthesis, trial " << trial << ", slot " << j << ", word " << i;
                    ASSERT_EQ(db[n], double(ra[n]));
                } else {
                    ASSERT_TRUE(rb[n] == kGuard && db[n] == 0.5) << "trial " << trial << ", word " << i;
                }
            }
        }
    }
    // refused slots: words of few bits make rounding ties
    EXPECT_LT(refused, slots / 10);
}

// The window kernels over random delay lines and rings.
TEST(SbrKernels, WindowsNeonEqualReference)
{
    word_source w(23);
    std::vector<int32_t> line(1280 + 8);
    for (int trial = 0; trial < 200; trial++) {
        for (auto &v : line)
            v = w(trial);
        int32_t a[72], b[72];
        for (int i = 0; i < 72; i++)
            a[i] = b[i] = kGuard;
        saacd_win_an_ref(line.data() + trial % 5, a + 4);
        saacd_win_an_neon(line.data() + trial % 5, b + 4);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "analysis, trial " << trial;
        saacd_win_syn_ref(line.data() + trial % 5, a + 4);
        saacd_win_syn_neon(line.data() + trial % 5, b + 4);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "synthesis, trial " << trial;
        for (int i : {0, 3, 68, 71})
            ASSERT_EQ(a[i], kGuard);
        for (int i = 4; i < 68; i++)
            ASSERT_EQ(a[i] % 512, 0);
    }
}

// The double-precision windows against the reference: random rings
// of every magnitude (the largest ones are redone by the reference), rings of
// tiny values (sums next to 0) and rings whose sums lie just beside a step
// of the floor (one tap chosen so that v c is near m 2^38).
TEST(SbrKernels, WindowsDoubleEqualReference)
{
    word_source w(26);
    std::mt19937 rng(27);
    std::vector<int32_t> ring(1280 + 8);
    std::vector<double> ring_d(ring.size());
    for (int trial = 0; trial < 600; trial++) {
        const int kind = trial % 3;
        for (auto &v : ring)
            v = kind == 0 ? w(trial) : kind == 1 ? int32_t(rng() % 129) - 64 : 0;
        const int off = trial % 5;
        if (kind == 2)
            for (int n = 0; n < 64; n++) {
                // a multiple of 2^38 plus up to 2^28 either way (at most
                // 2^-10 from the step)
                const int i = int(rng() % 5), j = int(rng() % 2) * 192;
                const int64_t c = sbr_qmf_c[128 * i + 64 * (j ? 1 : 0) + n];
                if (c == 0)
                    continue;
                const int64_t m = int64_t(rng() % 2001) - 1000;
                const int64_t target = m * (int64_t(1) << 38) + int64_t(int32_t(rng()) >> 3);
                ring[size_t(off + 256 * i + j + n)] = int32_t(target / c);
            }
        for (size_t i = 0; i < ring.size(); i++)
            ring_d[i] = ring[i];
        int32_t a[72], b[72];
        for (int i = 0; i < 72; i++)
            a[i] = b[i] = kGuard;
        saacd_win_syn_ref(ring.data() + off, a + 4);
        saacd_win_syn_dbl(ring.data() + off, ring_d.data() + off, b + 4);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "synthesis, trial " << trial;
        for (int i : {0, 3, 68, 71})
            ASSERT_EQ(b[i], kGuard);
        // a refused block redone from the doubles alone
        saacd_win_syn_dbl(nullptr, ring_d.data() + off, b + 4);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "synthesis from doubles, trial " << trial;
        // the analysis window on the same line; the steps of its floor are
        // 2^31 apart: the third kind moved there for taps c(2i)
        if (kind == 2)
            for (int n = 0; n < 64; n++) {
                const int j = int(rng() % 5);
                const int64_t c = sbr_qmf_c_an[n + 64 * j];
                if (c == 0)
                    continue;
                const int64_t m = int64_t(rng() % 2001) - 1000;
                const int64_t target = m * (int64_t(1) << 31) + int64_t(int32_t(rng()) >> 11);
                ring[size_t(off + n + 64 * j)] = int32_t(target / c);
                ring_d[size_t(off + n + 64 * j)] = ring[size_t(off + n + 64 * j)];
            }
        for (int i = 0; i < 72; i++)
            a[i] = b[i] = kGuard;
        saacd_win_an_ref(ring.data() + off, a + 4);
        saacd_win_an_dbl(ring.data() + off, ring_d.data() + off, b + 4);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "analysis, trial " << trial;
        for (int i : {0, 3, 68, 71})
            ASSERT_EQ(b[i], kGuard);
        saacd_win_an_dbl(nullptr, ring_d.data() + off, b + 4);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0) << "analysis from doubles, trial " << trial;
    }
}

// The banks with their double delay line and ring give the same subbands,
// samples and state (in the doubles) as without, over rounds of both and
// with saturating slots.
TEST(SbrQmf, BanksWithDoubleCopiesSameAsWithout)
{
    word_source w(28);
    std::vector<int32_t> d1(640), d2(640), r1(2560), r2(2560);
    std::vector<double> dd(640), rd(2560);
    int32_t a1 = 0, a2 = 0, p1 = 0, p2 = 0;
    std::vector<sbr_slot> X1(kSbrMatrix), X2(kSbrMatrix), S(kSbrMatrix);
    for (int fr = 0; fr < 12; fr++) {
        int32_t in[1024];
        for (auto &v : in)
            v = w(fr * 3);
        const int bands = 32 - 2 * fr;
        sbr_analysis(d1.data(), &a1, bands, in, X1.data() + kSbrHist);
        sbr_analysis(d2.data(), &a2, bands, in, X2.data() + kSbrHist, dd.data());
        ASSERT_EQ(memcmp(X1.data(), X2.data(), sizeof(sbr_slot) * X1.size()), 0) << "analysis, frame " << fr;
        ASSERT_EQ(std::vector<double>(d1.begin(), d1.end()), dd);
        ASSERT_EQ(a1, a2);
        for (auto &s : S)
            for (auto &b : s.v)
                b[0] = w(fr * 3) >> 6, b[1] = w(fr * 3) >> 6;
        int32_t o1[2048], o2[2048];
        sbr_synthesis(r1.data(), &p1, 0, kSbrSlots, 64 - 5 * fr, S.data(), o1);
        sbr_synthesis(r2.data(), &p2, 0, kSbrSlots, 64 - 5 * fr, S.data(), o2, rd.data());
        ASSERT_EQ(memcmp(o1, o2, sizeof o1), 0) << "synthesis, frame " << fr;
        ASSERT_EQ(std::vector<double>(r1.begin(), r1.end()), rd);
        ASSERT_EQ(p1, p2);
    }
}

// The decoder state's banks (doubles on hosts without NEON) leave the
// integer delay line and ring that the plain banks leave once a reset
// hands them back, and run on from there after it.
TEST(SbrQmf, StateBanksHandBackIntegerState)
{
    word_source w(29);
    auto s = std::make_unique<saacd_sbr>();
    auto f = std::make_unique<saacd_sbr_frame>();
    std::vector<int32_t> d1(640), r1(2560);
    int32_t a1 = 0, p1 = 0;
    std::vector<sbr_slot> X1(kSbrMatrix);
    saacd_sbr_reset(s.get());
    for (int fr = 0; fr < 6; fr++) {
        int32_t in[1024];
        for (auto &v : in)
            v = w(fr * 4) >> 2;
        const int bands = 32 - 3 * fr;
        saacd_a_fb(0, bands, in, s.get(), f.get());
        sbr_analysis(d1.data(), &a1, bands, in, X1.data() + kSbrHist);
        ASSERT_EQ(memcmp(X1.data() + kSbrHist, f->X + kSbrHist, sizeof(sbr_slot) * kSbrSlots), 0) << fr;
        int32_t o1[2048], o2[2048];
        int32_t *o = o2;
        saacd_s_fb(0, 0, kSbrSlots, 64 - 4 * fr, X1.data(), s.get(), &o);
        sbr_synthesis(r1.data(), &p1, 0, kSbrSlots, 64 - 4 * fr, X1.data(), o1);
        ASSERT_EQ(memcmp(o1, o2, sizeof o1), 0) << "frame " << fr;
        if (fr == 2 || fr == 4) {
            saacd_sbr_reset(s.get());
            ASSERT_EQ(memcmp(s->ana[0], d1.data(), sizeof s->ana[0]), 0) << "frame " << fr;
            ASSERT_EQ(memcmp(s->syn[0], r1.data(), sizeof s->syn[0]), 0) << "frame " << fr;
            a1 = p1 = 0;
        }
    }
}

// The modulations against double precision at the levels of real subbands:
// within 1 LSB of X (analysis, u up to 2^24) and 1 LSB of v (synthesis, X up
// to 2^24); the old 64-point modulation was within 3.
TEST(SbrKernels, ModulationsWithinOneLsbOfDouble)
{
    std::mt19937 rng(24);
    int worst_a = 0, worst_s = 0;
    for (int trial = 0; trial < 60; trial++) {
        const int lv = 4 + trial % 21;
        std::uniform_int_distribution<int32_t> d(-(1 << lv), 1 << lv);
        int32_t u[64];
        for (auto &v : u)
            v = d(rng);
        sbr_slot o{};
        saacd_ana_mod_ref(u, 32, &o);
        for (int k = 0; k < 32; k++) {
            double r = 0, i = 0;
            for (int n = 0; n < 64; n++) {
                const double ph = M_PI * (k + 0.5) * (2 * n - 0.5) / 64;
                r += u[n] * cos(ph) / 8;
                i += u[n] * sin(ph) / 8;
            }
            worst_a = std::max(worst_a, int(std::max(fabs(o.v[k][0] - r), fabs(o.v[k][1] - i)) + 0.5));
        }
        sbr_slot x;
        for (auto &b : x.v)
            b[0] = d(rng), b[1] = d(rng);
        const int bands = 64 - trial % 30;
        int32_t v[128];
        saacd_syn_mod_ref(x, bands, v);
        for (int n = 0; n < 128; n++) {
            double r = 0;
            for (int k = 0; k < bands; k++) {
                const double ph = M_PI * (k + 0.5) * (2 * n - 255) / 128;
                r += (x.v[k][0] * cos(ph) - x.v[k][1] * sin(ph)) / 16;
            }
            worst_s = std::max(worst_s, int(fabs(v[n] - r) + 0.5));
        }
    }
    EXPECT_LE(worst_a, 1);
    EXPECT_LE(worst_s, 1);
}

}  // namespace

namespace {

// The window kernels give the floor of the exact sum of their products
// (one rounding, none per product), checked at sample sizes whose sums fit
// 64 bits.
TEST(SbrKernels, WindowsTakeTheExactSum)
{
    std::mt19937 rng(25);
    std::vector<int32_t> line(1280);
    for (int trial = 0; trial < 50; trial++) {
        std::uniform_int_distribution<int32_t> d(-(1 << (8 + trial % 19)), 1 << (8 + trial % 19));
        for (auto &v : line)
            v = d(rng);
        int32_t u[64], o[64];
        saacd_win_an_ref(line.data(), u);
        saacd_win_syn_ref(line.data(), o);
        for (int n = 0; n < 64; n++) {
            int64_t a = 0, s = 0;
            for (int j = 0; j < 5; j++) {
                a += int64_t(line[size_t(n + 64 * j)]) * sbr_qmf_c[2 * (n + 64 * j)];
                s += int64_t(line[size_t(256 * j + n)]) * sbr_qmf_c[128 * j + n] +
                     int64_t(line[size_t(256 * j + 192 + n)]) * sbr_qmf_c[128 * j + 64 + n];
            }
            ASSERT_EQ(u[n], int32_t(a >> 31)) << trial;
            const int64_t y = std::max<int64_t>(-32768, std::min<int64_t>(32767, s >> 38));
            ASSERT_EQ(o[n], int32_t(y * 512)) << trial;
        }
    }
}

}  // namespace
