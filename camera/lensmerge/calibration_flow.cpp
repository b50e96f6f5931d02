// Calibration flow: per-channel gains of a Bayer frame, fitted to B-spline
// control points and quantised into a lens-shading profile.
#include <quillat/lens_shading.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#define LOG_TAG "YUVCA"
#include <log/log.h>

namespace {

double now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1000000.0;
}

// trunc(x) clamped to lo..hi; not-a-number gives lo.
inline int trunc_clamp(double x, int lo, int hi)
{
    if (!(x >= lo))
        return lo;
    if (x >= hi)
        return hi;
    return static_cast<int>(x);
}

inline bool grid_ok(int n)
{
    return n >= 3 && n <= QUILLAT_MAX_GRID;
}

inline int wrap_add3(int a, int b, int c)
{
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b) -
                            static_cast<unsigned>(c));
}

}  // namespace

CCalibrationFlow::CCalibrationFlow()
    : m_pIntCP(nullptr), m_pFloatCP(nullptr), m_nParaForm(0), m_nLumaRows(8), m_nLumaCols(8),
      m_nChromaRows(8), m_nChromaCols(8), m_nChromaFracBits(7), m_nLumaFracBits(6),
      m_nChromaIntBits(1), m_nLumaIntBits(2), m_nStrength(100), m_pLumaPlane(nullptr),
      m_pChroma1Plane(nullptr), m_pChroma2Plane(nullptr), m_nIntCount(0), m_nFloatCount(0),
      m_nPlaneSize(0)
{
}

CCalibrationFlow::~CCalibrationFlow()
{
    delete[] m_pIntCP;
    delete[] m_pFloatCP;
    delete[] m_pLumaPlane;
    delete[] m_pChroma1Plane;
    delete[] m_pChroma2Plane;
}

void CCalibrationFlow::Initialize()
{
    m_nParaForm = 0;
    m_nStrength = 100;
    m_nLumaRows = m_nLumaCols = m_nChromaRows = m_nChromaCols = 8;
    m_nChromaFracBits = 7;
    m_nLumaFracBits = 6;
    m_nChromaIntBits = 1;
    m_nLumaIntBits = 2;
    const float basis[9] = {0.5f, -1.0f, 0.5f, -1.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f};
    std::memcpy(m_Fitter.m_fBasis, basis, sizeof basis);
}

bool CCalibrationFlow::settings_valid() const
{
    return grid_ok(m_nLumaRows) && grid_ok(m_nLumaCols) && grid_ok(m_nChromaRows) &&
           grid_ok(m_nChromaCols) && m_nChromaFracBits >= 0 && m_nLumaFracBits >= 0 &&
           m_nChromaIntBits >= 0 && m_nLumaIntBits >= 0 &&
           m_nChromaFracBits + m_nChromaIntBits <= 30 && m_nLumaFracBits + m_nLumaIntBits <= 30;
}

