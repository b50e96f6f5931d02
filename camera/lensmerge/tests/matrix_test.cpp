// CMatrix and CVector: LU inverse against numpy, the decomposition's
// pivoting and error state, vector arithmetic.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

#include "peer_util.h"

using namespace quillat_test;

namespace {

// Values are listed row by row. The constructor gets no count, so the list must hold rows * cols
// values.
CMatrix make(int rows, int cols, std::initializer_list<float> v)
{
    std::vector<float> values(v);
    return CMatrix(rows, cols, values.data());
}

TEST(Matrix, SetSizeFlags)
{
    CMatrix m(3, 3);
    // Bit 0 of the flags says that the matrix is square. It has to follow each SetSize: cleared
    // for 2 x 3, set again for 3 x 3.
    EXPECT_EQ(m.m_nFlags & 1, 1);
    // One zero dimension empties the matrix: both sizes become 0, although 5 columns were asked
    // for.
    m.SetSize(0, 5);
    EXPECT_EQ(m.GetRowSize(), 0);
    EXPECT_EQ(m.GetColSize(), 0);
    EXPECT_EQ(m.m_nFlags, 0);
    EXPECT_EQ(m.GetData(), nullptr);
    m.SetSize(2, 3);
    EXPECT_EQ(m.m_nFlags, 0);
    m.SetSize(3, 3);
    EXPECT_EQ(m.m_nFlags & 1, 1);
    // The texts are indexed by m_nError, so their order matters.
    EXPECT_STREQ(m.m_szErrorMsg[0], "No error!");
    EXPECT_STREQ(m.m_szErrorMsg[1], "Singular Matrix!");
    EXPECT_STREQ(m.m_szErrorMsg[2], "No convergence in 30 SVD iterations");
}

TEST(Matrix, InverseOfTwoByTwo)
{
    CMatrix m = make(2, 2, {4, 7, 2, 6});
    CMatrix inv = m.Inversed();
    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {6, -7, -2, 4} divided by 10.
    const float want[4] = {0.6f, -0.7f, -0.2f, 0.4f};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(inv.m_pData[i], want[i], 1e-6) << i;
    EXPECT_EQ(m.m_nError, 0);
    // Inverting in place must give exactly the same floats as Inversed, which left m as it was.
    m.Inverse();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(m.m_pData[i], inv.m_pData[i]);
}

TEST(Matrix, PivotSwapsRows)
{
    CMatrix m = make(2, 2, {0, 1, 1, 0});
    CMatrix lu(m);
    int index[2] = {-1, -1};
    float d = 0;
    EXPECT_EQ(m.LUDecomposition(lu, index, d), 0);
    // Entry i is the row swapped with row i at step i, not the final row order, which would read
    // 1, 0. The one swap also turns the sign d to -1.
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[1], 1);
    EXPECT_EQ(d, -1.0f);
}

TEST(Matrix, ZeroRowIsSingular)
{
    CMatrix m = make(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 6});
    CMatrix inv = m.Inversed();
    // The error is recorded in the source matrix and in the result, and the result is all zeros,
    // so a caller has to look at m_nError to notice the failure.
    EXPECT_EQ(m.m_nError, 1);
    EXPECT_STREQ(m.m_szErrorFunc, "LUDecomposition");
    EXPECT_STREQ(m.m_szErrorMsg[m.m_nError], "Singular Matrix!");
    EXPECT_EQ(inv.m_nError, 1);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(inv.m_pData[i], 0.0f);
        EXPECT_TRUE(std::isfinite(inv.m_pData[i]));
    }
    // The code stays set.
    m.Inverse();
    EXPECT_EQ(m.m_nError, 1);
}

TEST(Matrix, ZeroPivotWithoutZeroRowGoesOn)
{
    // Rank 1 but no zero row: the second pivot is replaced and the
    // decomposition succeeds.
    CMatrix m = make(2, 2, {1, 2, 2, 4});
    CMatrix lu(m);
    int index[2];
    float d;
    EXPECT_EQ(m.LUDecomposition(lu, index, d), 0);
    EXPECT_EQ(lu.m_ppRow[1][1], 1.0e-20f);
    EXPECT_EQ(m.m_nError, 0);
}

