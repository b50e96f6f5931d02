/* Abstract filters that drive an image through a concrete filter's hooks
 * one row at a time. The Bayer drivers give the hook a window of
 * neighbouring rows: window[-c] .. window[L - 1 - c] are rows y - c ..
 * y + L - 1 - c, and rows beyond the top and bottom repeat with period
 * two (row -1 is row 1, row -2 row 0; past the last row R come R - 1, R,
 * R - 1 ...), which keeps the Bayer phase. */
#ifndef QUILLAT_LINE_FILTER_H
#define QUILLAT_LINE_FILTER_H

#include <quillat/export.h>
#include <quillat/filter.h>
#include <quillat/image.h>

/* Per-frame control record of a concrete filter; the drivers only pass
 * it on. */
struct tagProcessControl;

class QUILLAT_API CCFAProcessFilter : public CFilter {
public:
    CCFAProcessFilter();

    virtual void ProcessLine2D(unsigned short **window, unsigned short *out, int width, int y);
    virtual void ProcessLine1D(unsigned short *line, int width, int y);
    virtual void ProcessLine1D(unsigned short *in, unsigned short *out, int width, int y);
    virtual void StartFrame(tagProcessControl *control);
    virtual void EndFrame();
    /* In place: the hook's output row is the image's own row y. Nothing
     * is done for a window whose centre lies outside it. */
    virtual void ProcessImage(CCFAImage *image, tagProcessControl *control);
    /* out takes in's size, one channel and in's bit depth; 0 when that
     * fails or the window is unusable. */
    virtual int ProcessImage(CCFAImage *in, CCFAImage *out, tagProcessControl *control);

    int m_nWindowRows;  // L: 1, or at least 2
    int m_nCenter;      // c, 0 <= c < L
    int m_nMaxValue;    // 2^bits - 1 of the input
};

class QUILLAT_API CInterpolateFilter : public CFilter {
public:
    CInterpolateFilter();

    virtual void InterpolateLine(unsigned short **window, short *out, int width, int y);
    virtual void StartInterpolation(tagProcessControl *control, short *outPixels);
    virtual void EndInterpolation();
    /* out must already have in's width and height; otherwise nothing is
     * done. */
    void ProcessImage(CCFAImage *in, CMultiChannelImage *out, tagProcessControl *control);

    int m_nWindowRows;
    int m_nCenter;
};

class QUILLAT_API CPostProcessFilter : public CFilter {
public:
    virtual void PostProcessLineTo(short *in, short *out, int width);
    virtual void PostProcessLine(short *line, int width);
    virtual void StartPostProcess(tagProcessControl *control, int height);
    virtual void EndPostProcess(tagProcessControl *control, int height);
    void ProcessImage(CMultiChannelImage *image, tagProcessControl *control);
    /* out takes in's width, height and channels; 0 when that fails. */
    int ProcessImage(CMultiChannelImage *in, CMultiChannelImage *out, tagProcessControl *control);
};

class QUILLAT_API CRenderFilter : public CFilter {
public:
    virtual void RenderLine(short *in, unsigned char *out, int width);
    virtual void StartRender(tagProcessControl *control);
    virtual void EndRender();
    /* out must already have in's width and height; otherwise nothing is
     * done. */
    void ProcessImage(CMultiChannelImage *in, CBGRImage *out, tagProcessControl *control);
};

#endif
