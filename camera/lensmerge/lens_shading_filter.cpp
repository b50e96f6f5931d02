// B-spline lens-shading filter: fixed-point evaluation of the profile's
// gain surfaces over a Bayer frame.
#include <quillat/lens_shading.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "text_reader.h"

namespace {

// 32-bit two's-complement arithmetic, as on the target, without
// undefined overflow.
inline int wrap_add(int a, int b)
{
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int wrap_sub(int a, int b)
{
    return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int wrap_mul(int a, int b)
{
    return static_cast<int>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int shift_left(int a, int s)
{
    // A negative count shifts the other way, which lets shift_right just pass -s. Counts of 32 or
    // more, undefined for the plain operators, give what repeated single shifts would leave: 0 to
    // the left, the sign (-1 or 0) to the right.
    if (s < 0)
        return s <= -32 ? (a < 0 ? -1 : 0) : a >> -s;
    return s >= 32 ? 0 : static_cast<int>(static_cast<uint32_t>(a) << s);
}

inline int shift_right(int a, int s)
{
    return shift_left(a, -s);
}

// Most entries InitializeParas takes: three blocks of the largest grid.
constexpr int kMaxControlPoints = 3 * QUILLAT_MAX_GRID * QUILLAT_MAX_GRID;

// A quadratic segment takes three neighbouring points, hence the lower bound; the upper one is the
// size of the row arrays in ProcessLineRAW.
inline bool grid_ok(int n)
{
    return n >= 3 && n <= QUILLAT_MAX_GRID;
}

}  // namespace

// With no points yet, settings_valid fails and frames pass unchanged until a profile has been
// stored.
CBsplineLensShadingFilter::CBsplineLensShadingFilter()
    : m_pControlPoints(nullptr), m_nChromaHStep(0), m_nChromaVStep(0), m_nLumaHStep(0),
      m_nLumaVStep(0), m_nChromaVPos(0), m_nLumaVPos(0), m_nControlPointCount(0)
{
    InitParamList();
}

CBsplineLensShadingFilter::~CBsplineLensShadingFilter()
{
    delete[] m_pControlPoints;
}

void CBsplineLensShadingFilter::CreateFilter()
{
    std::strcpy(m_szFilterName, "BsplineLensShadingFilter");
}

void CBsplineLensShadingFilter::InitParamList()
{
    m_nParaForm = 0;
    // Positions carry m_nFracBits + m_nExtraBits fraction bits, so by default one spline segment
    // is 2^17 = 131072 long. The extra bits only refine the stepping and are dropped before
    // interpolation.
    m_nFracBits = 10;
    m_nExtraBits = 7;
    m_nMaxPixel = 1023;
    m_nChromaCols = 8;
    m_nChromaRows = 8;
    m_nLumaCols = 8;
    m_nLumaRows = 8;
    m_nChromaFracBits = 7;
    m_nLumaFracBits = 6;
    m_nChromaVPos = 0;
    m_nLumaVPos = 0;
}

bool CBsplineLensShadingFilter::settings_valid() const
{
    if (!grid_ok(m_nChromaCols) || !grid_ok(m_nChromaRows) || !grid_ok(m_nLumaCols) ||
        !grid_ok(m_nLumaRows))
        return false;
    // At least one fraction bit is needed because gains are scaled by 2^(m_nFracBits - 1). The
    // pixel limit keeps clamped results within an unsigned short.
    if (m_nFracBits < 1 || m_nFracBits > 15 || m_nExtraBits < 0 || m_nExtraBits > 15 ||
        m_nChromaFracBits < 0 || m_nChromaFracBits > 20 || m_nLumaFracBits < 0 ||
        m_nLumaFracBits > 20 || m_nMaxPixel < 0 || m_nMaxPixel > 65535)
        return false;
    const int needed = m_nLumaCols * m_nLumaRows + 2 * m_nChromaCols * m_nChromaRows;
    return m_pControlPoints && m_nControlPointCount >= needed;
}

int CBsplineLensShadingFilter::InitializeParas(int *profile, int count)
{
    if (!profile || count < 1 || count > kMaxControlPoints)
        return 0;
    // The lower bound is checked only while all the grid sizes are in range. settings_valid tests
    // the count again before use, since the public grid fields can change after the points were
    // stored.
    if (grid_ok(m_nChromaCols) && grid_ok(m_nChromaRows) && grid_ok(m_nLumaCols) &&
        grid_ok(m_nLumaRows) &&
        count < m_nLumaCols * m_nLumaRows + 2 * m_nChromaCols * m_nChromaRows)
        return 0;
    // The new array is filled before the old one is released, so a failed allocation leaves the
    // previous points in place.
    int *points = new (std::nothrow) int[count];
    if (!points)
        return 0;
    for (int i = 0; i < count; i++)
        points[i] = wrap_mul(profile[i], 2);
    delete[] m_pControlPoints;
    m_pControlPoints = points;
    m_nControlPointCount = count;
    return 1;
}

int CBsplineLensShadingFilter::LoadLensShadingParameterFile(char *path)
{
    if (!path)
        return 0;
    FILE *fp = std::fopen(path, "r");
    if (!fp)
        return 0;
    const int rc =
        LoadParaV0(fp, m_nParaForm == 1 ? QUILLAT_PROFILE_COUNT_LARGE : QUILLAT_PROFILE_COUNT);
    std::fclose(fp);
    // Only -2, given for a bad argument or a failed allocation, counts as failure here. A short or
    // malformed file still replaces the points.
    return rc == -2 ? 0 : 1;
}

int CBsplineLensShadingFilter::LoadParaV0(FILE *fp, int count)
{
    if (!fp || count < 1 || count > kMaxControlPoints)
        return -2;
    // The parentheses zero the array, so entries after the value that stopped the loop stay 0.
    int *points = new (std::nothrow) int[count]();
    if (!points)
        return -2;
    for (int i = 0; i < 3; i++)
        quillat_skip_word(fp);
    int rc = 1;
    for (int i = 0; i < count && rc == 1; i++) {
        int v = 0;
        rc = quillat_read_int(fp, &v);
        if (rc == 1)
            points[i] = wrap_mul(v, 2);
    }
    delete[] m_pControlPoints;
    m_pControlPoints = points;
    m_nControlPointCount = count;
    return rc;
}

// Must come before the first row of a frame: ProcessLineRAW advances both vertical positions from
// row to row.
void CBsplineLensShadingFilter::StartFrame()
{
    m_nChromaVPos = 0;
    m_nLumaVPos = 0;
}

void CBsplineLensShadingFilter::GenerateScale(int width, int height)
{
    m_nChromaHStep = m_nChromaVStep = m_nLumaHStep = m_nLumaVStep = 0;
    if (width < 1 || height < 1 || m_nFracBits < 0 || m_nExtraBits < 0 ||
        m_nFracBits + m_nExtraBits > 29)
        return;
    // The length of one segment in position units. A grid of n points has n - 2 segments, which
    // the steps below spread over the frame.
    const double unit = static_cast<double>(1 << (m_nFracBits + m_nExtraBits));
    // Converting a double outside int's range is undefined, so the step saturates; a very narrow
    // frame with many segments can get there.
    auto step = [](double v) {
        return v >= static_cast<double>(INT_MAX) ? INT_MAX
               : v <= static_cast<double>(INT_MIN) ? INT_MIN
                                                  : static_cast<int>(v);
    };
    // Horizontal steps are per pair of pixels, hence the factor 2. With 8 columns, default bits
    // and width 1200, 6 x 131072 x 2 / 1200 truncates to 1310; 600 pairs then reach 786000, just
    // short of the end at 786432.
    m_nChromaHStep = step((m_nChromaCols - 2) * unit * 2 / width);
    // This step covers two rows, and ProcessLineRAW adds half of it per row. The luma vertical
    // step below is already per row.
    m_nChromaVStep = step((m_nChromaRows - 2) * unit * 2 / height);
    m_nLumaHStep = step((m_nLumaCols - 2) * unit * 2 / width);
    m_nLumaVStep = step((m_nLumaRows - 2) * unit / height);
}

namespace {

// Evaluates coef[0] t^2 + coef[1] t + coef[2] for t in units of 2^-fracBits. The result is the
// coefficients' scale times 2^(fracBits - shift), so shift == fracBits keeps the scale unchanged.
inline int interpolate(int t, const int *coef, int shift, int fracBits)
{
    const int tt = shift_right(wrap_mul(t, t), fracBits);
    int v = shift_right(wrap_mul(t, coef[1]), shift);
    v = wrap_add(v, shift_right(wrap_mul(coef[0], tt), shift));
    return wrap_add(v, shift_left(coef[2], fracBits - shift));
}

// Turns three neighbouring control points into polynomial coefficients in place. Points 10, 20, 40
// give 5, 10, 15: the curve starts at 15, the mean of the first two, and ends at 30, the mean of
// the last two, where the next segment begins.
inline void curve_coefficients(int *c)
{
    const int c0 = c[0], c1 = c[1], c2 = c[2];
    c[0] = wrap_add(wrap_sub(c0, wrap_mul(2, c1)), c2) >> 1;
    c[1] = wrap_sub(c1, c0);
    c[2] = wrap_add(c0, c1) >> 1;
}

}  // namespace

void CBsplineLensShadingFilter::CalcCP(int *c)
{
    curve_coefficients(c);
}

int CBsplineLensShadingFilter::BSplineInterp(int t, int *coef, int shift)
{
    return interpolate(t, coef, shift, m_nFracBits);
}

namespace {

// First control point of the segment a position falls in.
inline int first_point(int k, int count)
{
    // Holds the three points read inside the grid: with 8 points, segments 6 and up use points 5
    // to 7.
    return k < 0 ? 0 : k >= count - 2 ? count - 3 : k;
}

}  // namespace

// Evaluates the vertical spline of each grid column at one row position, leaving in out a row of
// cols control points for the horizontal pass.
void CBsplineLensShadingFilter::GetHorizonCP(int *out, int position, bool chroma, bool evenRow)
{
    if (!out || !settings_valid())
        return;
    const int shiftS = m_nFracBits + m_nExtraBits;
    const int k = shift_right(position, shiftS);
    // The position within the segment, from 0 to 2^m_nFracBits - 1.
    const int t = wrap_sub(shift_right(position, m_nExtraBits), shift_left(k, m_nFracBits));
    const int rows = chroma ? m_nChromaRows : m_nLumaRows;
    const int cols = chroma ? m_nChromaCols : m_nLumaCols;
    const int first = first_point(k, rows);
    int base = 0;
    // Blocks lie in the order luma, chroma 1, chroma 2. With 8 x 8 grids even rows read chroma
    // from entry 64, odd rows from entry 128.
    if (chroma)
        base = m_nLumaCols * m_nLumaRows + (evenRow ? 0 : m_nChromaCols * m_nChromaRows);
    // The 2 added bits bring the output to m_nFracBits - 1 fraction bits, allowing for the
    // doubling at load. By default a chroma value of 128 is stored as 256 and comes out as 512, a
    // gain of 1.
    const int shift = (chroma ? m_nChromaFracBits : m_nLumaFracBits) + 2;
    for (int i = 0; i < cols; i++) {
        int c[3];
        // Points are stored column by column, so vertical neighbours are adjacent in memory.
        std::memcpy(c, m_pControlPoints + base + i * rows + first, sizeof c);
        CalcCP(c);
        out[i] = BSplineInterp(t, c, shift);
    }
}

// Corrects one row in place. y only selects the Bayer phase; the vertical position comes from the
// running totals, so rows must arrive in order, each once.
void CBsplineLensShadingFilter::ProcessLineRAW(unsigned short *line, int width, int y)
{
    if (!line || !settings_valid())
        return;
    int rowC[QUILLAT_MAX_GRID], rowY[QUILLAT_MAX_GRID];
    const bool even = (y & 1) == 0;
    GetHorizonCP(rowC, m_nChromaVPos, true, even);
    m_nChromaVPos = wrap_add(m_nChromaVPos, m_nChromaVStep >> 1);
    GetHorizonCP(rowY, m_nLumaVPos, false, even);
    m_nLumaVPos = wrap_add(m_nLumaVPos, m_nLumaVStep);

    const int F = m_nFracBits, S = m_nFracBits + m_nExtraBits;
    const int one = 1 << (F - 1);
    const int maxPixel = m_nMaxPixel;
    int posC = 0, posY = 0, nextC = 0, nextY = 0;
    int coefC[3] = {0, 0, 0}, coefY[3] = {0, 0, 0};
    // One turn handles a chroma and green pair; the last pixel of an odd width is left as it is.
    for (int j = 0; j < width / 2; j++) {
        const int kC = shift_right(posC, S);
        const int tC = wrap_sub(shift_right(posC, m_nExtraBits), shift_left(kC, F));
        posC = wrap_add(posC, m_nChromaHStep);
        // Coefficients are rebuilt only on reaching the next segment. Both counters start at 0, so
        // the first pair loads them.
        if (kC == nextC) {
            std::memcpy(coefC, rowC + first_point(nextC, m_nChromaCols), sizeof coefC);
            curve_coefficients(coefC);
            nextC++;
        }
        const int gC = interpolate(tC, coefC, F, F);

        const int kY = shift_right(posY, S);
        const int tY = wrap_sub(shift_right(posY, m_nExtraBits), shift_left(kY, F));
        posY = wrap_add(posY, m_nLumaHStep);
        if (kY == nextY) {
            std::memcpy(coefY, rowY + first_point(nextY, m_nLumaCols), sizeof coefY);
            curve_coefficients(coefY);
            nextY++;
        }
        const int gY = interpolate(tY, coefY, F, F);

        // Chroma sits at even columns in even rows and at odd columns in odd rows.
        unsigned short *chromaPixel = even ? &line[2 * j] : &line[2 * j + 1];
        unsigned short *greenPixel = even ? &line[2 * j + 1] : &line[2 * j];
        const int c = *chromaPixel, g = *greenPixel;
        // gY is the luma gain less 1, gC the full chroma gain, and this is their combined gain
        // less 1. With default bits, gC = 768 (1.5) and gY = 256 (0.5) give 768 + 384 - 512 = 640,
        // a factor of 2.25: chroma 100 becomes 225, green 100 becomes 150.
        const int gain = wrap_sub(wrap_add(gC, shift_right(wrap_mul(gY, gC), F - 1)), one);
        int cNew = wrap_add(c, shift_right(wrap_mul(c, gain), F - 1));
        int gNew = wrap_add(g, shift_right(wrap_mul(g, gY), F - 1));
        cNew = cNew < 0 ? 0 : cNew > maxPixel ? maxPixel : cNew;
        gNew = gNew < 0 ? 0 : gNew > maxPixel ? maxPixel : gNew;
        *chromaPixel = static_cast<unsigned short>(cNew);
        *greenPixel = static_cast<unsigned short>(gNew);
    }
}

void CBsplineLensShadingFilter::ProcessImage(CCFAImage *frame)
{
    if (!frame || !frame->m_pData || frame->m_nChannels != 1 || frame->m_nWidth < 1 ||
        frame->m_nHeight < 1 || !settings_valid())
        return;
    // The positions and steps must be set before the first row, as each row reads and advances
    // them.
    StartFrame();
    GenerateScale(frame->m_nWidth, frame->m_nHeight);
    for (int y = 0; y < frame->m_nHeight; y++)
        ProcessLineRAW(frame->m_pData + static_cast<size_t>(y) * frame->m_nWidth, frame->m_nWidth, y);
}