int CCalibrationFlow::Processing(CCFAImage *frame)
{
    if (!frame || !frame->m_pData || frame->m_nChannels != 1 || frame->m_nWidth < 2 ||
        frame->m_nHeight < 2 || !settings_valid())
        return 0;
    const int w = frame->m_nWidth, h = frame->m_nHeight;
    const long long planeSize = static_cast<long long>(w) * h / 4;
    const int nY = m_nLumaRows * m_nLumaCols, nC = 2 * m_nChromaRows * m_nChromaCols;

    float *luma = new (std::nothrow) float[planeSize]();
    float *chroma1 = new (std::nothrow) float[planeSize]();
    float *chroma2 = new (std::nothrow) float[planeSize]();
    float *floats = new (std::nothrow) float[nY + nC + 1]();
    int *ints = new (std::nothrow) int[nY + nC]();
    if (!luma || !chroma1 || !chroma2 || !floats || !ints) {
        delete[] luma;
        delete[] chroma1;
        delete[] chroma2;
        delete[] floats;
        delete[] ints;
        return 0;
    }
    delete[] m_pLumaPlane;
    delete[] m_pChroma1Plane;
    delete[] m_pChroma2Plane;
    m_pLumaPlane = luma;
    m_pChroma1Plane = chroma1;
    m_pChroma2Plane = chroma2;
    m_nPlaneSize = planeSize;
    CalcAverageImage(frame->m_pData, w, h);

    delete[] m_pFloatCP;
    delete[] m_pIntCP;
    m_pFloatCP = floats;
    m_pIntCP = ints;
    m_nFloatCount = nY + nC + 1;
    m_nIntCount = nY + nC;

    const double start = now_ms();
    m_pFloatCP[nY + nC] = CalcGain(w / 2, h / 2);
    m_Fitter.Processing(m_pFloatCP, m_pLumaPlane, w / 2, h / 2, m_nLumaRows, m_nLumaCols);
    m_Fitter.Processing(m_pFloatCP + nY, m_pChroma1Plane, w / 2, h / 2, m_nChromaRows,
                        m_nChromaCols);
    m_Fitter.Processing(m_pFloatCP + nY + nC / 2, m_pChroma2Plane, w / 2, h / 2, m_nChromaRows,
                        m_nChromaCols);
    ControlPointAdjustion();
    ALOGD("CCalibrationFlow::Processing time cost:%f ms", now_ms() - start);
    return 1;
}

void CCalibrationFlow::CalcAverageImage(unsigned short *pixels, int width, int height)
{
    if (!pixels || width < 2 || height < 2 || !m_pLumaPlane ||
        static_cast<long long>(width / 2) * (height / 2) > m_nPlaneSize)
        return;
    const int w2 = width / 2, h2 = height / 2;
    for (int i = 0; i < h2; i++) {
        const unsigned short *top = pixels + static_cast<size_t>(2 * i) * width;
        const unsigned short *bottom = top + width;
        for (int j = 0; j < w2; j++) {
            const size_t at = static_cast<size_t>(i) * w2 + j;
            m_pLumaPlane[at] = static_cast<float>((top[2 * j + 1] + bottom[2 * j]) * 0.5);
            m_pChroma1Plane[at] = top[2 * j];
            m_pChroma2Plane[at] = bottom[2 * j + 1];
        }
    }
}

float CCalibrationFlow::CalcGain(int width2, int height2)
{
    if (width2 < 1 || height2 < 1 || !m_pLumaPlane ||
        static_cast<long long>(width2) * height2 > m_nPlaneSize)
        return 0.0f;
    const size_t n = static_cast<size_t>(width2) * height2;
    float *planes[3] = {m_pLumaPlane, m_pChroma1Plane, m_pChroma2Plane};
    for (float *plane : planes) {
        float largest = 0.0f;
        for (size_t i = 0; i < n; i++)
            if (plane[i] > largest)
                largest = plane[i];
        for (size_t i = 0; i < n; i++)
            plane[i] = largest / plane[i];
    }
    float largestT = 0.0f;
    for (size_t i = 0; i < n; i++) {
        const float l = m_pLumaPlane[i];
        m_pChroma1Plane[i] /= l;
        m_pChroma2Plane[i] /= l;
        const float t = static_cast<float>(static_cast<double>(l) * 1.01);
        m_pLumaPlane[i] = t - 1.0f;
        if (t > largestT)
            largestT = t;
    }
    return largestT;
}

