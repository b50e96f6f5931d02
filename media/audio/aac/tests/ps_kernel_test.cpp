// Parametric stereo kernels: the vector mixing against its scalar reference
// (bit-exact over random inputs, odd runs, both strides, guard words), and
// the decorrelator against a double-precision model of the same filter.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <complex>
#include <random>
#include <vector>

#include "saacd_ps_kernels.h"

namespace {

// A phasor of random angle in Q30, as the tables hold them.
void unit_phasor(std::mt19937 &rng, int32_t *q)
{
    // The angle covers the whole circle. Each component is rounded on its own, so 1.0 becomes 1 <<
    // 30, which still fits an int32_t, and the length may differ from 1.0 by rounding.
    const double a = std::uniform_real_distribution<double>(-M_PI, M_PI)(rng);
    q[0] = int32_t(lround(cos(a) * (1 << 30)));
    q[1] = int32_t(lround(sin(a) * (1 << 30)));
}

TEST(PsKernels, GenStereoVectorMatchesReference)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    // A run has at most 32 steps, so a ramp moves a coefficient by at most 32 * 2^22 = 2^27. When
    // the end would pass 2^29, flipping the step therefore brings it back: 2^29 + 2^27 turns into
    // 2^29 - 2^27. The ramp is linear, so checking its end covers the values between.
    std::uniform_int_distribution<int32_t> coef(-(1 << 29), 1 << 29), step(-(1 << 22), 1 << 22);
    for (int iter = 0; iter < 400; iter++) {
        const int n = 1 + iter % 32, stride = (iter & 1) ? 128 : 64;
        // Eight words lie before the pointer handed to the kernels, and the rest of the 16 after
        // the last stride. They hold random values, not a fixed pattern: a stray write shows up as
        // a difference between the two buffers.
        const size_t words = size_t(n) * size_t(stride) + 16;
        std::vector<int32_t> l0(words), r0(words);
        for (auto &v : l0)
            v = any(rng);
        for (auto &v : r0)
            v = any(rng);
        int32_t h0[8], dh[8];
        for (int i = 0; i < 8; i++) {
            dh[i] = step(rng);
            h0[i] = coef(rng);
            // keep every interpolated value inside the coefficient range
            if (int64_t(h0[i]) + int64_t(dh[i]) * n > (1 << 29) || int64_t(h0[i]) + int64_t(dh[i]) * n < -(1 << 29))
                dh[i] = -dh[i];
        }
        std::vector<int32_t> l1 = l0, r1 = r0;
        // Each form gets its own copy of the start coefficients, because the kernels take them by
        // pointer and the values they leave behind are compared too.
        int32_t ha[8], hb[8];
        memcpy(ha, h0, sizeof ha);
        memcpy(hb, h0, sizeof hb);
        saacd::ps_gen_stereo_ref(stride, n, dh, ha, l0.data() + 8, r0.data() + 8);
        saacd::ps_gen_stereo_neon(stride, n, dh, hb, l1.data() + 8, r1.data() + 8);
        ASSERT_EQ(l0, l1) << "n " << n << " stride " << stride;
        ASSERT_EQ(r0, r1);
        ASSERT_EQ(memcmp(ha, hb, sizeof ha), 0);
    }
}

TEST(PsKernels, DecorrelatorVectorMatchesReference)
{
    std::mt19937 rng(11);
    // The two components are drawn independently, so these factors are not unit phasors: their
    // length can reach sqrt(2). Together with the unshifted samples this drives the sums into
    // saturation.
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), unit(-(1 << 30), 1 << 30);
    // Gains are 16-bit fractions with 65536 as 1.0, and slopes are Q31 fractions, so INT32_MAX is
    // just below 1.0.
    std::uniform_int_distribution<int32_t> g16(0, 65536), sl(0, INT32_MAX);
    for (int iter = 0; iter < 300; iter++) {
        // small and full-range samples (the latter saturate)
        const int shift = iter % 3 == 0 ? 0 : 8;
        int32_t in[32][2], ap0[3][5][2], phi[2], qf[3][2], gain[32];
        for (auto &v : in)
            v[0] = any(rng) >> shift, v[1] = any(rng) >> shift;
        for (auto &l : ap0)
            for (auto &v : l)
                v[0] = any(rng) >> shift, v[1] = any(rng) >> shift;
        phi[0] = unit(rng);
        phi[1] = unit(rng);
        for (auto &q : qf)
            q[0] = unit(rng), q[1] = unit(rng);
        for (auto &g : gain)
            g = g16(rng);
        const int stride = (iter & 1) ? 128 : 2;
        std::vector<int32_t> o0(size_t(32 * stride) + 8, 0x5A5A5A5A), o1 = o0;
        int32_t ap1[3][5][2];
        // The delay lines are state that the kernel advances in place. They must be copied before
        // the reference runs, or the vector form would start from lines already moved on by 32
        // slots.
        memcpy(ap1, ap0, sizeof ap1);
        const int32_t slope = iter % 5 ? sl(rng) : 0x7FFFFFFF;
        saacd::ps_decorrelate_ref(in, ap0, phi, qf, gain, slope, o0.data() + 4, stride);
        saacd::ps_decorrelate_neon(in, ap1, phi, qf, gain, slope, o1.data() + 4, stride);
        // Comparing the whole buffers also covers the words between the strided output pairs and
        // the four guard words at each end.
        ASSERT_EQ(o0, o1) << iter;
        ASSERT_EQ(memcmp(ap0, ap1, sizeof ap0), 0) << iter;
    }
}

