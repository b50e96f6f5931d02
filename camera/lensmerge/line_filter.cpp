// Row-window drivers of the Bayer, interpolation, post-processing and
// rendering filters.
#include <quillat/line_filter.h>

#include <vector>

namespace {

// The image row that virtual row v (any integer) shows: period two
// beyond either edge. A one-row image shows its row everywhere.
int window_row(long long v, int height)
{
    // With 6 rows, rows 6, 7, 8 show 4, 5, 4, and rows -1, -2, -3 show 1, 0, 1. A single row has
    // no neighbour of the other phase, so it is handled first; otherwise row 1 would be addressed.
    const int last = height - 1;
    if (last == 0)
        return 0;
    if (v < 0)
        return (v & 1) ? 1 : 0;
    if (v > last)
        return ((v - last) & 1) ? last - 1 : last;
    return static_cast<int>(v);
}

bool window_usable(int rows, int centre)
{
    // A centre inside the window keeps the pointer handed to the hooks within the array. The cap
    // bounds the pointer array's size.
    return rows >= 1 && rows <= (1 << 16) && centre >= 0 && centre < rows;
}

// Fills the row pointers of the window for output row y.
template <typename T>
void fill_window(std::vector<T *> &window, T *pixels, int width, int height, int centre, int y)
{
    // Entry k shows row y - centre + k. Only pointers are set, so the window sees the image's
    // current contents; the size_t product keeps large images from overflowing int.
    for (size_t k = 0; k < window.size(); k++)
        window[k] = pixels + static_cast<size_t>(window_row(static_cast<long long>(y) - centre + k, height)) * width;
}

int max_value(int bits)
{
    if (bits <= 0)
        return 0;
    // From 31 bits on, 1 << bits no longer fits an int, so the largest int stands in. 10 bits give
    // 1023.
    if (bits >= 31)
        return 0x7FFFFFFF;
    return (1 << bits) - 1;
}

}  // namespace

CCFAProcessFilter::CCFAProcessFilter() : m_nWindowRows(1), m_nCenter(0), m_nMaxValue(0) {}

// The hooks do nothing by default, so a concrete filter overrides just those its path calls:
// ProcessLine2D for windows of several rows, otherwise the ProcessLine1D form matching the
// in-place or two-image call.
void CCFAProcessFilter::ProcessLine2D(unsigned short **, unsigned short *, int, int) {}
void CCFAProcessFilter::ProcessLine1D(unsigned short *, int, int) {}
void CCFAProcessFilter::ProcessLine1D(unsigned short *, unsigned short *, int, int) {}
void CCFAProcessFilter::StartFrame(tagProcessControl *) {}
void CCFAProcessFilter::EndFrame() {}

// Runs top to bottom over a single buffer, so window rows above y already hold filtered values
// while those below are still original. A filter that needs unfiltered neighbours on both sides
// has to use the two-image form.
void CCFAProcessFilter::ProcessImage(CCFAImage *image, tagProcessControl *control)
{
    if (!image || !image->m_pData || !window_usable(m_nWindowRows, m_nCenter))
        return;
    const int w = image->m_nWidth, h = image->m_nHeight;
    // Set before StartFrame so that the hook can already use it.
    m_nMaxValue = max_value(image->m_nBits);
    StartFrame(control);
    if (m_nWindowRows > 1) {
        std::vector<unsigned short *> window(m_nWindowRows);
        for (int y = 0; y < h; y++) {
            fill_window(window, image->m_pData, w, h, m_nCenter, y);
            // The pointer is moved to the centre entry, which lets the hook use negative indices
            // for the rows above. In this form window[0] and the output are the same row.
            ProcessLine2D(window.data() + m_nCenter, image->m_pData + static_cast<size_t>(y) * w, w, y);
        }
    } else {
        for (int y = 0; y < h; y++)
            ProcessLine1D(image->m_pData + static_cast<size_t>(y) * w, w, y);
    }
    EndFrame();
}

int CCFAProcessFilter::ProcessImage(CCFAImage *in, CCFAImage *out, tagProcessControl *control)
{
    // The same image for both is refused, as the output is resized and written while the input is
    // still being read.
    if (!in || !out || in == out || !in->m_pData || !window_usable(m_nWindowRows, m_nCenter))
        return 0;
    const int w = in->m_nWidth, h = in->m_nHeight;
    m_nMaxValue = max_value(in->m_nBits);
    // Sizing comes before StartFrame, so a failure returns without a StartFrame that lacks its
    // EndFrame. m_nMaxValue has changed by then.
    if (!out->SetSize(w, h, 1))
        return 0;
    // SetSize is given no bit depth, so it is carried over separately.
    out->m_nBits = in->m_nBits;
    StartFrame(control);
    if (m_nWindowRows > 1) {
        std::vector<unsigned short *> window(m_nWindowRows);
        for (int y = 0; y < h; y++) {
            // The window points into the input, so here each row is computed from unfiltered
            // neighbours.
            fill_window(window, in->m_pData, w, h, m_nCenter, y);
            ProcessLine2D(window.data() + m_nCenter, out->m_pData + static_cast<size_t>(y) * w, w, y);
        }
    } else {
        for (int y = 0; y < h; y++)
            ProcessLine1D(in->m_pData + static_cast<size_t>(y) * w, out->m_pData + static_cast<size_t>(y) * w,
                          w, y);
    }
    EndFrame();
    return 1;
}

