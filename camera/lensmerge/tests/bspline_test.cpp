// Least-squares B-spline fit: the fitting matrix against numpy, sample
// positions, constant surfaces and the column-by-column output.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

#include "peer_util.h"

using namespace quillat_test;

namespace {

float kBasis[9] = {0.5f, -1.0f, 0.5f, -1.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f};

TEST(BSpline, SamplePositions)
{
    std::vector<float> t(200);
    std::vector<int> k(200);
    CBSPLineInterpolation::SamplePositions(t.data(), k.data(), 200, 8);
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(k[199], 5);
    EXPECT_NEAR(t[199], 0.97f, 1e-4);
    for (int i = 0; i < 200; i++)
        EXPECT_LE(k[i], 5);
}

TEST(BSpline, ConstantSamplesGiveConstantControlPoints)
{
    CBSPLineInterpolation fit;
    const int w = 200, h = 150;
    std::vector<float> in(w * h, 3.25f), out(64);
    fit.Processing(out.data(), in.data(), w, h, 8, 8);
    for (float v : out)
        EXPECT_NEAR(v, 3.25f, 1e-3);
}

// A surface that varies along one direction only shows which index of
// the output is the column.
TEST(BSpline, OutputIsColumnByColumn)
{
    CBSPLineInterpolation fit;
    const int w = 40, h = 30;
    std::vector<float> in(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            in[y * w + x] = static_cast<float>(x);  // rises to the right
    std::vector<float> out(12);
    fit.Processing(out.data(), in.data(), w, h, 3, 4);
    // out[c * 3 + r]: the three rows of one column agree, columns rise.
    for (int c = 0; c < 4; c++) {
        EXPECT_NEAR(out[c * 3 + 0], out[c * 3 + 1], 1e-3) << c;
        EXPECT_NEAR(out[c * 3 + 1], out[c * 3 + 2], 1e-3) << c;
        if (c) {
            EXPECT_GT(out[c * 3], out[(c - 1) * 3] + 1.0f) << c;
        }
    }
}

TEST(BSpline, TooFewControlPointsGiveZeros)
{
    CBSPLineInterpolation fit;
    std::vector<float> in(16, 1.0f), out(4, 9.0f);
    fit.Processing(out.data(), in.data(), 4, 4, 2, 2);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(BSpline, SingularFitStaysFinite)
{
    // Two samples for eight control points: control points without any
    // weight make W^T W singular with zero rows.
    std::vector<float> t(2);
    std::vector<int> k(2);
    CBSPLineInterpolation::SamplePositions(t.data(), k.data(), 2, 8);
    CMatrix M(0, 0);
    GenerateMatrixs(M, t.data(), k.data(), kBasis, 2, 8);
    ASSERT_EQ(M.GetRowSize(), 8);
    ASSERT_EQ(M.GetColSize(), 2);
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(std::isfinite(M.m_pData[i]));
}

TEST(BSplinePeer, FittingMatrixMatchesNumpy)
{
    const int cases[][2] = {{200, 8}, {100, 8}, {37, 5}, {13, 6}, {9, 3}, {64, 8}};
    for (const auto &c : cases) {
        const int n = c[0], m = c[1];
        std::vector<float> t(n);
        std::vector<int> k(n);
        CBSPLineInterpolation::SamplePositions(t.data(), k.data(), n, m);
        CMatrix M(0, 0);
        GenerateMatrixs(M, t.data(), k.data(), kBasis, n, m);
        ASSERT_EQ(M.GetRowSize(), m);
        ASSERT_EQ(M.GetColSize(), n);
        int status = 0;
        std::vector<double> ref = parse_doubles(
            python_peer("lsfit " + std::to_string(n) + " " + std::to_string(m), &status));
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ref.size(), static_cast<size_t>(n * m));
        double worst = 0;
        for (int i = 0; i < n * m; i++)
            worst = std::max(worst, std::fabs(M.m_pData[i] - ref[i]));
        EXPECT_LE(worst, 1e-3) << n << " samples, " << m << " control points";
    }
}

}  // namespace