// The double decorrelator, one or two bounded bands at a time, against
// the reference band by band (small samples too, where rounding ties are
// common); a refused band writes nothing.
TEST(PsKernels, DecorrelatorDoubleMatchesReference)
{
    std::mt19937 rng(13);
    std::uniform_int_distribution<int32_t> g16(0, 65536), sl(0, INT32_MAX);
    // A refusal is a legal result, so the test counts them: a kernel that refused every band would
    // otherwise pass without comparing a single sample.
    int refused = 0, runs = 0;
    // The output is a vector inside the struct, so copying a band gives the copy its own delay
    // lines and its own output.
    struct band {
        int32_t in[32][2], ap[3][5][2], phi[2], qf[3][2], gain[32];
        int32_t slope;
        std::vector<int32_t> out;
    };
    for (int iter = 0; iter < 200; iter++) {
        const int n = 1 + iter % 2;
        band bd[2], ref[2];
        for (int j = 0; j < n; j++) {
            band &b = bd[j];
            // A limit of 3 keeps the products tiny, so rounding decides much of the result. The
            // other limit, 2^25 - 1, is the largest magnitude the tests treat as in range.
            const int32_t lim = iter % 3 == 0 ? 3 : (1 << 25) - 1;
            std::uniform_int_distribution<int32_t> smp(-lim, lim);
            for (auto &v : b.in)
                v[0] = smp(rng), v[1] = smp(rng);
            for (auto &l : b.ap)
                for (auto &v : l)
                    v[0] = smp(rng), v[1] = smp(rng);
            auto unit = [&](int32_t *q) { unit_phasor(rng, q); };
            unit(b.phi);
            for (auto &q : b.qf)
                unit(q);
            for (auto &g : b.gain)
                g = iter % 5 == 1 ? 65536 : g16(rng);
            b.slope = iter % 5 ? sl(rng) : 0x7FFFFFFF;
            b.out.assign(32 * 128 + 8, 0x5A5A5A5A);
            // This is the precondition of the double form: the inputs drawn above must be accepted
            // as bounded, or the comparison below would mean nothing.
            ASSERT_TRUE(saacd::ps_decorrelator_bounded(b.in, b.ap, b.phi, b.qf));
            // The copy is taken before either form runs, so both start from the same delay lines
            // and the same filled output.
            ref[j] = b;
            // Band 0 is written with stride 128 and band 1 with 126, so a kernel that used one
            // stride for both bands would fail.
            saacd::ps_decorrelate_ref(ref[j].in, ref[j].ap, ref[j].phi, ref[j].qf, ref[j].gain, ref[j].slope,
                                      ref[j].out.data() + 4, 128 - 2 * j);
        }
        saacd::ps_decor_band d[2];
        for (int j = 0; j < n; j++)
            d[j] = {bd[j].in, bd[j].ap, bd[j].phi, bd[j].qf, bd[j].gain, bd[j].slope, bd[j].out.data() + 4, 128 - 2 * j};
        const int bad = saacd::ps_decorrelate2_dbl(d, n);
        // Bit j of the result marks band j as refused. With n = 1 only bit 0 may be set; a result
        // of 2 would leave 1 after the shift and fail.
        ASSERT_EQ(bad >> n, 0);
        for (int j = 0; j < n; j++) {
            runs++;
            if (bad & (1 << j)) {
                refused++;
                ASSERT_EQ(bd[j].out, std::vector<int32_t>(32 * 128 + 8, 0x5A5A5A5A));
                continue;
            }
            ASSERT_EQ(bd[j].out, ref[j].out) << iter << ", band " << j;
            ASSERT_EQ(memcmp(bd[j].ap, ref[j].ap, sizeof bd[j].ap), 0) << iter << ", band " << j;
        }
    }
    EXPECT_LT(refused, runs / 4);
}

