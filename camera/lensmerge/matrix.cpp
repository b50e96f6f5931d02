// Dense float matrices: storage, products, transposition, LU inverse.
#include <quillat/matrix.h>

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Largest number of elements a matrix may hold.
constexpr long long kMaxElements = 1LL << 28;

// Initialize copies these into m_szErrorMsg of each matrix, in this order.
const char *const kErrorMessages[3] = {
    "No error!",
    "Singular Matrix!",
    "No convergence in 30 SVD iterations",
};

}  // namespace

CMatrix::CMatrix(int rows, int columns)
{
    Initialize();
    SetSize(rows, columns);
}

CMatrix::CMatrix(int rows, int columns, float *values)
{
    Initialize();
    SetSize(rows, columns);
    Evaluate(values);
}

CMatrix::CMatrix(const CMatrix &other)
{
    Initialize();
    SetSize(other.m_nRow, other.m_nCol);
    Evaluate(other.m_pData);
}

CMatrix::~CMatrix()
{
    Release();
}

// Puts the object into the empty 0 x 0 state without freeing anything. The constructors must call
// it before SetSize, because SetSize starts with Release, which deletes whatever the two pointers
// hold.
void CMatrix::Initialize()
{
    m_ppRow = nullptr;
    m_pData = nullptr;
    m_nCol = 0;
    m_nRow = 0;
    m_nFlags = 0;
    m_nError = MATRIX_NO_ERROR;
    for (int i = 0; i < 3; i++) {
        // strncpy writes no terminator when the text fills the space, so the last byte is set by
        // hand.
        std::strncpy(m_szErrorMsg[i], kErrorMessages[i], sizeof m_szErrorMsg[i] - 1);
        m_szErrorMsg[i][sizeof m_szErrorMsg[i] - 1] = '\0';
    }
    m_szErrorFunc[0] = '\0';
}

void CMatrix::Release()
{
    delete[] m_ppRow;
    delete[] m_pData;
    m_ppRow = nullptr;
    m_pData = nullptr;
}

void CMatrix::SetError(int code, const char *function)
{
    m_nError = code;
    std::strncpy(m_szErrorFunc, function, sizeof m_szErrorFunc - 1);
    m_szErrorFunc[sizeof m_szErrorFunc - 1] = '\0';
}

// Drops the old storage first, so the old elements are lost even when the new size is refused. A
// size below 1, too many elements or a failed allocation leaves a 0 x 0 matrix with null pointers,
// which callers detect through m_pData. New elements are uninitialised, and the error state is not
// touched.
void CMatrix::SetSize(int rows, int columns)
{
    Release();
    m_nRow = 0;
    m_nCol = 0;
    m_nFlags = 0;
    // The product is formed in 64 bits; as an int, 65536 x 65536 would overflow before the limit
    // could be tested.
    if (rows < 1 || columns < 1 || static_cast<long long>(rows) * columns > kMaxElements)
        return;
    m_pData = new (std::nothrow) float[static_cast<size_t>(rows) * columns];
    m_ppRow = new (std::nothrow) float *[rows];
    if (!m_pData || !m_ppRow) {
        Release();
        return;
    }
    // The rows point into one contiguous block, so m_ppRow[i][j] and m_pData[i * columns + j] are
    // the same element.
    for (int i = 0; i < rows; i++)
        m_ppRow[i] = m_pData + static_cast<size_t>(i) * columns;
    m_nRow = rows;
    m_nCol = columns;
    if (rows == columns)
        m_nFlags |= 1;
}

// Copies size and elements but not the error state, so the target keeps its own m_nError. Inverse
// relies on this.
CMatrix &CMatrix::operator=(const CMatrix &other)
{
    if (this == &other)
        return *this;
    SetSize(other.m_nRow, other.m_nCol);
    Evaluate(other.m_pData);
    return *this;
}

// The source must hold m_nRow * m_nCol floats in row order. A null source, such as the data of an
// empty matrix, changes nothing.
void CMatrix::Evaluate(float *values)
{
    if (!values || !m_pData)
        return;
    std::memcpy(m_pData, values, sizeof(float) * static_cast<size_t>(m_nRow) * m_nCol);
}

