// Float vectors. Operations over two vectors run over the shorter one, so
// mismatched sizes never read past either.
#include <quillat/matrix.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// 2^28 floats take 2^30 bytes, and the cap also keeps m_nSize + n in Augment within int.
constexpr int kMaxSize = 1 << 28;

}  // namespace

CVector::CVector() : m_pData(nullptr), m_nSize(0), m_tType(VECTOR_TYPE_1) {}

CVector::CVector(int n, enum_vector_type type) : m_pData(nullptr), m_nSize(0), m_tType(type)
{
    SetSize(n, type);
}

CVector::CVector(const CVector &other) : m_pData(nullptr), m_nSize(0), m_tType(other.m_tType)
{
    SetSize(other.m_nSize, other.m_tType);
    // When the allocation failed, SetSize has left this vector empty and there is nothing to copy
    // into.
    if (m_pData)
        std::memcpy(m_pData, other.m_pData, sizeof(float) * m_nSize);
}

CVector::~CVector()
{
    delete[] m_pData;
}

// Drops the old contents and leaves the new elements uninitialised. A size out of range or a
// failed allocation gives an empty vector: m_pData null and m_nSize 0 go together, so loops over
// m_nSize need no null check.
void CVector::SetSize(int n, enum_vector_type type)
{
    m_tType = type;
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
    if (n < 1 || n > kMaxSize)
        return;
    m_pData = new (std::nothrow) float[n];
    if (m_pData)
        m_nSize = n;
}