// Unit phasors (as the tables hold them) and samples and lines on both sides
// of 2^25, where the reference runs without any range check below and with
// its checks above: the same values as the vector form, which saturates
// every step.
TEST(PsKernels, DecorrelatorUncheckedRangeMatchesVector)
{
    std::mt19937 rng(12);
    std::uniform_int_distribution<int32_t> g16(0, 65536), sl(0, INT32_MAX);
    for (int iter = 0; iter < 400; iter++) {
        // Every fourth run uses 2^25 + 1, the others 2^25 - 1. The sample planted below equals
        // plus or minus this limit, so each of those fourth runs is certain to hold a value past
        // 2^25.
        const int32_t lim = (1 << 25) - (iter % 4 == 3 ? -1 : 1);
        std::uniform_int_distribution<int32_t> smp(-lim, lim);
        int32_t in[32][2], ap0[3][5][2], phi[2], qf[3][2], gain[32];
        for (auto &v : in)
            v[0] = smp(rng), v[1] = smp(rng);
        // the largest magnitude in most runs
        in[iter % 32][iter & 1] = iter & 2 ? lim : -lim;
        for (auto &l : ap0)
            for (auto &v : l)
                v[0] = smp(rng), v[1] = smp(rng);
        auto unit = [&](int32_t *q) { unit_phasor(rng, q); };
        unit(phi);
        for (auto &q : qf)
            unit(q);
        for (auto &g : gain)
            g = g16(rng);
        const int stride = (iter & 1) ? 128 : 2;
        std::vector<int32_t> o0(size_t(32 * stride) + 8, 0x5A5A5A5A), o1 = o0;
        int32_t ap1[3][5][2];
        memcpy(ap1, ap0, sizeof ap1);
        const int32_t slope = iter % 5 ? sl(rng) : 0x7FFFFFFF;
        saacd::ps_decorrelate_ref(in, ap0, phi, qf, gain, slope, o0.data() + 4, stride);
        saacd::ps_decorrelate_neon(in, ap1, phi, qf, gain, slope, o1.data() + 4, stride);
        ASSERT_EQ(o0, o1) << iter;
        ASSERT_EQ(memcmp(ap0, ap1, sizeof ap0), 0) << iter;
    }
}

// The reference's all-pass chain is the standard's filter: compare with the
// same recursion in doubles over a random input (within a few LSB).
TEST(PsKernels, DecorrelatorFollowsTheFilter)
{
    std::mt19937 rng(3);
    // Inputs stay seven bits below full scale, which leaves room for the growth through three
    // all-pass stages. The double model has no saturation, so the reference must not reach it
    // here.
    std::uniform_int_distribution<int32_t> smp(-(1 << 24), 1 << 24);
    const double a[3] = {0.65143905753106, 0.56471812200776, 0.48954165955695};
    const double slope = 0.75, ph = 0.3, q[3] = {-0.7, 1.1, 2.4};
    const int32_t phi[2] = {int32_t(lround(cos(ph) * (1 << 30))), int32_t(lround(sin(ph) * (1 << 30)))};
    int32_t qf[3][2];
    for (int m = 0; m < 3; m++) {
        qf[m][0] = int32_t(lround(cos(q[m]) * (1 << 30)));
        qf[m][1] = int32_t(lround(sin(q[m]) * (1 << 30)));
    }
    int32_t ap[3][5][2] = {};
    std::vector<std::complex<double>> line[3];
    // Five zeros are enough for the deepest first read: stage 2 looks at L[5 - 5]. As one value is
    // pushed per slot, the stages see delays of 3, 4 and 5 slots.
    for (auto &l : line)
        l.assign(5, 0.0);
    int32_t gain[32];
    // Halving a single slot shows that the gain belongs to its own slot and is applied after the
    // chain: if it reached the delay lines, later slots would differ from the model.
    for (int t = 0; t < 32; t++)
        gain[t] = t == 7 ? 32768 : 65536;
    double worst = 0;
    // Both the fixed-point lines and the model's lines carry over from frame to frame, so frames
    // after the first also check the saved state.
    for (int frame = 0; frame < 4; frame++) {
        int32_t in[32][2];
        for (auto &v : in) {
            v[0] = smp(rng);
            v[1] = smp(rng);
        }
        int32_t out[32][2];
        saacd::ps_decorrelate_ref(in, ap, phi, qf, gain, int32_t(slope * 2147483647.0), &out[0][0], 2);
        for (int t = 0; t < 32; t++) {
            std::complex<double> s = std::complex<double>(in[t][0], in[t][1]) * std::polar(1.0, ph);
            for (int m = 0; m < 3; m++) {
                auto &L = line[m];
                const std::complex<double> z = L[L.size() - size_t(3 + m)];
                // One all-pass stage: the delayed value is rotated and the scaled input subtracted
                // to give the output w. The line then stores the input plus g * w, and w feeds the
                // next stage.
                const double g = a[m] * slope;
                const std::complex<double> w = z * std::polar(1.0, q[m]) - g * s;
                L.push_back(s + g * w);
                s = w;
            }
            s *= gain[t] / 65536.0;
            // The error is the distance in the complex plane, in units of one output LSB, and the
            // largest over all frames is kept.
            worst = std::max(worst, std::abs(s - std::complex<double>(out[t][0], out[t][1])));
        }
    }
    EXPECT_LT(worst, 16.0);
}

}  // namespace