// Keeps this matrix's size and fills it from the top left part of m. A 2 x 3 target needs m to
// have at least 3 rows and 2 columns; otherwise the target stays as it was.
void CMatrix::Transpose(const CMatrix &m)
{
    if (&m == this) {
        Transpose();
        return;
    }
    if (m.m_nRow < m_nCol || m.m_nCol < m_nRow)
        return;
    for (int i = 0; i < m_nRow; i++)
        for (int j = 0; j < m_nCol; j++)
            m_ppRow[i][j] = m.m_ppRow[j][i];
}

CMatrix CMatrix::Transposed() const
{
    CMatrix t(m_nCol, m_nRow);
    t.Transpose(*this);
    return t;
}

void CMatrix::Transpose()
{
    // The result needs its own storage, since a non-square matrix changes shape and the assignment
    // frees the old elements.
    CMatrix t = Transposed();
    *this = t;
}

// Keeps this matrix's size, which may be smaller than the full product; then just the top left
// part is computed. Sizes that do not fit leave it unchanged.
void CMatrix::EqProd(const CMatrix &a, const CMatrix &b)
{
    if (a.m_nCol != b.m_nRow || a.m_nRow < m_nRow || b.m_nCol < m_nCol)
        return;
    // Writing into an operand would spoil elements that later sums still read, so the product is
    // taken from copies.
    if (this == &a || this == &b) {
        CMatrix copy_a(a), copy_b(b);
        EqProd(copy_a, copy_b);
        return;
    }
    for (int i = 0; i < m_nRow; i++) {
        for (int j = 0; j < m_nCol; j++) {
            float sum = 0.0f;
            for (int k = 0; k < a.m_nCol; k++)
                sum += a.m_ppRow[i][k] * b.m_ppRow[k][j];
            m_ppRow[i][j] = sum;
        }
    }
}

// When the inner sizes differ, the result has the outer sizes and is filled with zeros.
CMatrix CMatrix::operator*(const CMatrix &b) const
{
    CMatrix p(m_nRow, b.m_nCol);
    if (m_nCol == b.m_nRow)
        p.EqProd(*this, b);
    else if (p.m_pData)
        std::memset(p.m_pData, 0, sizeof(float) * static_cast<size_t>(p.m_nRow) * p.m_nCol);
    return p;
}