CInterpolateFilter::CInterpolateFilter() : m_nWindowRows(1), m_nCenter(0) {}

void CInterpolateFilter::InterpolateLine(unsigned short **, short *, int, int) {}
void CInterpolateFilter::StartInterpolation(tagProcessControl *, short *) {}
void CInterpolateFilter::EndInterpolation() {}

// Unlike the Bayer process driver, this one goes through the window even for a single row, so
// InterpolateLine is the only row hook.
void CInterpolateFilter::ProcessImage(CCFAImage *in, CMultiChannelImage *out, tagProcessControl *control)
{
    if (!in || !out || !in->m_pData || !out->m_pData || !window_usable(m_nWindowRows, m_nCenter))
        return;
    const int w = in->m_nWidth, h = in->m_nHeight;
    if (out->m_nWidth != w || out->m_nHeight != h)
        return;
    // Output rows hold width x channels samples, while the hook receives the width in pixels.
    const size_t outRow = static_cast<size_t>(w) * out->m_nChannels;
    std::vector<unsigned short *> window(m_nWindowRows);
    // The start hook gets the whole output buffer before any row is written.
    StartInterpolation(control, out->m_pData);
    for (int y = 0; y < h; y++) {
        fill_window(window, in->m_pData, w, h, m_nCenter, y);
        InterpolateLine(window.data() + m_nCenter, out->m_pData + y * outRow, w, y);
    }
    EndInterpolation();
}

// The in-place driver calls PostProcessLine and the two-image driver PostProcessLineTo; a filter
// used both ways must override both.
void CPostProcessFilter::PostProcessLineTo(short *, short *, int) {}
void CPostProcessFilter::PostProcessLine(short *, int) {}
void CPostProcessFilter::StartPostProcess(tagProcessControl *, int) {}
void CPostProcessFilter::EndPostProcess(tagProcessControl *, int) {}

void CPostProcessFilter::ProcessImage(CMultiChannelImage *image, tagProcessControl *control)
{
    if (!image || !image->m_pData)
        return;
    const int w = image->m_nWidth, h = image->m_nHeight;
    const size_t row = static_cast<size_t>(w) * image->m_nChannels;
    // Start and end hooks bracket the rows and get the height, which the row hooks do not.
    StartPostProcess(control, h);
    for (int y = 0; y < h; y++)
        PostProcessLine(image->m_pData + y * row, w);
    EndPostProcess(control, h);
}

int CPostProcessFilter::ProcessImage(CMultiChannelImage *in, CMultiChannelImage *out,
                                     tagProcessControl *control)
{
    if (!in || !out || in == out || !in->m_pData)
        return 0;
    const int w = in->m_nWidth, h = in->m_nHeight;
    // Input and output share size and channel count after this, so one row stride serves both.
    if (!out->SetSize(w, h, in->m_nChannels))
        return 0;
    const size_t row = static_cast<size_t>(w) * in->m_nChannels;
    StartPostProcess(control, h);
    for (int y = 0; y < h; y++)
        PostProcessLineTo(in->m_pData + y * row, out->m_pData + y * row, w);
    EndPostProcess(control, h);
    return 1;
}

void CRenderFilter::RenderLine(short *, unsigned char *, int) {}
void CRenderFilter::StartRender(tagProcessControl *) {}
void CRenderFilter::EndRender() {}

void CRenderFilter::ProcessImage(CMultiChannelImage *in, CBGRImage *out, tagProcessControl *control)
{
    if (!in || !out || !in->m_pData || !out->m_pData)
        return;
    const int w = in->m_nWidth, h = in->m_nHeight;
    // The output is never resized here; a mismatch returns before StartRender.
    if (out->m_nWidth != w || out->m_nHeight != h)
        return;
    // Each image has its own stride, since the channel counts may differ.
    const size_t inRow = static_cast<size_t>(w) * in->m_nChannels;
    const size_t outRow = static_cast<size_t>(w) * out->m_nChannels;
    StartRender(control);
    for (int y = 0; y < h; y++)
        RenderLine(in->m_pData + y * inRow, out->m_pData + y * outRow, w);
    EndRender();
}
