// Gaussian and rank smoothing with sliding row and column windows.
#include <quillat/smooth.h>

#include <cstddef>
#include <new>
#include <vector>

namespace {

// Smooths a plane of doubles with a separable weighted window or by ranking the window's values.
// Both classes work alike: Processing slides a window of row pointers down the image, and
// ProcessingLine slides a window of columns along to fill one output row. Beyond an edge the
// Gaussian filter repeats the outermost row or column, while the rank filter mirrors about it.
// Input rows above the current one are read after their output rows are written, so out and in
// need to be separate buffers.
const double kGaussianHalf[8] = {
    0.0088469513745,  0.01821590556261, 0.03356239539525, 0.0553350351838,
    0.08163802486627, 0.10777793169045, 0.12732458187964, 0.13459834809496,
};

constexpr int kMaxWindow = 1023;

// Odd sides give the window a centre cell. The image has to be at least as large as the window,
// because the set-up loops take rows 0 to h straight from the input. The limit of 1023 keeps the
// cell count, at most 1046529, within int.
bool window_fits(int rows, int cols, int width, int height)
{
    return rows >= 1 && cols >= 1 && rows <= kMaxWindow && cols <= kMaxWindow && (rows & 1) && (cols & 1) &&
           width >= cols && height >= rows;
}

int clamp_index(long long i, int size)
{
    return static_cast<int>(i < 0 ? 0 : i >= size ? size - 1 : i);
}

}  // namespace

// A failed allocation leaves a null kernel, which makes Processing return 0.
CGaussianSmoothFilter::CGaussianSmoothFilter()
    : m_nWindowRows(15), m_nWindowCols(15), m_dSigma(3.0),
      m_pVKernel(new (std::nothrow) double[15]), m_pHKernel(new (std::nothrow) double[15])
{
    for (int k = 0; k < 15; k++) {
        // Eight weights make fifteen by symmetry: k = 7 takes the peak, k = 8 index 6 and k = 14
        // index 0. They add up to about 1, so flat areas keep their level.
        const double w = kGaussianHalf[k < 8 ? k : 14 - k];
        if (m_pVKernel)
            m_pVKernel[k] = w;
        if (m_pHKernel)
            m_pHKernel[k] = w;
    }
}

CGaussianSmoothFilter::~CGaussianSmoothFilter()
{
    delete[] m_pVKernel;
    delete[] m_pHKernel;
}

double CGaussianSmoothFilter::VSmooth(double **rows, int x)
{
    double sum = 0.0;
    for (int i = 0; i < m_nWindowRows; i++)
        sum += rows[i][x] * m_pVKernel[i];
    return sum;
}

double CGaussianSmoothFilter::HSmooth(double *values)
{
    double sum = 0.0;
    for (int i = 0; i < m_nWindowCols; i++)
        sum += values[i] * m_pHKernel[i];
    return sum;
}

// buf keeps one weighted column sum per window column, so a step to the right costs one VSmooth
// and one HSmooth: 30 products with the default window instead of 225.
void CGaussianSmoothFilter::ProcessingLine(double *out, double **rows, int width)
{
    const int n = m_nWindowCols, k = n >> 1;
    std::vector<double> buf(n);
    for (int j = 0; j <= k; j++)
        buf[k + j] = VSmooth(rows, clamp_index(j, width));
    for (int j = 0; j < k; j++)
        buf[j] = buf[k];
    for (int x = 0; x < width; x++) {
        out[x] = HSmooth(buf.data());
        for (int j = 0; j + 1 < n; j++)
            buf[j] = buf[j + 1];
        buf[n - 1] = (x + k < width - 1) ? VSmooth(rows, x + k + 1) : buf[n - 2];
    }
}

