// Calibration flow: quantisation rules, setting files, grid widening.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

#include "peer_util.h"

namespace {

// Runs flat or shaded frames through the calibration flow and checks the 192 integers it produces:
// 64 luma points, then two sets of 64 chroma points. Some tests write the float points by hand and
// call ControlPointAdjustion directly, which needs an earlier successful Processing so that the
// arrays exist; ready provides that. Others save the points to a setting file and load them into
// the shading filter, which stores them doubled. The last ones drive that filter alone, on frames
// and on its step and coefficient calculations.
constexpr int kCentre[4] = {27, 28, 35, 36};

// The four middle points of an 8 by 8 grid stored row by row: 27 is row 3, column 3, and 36 is row
// 4, column 4.
bool is_centre(int i)
{
    for (int c : kCentre)
        if (c == i)
            return true;
    return false;
}

// ASSERT macros need a function returning void, and a failure here leaves only this helper; the
// calling test carries on.
void fill(CCFAImage &img, int w, int h, unsigned short v)
{
    ASSERT_EQ(img.SetSize(w, h, 1), 1);
    for (int i = 0; i < w * h; i++)
        img.m_pData[i] = v;
}

// A flow that has run once, so that its arrays exist.
void ready(CCalibrationFlow &flow)
{
    flow.Initialize();
    CCFAImage img;
    fill(img, 40, 30, 300);
    ASSERT_EQ(flow.Processing(&img), 1);
}

TEST(CalibrationFlow, EqualPixelsGiveLumaOneAndChroma128)
{
    CCalibrationFlow flow;
    flow.Initialize();
    CCFAImage img;
    fill(img, 41, 31, 700);  // odd sides: the last row and column are not used
    ASSERT_EQ(flow.Processing(&img), 1);
    int profile[192];
    flow.SaveLensPara(profile, 192);
    for (int i = 0; i < 192; i++)
        EXPECT_EQ(profile[i], i < 64 ? 1 : 128) << i;
    // Entry 192 lies just past the points and holds the largest luma value, which
    // ControlPointAdjustion uses for scaling.
    EXPECT_NEAR(flow.m_pFloatCP[192], 1.01f, 1e-6);
}

TEST(CalibrationFlow, StrengthScalesTheLumaExcess)
{
    // Luma comes out as 64 times cp times pct, limited to 0 to 255. The centre points differ in
    // two ways: a fraction takes them up, so 115.2 gives 116 there and 115 elsewhere, and they do
    // not fall below 1. A NaN counts as zero.
    struct Case {
        int strength;
        float largest;
        float cp;
        int want, wantCentre;
    } cases[] = {
        {80, 2.02f, 3.0f, 115, 116},   // pct 60: 64 * 3 * 0.6 = 115.2
        {100, 0.5f, 1.0f, 64, 64},     // a <= 1 counts as 1.01: pct 100
        {100, 1.0f, 0.5f, 32, 32},
        {0, 3.0f, 2.0f, 0, 1},         // pct clamps to 0; centre points stay 1
        {100, 2.0f, 4.5f, 255, 255},   // 288 is capped
        {100, 2.0f, -1.0f, 0, 1},
        {100, 2.0f, NAN, 0, 1},
    };
    for (const Case &c : cases) {
        CCalibrationFlow flow;
        ready(flow);
        // Set after ready, so the strength acts on the hand-written points alone.
        flow.m_nStrength = c.strength;
        for (int i = 0; i < 64; i++)
            flow.m_pFloatCP[i] = c.cp;
        flow.m_pFloatCP[192] = c.largest;
        flow.ControlPointAdjustion();
        for (int i = 0; i < 64; i++) {
            EXPECT_EQ(flow.m_pIntCP[i], is_centre(i) ? c.wantCentre : c.want)
                << "strength " << c.strength << " a " << c.largest << " cp " << c.cp << " entry " << i;
            // An exact comparison works because dividing a small integer by 64 loses no bits in a
            // float.
            EXPECT_EQ(flow.m_pFloatCP[i], flow.m_pIntCP[i] / 64.0f);
        }
    }
}

TEST(CalibrationFlow, ChromaRatiosRoundAndCap)
{
    CCalibrationFlow flow;
    ready(flow);
    // A ratio is multiplied by 128, rounded and limited to 0 to 255: 1.99 gives 254.72 and so 255,
    // 2.5 gives 320 and is capped, and 0.00390625 gives 0.5, which rounds up to 1.
    const float ratios[] = {2.5f, 1.0f, 0.5f, 0.0f, -0.2f, 1.99f, 0.00390625f};
    const int want[] = {255, 128, 64, 0, 0, 255, 1};
    for (int i = 64; i < 192; i++)
        flow.m_pFloatCP[i] = ratios[i % 7];
    flow.ControlPointAdjustion();
    for (int i = 64; i < 192; i++)
        EXPECT_EQ(flow.m_pIntCP[i], want[i % 7]) << i;
}

TEST(CalibrationFlow, CentrePointsAreNeverZero)
{
    // A frame brightest in its centre cell: the luma correction is 0.01
    // there, far below a unit, yet the four centre points hold 1.
    CCalibrationFlow flow;
    flow.Initialize();
    CCFAImage img;
    fill(img, 64, 64, 100);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // d is 0 at the centre and 2048 at pixel (0, 0), where the value is 1000 - 682 = 318,
            // so the subtraction stays positive.
            const int d = (x - 32) * (x - 32) + (y - 32) * (y - 32);
            img.m_pData[y * 64 + x] = static_cast<unsigned short>(1000 - d / 3);
        }
    ASSERT_EQ(flow.Processing(&img), 1);
    for (int i : kCentre)
        EXPECT_GE(flow.m_pIntCP[i], 1) << i;
    EXPECT_GT(flow.m_pIntCP[0], 10);  // the corners need correcting
}