// Random well-conditioned matrices (diagonally weighted) from 1 x 1 to
// 12 x 12, inverted here and by numpy in double precision.
TEST(MatrixPeer, InverseMatchesNumpy)
{
    TempDir dir;
    std::mt19937 rng(88);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::ostringstream text;
    std::vector<CMatrix> ours;
    for (int n = 1; n <= 12; n++) {
        for (int rep = 0; rep < 3; rep++) {
            CMatrix a(n, n);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    a.m_ppRow[i][j] = u(rng) + (i == j ? (rep == 1 ? -1.0f : 1.0f) * n : 0.0f);
            text << n;
            char buf[32];
            for (int i = 0; i < n * n; i++) {
                // Nine significant digits are enough to restore a float exactly, so numpy inverts
                // the very same matrix.
                std::snprintf(buf, sizeof buf, " %.9g", a.m_pData[i]);
                text << buf;
            }
            text << "\n";
            ours.push_back(a.Inversed());
            EXPECT_EQ(a.m_nError, 0);
        }
    }
    ASSERT_TRUE(write_file(dir.file("m.txt"), text.str()));
    int status = 0;
    std::vector<double> ref = parse_doubles(python_peer("inv " + dir.file("m.txt"), &status));
    ASSERT_EQ(status, 0);
    size_t pos = 0;
    for (const CMatrix &inv : ours) {
        const int n = inv.GetRowSize();
        ASSERT_LE(pos + n * n, ref.size());
        double scale = 0, worst = 0;
        // Errors are measured against the largest entry of the reference inverse, so that entries
        // close to zero do not need a precision that float cannot give.
        for (int i = 0; i < n * n; i++)
            scale = std::max(scale, std::fabs(ref[pos + i]));
        for (int i = 0; i < n * n; i++)
            worst = std::max(worst, std::fabs(inv.m_pData[i] - ref[pos + i]) / scale);
        EXPECT_LE(worst, 1e-4) << n << " x " << n;
        pos += n * n;
    }
    // The matrices were written and read back in one sequence, so any values left over would mean
    // that the two sides went out of step.
    EXPECT_EQ(pos, ref.size());
}

TEST(Matrix, ProductsAndTransposes)
{
    CMatrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
    CMatrix b = make(3, 2, {7, 8, 9, 10, 11, 12});
    CMatrix p = a * b;
    ASSERT_EQ(p.GetRowSize(), 2);
    ASSERT_EQ(p.GetColSize(), 2);
    const float want[4] = {58, 64, 139, 154};
    // Small whole numbers are exact in float, so the bytes can be compared: the first entry is 1 *
    // 7 + 2 * 9 + 3 * 11 = 58.
    EXPECT_EQ(0, std::memcmp(p.m_pData, want, sizeof want));
    CMatrix t = a.Transposed();
    ASSERT_EQ(t.GetRowSize(), 3);
    EXPECT_EQ(t.m_ppRow[2][1], 6.0f);
    a.Transpose();
    EXPECT_EQ(a.GetRowSize(), 3);
    EXPECT_EQ(0, std::memcmp(a.m_pData, t.m_pData, 6 * sizeof(float)));
    CMatrix sq = make(2, 2, {1, 2, 3, 4});
    // Source and target are the same object, so writing entries before both of a pair are read
    // would lose one of them.
    sq.Transpose(sq);  // into itself
    const float sqt[4] = {1, 3, 2, 4};
    EXPECT_EQ(0, std::memcmp(sq.m_pData, sqt, sizeof sqt));
    // Starts at 1 x 1 to show that assignment takes over the size of the source too.
    CMatrix c = make(1, 1, {5});
    c = b;
    EXPECT_EQ(c.GetRowSize(), 3);
    EXPECT_EQ(c.m_ppRow[2][1], 12.0f);
}