int CGaussianSmoothFilter::Processing(double *out, double *in, int width, int height)
{
    if (!out || !in || !m_pVKernel || !m_pHKernel || !window_fits(m_nWindowRows, m_nWindowCols, width, height))
        return 0;
    const int n = m_nWindowRows, h = n >> 1;
    std::vector<double *> window(n);
    for (int i = 0; i <= h; i++)
        window[h + i] = in + static_cast<size_t>(i) * width;
    for (int i = 0; i < h; i++)
        window[i] = in;
    for (int y = 0; y < height; y++) {
        ProcessingLine(out + static_cast<size_t>(y) * width, window.data(), width);
        for (int i = 0; i + 1 < n; i++)
            window[i] = window[i + 1];
        window[n - 1] = (y + h < height - 1) ? in + static_cast<size_t>(y + h + 1) * width : window[n - 2];
    }
    return 1;
}

CMedianSmoothFilter::CMedianSmoothFilter() : m_nWindowRows(5), m_nWindowCols(5) {}

// Bubble sort, ascending: each pass carries the largest remaining value to the end, so the next
// one stops a place earlier.
void CMedianSmoothFilter::QuickRank(double *values, int n)
{
    for (int pass = 0; pass < n - 1; pass++)
        for (int i = 0; i + 1 < n - pass; i++)
            if (values[i] > values[i + 1]) {
                const double t = values[i];
                values[i] = values[i + 1];
                values[i + 1] = t;
            }
}

double CMedianSmoothFilter::MedianSmooth(double **window)
{
    const int n = m_nWindowRows * m_nWindowCols;
    std::vector<double> values(n);
    for (int i = 0; i < m_nWindowRows; i++)
        for (int j = 0; j < m_nWindowCols; j++)
            values[i * m_nWindowCols + j] = window[i][j];
    QuickRank(values.data(), n);
    return values[n / 2 + 1];
}

void CMedianSmoothFilter::ProcessingLine(double *out, double **rows, int width)
{
    const int L = m_nWindowRows, n = m_nWindowCols, k = n >> 1;
    std::vector<double> cells(static_cast<size_t>(L) * n);
    std::vector<double *> window(L);
    for (int i = 0; i < L; i++) {
        window[i] = &cells[static_cast<size_t>(i) * n];
        for (int j = 0; j <= k; j++)
            window[i][k + j] = rows[i][clamp_index(j, width)];
        // With five columns, cells 2 to 4 hold columns 0 to 2, and cells 0 and 1 copy columns 2
        // and 1; column 0 itself is not repeated.
        for (int j = 0; j < k; j++)
            window[i][j] = window[i][n - 1 - j];
    }
    for (int x = 0; x < width; x++) {
        out[x] = MedianSmooth(window.data());
        for (int i = 0; i < L; i++) {
            double *w = window[i];
            for (int j = 0; j + 1 < n; j++)
                w[j] = w[j + 1];
            // For width 10 and five columns, x = 7 fetches column 8 and x = 8 column 7, so the
            // last window reads 7, 8, 9, 8, 7.
            const long long col = (x + k < width - 1) ? x + k + 1 : 2LL * width - x - n;
            w[n - 1] = rows[i][clamp_index(col, width)];
        }
    }
}

int CMedianSmoothFilter::Processing(double *out, double *in, int width, int height)
{
    // MedianSmooth reads index n / 2 + 1, which a single value does not have. The next odd size is
    // 3, where index 2 is the last.
    if (!out || !in || !window_fits(m_nWindowRows, m_nWindowCols, width, height) ||
        m_nWindowRows * m_nWindowCols < 2)
        return 0;
    const int L = m_nWindowRows, h = L >> 1;
    std::vector<double *> window(L);
    for (int i = 0; i <= h; i++)
        window[h + i] = in + static_cast<size_t>(i) * width;
    for (int i = 0; i < h; i++)
        window[i] = window[L - 1 - i];
    for (int y = 0; y < height; y++) {
        ProcessingLine(out + static_cast<size_t>(y) * width, window.data(), width);
        for (int i = 0; i + 1 < L; i++)
            window[i] = window[i + 1];
        const long long row = (y + h < height - 1) ? y + h + 1 : 2LL * height - y - L;
        window[L - 1] = in + static_cast<size_t>(clamp_index(row, height)) * width;
    }
    return 1;
}
