// Low-delay SBR QMF banks: transforms against double precision, the
// analysis/synthesis round trip, slot counts, and the NEON window kernel.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "saacd_sbrld_qmf.h"

namespace {

using namespace saacd;

// The reference is a direct cosine and sine sum in double, divided by n, so both transforms are
// held to a 1/n scale: a is replaced in place by its DCT-IV and b by its DST-IV.
TEST(SbrLdTransform, DctDstWithinTwoLsbOfDouble)
{
    std::mt19937 rng(7);
    for (int n : {32, 64}) {
        int worst = 0;
        for (int it = 0; it < 200; it++) {
            // The exponent cycles with the trial number: trial 0 draws from +-2^10, trial 19 from
            // +-2^29, and trial 20 starts over. Small inputs show rounding errors, large ones a
            // lack of headroom.
            const int mag = 1 << (10 + it % 20);   // 2^10 .. 2^29
            std::uniform_int_distribution<int32_t> d(-mag, mag);
            int32_t a[64], b[64];
            double x[64], y[64];
            for (int i = 0; i < n; i++) {
                a[i] = d(rng);
                b[i] = d(rng);
                x[i] = a[i];
                y[i] = b[i];
            }
            if (n == 32)
                saacd_dct4_dst4_32P(a, b);
            else
                saacd_dct4_dst4_64P(a, b);
            for (int k = 0; k < n; k++) {
                double c = 0, s = 0;
                for (int i = 0; i < n; i++) {
                    c += x[i] * cos(M_PI * (i + 0.5) * (k + 0.5) / n);
                    s += y[i] * sin(M_PI * (i + 0.5) * (k + 0.5) / n);
                }
                // Adding 0.5 before the cast rounds the deviation to the nearest integer, so the
                // bound of 2 admits deviations below 2.5.
                const int ec = int(fabs(a[k] - c / n) + 0.5), es = int(fabs(b[k] - s / n) + 0.5);
                worst = std::max(worst, std::max(ec, es));
            }
        }
        EXPECT_LE(worst, 2) << "N = " << n;
    }
}

// Tone through the analysis and the synthesis bank; the output is fitted
// with a tone of half the frequency (the output runs at twice the rate).
double round_trip_snr(int slots, double freq, double *gain)
{
    // One zeroed pair serves all twelve frames, since the banks carry filter history from call to
    // call. Fresh objects per frame would bring the start-up transient back at every frame border.
    auto s = std::make_unique<saacd_sbr>();
    auto f = std::make_unique<saacd_sbr_frame>();
    memset(s.get(), 0, sizeof(*s));
    memset(f.get(), 0, sizeof(*f));
    s->qmf_slots = slots;
    const int frames = 12, n_in = 32 * slots;
    std::vector<int32_t> out(size_t(2 * n_in * frames));
    const double amp = 12000.0;
    for (int fr = 0; fr < frames; fr++) {
        std::vector<int32_t> in(static_cast<size_t>(n_in));
        for (int i = 0; i < n_in; i++)
            in[size_t(i)] = int32_t(lrint(amp * sin(2 * M_PI * freq * (fr * n_in + i))));
        saacld_sbr_anal(0, in.data(), s.get(), f.get());
        // The input rate fills just 32 of the 64 subbands, so the upper half has to be exactly
        // zero. The OR is zero only when both the real and the imaginary part are. The current
        // frame's slots start at index kSbrLdHist.
        for (int l = 0; l < slots; l++)
            for (int k = 32; k < 64; k++)
                EXPECT_EQ(f->X[l + kSbrLdHist].v[k][0] | f->X[l + kSbrLdHist].v[k][1], 0);
        saacld_sbr_synth(0, s.get(), f.get(), out.data() + size_t(2 * n_in * fr));
    }
    // least-squares fit over the frames after the start-up
    double sss = 0, scc = 0, ssc = 0, sy_s = 0, sy_c = 0;
    // Drops three frames, 3072 output samples at 16 slots, and leaves nine for the fit.
    const size_t from = size_t(2 * n_in * 3);
    for (size_t i = from; i < out.size(); i++) {
        const double ph = 2 * M_PI * freq / 2 * double(i);
        const double sn = sin(ph), cs = cos(ph);
        sss += sn * sn;
        scc += cs * cs;
        ssc += sn * cs;
        sy_s += out[i] * sn;
        sy_c += out[i] * cs;
    }
    // Solves the 2x2 normal equations for p sin + q cos. Fitting both phases absorbs the delay of
    // the banks, which need not be known here. Whatever the fitted tone can't explain counts as
    // error: noise, aliasing or distortion.
    const double det = sss * scc - ssc * ssc;
    const double p = (sy_s * scc - sy_c * ssc) / det, q = (sy_c * sss - sy_s * ssc) / det;
    double sig = 0, err = 0;
    for (size_t i = from; i < out.size(); i++) {
        const double ph = 2 * M_PI * freq / 2 * double(i);
        const double fit = p * sin(ph) + q * cos(ph);
        sig += fit * fit;
        err += (out[i] - fit) * (out[i] - fit);
    }
    *gain = hypot(p, q) / amp;
    return 10 * log10(sig / err);
}

TEST(SbrLdQmf, ToneRoundTripAt60dB)
{
    // 16 slots (512-sample frames) and 15 slots (480): a few tones across the band
    for (int slots : {16, 15}) {
        // In cycles per input sample, so values must stay below 0.5. With 32 subbands up to that
        // limit, 0.013 falls into subband 0 and 0.37 into subband 23 (0.37 * 64 = 23.7).
        for (double freq : {0.013, 0.0731, 0.21, 0.37}) {
            double gain = 0;
            const double snr = round_trip_snr(slots, freq, &gain);
            EXPECT_GE(snr, 60.0) << slots << " slots, f " << freq;
            if (getenv("SBRLD_VERBOSE"))
                printf("%d slots f %.4f: %.1f dB gain %.4f\n", slots, freq, snr, gain);
            EXPECT_NEAR(gain, 4.0, 0.1) << slots << " slots, f " << freq;
        }
    }
}

TEST(SbrLdQmf, FifteenSlotsWriteNineHundredSixtySamples)
{
    auto s = std::make_unique<saacd_sbr>();
    auto f = std::make_unique<saacd_sbr_frame>();
    memset(s.get(), 0, sizeof(*s));
    memset(f.get(), 0, sizeof(*f));
    s->qmf_slots = 15;
    // 480 inputs are 15 slots of 32 and give 15 * 64 = 960 outputs. The buffer has room for a
    // sixteenth slot, whose 64 words keep the fill pattern unless the synthesis runs too far.
    std::vector<int32_t> in(480, 1000), out(1024, 0x5A5A5A5A);
    saacld_sbr_anal(0, in.data(), s.get(), f.get());
    saacld_sbr_synth(0, s.get(), f.get(), out.data());
    for (int i = 960; i < 1024; i++)
        EXPECT_EQ(out[size_t(i)], 0x5A5A5A5A);
    // the matrix index past the frame's slots is untouched
    for (int k = 0; k < 64; k++)
        EXPECT_EQ(f->X[15 + kSbrLdHist].v[k][0], 0);
}

TEST(SbrLdKernels, SynthesisWindowNeonBitExact)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> d(INT32_MIN, INT32_MAX);
    for (int it = 0; it < 50; it++) {
        // State and output have four guard words at either end. The kernels get pointers four
        // words in, and whole arrays are compared, so a stray write into a guard by one version
        // shows up as well.
        int32_t a[64], b[64], st_r[64 * 9 + 8], st_v[64 * 9 + 8], o_r[64 + 8], o_v[64 + 8];
        for (int i = 0; i < 64; i++) {
            // The shift lowers the level from full scale at trial 0 to 1/128 of it at trial 7.
            a[i] = d(rng) >> (it % 8);
            b[i] = d(rng) >> (it % 8);
        }
        for (int i = 0; i < 64 * 9 + 8; i++)
            st_r[i] = st_v[i] = d(rng);
        memset(o_r, 0x77, sizeof(o_r));
        memset(o_v, 0x77, sizeof(o_v));
        // three consecutive slots through each (state [9][64] plus guards)
        for (int rep = 0; rep < 3; rep++) {
            saacd_sbrsynthqmf_windowing_ref(st_r + 4, a, b, o_r + 4);
            saacd_sbrsynthqmf_windowing_neon(st_v + 4, a, b, o_v + 4);
            ASSERT_EQ(memcmp(st_r, st_v, sizeof(st_r)), 0);
            ASSERT_EQ(memcmp(o_r, o_v, sizeof(o_r)), 0);
            // Changes the input between slots, so that the next repetition doesn't just see the
            // same samples over an advanced state.
            std::swap(a[it % 64], b[(it * 7) % 64]);
        }
    }
}

}  // namespace

