/* Window filters over images of doubles: a separable 15 x 15 Gaussian
 * that repeats the edge rows and columns, and a rank filter that mirrors
 * the image about its edges. Windows have odd sizes; images smaller than
 * the window are refused (Processing returns 0). */
#ifndef QUILLAT_SMOOTH_H
#define QUILLAT_SMOOTH_H

#include <quillat/export.h>

class QUILLAT_API CGaussianSmoothFilter {
public:
    CGaussianSmoothFilter();
    ~CGaussianSmoothFilter();
    CGaussianSmoothFilter(const CGaussianSmoothFilter &) = delete;
    CGaussianSmoothFilter &operator=(const CGaussianSmoothFilter &) = delete;

    double VSmooth(double **rows, int x);
    double HSmooth(double *values);
    void ProcessingLine(double *out, double **rows, int width);
    int Processing(double *out, double *in, int width, int height);

    int m_nWindowRows;
    int m_nWindowCols;
    double m_dSigma;
    double *m_pVKernel;  // m_nWindowRows weights
    double *m_pHKernel;  // m_nWindowCols weights
};

class QUILLAT_API CMedianSmoothFilter {
public:
    CMedianSmoothFilter();

    /* Ascending, by exchanging neighbours: n - 1 passes. */
    void QuickRank(double *values, int n);
    /* The value at (rows x columns) / 2 + 1 of the window's sorted values. */
    double MedianSmooth(double **window);
    void ProcessingLine(double *out, double **rows, int width);
    /* Needs an odd window of at least two values. */
    int Processing(double *out, double *in, int width, int height);

    int m_nWindowRows;
    int m_nWindowCols;
};

#endif
