// Smoothing filters against numpy (edge replication for the Gaussian,
// mirroring without repetition for the rank filter).
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

#include "peer_util.h"

using namespace quillat_test;

namespace {

// Filters seeded random images with the Gaussian and the rank filter and compares each pixel with
// a numpy script given the same data. An image travels as a raw file of doubles plus its width and
// height, and the script's printed numbers come back as the reference. Small hand-made images then
// pin what random data would not explain: the kernel's sum, the rank that is picked, the mirroring
// at the edges and the sizes that are refused.
std::vector<double> random_image(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Widened before multiplying, so that the product is computed as size_t rather than int.
    std::vector<double> img(static_cast<size_t>(w) * h);
    for (double &v : img)
        v = u(rng);
    return img;
}

std::vector<double> numpy_filter(const std::string &which, const std::vector<double> &img, int w, int h)
{
    TempDir dir;
    std::string path = dir.file("img.f64");
    // The pixels are written as the bytes of the doubles in memory, so no digits are lost on the
    // way to the script.
    write_file(path, std::string(reinterpret_cast<const char *>(img.data()), img.size() * sizeof(double)));
    int status = 0;
    std::vector<double> ref = parse_doubles(
        python_peer(which + " " + path + " " + std::to_string(w) + " " + std::to_string(h), &status));
    EXPECT_EQ(status, 0);
    return ref;
}

TEST(SmoothPeer, GaussianMatchesNumpy)
{
    // 15 x 15 is exactly the window size and the smallest image accepted; there every pixel but
    // the centre one needs replicated edges.
    const int sizes[][2] = {{31, 23}, {15, 15}, {16, 40}};
    for (const auto &s : sizes) {
        const int w = s[0], h = s[1];
        std::vector<double> img = random_image(w, h, w * h);
        std::vector<double> out(img.size());
        CGaussianSmoothFilter g;
        ASSERT_EQ(g.Processing(out.data(), img.data(), w, h), 1);
        std::vector<double> ref = numpy_filter("gauss", img, w, h);
        ASSERT_EQ(ref.size(), out.size());
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_NEAR(out[i], ref[i], 1e-12) << w << "x" << h << " at " << i;
    }
}

TEST(Smooth, GaussianImpulseAndConstant)
{
    CGaussianSmoothFilter g;
    EXPECT_EQ(g.m_nWindowRows, 15);
    EXPECT_EQ(g.m_dSigma, 3.0);
    double sum = 0;
    for (int i = 0; i < 15; i++)
        sum += g.m_pHKernel[i];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    const int n = 31;
    std::vector<double> img(n * n, 0.0), out(n * n);
    img[15 * n + 15] = 1.0;
    ASSERT_EQ(g.Processing(out.data(), img.data(), n, n), 1);
    // A single 1 comes out at its own place as the centre weight of the horizontal pass times that
    // of the vertical pass.
    EXPECT_DOUBLE_EQ(out[15 * n + 15], 0.13459834809496 * 0.13459834809496);
    std::vector<double> flat(20 * 17, 42.5), smooth(20 * 17);
    // The weights add up to 1 and the edges are replicated, so a constant image stays constant
    // right up to its border.
    ASSERT_EQ(g.Processing(smooth.data(), flat.data(), 20, 17), 1);
    for (double v : smooth)
        EXPECT_NEAR(v, 42.5, 1e-9);
    // Smaller than the window: refused.
    EXPECT_EQ(g.Processing(smooth.data(), flat.data(), 14, 20), 0);
    EXPECT_EQ(g.Processing(smooth.data(), flat.data(), 20, 14), 0);
}

TEST(SmoothPeer, MedianMatchesNumpy)
{
    const int sizes[][2] = {{17, 11}, {5, 5}, {6, 9}};
    for (const auto &s : sizes) {
        const int w = s[0], h = s[1];
        std::vector<double> img = random_image(w, h, 7 * w + h);
        std::vector<double> out(img.size());
        CMedianSmoothFilter m;
        ASSERT_EQ(m.Processing(out.data(), img.data(), w, h), 1);
        std::vector<double> ref = numpy_filter("median", img, w, h);
        ASSERT_EQ(ref.size(), out.size());
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(out[i], ref[i]) << w << "x" << h << " at " << i;
    }
}

TEST(Smooth, MedianRankAndEdges)
{
    CMedianSmoothFilter m;
    std::vector<double> img(25), out(25);
    for (int i = 0; i < 25; i++)
        img[i] = 25 - i;  // 25 .. 1
    // The 5 x 5 window at the centre covers the whole image, so out[12] ranks all 25 values.
    ASSERT_EQ(m.Processing(out.data(), img.data(), 5, 5), 1);
    EXPECT_EQ(out[12], 14.0);  // the 14th smallest of 1 .. 25

    // Unsorted input with a duplicate and a negative value; QuickRank sorts it in place,
    // ascending.
    std::vector<double> v = {5, 3, 9, 1, 1, -2, 8};
    m.QuickRank(v.data(), static_cast<int>(v.size()));
    EXPECT_EQ(v, (std::vector<double>{-2, 1, 1, 3, 5, 8, 9}));

    // One bright column 1: at column 0 the window reads columns 2, 1, 0,
    // 1, 2, so two of its five columns are bright.
    const int w = 8, h = 6;
    std::vector<double> col(w * h, 0.0), res(w * h);
    for (int y = 0; y < h; y++)
        col[y * w + 1] = 1.0;
    ASSERT_EQ(m.Processing(res.data(), col.data(), w, h), 1);
    EXPECT_EQ(res[0], 0.0);  // 10 of 25 bright: rank 14 is dark
    for (int y = 0; y < h; y++)
        col[y * w + 0] = 1.0;  // now columns 0 and 1: 15 of 25 at column 0
    ASSERT_EQ(m.Processing(res.data(), col.data(), w, h), 1);
    // The 10 dark values take ranks 1 to 10, so rank 14 is now bright.
    EXPECT_EQ(res[0], 1.0);

    // A width of 4 is less than the window's 5 columns.
    EXPECT_EQ(m.Processing(res.data(), col.data(), 4, 6), 0);
    // Window sizes are checked on each call: an even 4 and a 1 x 1 window are refused, and 3 x 3
    // works again on the same object.
    m.m_nWindowRows = 4;
    EXPECT_EQ(m.Processing(res.data(), col.data(), w, h), 0);
    m.m_nWindowRows = m.m_nWindowCols = 1;
    EXPECT_EQ(m.Processing(res.data(), col.data(), w, h), 0);
    m.m_nWindowRows = 3;
    m.m_nWindowCols = 3;
    EXPECT_EQ(m.Processing(res.data(), col.data(), w, h), 1);
}

}  // namespace