// Factors lu in place, column by column, with row exchanges. Afterwards U lies on and above the
// diagonal and L below it, with L's diagonal of ones implied. index needs room for n entries and
// records the row exchanged with each column; d is 1 or -1 for an even or odd number of exchanges.
// Errors are recorded on this object, not on lu.
int CMatrix::LUDecomposition(CMatrix &lu, int *index, float &d)
{
    const int n = lu.m_nCol;
    d = 1.0f;
    if (n < 1 || lu.m_nRow != n || !index) {
        SetError(MATRIX_SINGULAR, "LUDecomposition");
        return m_nError;
    }
    float *scale = new (std::nothrow) float[n];
    if (!scale) {
        SetError(MATRIX_SINGULAR, "LUDecomposition");
        return m_nError;
    }
    float **a = lu.m_ppRow;
    for (int i = 0; i < n; i++) {
        float big = 0.0f;
        for (int j = 0; j < n; j++) {
            const float v = std::fabs(a[i][j]);
            if (v > big)
                big = v;
        }
        if (big == 0.0f) {
            delete[] scale;
            SetError(MATRIX_SINGULAR, "LUDecomposition");
            return m_nError;
        }
        scale[i] = 1.0f / big;
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < j; i++) {
            float sum = a[i][j];
            for (int k = 0; k < i; k++)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        float best = 0.0f;
        int pivot = j;
        for (int i = j; i < n; i++) {
            float sum = a[i][j];
            for (int k = 0; k < j; k++)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            // Pivots are compared relative to the largest element of their row. For rows (1, 100)
            // and (1, 1) the merits in column 0 are 0.01 and 1, so the second row is chosen
            // although both candidates are 1.
            const float merit = scale[i] * std::fabs(sum);
            if (merit >= best) {
                best = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            float *tmp = a[pivot];
            // Swap the values, not the row pointers: rows stay in storage order.
            for (int k = 0; k < n; k++) {
                const float v = tmp[k];
                tmp[k] = a[j][k];
                a[j][k] = v;
            }
            d = -d;
            // Row j is finished, so its scale is needed just for the row that moved down to pivot.
            scale[pivot] = scale[j];
        }
        index[j] = pivot;
        // Keeps the division below finite. Among square inputs, a row without a nonzero element is
        // reported as singular above, whereas a zero pivot met here is replaced and the factoring
        // goes on.
        if (a[j][j] == 0.0f)
            a[j][j] = 1.0e-20f;
        const float inv = 1.0f / a[j][j];
        for (int i = j + 1; i < n; i++)
            a[i][j] *= inv;
    }
    delete[] scale;
    return MATRIX_NO_ERROR;
}

// Solves for one right-hand side using the lu and index that LUDecomposition produced, and
// overwrites b with the solution. Unsuitable arguments leave b unchanged; the return value is the
// m_nError already stored.
int CMatrix::LUBackstitution(CMatrix &lu, int *index, CVector &b)
{
    const int n = lu.m_nCol;
    if (n < 1 || lu.m_nRow != n || !index || b.m_nSize < n)
        return m_nError;
    for (int i = 0; i < n; i++)
        if (index[i] < 0 || index[i] >= n)
            return m_nError;
    float **a = lu.m_ppRow;
    float *x = b.m_pData;
    int first = -1;
    for (int i = 0; i < n; i++) {
        // Replays the row exchanges in the order they were made while solving with L.
        const int p = index[i];
        float sum = x[p];
        x[p] = x[i];
        if (first >= 0) {
            for (int j = first; j < i; j++)
                sum -= a[i][j] * x[j];
        } else if (sum != 0.0f) {
            // Leading zeros of the right-hand side contribute nothing, so the sums start at the
            // first nonzero entry.
            first = i;
        }
        x[i] = sum;
    }
    // Solves with U from the last row upwards, since each row needs the unknowns to its right.
    for (int i = n - 1; i >= 0; i--) {
        float sum = x[i];
        for (int j = i + 1; j < n; j++)
            sum -= a[i][j] * x[j];
        x[i] = sum / a[i][i];
    }
    return m_nError;
}

// Solves for one column of the identity at a time; each solution is the same column of the
// inverse. A failed decomposition gives a zero matrix and records the error both here and in the
// result.
CMatrix CMatrix::Inversed()
{
    CMatrix result(m_nRow, m_nCol);
    const size_t count = static_cast<size_t>(result.m_nRow) * result.m_nCol;
    if (result.m_pData)
        std::memset(result.m_pData, 0, sizeof(float) * count);
    const int n = m_nCol;
    // The decomposition overwrites its input, so it works on a copy.
    CMatrix lu(*this);
    int *index = n > 0 ? new (std::nothrow) int[n] : nullptr;
    float d;
    if (!index || LUDecomposition(lu, index, d) != MATRIX_NO_ERROR) {
        if (!index)
            SetError(MATRIX_SINGULAR, "LUDecomposition");
        result.SetError(m_nError, m_szErrorFunc);
        delete[] index;
        return result;
    }
    CVector column(n, VECTOR_TYPE_1);
    if (column.m_pData) {
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++)
                column.m_pData[i] = (i == j) ? 1.0f : 0.0f;
            LUBackstitution(lu, index, column);
            for (int i = 0; i < n; i++)
                result.m_ppRow[i][j] = column.m_pData[i];
        }
    }
    delete[] index;
    return result;
}

// After a failure the elements are zero and m_nError still tells why, because Inversed set it on
// this object and the assignment leaves it alone.
void CMatrix::Inverse()
{
    CMatrix inv = Inversed();
    *this = inv;
}
