/* Least-squares fit of uniform quadratic B-spline control points to a
 * grid of samples, one dimension at a time. */
#ifndef QUILLAT_BSPLINE_H
#define QUILLAT_BSPLINE_H

#include <quillat/export.h>
#include <quillat/matrix.h>

/* M (m rows, n columns) becomes (W^T W)^-1 W^T, W the n x m weights of
 * sample i (segment k[i], fraction t[i]) on control points k[i] .. k[i]+2
 * given by (t^2, t, 1) times the 3 x 3 row-major basis. Weights that
 * would fall outside the m control points are dropped. */
QUILLAT_API void GenerateMatrixs(CMatrix &M, float *t, int *k, float *basis, int n, int m);

class QUILLAT_API CBSPLineInterpolation {
public:
    CBSPLineInterpolation();

    /* out[0..m-1] = M x in[0..n-1]. */
    void CalcCP(float *out, float *t, int *k, float *in, int n, int m, CMatrix &M);
    /* Fits inRows rows of inColumns samples to cpRows x cpColumns control
     * points, written column by column: out[c * cpRows + r]. Needs at
     * least one sample and three control points each way; otherwise out
     * is set to zeros. */
    void Processing(float *out, float *in, int inColumns, int inRows, int cpRows, int cpColumns);
    /* Computes the sample positions of one line; both arrays stay as
     * they are. */
    void ProcessingLine(float *out, float *in, int n, int m);
    /* Sample i of n lies in segment k[i] at fraction t[i]: the positions
     * start at 0 and step by (float)(m - 2) / n, summed in float. */
    static void SamplePositions(float *t, int *k, int n, int m);

    /* Row-major basis turning (t^2, t, 1) into the segment's weights;
     * the uniform quadratic B-spline until a caller sets another. */
    float m_fBasis[9];
};

#endif
