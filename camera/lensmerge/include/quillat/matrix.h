/* Single-precision dense matrices and vectors. Matrices are row-major
 * with one row pointer per row; the inverse goes through Crout's LU
 * decomposition with implicit partial pivoting. Every sum accumulates in
 * float in index order. */
#ifndef QUILLAT_MATRIX_H
#define QUILLAT_MATRIX_H

#include <quillat/export.h>

enum enum_vector_type {
    VECTOR_TYPE_0 = 0,
    VECTOR_TYPE_1 = 1,
};

class CVector;

enum {
    MATRIX_NO_ERROR = 0,
    MATRIX_SINGULAR = 1,
    MATRIX_NO_CONVERGENCE = 2,
};

class QUILLAT_API CMatrix {
public:
    CMatrix(int rows, int columns);
    CMatrix(int rows, int columns, float *values);
    CMatrix(const CMatrix &other);
    virtual ~CMatrix();

    void Initialize();
    void SetSize(int rows, int columns);
    int GetRowSize() const { return m_nRow; }
    int GetColSize() const { return m_nCol; }
    float *GetData() const { return m_pData; }

    CMatrix &operator=(const CMatrix &other);
    void Evaluate(float *values);

    void Transpose(const CMatrix &m);
    CMatrix Transposed() const;
    void Transpose();

    void EqProd(const CMatrix &a, const CMatrix &b);
    CMatrix operator*(const CMatrix &b) const;

    /* Decomposes lu (n = its columns, square) in place; index gets the
     * pivot row of every column and d the sign of the permutation.
     * Returns the error code, which is also recorded in this matrix. */
    int LUDecomposition(CMatrix &lu, int *index, float &d);
    /* Solves lu x = b in place of b; returns this matrix's error code. */
    int LUBackstitution(CMatrix &lu, int *index, CVector &b);

    /* A singular matrix (a row of zeros) gives a matrix of zeros with the
     * error code set, here and on the result. */
    CMatrix Inversed();
    void Inverse();

    float **m_ppRow;  // one per row, into m_pData
    float *m_pData;   // rows x columns values, row after row
    int m_nCol;
    int m_nRow;
    int m_nFlags;     // bit 0: square and not empty
    int m_nError;     // index into m_szErrorMsg
    char m_szErrorMsg[3][100];
    char m_szErrorFunc[32];

private:
    void Release();
    void SetError(int code, const char *function);
};

class QUILLAT_API CVector {
public:
    CVector();
    CVector(int n, enum_vector_type type);
    CVector(const CVector &other);
    virtual ~CVector();

    int GetSize() const { return m_nSize; }
    enum_vector_type GetType() const { return m_tType; }
    void SetSize(int n, enum_vector_type type);

    float GetLength() const;
    void EqSum(const CVector &a, const CVector &b);
    void EqDiff(const CVector &a, const CVector &b);
    void EqProd(const CMatrix &m, const CVector &v);
    void CrossProd(const CVector &a, const CVector &b);
    CMatrix Cross() const;
    CMatrix ExtProd(const CVector &a, const CVector &b) const;
    void Unitize();
    void Augment(int n);

    float operator*(const CVector &other) const;
    CVector operator-() const;
    CVector &operator=(float x);
    CVector &operator=(const CVector &other);
    CVector GetSubvector(int n) const;

    CVector &operator+=(const CVector &other);
    CVector &operator-=(const CVector &other);
    CVector operator+(const CVector &other) const;
    CVector operator-(const CVector &other) const;
    CVector &operator*=(float x);
    CVector &operator/=(float x);
    CVector operator*(float x) const;
    CVector operator/(float x) const;
    bool operator==(const CVector &other) const;
    bool operator!=(const CVector &other) const;

    float *m_pData;
    int m_nSize;
    enum_vector_type m_tType;
};

#endif