TEST(CalibrationFlow, RefusalsKeepThePreviousResult)
{
    CCalibrationFlow flow;
    ready(flow);
    int before[192];
    flow.SaveLensPara(before, 192);
    CCFAImage tiny, colour;
    fill(tiny, 1, 9, 5);
    ASSERT_EQ(colour.SetSize(8, 8, 3), 1);
    EXPECT_EQ(flow.Processing(nullptr), 0);
    EXPECT_EQ(flow.Processing(&tiny), 0);
    EXPECT_EQ(flow.Processing(&colour), 0);
    // Changed last, because this setting makes the flow refuse frames it would otherwise accept.
    flow.m_nLumaRows = 2;
    CCFAImage img;
    fill(img, 8, 8, 5);
    EXPECT_EQ(flow.Processing(&img), 0);
    int after[192];
    flow.SaveLensPara(after, 192);
    EXPECT_EQ(0, std::memcmp(before, after, sizeof before));

    // A flow that never ran copies nothing.
    CCalibrationFlow empty;
    int untouched[4] = {7, 7, 7, 7};
    empty.SaveLensPara(untouched, 4);
    EXPECT_EQ(untouched[0], 7);
}

TEST(CalibrationFlow, SettingFileHasHeaderAndValues)
{
    quillat_test::TempDir dir;
    CCalibrationFlow flow;
    ready(flow);
    // 37 is odd, so the 192 values are all different and a swapped or lost line would show.
    for (int i = 0; i < 192; i++)
        flow.m_pIntCP[i] = (i * 37) % 256;
    std::string path = dir.file("lenc.txt");
    // This overload returns 0 on success and -1 on failure, unlike the calls that return 1 and 0.
    EXPECT_EQ(flow.SaveLensPara(path.data()), 0);
    const std::string text = quillat_test::read_file(path);
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 193);
    EXPECT_EQ(text.rfind(";KS8888 LENC setting\n0\n37\n", 0), 0u);

    // The shading filter reads it back, doubled.
    CBsplineLensShadingFilter filter;
    filter.Initialize();
    ASSERT_EQ(filter.LoadLensShadingParameterFile(path.data()), 1);
    ASSERT_EQ(filter.m_nControlPointCount, 192);
    for (int i = 0; i < 192; i++)
        EXPECT_EQ(filter.m_pControlPoints[i], 2 * ((i * 37) % 256)) << i;

    // The large form needs 768 points: refused, no file.
    flow.m_nParaForm = 1;
    std::string large = dir.file("large.txt");
    EXPECT_EQ(flow.SaveLensPara(large.data()), -1);
    EXPECT_EQ(access(large.c_str(), F_OK), -1);
    // Back to the small form, so that the next refusal comes from the path alone.
    flow.m_nParaForm = 0;
    std::string bad = dir.file("no/such/dir.txt");
    EXPECT_EQ(flow.SaveLensPara(bad.data()), -1);
}

