// IEEE 1180-1990 accuracy of the inverse DCT: the standard's random
// blocks (its generator, ranges and sign-flipped runs), transformed
// forward in double precision, rounded and clipped to -2048..2047, then
// inverse-transformed by the kernel and by a double-precision reference,
// both clipped to -256..255 and compared pixel by pixel.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <vidcodec/s263.h>

#include "kernels/vdsp.h"

namespace {

// The standard's uniform generator over [-lo, hi].
struct Ieee1180Random {
    long x = 1;
    int next(int lo, int hi)
    {
        x = (x * 1103515245 + 12345) & 0xFFFFFFFFL;
        const long i = x & 0x7FFFFFFE;
        const double f = (double)i / 2147483647.0 * (lo + hi + 1);
        return (int)f - lo;
    }
};

// c[k][n] = k(u)/2 * cos((2n + 1) k pi / 16), the orthonormal 8-point basis.
struct Basis {
    double c[8][8];
    Basis()
    {
        for (int k = 0; k < 8; k++)
            for (int n = 0; n < 8; n++)
                c[k][n] = (k ? 0.5 : 0.5 / sqrt(2.0)) * cos((2 * n + 1) * k * M_PI / 16.0);
    }
};
const Basis kBasis;

// Separable transforms: forward out = C in C^T, inverse out = C^T in C.
void fdct_double(const double in[64], double out[64])
{
    double t[64];
    for (int y = 0; y < 8; y++)
        for (int u = 0; u < 8; u++) {
            double s = 0;
            for (int x = 0; x < 8; x++)
                s += in[y * 8 + x] * kBasis.c[u][x];
            t[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double s = 0;
            for (int y = 0; y < 8; y++)
                s += t[y * 8 + u] * kBasis.c[v][y];
            out[v * 8 + u] = s;
        }
}

void idct_double(const double in[64], double out[64])
{
    double t[64];
    for (int v = 0; v < 8; v++)
        for (int x = 0; x < 8; x++) {
            double s = 0;
            for (int u = 0; u < 8; u++)
                s += in[v * 8 + u] * kBasis.c[u][x];
            t[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double s = 0;
            for (int v = 0; v < 8; v++)
                s += t[v * 8 + x] * kBasis.c[v][y];
            out[y * 8 + x] = s;
        }
}

int clip(double v, int lo, int hi)
{
    const long r = lround(v);
    return (int)(r < lo ? lo : r > hi ? hi : r);
}

struct Stats {
    int peak = 0;
    double pmse_max = 0, omse = 0, pme_max = 0, ome = 0;
};

Stats run(void (*idct)(int16_t *), int lo, int hi, int sign, int blocks)
{
    Ieee1180Random rnd;
    long err_sum[64] = {}, err_sq[64] = {};
    Stats st;
    for (int b = 0; b < blocks; b++) {
        double pix[64], coef[64], ref[64];
        for (int i = 0; i < 64; i++)
            pix[i] = sign * rnd.next(lo, hi);
        fdct_double(pix, coef);
        int16_t blk[8 * 16] = {};
        for (int i = 0; i < 64; i++) {
            const int c = clip(coef[i], -2048, 2047);
            coef[i] = c;
            blk[(i / 8) * 16 + i % 8] = (int16_t)c;
        }
        idct_double(coef, ref);
        idct(blk);
        for (int i = 0; i < 64; i++) {
            const int want = clip(ref[i], -256, 255);
            int got = blk[(i / 8) * 16 + i % 8];
            got = got < -256 ? -256 : got > 255 ? 255 : got;
            const int e = got - want;
            st.peak = std::max(st.peak, abs(e));
            err_sum[i] += e;
            err_sq[i] += e * e;
        }
    }
    for (int i = 0; i < 64; i++) {
        st.pmse_max = std::max(st.pmse_max, (double)err_sq[i] / blocks);
        st.pme_max = std::max(st.pme_max, fabs((double)err_sum[i] / blocks));
        st.omse += (double)err_sq[i];
        st.ome += (double)err_sum[i];
    }
    st.omse /= 64.0 * blocks;
    st.ome = fabs(st.ome / (64.0 * blocks));
    return st;
}

void check(void (*idct)(int16_t *))
{
    const struct {
        int lo, hi;
    } ranges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (auto r : ranges)
        for (int sign : {1, -1}) {
            const Stats st = run(idct, r.lo, r.hi, sign, 10000);
            SCOPED_TRACE(testing::Message() << "range -" << r.lo << ".." << r.hi << " sign " << sign);
            printf("range -%d..%d sign %+d: peak %d, pixel mse %.4f, overall mse %.5f, pixel mean %.4f, overall mean %.5f\n",
                   r.lo, r.hi, sign, st.peak, st.pmse_max, st.omse, st.pme_max, st.ome);
            EXPECT_LE(st.peak, 1);
            EXPECT_LE(st.pmse_max, 0.06);
            EXPECT_LE(st.omse, 0.02);
            EXPECT_LE(st.pme_max, 0.015);
            EXPECT_LE(st.ome, 0.0015);
        }
    // All-zero input gives all-zero output.
    int16_t zero[8 * 16] = {};
    idct(zero);
    for (int v : zero)
        EXPECT_EQ(0, v);
}

TEST(IdctIeee1180, ExportedKernel) { check(s263_idct_blk_in_mb); }

TEST(IdctIeee1180, PortableReference)
{
    vdsp::table t;
    vdsp::vdsp_init(&t, vdsp::VDSP_PORTABLE);
    check(t.idct);
}

// The forward DCT against the double-precision orthonormal DCT-II over
// the standard's random blocks: the DC is the block sum over 8 rounded
// down; the flooring shifts keep every other coefficient within 3 of the
// exact value (about 2 at most in practice).
TEST(ForwardDct, AccuracyAgainstDouble)
{
    Ieee1180Random rnd;
    double worst = 0;
    for (int b = 0; b < 20000; b++) {
        const int lo = b % 2 ? 255 : 0, hi = 255;
        double pix[64], coef[64];
        int16_t blk[8 * 16] = {};
        int sum = 0;
        for (int i = 0; i < 64; i++) {
            const int v = rnd.next(lo, hi);
            pix[i] = v;
            blk[(i / 8) * 16 + i % 8] = (int16_t)v;
            sum += v;
        }
        fdct_double(pix, coef);
        s263e_dct_blk_in_mb(blk);
        ASSERT_EQ(sum >> 3, blk[0]);
        for (int i = 1; i < 64; i++) {
            const double e = fabs(blk[(i / 8) * 16 + i % 8] - coef[i]);
            worst = std::max(worst, e);
            ASSERT_LT(e, 3.0) << b << " " << i;
        }
    }
    printf("forward DCT: largest AC error %.3f\n", worst);
}

}  // namespace