void CCalibrationFlow::ControlPointAdjustion()
{
    if (!settings_valid())
        return;
    const int nY = m_nLumaRows * m_nLumaCols, nC = 2 * m_nChromaRows * m_nChromaCols;
    if (!m_pFloatCP || !m_pIntCP || m_nFloatCount < nY + nC + 1 || m_nIntCount < nY + nC)
        return;
    double a = m_pFloatCP[nY + nC];
    if (a <= 1.0)
        a = 1.01;
    const int pct = trunc_clamp((m_nStrength * a - 100) / (a - 1) + 0.5, 0, 100);

    const int unitY = 1 << m_nLumaFracBits;
    const int limitY = 1 << (m_nLumaFracBits + m_nLumaIntBits);
    const int H = m_nLumaRows, W = m_nLumaCols;
    auto centre = [&](int i) {
        const int r = i / W, c = i % W;
        return (r == (H - 1) / 2 || r == H / 2) && (c == (W - 1) / 2 || c == W / 2);
    };
    for (int i = 0; i < nY; i++) {
        const float x = static_cast<float>(unitY) * m_pFloatCP[i] * static_cast<float>(pct);
        int v;
        if (centre(i)) {
            v = trunc_clamp(x / 100.0 + 0.999, 1, limitY - 1);
        } else {
            v = trunc_clamp(x / 100.0 + 0.5, 0, limitY - 1);
        }
        m_pIntCP[i] = v;
        m_pFloatCP[i] = static_cast<float>(v) / static_cast<float>(unitY);
    }
    const int unitC = 1 << m_nChromaFracBits;
    const int limitC = 1 << (m_nChromaFracBits + m_nChromaIntBits);
    for (int i = nY; i < nY + nC; i++) {
        const float x = static_cast<float>(unitC) * m_pFloatCP[i];
        const int v = trunc_clamp(static_cast<double>(x) + 0.5, 0, limitC - 1);
        m_pIntCP[i] = v;
        m_pFloatCP[i] = static_cast<float>(v) / static_cast<float>(unitC);
    }
}

void CCalibrationFlow::SaveLensPara(int *profile, int count)
{
    if (!profile || !m_pIntCP || count < 1)
        return;
    std::memcpy(profile, m_pIntCP, sizeof(int) * static_cast<size_t>(count < m_nIntCount ? count : m_nIntCount));
}

void CCalibrationFlow::SaveParaV0(FILE *fp, int count)
{
    if (!fp || !m_pIntCP)
        return;
    for (int i = 0; i < count && i < m_nIntCount; i++)
        std::fprintf(fp, "%d\n", m_pIntCP[i]);
}

int CCalibrationFlow::SaveLensPara(char *path)
{
    const int count = m_nParaForm == 1 ? QUILLAT_PROFILE_COUNT_LARGE : QUILLAT_PROFILE_COUNT;
    if (!path || !m_pIntCP || m_nIntCount < count)
        return -1;
    FILE *fp = std::fopen(path, "w");
    if (!fp)
        return -1;
    std::fprintf(fp, m_nParaForm == 1 ? ";KSFFFF LENC setting\n" : ";KS8888 LENC setting\n");
    SaveParaV0(fp, count);
    const bool failed = std::ferror(fp) != 0;
    const int closed = std::fclose(fp);
    return failed ? -1 : closed;
}

void CCalibrationFlow::AdjustCP()
{
    if (!m_pIntCP || m_nIntCount < 108)
        return;
    int *grid = new (std::nothrow) int[QUILLAT_PROFILE_COUNT];
    if (!grid)
        return;
    for (int k = 0; k < 3; k++) {
        const int *old = m_pIntCP + 36 * k;
        int *e = grid + 64 * k;
        for (int a = 0; a < 6; a++)
            for (int b = 0; b < 6; b++)
                e[(a + 1) * 8 + (b + 1)] = old[a * 6 + b];
        for (int a = 1; a <= 6; a++) {
            e[a * 8] = wrap_add3(e[a * 8 + 1], e[a * 8 + 2], e[a * 8 + 3]);
            e[a * 8 + 7] = wrap_add3(e[a * 8 + 6], e[a * 8 + 5], e[a * 8 + 4]);
        }
        for (int b = 0; b < 8; b++) {
            e[b] = wrap_add3(e[8 + b], e[16 + b], e[24 + b]);
            e[56 + b] = wrap_add3(e[48 + b], e[40 + b], e[32 + b]);
        }
    }
    delete[] m_pIntCP;
    m_pIntCP = grid;
    m_nIntCount = QUILLAT_PROFILE_COUNT;
}
