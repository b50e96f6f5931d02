// Separable least-squares B-spline fit.
#include <quillat/bspline.h>

#include <cstring>
#include <vector>

namespace {

void sample_positions(std::vector<float> &t, std::vector<int> &k, int n, int m)
{
    t.assign(n, 0.0f);
    k.assign(n, 0);
    CBSPLineInterpolation::SamplePositions(t.data(), k.data(), n, m);
}

}  // namespace

void CBSPLineInterpolation::SamplePositions(float *t, int *k, int n, int m)
{
    if (n < 1 || !t || !k)
        return;
    const float step = static_cast<float>(m - 2) / static_cast<float>(n);
    float s = 0.0f;
    for (int i = 0; i < n; i++) {
        if (i > 0)
            s += step;
        k[i] = static_cast<int>(s);
        t[i] = s - static_cast<float>(k[i]);
    }
}

void GenerateMatrixs(CMatrix &M, float *t, int *k, float *basis, int n, int m)
{
    M.SetSize(m, n);
    if (n < 1 || m < 1 || !t || !k || !basis || !M.m_pData)
        return;
    CMatrix A(n, 3);
    for (int i = 0; i < n; i++) {
        A.m_ppRow[i][0] = t[i] * t[i];
        A.m_ppRow[i][1] = t[i];
        A.m_ppRow[i][2] = 1.0f;
    }
    CMatrix B(3, 3, basis);
    A = A * B;
    CMatrix W(n, m);
    std::memset(W.m_pData, 0, sizeof(float) * static_cast<size_t>(n) * m);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < 3; j++) {
            const long long col = static_cast<long long>(k[i]) + j;
            if (col >= 0 && col < m)
                W.m_ppRow[i][col] = A.m_ppRow[i][j];
        }
    }
    CMatrix T(m, n);
    T.Transpose(W);
    CMatrix N = T * W;
    N.Inverse();
    M = N * T;
}

CBSPLineInterpolation::CBSPLineInterpolation()
    : m_fBasis{0.5f, -1.0f, 0.5f, -1.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f}
{
}

void CBSPLineInterpolation::CalcCP(float *out, float * /*t*/, int * /*k*/, float *in, int n, int m,
                                   CMatrix &M)
{
    if (M.m_nRow < m || M.m_nCol < n)
        return;
    // Eight rows at a time: eight independent sums, each added in the
    // order of j, so the results are those of one row after another.
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        float sum[8] = {};
        const float *row[8];
        for (int r = 0; r < 8; r++)
            row[r] = M.m_ppRow[i + r];
        for (int j = 0; j < n; j++) {
            const float x = in[j];
            for (int r = 0; r < 8; r++)
                sum[r] += row[r][j] * x;
        }
        for (int r = 0; r < 8; r++)
            out[i + r] = sum[r];
    }
    for (; i < m; i++) {
        float sum = 0.0f;
        for (int j = 0; j < n; j++)
            sum += M.m_ppRow[i][j] * in[j];
        out[i] = sum;
    }
}

void CBSPLineInterpolation::ProcessingLine(float * /*out*/, float * /*in*/, int n, int m)
{
    if (n < 1)
        return;
    std::vector<float> t;
    std::vector<int> k;
    sample_positions(t, k, n, m);
}

void CBSPLineInterpolation::Processing(float *out, float *in, int inColumns, int inRows, int cpRows,
                                       int cpColumns)
{
    if (!out || cpRows < 1 || cpColumns < 1)
        return;
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(cpRows) * cpColumns);
    if (!in || inColumns < 1 || inRows < 1 || cpRows < 3 || cpColumns < 3)
        return;
    // The fitting matrices hold samples x control points values.
    constexpr long long kMaxValues = 1LL << 26;
    if (static_cast<long long>(inRows) * cpColumns > kMaxValues ||
        static_cast<long long>(inColumns) * cpColumns > kMaxValues ||
        static_cast<long long>(inRows) * cpRows > kMaxValues)
        return;
    std::vector<float> t;
    std::vector<int> k;

    sample_positions(t, k, inColumns, cpColumns);
    CMatrix M1(0, 0);
    GenerateMatrixs(M1, t.data(), k.data(), m_fBasis, inColumns, cpColumns);
    std::vector<float> rows(static_cast<size_t>(inRows) * cpColumns);
    for (int r = 0; r < inRows; r++)
        CalcCP(&rows[static_cast<size_t>(r) * cpColumns], t.data(), k.data(),
               in + static_cast<size_t>(r) * inColumns, inColumns, cpColumns, M1);

    sample_positions(t, k, inRows, cpRows);
    CMatrix M2(0, 0);
    GenerateMatrixs(M2, t.data(), k.data(), m_fBasis, inRows, cpRows);
    std::vector<float> column(inRows);
    for (int c = 0; c < cpColumns; c++) {
        for (int r = 0; r < inRows; r++)
            column[r] = rows[static_cast<size_t>(r) * cpColumns + c];
        CalcCP(out + static_cast<size_t>(c) * cpRows, t.data(), k.data(), column.data(), inRows,
               cpRows, M2);
    }
}