TEST(CalibrationFlow, ShortSettingFileLeavesZeros)
{
    quillat_test::TempDir dir;
    std::string path = dir.file("short.txt");
    // 5 and -6 are stored doubled. The line x is no number, and the 9 after it is not stored
    // either, yet the load still returns 1.
    ASSERT_TRUE(quillat_test::write_file(path, ";KS8888 LENC setting\n5\n-6\nx\n9\n"));
    CBsplineLensShadingFilter filter;
    filter.Initialize();
    ASSERT_EQ(filter.LoadLensShadingParameterFile(path.data()), 1);
    EXPECT_EQ(filter.m_pControlPoints[0], 10);
    EXPECT_EQ(filter.m_pControlPoints[1], -12);
    for (int i = 2; i < 192; i++)
        ASSERT_EQ(filter.m_pControlPoints[i], 0) << i;
    std::string missing = dir.file("missing.txt");
    EXPECT_EQ(filter.LoadLensShadingParameterFile(missing.data()), 0);
}

TEST(CalibrationFlow, AdjustCPExtendsSixBySixGrids)
{
    // A plane in a and b extends exactly: the new border entries continue
    // it, corners included.
    CCalibrationFlow flow;
    ready(flow);
    // The three 6 by 6 grids lie packed at the start of the array, 36 entries apart, and end up 64
    // apart with a border around each. Old entry 36, the first of grid 1 with value 140, moves to
    // 64 + 8 + 1 = 73. Grid 2 reaches 318 before widening, so AdjustCP does not cap at 255.
    for (int k = 0; k < 3; k++)
        for (int a = 0; a < 6; a++)
            for (int b = 0; b < 6; b++)
                flow.m_pIntCP[36 * k + a * 6 + b] = 100 * k + 10 * a + 3 * b + 40;
    flow.AdjustCP();
    ASSERT_EQ(flow.m_nIntCount, 192);
    for (int k = 0; k < 3; k++)
        for (int a = 0; a < 8; a++)
            for (int b = 0; b < 8; b++)
                EXPECT_EQ(flow.m_pIntCP[64 * k + a * 8 + b], 100 * k + 10 * (a - 1) + 3 * (b - 1) + 40)
                    << k << " " << a << " " << b;
}

}  // namespace

namespace {

TEST(ShadingFilter, SetUpAndRefusedProfiles)
{
    CBsplineLensShadingFilter filter;
    filter.Initialize();
    EXPECT_STREQ(filter.m_szFilterName, "BsplineLensShadingFilter");
    EXPECT_EQ(filter.m_ParamList.m_nCount, 0);
    EXPECT_EQ(filter.m_nFracBits, 10);
    EXPECT_EQ(filter.m_nMaxPixel, 1023);

    // No points yet: a frame is left alone.
    CCFAImage img;
    fill(img, 9, 4, 300);
    filter.ProcessImage(&img);
    EXPECT_EQ(img.m_pData[0], 300);

    int profile[192];
    for (int i = 0; i < 192; i++)
        profile[i] = i < 64 ? 64 : 128;
    ASSERT_EQ(filter.InitializeParas(profile, 192), 1);
    // All zeros, so a refused call that still copied its input would change the points checked
    // below.
    int other[192] = {};
    EXPECT_EQ(filter.InitializeParas(other, 191), 0);
    EXPECT_EQ(filter.InitializeParas(nullptr, 192), 0);
    EXPECT_EQ(filter.m_nControlPointCount, 192);
    EXPECT_EQ(filter.m_pControlPoints[0], 128);
    filter.ProcessImage(&img);
    // Luma points of 64 double the pixel, and chroma points of 128 leave it as it is.
    EXPECT_EQ(img.m_pData[0], 600);
    EXPECT_EQ(img.m_pData[8], 300);  // the last pixel of an odd row

    // Grid sizes the point array does not cover are refused.
    filter.m_nLumaRows = 9;
    fill(img, 9, 4, 300);
    filter.ProcessImage(&img);
    EXPECT_EQ(img.m_pData[0], 300);
}

TEST(ShadingFilter, GenerateScaleForTheMergeFrame)
{
    CBsplineLensShadingFilter filter;
    filter.Initialize();
    filter.GenerateScale(400, 400);
    EXPECT_EQ(filter.m_nChromaHStep, 3932);
    EXPECT_EQ(filter.m_nChromaVStep, 3932);
    EXPECT_EQ(filter.m_nLumaHStep, 3932);
    EXPECT_EQ(filter.m_nLumaVStep, 1966);
    // The results are the coefficients of t squared, t and 1 for one quadratic spline piece. At t
    // = 0 it gives 20, midway between 10 and 30; at t = 1 it gives -15 + 20 + 20 = 25, midway
    // between 30 and 20, so neighbouring pieces meet.
    int c[3] = {10, 30, 20};
    filter.CalcCP(c);
    EXPECT_EQ(c[0], -15);  // (10 - 60 + 20) >> 1
    EXPECT_EQ(c[1], 20);
    EXPECT_EQ(c[2], 20);
}

}  // namespace
