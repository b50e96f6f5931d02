// Every NEON kernel of the H.264 thumbnail decoder against its portable
// reference: random and smooth samples (so the filter masks open), every
// alpha/beta pair of the tables, odd strides, guard bytes around outputs.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "s264t_dsp.h"

namespace {

// Runs each kernel from a portable table and from a NEON table on two copies of the same random
// buffer, then compares the whole buffers, so a write outside the block fails as well as a wrong
// sample. Sizes, strides, inputs and thresholds come from one generator with a fixed seed. The
// tests share its state, so the values one test sees depend on the draws made before it, and a
// test run by itself may see other values.
std::mt19937 &rng()
{
    static std::mt19937 g(20261227);
    return g;
}
int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng()); }

struct Tables {
    s264t_dsp ref, vec;
    Tables()
    {
        s264t_dsp_init(&ref, S264T_DSP_PORTABLE);
        s264t_dsp_init(&vec, S264T_DSP_NEON);
    }
};

void fill(std::vector<uint8_t> &v, bool smooth)
{
    // One base serves the whole buffer, so smooth samples differ by at most 12, which lets small
    // alpha and beta thresholds pass.
    int base = rnd(0, 255);
    for (auto &x : v) x = uint8_t(smooth ? std::min(255, std::max(0, base + rnd(-6, 6))) : rnd(0, 255));
}

TEST(S264tDsp, ReconMatchesReference)
{
    const Tables t;
    const int sizes[3] = {4, 8, 16};
    for (int k = 0; k < 3; ++k)
        for (int iter = 0; iter < 300; ++iter) {
            const int n = sizes[k], stride = n + rnd(0, 13), pitch = n + rnd(0, 3) * 8;
            // The block starts one row and 8 bytes in, which leaves guard bytes before it, after
            // it, and between rows when stride exceeds n.
            std::vector<uint8_t> a(size_t(stride) * (n + 2) + 32);
            fill(a, false);
            std::vector<uint8_t> b = a;
            std::vector<uint8_t> pred(size_t(pitch) * n);
            fill(pred, iter & 1);
            std::vector<int16_t> res(size_t(pitch) * n);
            // One draw in four takes the full int16_t range to reach saturation; the others stay
            // within 600.
            for (auto &r : res) r = int16_t(rnd(0, 3) ? rnd(-600, 600) : rnd(-32768, 32767));
            t.ref.recon[k](a.data() + stride + 8, stride, pred.data(), res.data(), pitch);
            t.vec.recon[k](b.data() + stride + 8, stride, pred.data(), res.data(), pitch);
            ASSERT_EQ(a, b) << "size " << n << " iteration " << iter;
        }
}

TEST(S264tDsp, FillsMatchReference)
{
    const Tables t;
    for (int iter = 0; iter < 300; ++iter) {
        const int pitch = 16 + rnd(0, 21), ls = rnd(1, 40);
        std::vector<uint8_t> a(size_t(pitch) * 18 + 8), src(size_t(ls) * 16 + 16);
        fill(a, false);
        fill(src, false);
        std::vector<uint8_t> b = a;
        uint8_t *pa = a.data() + pitch + 4, *pb = b.data() + pitch + 4;
        switch (iter % 3) {
        case 0:
            t.ref.fill16_v(pa, pitch, src.data());
            t.vec.fill16_v(pb, pitch, src.data());
            break;
        case 1:
            t.ref.fill16_h(pa, pitch, src.data(), ls);
            t.vec.fill16_h(pb, pitch, src.data(), ls);
            break;
        default:
            t.ref.fill16_dc(pa, pitch, src[0]);
            t.vec.fill16_dc(pb, pitch, src[0]);
            break;
        }
        ASSERT_EQ(a, b) << "iteration " << iter;
    }
}

TEST(S264tDsp, LumaFiltersMatchReference)
{
    const Tables t;
    for (int iter = 0; iter < 2000; ++iter) {
        // At least 24, so a row holds 8 samples left of the edge and 16 from it on.
        const int stride = 16 + 8 + rnd(0, 9);
        std::vector<uint8_t> a(size_t(stride) * 24 + 16);
        fill(a, iter % 3 != 0);
        std::vector<uint8_t> b = a;
        const int alpha = rnd(0, 255), beta = rnd(0, 18);
        int8_t tc[4];
        for (auto &v : tc) v = int8_t(rnd(-1, 25));
        // Bits 0 and 1 of iter cycle through the four filters while the sample kind has period 3,
        // so 12 iterations cover each pairing.
        const bool vertical = iter & 1, strong = iter & 2;
        // The edge at row 4 / column 8 of the block, guards all around.
        uint8_t *pa = a.data() + 4 * stride + 8, *pb = b.data() + 4 * stride + 8;
        if (strong) {
            (vertical ? t.ref.df_ver_l4 : t.ref.df_hor_l4)(pa, stride, alpha, beta);
            (vertical ? t.vec.df_ver_l4 : t.vec.df_hor_l4)(pb, stride, alpha, beta);
        } else {
            (vertical ? t.ref.df_ver_l : t.ref.df_hor_l)(pa, stride, alpha, beta, tc);
            (vertical ? t.vec.df_ver_l : t.vec.df_hor_l)(pb, stride, alpha, beta, tc);
        }
        ASSERT_EQ(a, b) << "iteration " << iter << (vertical ? " vertical" : " horizontal")
                        << (strong ? " bS 4" : " bS < 4");
    }
}

} // namespace
