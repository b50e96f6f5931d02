/* Lens-shading correction of Bayer frames from a profile of 8 x 8
 * quadratic B-spline control points per block (luma, chroma 1, chroma
 * 2), in fixed-point integers, and the calibration flow that turns a
 * gain frame back into such a profile. */
#ifndef QUILLAT_LENS_SHADING_H
#define QUILLAT_LENS_SHADING_H

#include <cstdio>

#include <quillat/bspline.h>
#include <quillat/export.h>
#include <quillat/filter.h>
#include <quillat/image.h>
#include <quillat/smooth.h>

/* Values in a profile: 64 luma, 64 chroma-1 and 64 chroma-2 entries. */
#define QUILLAT_PROFILE_COUNT 192
/* Values in the large setting-file form. */
#define QUILLAT_PROFILE_COUNT_LARGE 768
/* Largest grid side the filter and the flow accept. */
#define QUILLAT_MAX_GRID 64

class QUILLAT_API CBsplineLensShadingFilter : public CFilter {
public:
    CBsplineLensShadingFilter();
    ~CBsplineLensShadingFilter();

    void InitParamList() override;
    void CreateFilter() override;

    /* Stores 2 x profile[i]. 0 (the previous points kept) for a null
     * profile, a count smaller than the grids need or larger than the
     * large form, or an allocation failure. */
    int InitializeParas(int *profile, int count);
    /* 0 when the file cannot be opened, else 1; values the file does
     * not hold are 0. */
    int LoadLensShadingParameterFile(char *path);
    /* Skips three words, then reads count values. Returns the last
     * conversion's result: 1, 0 for a word that is not a number, -1 at
     * the end of the file. */
    int LoadParaV0(FILE *fp, int count);
    void StartFrame();
    void GenerateScale(int width, int height);
    void CalcCP(int *c);
    int BSplineInterp(int t, int *coef, int shift);
    void GetHorizonCP(int *out, int position, bool chroma, bool evenRow);
    void ProcessLineRAW(unsigned short *line, int width, int y);
    /* A one-channel frame; nothing happens without control points or
     * with settings outside what the arithmetic allows. */
    void ProcessImage(CCFAImage *frame);

    int m_nParaForm;
    int m_nFracBits;
    int m_nExtraBits;
    int m_nMaxPixel;
    int m_nChromaCols;
    int m_nChromaRows;
    int m_nLumaCols;
    int m_nLumaRows;
    int m_nChromaFracBits;
    int m_nLumaFracBits;
    int *m_pControlPoints;
    int m_nChromaHStep;
    int m_nChromaVStep;
    int m_nLumaHStep;
    int m_nLumaVStep;
    int m_nChromaVPos;
    int m_nLumaVPos;
    int m_nControlPointCount;  // entries of m_pControlPoints

private:
    bool settings_valid() const;
};

class QUILLAT_API CCalibrationFlow {
public:
    CCalibrationFlow();
    ~CCalibrationFlow();
    CCalibrationFlow(const CCalibrationFlow &) = delete;
    CCalibrationFlow &operator=(const CCalibrationFlow &) = delete;

    void Initialize();
    /* 1, or 0 (the previous result kept) for a null or multichannel
     * frame, one under 2 x 2, grids or bit counts out of range, or an
     * allocation failure. */
    int Processing(CCFAImage *frame);
    void CalcAverageImage(unsigned short *pixels, int width, int height);
    float CalcGain(int width2, int height2);
    void ControlPointAdjustion();
    /* Copies at most the points there are. */
    void SaveLensPara(int *profile, int count);
    void SaveParaV0(FILE *fp, int count);
    /* 0 when written; -1 when the file cannot be written or the form
     * asks for more points than there are (no file then). */
    int SaveLensPara(char *path);
    /* Three 6 x 6 grids (the first 108 points) become three 8 x 8. */
    void AdjustCP();

    int *m_pIntCP;
    float *m_pFloatCP;
    int m_nParaForm;
    int m_nLumaRows;
    int m_nLumaCols;
    int m_nChromaRows;
    int m_nChromaCols;
    int m_nChromaFracBits;
    int m_nLumaFracBits;
    int m_nChromaIntBits;
    int m_nLumaIntBits;
    int m_nStrength;
    float *m_pLumaPlane;
    float *m_pChroma1Plane;
    float *m_pChroma2Plane;
    CBSPLineInterpolation m_Fitter;
    CGaussianSmoothFilter m_GaussianFilter;
    CMedianSmoothFilter m_MedianFilter;
    int m_nIntCount;    // entries of m_pIntCP
    int m_nFloatCount;  // entries of m_pFloatCP
    long long m_nPlaneSize;  // entries of each plane

private:
    bool settings_valid() const;
};

#endif
