// Row-window drivers: which rows the hooks see, in which order, and what
// the two-image forms give their output.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

namespace {

// Stands in for the control block. These tests need just an address to recognise later, so its
// contents do not matter.
struct tagProcessControlStub {
    int frames = 0;
};

// The result may be passed on and compared, but must not be read through, because the object
// behind it is not a tagProcessControl.
tagProcessControl *control_of(tagProcessControlStub &s)
{
    return reinterpret_cast<tagProcessControl *>(&s);
}

// Records, for every row, the image rows its window shows.
class WindowProbe : public CCFAProcessFilter {
public:
    using CCFAProcessFilter::ProcessImage;
    using CCFAProcessFilter::ProcessLine1D;
    // The window shape is set straight into the filter's fields, without a call to CreateFilter.
    // The image given here must be the one later processed, since rows are worked out relative to
    // its pixels.
    WindowProbe(int rows, int centre, const CCFAImage *image) : image_(image)
    {
        m_nWindowRows = rows;
        m_nCenter = centre;
    }
    void CreateFilter() override { std::strcpy(m_szFilterName, "Probe"); }
    void StartFrame(tagProcessControl *c) override
    {
        events += "S";
        control = c;
    }
    void EndFrame() override { events += "E"; }
    // The window pointer is centred: window[0] is the current row, negative indices are the rows
    // above it and positive ones the rows below.
    void ProcessLine2D(unsigned short **window, unsigned short *out, int width, int y) override
    {
        std::vector<int> rows;
        // Turns each pointer back into a row number by its distance from the first sample: with
        // width 4, a pointer 8 samples in is row 2. This works only while the window points into
        // the image itself, so repeated border rows must be the real rows and not copies.
        for (int k = -m_nCenter; k < m_nWindowRows - m_nCenter; k++)
            rows.push_back(static_cast<int>((window[k] - image_->m_pData) / width));
        windows.push_back(rows);
        ys.push_back(y);
        // Adding 1 marks the output as written by this hook, so it can be told from a plain copy
        // of the input.
        for (int x = 0; x < width; x++)
            out[x] = static_cast<unsigned short>(window[0][x] + 1);
        events += "2";
    }
    void ProcessLine1D(unsigned short *line, int width, int y) override
    {
        // In the one-row case the hook must get the start of row y inside the image, as it works
        // in place.
        EXPECT_EQ(line, image_->m_pData + static_cast<size_t>(y) * width);
        ys.push_back(y);
        events += "1";
    }
    // The form with a separate output. It doubles the samples and logs "d", so a test can tell
    // which of the two one-row hooks ran.
    void ProcessLine1D(unsigned short *in, unsigned short *out, int width, int y) override
    {
        for (int x = 0; x < width; x++)
            out[x] = static_cast<unsigned short>(in[x] * 2);
        ys.push_back(y);
        events += "d";
    }
    // Not owned, so the image has to outlive the probe.
    const CCFAImage *image_;
    std::vector<std::vector<int>> windows;
    std::vector<int> ys;
    std::string events;
    tagProcessControl *control = nullptr;
};

// Each sample holds its own index, row * w + column, so a value read later tells where it came
// from.
void frame(CCFAImage &img, int w, int h, int bits = 10)
{
    img.SetSize(w, h, 1);
    img.m_nBits = bits;
    for (int i = 0; i < w * h; i++)
        img.m_pData[i] = static_cast<unsigned short>(i);
}

TEST(LineWindow, FiveRowsCentreTwo)
{
    CCFAImage img;
    frame(img, 4, 6);
    WindowProbe p(5, 2, &img);
    tagProcessControlStub stub;
    p.ProcessImage(&img, control_of(stub));
    EXPECT_EQ(p.control, control_of(stub));
    // The largest value for the image's 10 bits, 2^10 - 1.
    EXPECT_EQ(p.m_nMaxValue, 1023);
    // Rows outside the image are replaced by rows of the same parity, which keeps the Bayer
    // colours in place: above the top, -1 becomes 1 and -2 becomes 0, and below the bottom, 6
    // becomes 4 and 7 becomes 5. Clamping to the nearest row would mix the two kinds of row.
    const std::vector<std::vector<int>> want = {
        {0, 1, 0, 1, 2}, {1, 0, 1, 2, 3}, {0, 1, 2, 3, 4},
        {1, 2, 3, 4, 5}, {2, 3, 4, 5, 4}, {3, 4, 5, 4, 5},
    };
    EXPECT_EQ(p.windows, want);
    EXPECT_EQ(p.events, "S222222E");
}

TEST(LineWindow, OtherShapes)
{
    // The same parity rule with the centre at either end of the window and with images lower than
    // the window. With two rows the window just alternates between them. With a single row there
    // is no other to choose, so every entry is row 0 and parity no longer holds.
    const struct {
        int rows, centre, height;
        std::vector<std::vector<int>> want;
    } cases[] = {
        {3, 1, 4, {{1, 0, 1}, {0, 1, 2}, {1, 2, 3}, {2, 3, 2}}},
        {3, 0, 3, {{0, 1, 2}, {1, 2, 1}, {2, 1, 2}}},
        {3, 2, 3, {{0, 1, 0}, {1, 0, 1}, {0, 1, 2}}},
        {2, 1, 3, {{1, 0}, {0, 1}, {1, 2}}},
        {5, 2, 2, {{0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}}},
        {5, 2, 1, {{0, 0, 0, 0, 0}}},
    };
    for (const auto &c : cases) {
        CCFAImage img;
    frame(img, 3, c.height);
        WindowProbe p(c.rows, c.centre, &img);
        // A null control is accepted by the driver here.
        p.ProcessImage(&img, nullptr);
        EXPECT_EQ(p.windows, c.want) << c.rows << " " << c.centre << " " << c.height;
    }
}

// With one row per window the driver calls ProcessLine1D, in place or from input to output, and
// ProcessLine2D is not called at all.
TEST(LineWindow, OneRowNeverBuildsAWindow)
{
    CCFAImage img;
    frame(img, 5, 4);
    WindowProbe p(1, 0, &img);
    p.ProcessImage(&img, nullptr);
    EXPECT_EQ(p.events, "S1111E");
    EXPECT_TRUE(p.windows.empty());
    EXPECT_EQ(p.ys, (std::vector<int>{0, 1, 2, 3}));

    CCFAImage out;
    WindowProbe q(1, 0, &img);
    EXPECT_EQ(q.ProcessImage(&img, &out, nullptr), 1);
    EXPECT_EQ(q.events, "SddddE");
    ASSERT_EQ(out.m_nWidth, 5);
    // Sample 7 of the input holds 7, and the hook doubles it.
    EXPECT_EQ(out.m_pData[7], 14);
}

TEST(LineWindow, TwoImageFormSizesTheOutput)
{
    CCFAImage in;
    frame(in, 7, 5, 12);
    CCFAImage out;
    // Leaves the line hooks to the base class, so what is checked below is the work of the driver
    // itself: sizing the output and carrying over the depth.
    class Silent : public CCFAProcessFilter {
    public:
        void CreateFilter() override {}
    } silent;
    silent.m_nWindowRows = 5;
    silent.m_nCenter = 2;
    EXPECT_EQ(silent.ProcessImage(&in, &out, nullptr), 1);
    EXPECT_EQ(out.m_nWidth, 7);
    EXPECT_EQ(out.m_nHeight, 5);
    EXPECT_EQ(out.m_nChannels, 1);
    EXPECT_EQ(out.m_nBits, 12);
    // Taken from the 12 bits of the input: 2^12 - 1.
    EXPECT_EQ(silent.m_nMaxValue, 4095);

    WindowProbe p(5, 2, &in);
    CCFAImage out2;
    EXPECT_EQ(p.ProcessImage(&in, &out2, nullptr), 1);
    EXPECT_EQ(out2.m_pData[0], in.m_pData[0] + 1);
    // The last sample, row 4 and column 6, to show that the border rows are written as well.
    EXPECT_EQ(out2.m_pData[4 * 7 + 6], in.m_pData[4 * 7 + 6] + 1);
    // the input is read, not written
    EXPECT_EQ(in.m_pData[3], 3);

    // Valid centres for five rows are 0 to 4, so 5 is refused.
    WindowProbe bad(5, 5, &in);
    EXPECT_EQ(bad.ProcessImage(&in, &out2, nullptr), 0);
    // This form returns nothing, so the lack of recorded windows is the sign that no row was
    // processed.
    bad.ProcessImage(&in, nullptr);
    EXPECT_TRUE(bad.windows.empty());
    WindowProbe none(0, 0, &in);
    EXPECT_EQ(none.ProcessImage(&in, &out2, nullptr), 0);
    CCFAImage empty;
    EXPECT_EQ(p.ProcessImage(&empty, &out2, nullptr), 0);
}

class Interp : public CInterpolateFilter {
public:
    void CreateFilter() override {}
    void StartInterpolation(tagProcessControl *, short *pixels) override { start = pixels; }
    // Writes the rows above, at and below the current one into the three channels of each pixel,
    // so each channel shows which row the window supplied. The output has three shorts per pixel,
    // hence the factor 3.
    void InterpolateLine(unsigned short **window, short *out, int width, int y) override
    {
        for (int x = 0; x < width; x++) {
            out[x * 3] = static_cast<short>(window[-1][x]);
            out[x * 3 + 1] = static_cast<short>(window[0][x]);
            out[x * 3 + 2] = static_cast<short>(window[1][x]);
        }
        rows.push_back(y);
    }
    void EndInterpolation() override { ended = true; }
    short *start = nullptr;
    std::vector<int> rows;
    bool ended = false;
};

TEST(LineWindow, InterpolatePostProcessRender)
{
    CCFAImage in;
    frame(in, 3, 4);
    CMultiChannelImage out;
    // The output is given its size first, because this driver checks the size and does not set it,
    // as the mismatch case further down shows.
    ASSERT_EQ(out.SetSize(3, 4, 3), 1);
    Interp f;
    f.m_nWindowRows = 3;
    f.m_nCenter = 1;
    f.ProcessImage(&in, &out, nullptr);
    EXPECT_EQ(f.start, out.m_pData);
    EXPECT_EQ(f.rows, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(f.ended);
    // Row 0 sees rows 1, 0, 1; the last row sees 2, 3, 2.
    EXPECT_EQ(out.m_pData[0], in.m_pData[3]);
    EXPECT_EQ(out.m_pData[1], in.m_pData[0]);
    // Row 3, column 2, channel 2 is the row below the last one, which is taken from row 2. The
    // expected value is therefore sample 8.
    EXPECT_EQ(out.m_pData[(3 * 3 + 2) * 3 + 2], in.m_pData[2 * 3 + 2]);

    // Two columns against three in the input: the driver gives up before the first line.
    CMultiChannelImage wrong;
    ASSERT_EQ(wrong.SetSize(2, 4, 3), 1);
    Interp g;
    g.m_nWindowRows = 3;
    g.m_nCenter = 1;
    g.ProcessImage(&in, &wrong, nullptr);
    EXPECT_TRUE(g.rows.empty());

    class Post : public CPostProcessFilter {
    public:
        void CreateFilter() override {}
        void StartPostProcess(tagProcessControl *, int height) override { log += "S" + std::to_string(height); }
        void PostProcessLine(short *line, int width) override
        {
            // The width counts pixels, and each has three channels, so the loop covers width * 3
            // values.
            for (int x = 0; x < width * 3; x++)
                line[x] = static_cast<short>(-line[x]);
            log += "l";
        }
        void PostProcessLineTo(short *a, short *b, int width) override
        {
            for (int x = 0; x < width * 3; x++)
                b[x] = static_cast<short>(a[x] + 1);
            log += "t";
        }
        void EndPostProcess(tagProcessControl *, int height) override { log += "E" + std::to_string(height); }
        std::string log;
    } post;
    // Saved because the next call negates the image in place. The two-image call then reads the
    // negated values, so the copy holds -before + 1.
    const short before = out.m_pData[4];
    post.ProcessImage(&out, nullptr);
    EXPECT_EQ(out.m_pData[4], -before);
    CMultiChannelImage copy;
    EXPECT_EQ(post.ProcessImage(&out, &copy, nullptr), 1);
    EXPECT_EQ(copy.m_nChannels, 3);
    EXPECT_EQ(copy.m_pData[4], -before + 1);
    // The number after S and E is the height passed to the hooks. The first half of the log is the
    // in-place run, the second half the run into the copy.
    EXPECT_EQ(post.log, "S4llllE4S4ttttE4");

    class Render : public CRenderFilter {
    public:
        void CreateFilter() override {}
        void StartRender(tagProcessControl *) override { log += "S"; }
        void RenderLine(short *in, unsigned char *o, int width) override
        {
            for (int x = 0; x < width * 3; x++)
                o[x] = static_cast<unsigned char>(in[x] & 0xFF);
            log += "r";
        }
        void EndRender() override { log += "E"; }
        std::string log;
    } render;
    CBGRImage bgr;
    ASSERT_EQ(bgr.Create(3, 4), 1);
    render.ProcessImage(&copy, &bgr, nullptr);
    EXPECT_EQ(render.log, "SrrrrE");
    EXPECT_EQ(bgr.m_pData[4], static_cast<unsigned char>(copy.m_pData[4] & 0xFF));
    // A target of the wrong size is left alone and not resized, so the log stays as it was,
    // without even a second "S".
    CBGRImage small;
    ASSERT_EQ(small.Create(1, 1), 1);
    render.ProcessImage(&copy, &small, nullptr);
    EXPECT_EQ(render.log, "SrrrrE");
}

}  // namespace