float CVector::GetLength() const
{
    float sum = 0.0f;
    for (int i = 0; i < m_nSize; i++)
        sum += m_pData[i] * m_pData[i];
    return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

// Never resizes the target; elements past the shortest of the three keep their values. a or b may
// be this vector, since element i depends on index i alone.
void CVector::EqSum(const CVector &a, const CVector &b)
{
    const int n = std::min({m_nSize, a.m_nSize, b.m_nSize});
    for (int i = 0; i < n; i++)
        m_pData[i] = a.m_pData[i] + b.m_pData[i];
}

void CVector::EqDiff(const CVector &a, const CVector &b)
{
    const int n = std::min({m_nSize, a.m_nSize, b.m_nSize});
    for (int i = 0; i < n; i++)
        m_pData[i] = a.m_pData[i] - b.m_pData[i];
}

void CVector::EqProd(const CMatrix &m, const CVector &v)
{
    // The target must already hold one element per row; otherwise it is left unchanged.
    if (m_nSize < m.m_nRow || v.m_nSize < m.m_nCol)
        return;
    // Writing m_pData[i] would overwrite inputs that later rows still need, so an aliased operand
    // is multiplied from a copy.
    if (this == &v) {
        CVector copy(v);
        EqProd(m, copy);
        return;
    }
    for (int i = 0; i < m.m_nRow; i++) {
        float sum = 0.0f;
        for (int j = 0; j < m.m_nCol; j++)
            sum += m.m_ppRow[i][j] * v.m_pData[j];
        m_pData[i] = sum;
    }
}

void CVector::CrossProd(const CVector &a, const CVector &b)
{
    if (a.m_nSize < 3 || b.m_nSize < 3)
        return;
    // All three components are computed before SetSize, which frees the storage that a or b uses
    // when one of them is this vector.
    const float x = a.m_pData[1] * b.m_pData[2] - b.m_pData[1] * a.m_pData[2];
    const float y = a.m_pData[2] * b.m_pData[0] - b.m_pData[2] * a.m_pData[0];
    const float z = a.m_pData[0] * b.m_pData[1] - b.m_pData[0] * a.m_pData[1];
    SetSize(3, VECTOR_TYPE_1);
    if (!m_pData)
        return;
    m_pData[0] = x;
    m_pData[1] = y;
    m_pData[2] = z;
}

// Builds the skew-symmetric matrix whose product with w is this vector cross w. Missing components
// count as 0 and those past the third are ignored.
CMatrix CVector::Cross() const
{
    CMatrix m(3, 3);
    const float x = m_nSize > 0 ? m_pData[0] : 0.0f;
    const float y = m_nSize > 1 ? m_pData[1] : 0.0f;
    const float z = m_nSize > 2 ? m_pData[2] : 0.0f;
    if (!m.m_pData)
        return m;
    const float values[9] = {0.0f, -z, y, z, 0.0f, -x, -y, x, 0.0f};
    std::memcpy(m.m_pData, values, sizeof values);
    return m;
}

// Outer product of a and b, with element (i, j) equal to a[i] * b[j]; this vector's own elements
// take no part.
CMatrix CVector::ExtProd(const CVector &a, const CVector &b) const
{
    CMatrix m(a.m_nSize, b.m_nSize);
    for (int i = 0; i < m.m_nRow; i++)
        for (int j = 0; j < m.m_nCol; j++)
            m.m_ppRow[i][j] = a.m_pData[i] * b.m_pData[j];
    return m;
}

void CVector::Unitize()
{
    float sum = 0.0f;
    for (int i = 0; i < m_nSize; i++)
        sum += m_pData[i] * m_pData[i];
    // Written as a negation so that a NaN sum returns here too, along with the zero and the empty
    // vector.
    if (!(sum > 0.0f))
        return;
    const float root = std::sqrt(sum);
    for (int i = 0; i < m_nSize; i++)
        m_pData[i] /= root;
}

void CVector::Augment(int n)
{
    // Subtracting from the cap avoids the overflow that m_nSize + n could cause in the test
    // itself.
    if (n < 1 || n > kMaxSize - m_nSize)
        return;
    float *grown = new (std::nothrow) float[m_nSize + n];
    // The old block is freed only after the new one is filled, so a failed allocation leaves the
    // vector as it was.
    if (!grown)
        return;
    if (m_nSize)
        std::memcpy(grown, m_pData, sizeof(float) * m_nSize);
    std::fill(grown + m_nSize, grown + m_nSize + n, 0.0f);
    delete[] m_pData;
    m_pData = grown;
    m_nSize += n;
}

float CVector::operator*(const CVector &other) const
{
    const int n = std::min(m_nSize, other.m_nSize);
    float sum = 0.0f;
    for (int i = 0; i < n; i++)
        sum += m_pData[i] * other.m_pData[i];
    return sum;
}

CVector CVector::operator-() const
{
    CVector r(*this);
    r.m_tType = VECTOR_TYPE_1;
    for (int i = 0; i < r.m_nSize; i++)
        r.m_pData[i] = -r.m_pData[i];
    return r;
}

CVector &CVector::operator=(float x)
{
    for (int i = 0; i < m_nSize; i++)
        m_pData[i] = x;
    return *this;
}

CVector &CVector::operator=(const CVector &other)
{
    // SetSize would free the very data to be copied. The type is still reset, as assignment does
    // for any source, unlike the copy constructor, which keeps it.
    if (this == &other) {
        m_tType = VECTOR_TYPE_1;
        return *this;
    }
    SetSize(other.m_nSize, VECTOR_TYPE_1);
    if (m_pData)
        std::memcpy(m_pData, other.m_pData, sizeof(float) * m_nSize);
    return *this;
}

CVector CVector::GetSubvector(int n) const
{
    // A request for the full length or more gives a whole copy with its type; a shorter one gives
    // VECTOR_TYPE_1, and n below 1 an empty vector.
    if (n >= m_nSize)
        return CVector(*this);
    CVector r;
    if (n > 0) {
        r.SetSize(n, VECTOR_TYPE_1);
        if (r.m_pData)
            std::memcpy(r.m_pData, m_pData, sizeof(float) * r.m_nSize);
    }
    return r;
}

CVector &CVector::operator+=(const CVector &other)
{
    EqSum(*this, other);
    return *this;
}

CVector &CVector::operator-=(const CVector &other)
{
    EqDiff(*this, other);
    return *this;
}

// The result has the left operand's size, and its tail is unchanged when the right one is shorter:
// {1, 2, 3} + {10, 20} gives {11, 22, 3}.
CVector CVector::operator+(const CVector &other) const
{
    CVector r(*this);
    r += other;
    return r;
}

CVector CVector::operator-(const CVector &other) const
{
    CVector r(*this);
    r -= other;
    return r;
}

CVector &CVector::operator*=(float x)
{
    for (int i = 0; i < m_nSize; i++)
        m_pData[i] *= x;
    return *this;
}

CVector &CVector::operator/=(float x)
{
    for (int i = 0; i < m_nSize; i++)
        m_pData[i] /= x;
    return *this;
}

CVector CVector::operator*(float x) const
{
    CVector r(*this);
    r *= x;
    return r;
}

CVector CVector::operator/(float x) const
{
    CVector r(*this);
    r /= x;
    return r;
}

bool CVector::operator==(const CVector &other) const
{
    if (m_nSize != other.m_nSize)
        return false;
    // Compares bit patterns, so 0.0 and -0.0 differ while NaNs with identical bits match. Empty
    // vectors are settled first, as their pointers are null.
    return m_nSize == 0 || std::memcmp(m_pData, other.m_pData, sizeof(float) * m_nSize) == 0;
}

bool CVector::operator!=(const CVector &other) const
{
    return !(*this == other);
}