TEST(Vector, Arithmetic)
{
    CVector a(3, VECTOR_TYPE_0), b(3, VECTOR_TYPE_0);
    a.m_pData[0] = 1, a.m_pData[1] = 0, a.m_pData[2] = 0;
    b.m_pData[0] = 0, b.m_pData[1] = 1, b.m_pData[2] = 0;
    EXPECT_EQ(a.GetType(), VECTOR_TYPE_0);
    CVector c;
    // The cross product of the x and y axes is the z axis. The result is sized by the call and
    // gets the other vector type than its operands.
    c.CrossProd(a, b);
    ASSERT_EQ(c.GetSize(), 3);
    EXPECT_EQ(c.m_pData[2], 1.0f);
    EXPECT_EQ(c.GetType(), VECTOR_TYPE_1);
    CMatrix x = c.Cross();  // (0,0,1): (0,-1,0),(1,0,0),(0,0,0)
    EXPECT_EQ(x.m_ppRow[0][1], -1.0f);
    EXPECT_EQ(x.m_ppRow[1][0], 1.0f);
    EXPECT_EQ(a * b, 0.0f);
    CVector s = a + b;
    EXPECT_EQ(s.m_pData[0], 1.0f);
    EXPECT_EQ(s.m_pData[1], 1.0f);
    s *= 3.0f;
    // After the scaling s is (3, 3, 0), so the length is the root of 9 + 9.
    EXPECT_FLOAT_EQ(s.GetLength(), std::sqrt(18.0f));
    s.Unitize();
    EXPECT_FLOAT_EQ(s.GetLength(), 1.0f);
    CVector n = -s;
    EXPECT_EQ(n.m_pData[0], -s.m_pData[0]);
    CMatrix e = a.ExtProd(a, b);
    EXPECT_EQ(e.GetRowSize(), 3);
    // The outer product has a[i] * b[j] at row i, column j, so its single 1 is at row 0, column 1.
    EXPECT_EQ(e.m_ppRow[0][1], 1.0f);
    CMatrix m = make(2, 3, {1, 2, 3, 4, 5, 6});
    CVector v(2, VECTOR_TYPE_1);
    CVector w(3, VECTOR_TYPE_1);
    // Assigning a scalar fills the vector, so the product below gives the row sums 6 and 15.
    w = 1.0f;
    v.EqProd(m, w);
    EXPECT_EQ(v.m_pData[0], 6.0f);
    EXPECT_EQ(v.m_pData[1], 15.0f);
    // The argument is the number of elements to add, not the new size, and the existing ones are
    // kept.
    v.Augment(2);
    ASSERT_EQ(v.GetSize(), 4);
    EXPECT_EQ(v.m_pData[1], 15.0f);
}

TEST(Vector, EdgeCases)
{
    CVector z(2, VECTOR_TYPE_1);
    z = 0.0f;
    CVector before(z);
    // A zero vector has no direction, so Unitize leaves it as it is and does not divide by its
    // length of 0.
    z.Unitize();
    EXPECT_TRUE(z == before);
    CVector p(1, VECTOR_TYPE_1), q(1, VECTOR_TYPE_1);
    p.m_pData[0] = 0.0f;
    q.m_pData[0] = -0.0f;
    // The two zeros are equal as floats but differ in the sign bit, so the comparison of vectors
    // goes by stored bits and not by value.
    EXPECT_FALSE(p == q);
    EXPECT_TRUE(p != q);
    CVector empty = z.GetSubvector(0);
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(z.GetSubvector(1).GetSize(), 1);
    // A length beyond the end is cut to the vector's own size.
    EXPECT_EQ(z.GetSubvector(5).GetSize(), 2);
    EXPECT_TRUE(CVector() == CVector());
    CVector s;
    s.SetSize(0, VECTOR_TYPE_0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.m_pData, nullptr);
}

}  // namespace