namespace {

TEST(SbrLdKernels, AnalysisWindowNeonBitExact)
{
    std::mt19937 rng(13);
    std::uniform_int_distribution<int32_t> d(INT32_MIN, INT32_MAX);
    for (int it = 0; it < 50; it++) {
        // The kernel's window spans 320 samples. The largest start offset is 1 + 6 = 7, so the
        // last sample read is x[326], inside the 328 available.
        int32_t x[320 + 8];
        for (int32_t &v : x)
            v = d(rng) >> (it % 16);
        // Two guard words on either side of the 64 sums, with the same fill in both arrays so that
        // memcmp can cover them too.
        int64_t t_r[64 + 4], t_v[64 + 4];
        for (int i = 0; i < 68; i++)
            t_r[i] = t_v[i] = int64_t(0x1234567812345678);
        // an odd offset into the buffer: unaligned loads
        saacd_sbranalqmf_windowing_ref(x + 1 + it % 7, t_r + 2);
        saacd_sbranalqmf_windowing_neon(x + 1 + it % 7, t_v + 2);
        ASSERT_EQ(memcmp(t_r, t_v, sizeof(t_r)), 0) << it;
    }
}

}  // namespace

namespace {

// The banks' modulation is the standard's low-delay one: analysis
// X(k) = sum of t(n) exp(i pi (k + 1/2)(2n - 95) / 64) over the 64 windowed
// values; synthesis Re X(k) exp(i pi (k + 1/2)(2n - 63) / 128) for the 128
// values ahead of the window (a(0..63), then b(0..63)).
TEST(SbrLdQmf, ModulationOfTheStandard)
{
    // The banks are linear, so single impulses suffice: each one picks out one column of the
    // modulation matrix. At 2^24 the expected analysis peak is 2^24 / 256 * q = 65534, which
    // leaves an error bound of 3 very tight.
    const double amp = 1 << 24, q = 32767.0 / 32768.0;
    int worst = 0;
    for (int n0 : {0, 1, 17, 40, 63}) {
        int64_t t[64] = {};
        t[n0] = int64_t(amp);
        int32_t a[32], b[32];
        sbr_slot slot;
        // The three steps have to run in this order: the folding into a and b, the in-place
        // transforms, then the rotation into complex subbands.
        saacd_sbranalqmf_preproc(t, a, b);
        saacd_dct4_dst4_32P(a, b);
        saacd_sbranalqmf_postproc(a, b, &slot);
        for (int k = 0; k < 32; k++) {
            const double ph = M_PI * (k + 0.5) * (2 * n0 - 95) / 64;
            const double g = amp / 256 * q;
            worst = std::max(worst, int(fabs(slot.v[k][0] - g * cos(ph)) + 0.5));
            worst = std::max(worst, int(fabs(slot.v[k][1] - g * sin(ph)) + 0.5));
        }
    }
    EXPECT_LE(worst, 3);
    worst = 0;
    for (int k0 : {0, 5, 31, 63}) {
        for (int part = 0; part < 2; part++) {
            sbr_slot x = {};
            x.v[k0][part] = int32_t(amp);
            int32_t c[64], s[64];
            saacd_sbrsynthqmf_preproc(&x, c, s);
            saacd_dct4_dst4_64P(c, s);
            saacd_sbrsynthqmf_postproc(c, s);
            for (int n = 0; n < 128; n++) {
                const double ph = M_PI * (k0 + 0.5) * (2 * n - 63) / 128;
                // An impulse in the imaginary part contributes Re(i exp(i ph)) = -sin(ph), one in
                // the real part cos(ph).
                const double want = amp / 128 * q * (part ? -sin(ph) : cos(ph));
                const int32_t got = n < 64 ? c[n] : s[n - 64];
                worst = std::max(worst, int(fabs(got - want) + 0.5));
            }
        }
    }
    EXPECT_LE(worst, 3);
}

}  // namespace
