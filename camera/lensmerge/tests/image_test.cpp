// Image classes: bitmap files against PIL and ImageMagick, raw frames,
// and the colour, Bayer and rendering formulas against an integer model
// in Python.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillat/quillat.h>

#include "peer_util.h"

using namespace quillat_test;

namespace {

// Writes two lower-case digits per byte, high half first, so the bytes 10 and 255 give "0aff". The
// Python peer's output is compared with this text as a string, so case and spacing must stay the
// same on both sides.
std::string hex(const void *data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The test on dir is needed because getenv gives null for an unset variable and a std::string
// cannot be built from null. Without FIXTURE_DIR the files are looked for under ./lensmerge.
std::string fixture(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/lensmerge/" + name;
}

// What tools/fixtures/lensmerge.sh writes.
const char *const kPeerBitmaps[] = {
    "pil24_1x1.bmp", "pil24_3x2.bmp", "pil24_5x3.bmp", "pil24_7x4.bmp", "pil24_33x17.bmp",
    "pil8_1x1.bmp",  "pil8_3x2.bmp",  "pil8_5x3.bmp",  "pil8_7x4.bmp",  "pil8_33x17.bmp",
    "pil8pal_9x5.bmp",
    "im24_1x1.bmp",  "im24_3x2.bmp",  "im24_5x3.bmp",  "im24_7x4.bmp",  "im24_33x17.bmp",
    "im8_5x4.bmp",   "im8_7x3.bmp",   "im8_9x2.bmp",   "im8_33x17.bmp", "im8pal_33x17.bmp",
};

// The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes on
// every platform and a failure can be repeated. The low eight bits of each draw are kept.
void fill_random(unsigned char *p, size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; i++)
        p[i] = static_cast<unsigned char>(rng());
}

// An empty mode means that no decode was read for this entry. Callers test it or compare it with
// "RGB" before they rely on the rest.
struct PilImage {
    std::string mode;
    int width = 0, height = 0;
    std::string pixels;  // hex; colour as B-G-R
};

// PIL's decodes of several files in one run.
std::vector<PilImage> pil_decode_all(const std::vector<std::string> &paths)
{
    std::string args;
    for (const std::string &p : paths)
        args += " " + p;
    int status = 0;
    std::istringstream lines(python_peer("pixels" + args, &status));
    // Sized from the paths and not from the output, so callers may index it by path even when
    // Python fails or prints too few lines. Those entries keep their defaults: empty mode, 0 x 0.
    std::vector<PilImage> images(paths.size());
    std::string line;
    // The peer prints one line per path, in the order of the arguments, and line i fills entry i.
    // A failing status skips the loop altogether.
    for (size_t i = 0; status == 0 && i < paths.size() && std::getline(lines, line); i++) {
        std::istringstream words(line);
        words >> images[i].mode >> images[i].width >> images[i].height >> images[i].pixels;
    }
    return images;
}

// Taking element 0 is valid even after a failed run, since pil_decode_all returns one entry for
// each path it is given.
PilImage pil_decode(const std::string &path)
{
    return pil_decode_all({path})[0];
}

// Takes the newline off the peer's last line, so that the rest can be compared directly with the
// output of hex().
std::string trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

TEST(Bitmap, ThreeByTwoFile)
{
    TempDir dir;
    std::string path = dir.file("a.bmp");
    CBGRImage img;
    ASSERT_EQ(img.Create(3, 2), 1);
    // The bytes run 1, 11, 21 up to 171 and are all different, so a swapped row, pixel or channel
    // shows in the comparisons below.
    for (int i = 0; i < 18; i++)
        img.m_pData[i] = static_cast<unsigned char>(10 * i + 1);
    ASSERT_EQ(img.SaveBitmapFile(path.data(), true), 1);
    std::string f = read_file(path);
    // A row is 3 * 3 = 9 bytes and bitmap rows are padded to a multiple of four, so 12. With the
    // 54 header bytes that makes 54 + 2 * 12 = 78.
    ASSERT_EQ(f.size(), 78u);
    // Little-endian header fields in file order: file size 78, pixel offset 54, information header
    // size 40, width 3, height 2, one plane, 24 bits, no compression, image size left at 0, 75
    // pixels per metre both ways, and no colour table entries. A positive height means that the
    // bottom row is stored first.
    const unsigned char head[54] = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0,
                                    0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 75, 0,
                                    0, 0, 75, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(f.data(), head, 54));
    // Last row first, nine pixel bytes then three zeros.
    EXPECT_EQ(0, std::memcmp(f.data() + 54, img.m_pData + 9, 9));
    // Pixels start at 54, so the first stored row ends at 54 + 9 = 63. The second starts at 54 +
    // 12 = 66 and its padding at 75.
    EXPECT_EQ(f.substr(63, 3), std::string(3, '\0'));
    EXPECT_EQ(0, std::memcmp(f.data() + 66, img.m_pData, 9));
    EXPECT_EQ(f.substr(75, 3), std::string(3, '\0'));

    CBGRImage back;
    ASSERT_EQ(back.LoadBitmapFile(path.data()), 1);
    ASSERT_EQ(back.m_nWidth, 3);
    ASSERT_EQ(back.m_nHeight, 2);
    EXPECT_EQ(0, std::memcmp(back.m_pData, img.m_pData, 18));

    // A second opinion from PIL. The load above would also pass if saving and loading shared the
    // same mistake in row or channel order.
    PilImage pil = pil_decode(path);
    EXPECT_EQ(pil.mode, "RGB");
    EXPECT_EQ(pil.pixels, hex(img.m_pData, 18));

    // Top row first: the file reads upside down.
    ASSERT_EQ(img.SaveBitmapFile(path.data(), false), 1);
    ASSERT_EQ(back.LoadBitmapFile(path.data()), 1);
    EXPECT_EQ(0, std::memcmp(back.m_pData, img.m_pData + 9, 9));
    EXPECT_EQ(0, std::memcmp(back.m_pData + 9, img.m_pData, 9));
}

TEST(BitmapPeer, PilReadsOurFiles)
{
    TempDir dir;
    std::vector<std::string> paths, want;
    // The widths vary the row padding: colour rows of 3, 6, 9, 15 and 99 bytes need 1, 2, 3, 1 and
    // 1 filler bytes. Paths and expected pixels are pushed in step, colour then gray, so index i
    // means the same picture in both lists.
    for (int w : {1, 2, 3, 5, 33}) {
        const int h = 7;
        CBGRImage img;
        ASSERT_EQ(img.Create(w, h), 1);
        fill_random(img.m_pData, static_cast<size_t>(w) * h * 3, w);
        paths.push_back(dir.file("c" + std::to_string(w) + ".bmp"));
        ASSERT_EQ(img.SaveBitmapFile(paths.back().data(), true), 1);
        want.push_back(hex(img.m_pData, static_cast<size_t>(w) * h * 3));

        CGrayImage gray;
        ASSERT_EQ(gray.Create(w, h), 1);
        // The seed is moved by 100 so that the gray picture does not repeat the start of the
        // colour one of the same width.
        fill_random(gray.m_pData, static_cast<size_t>(w) * h, w + 100);
        paths.push_back(dir.file("g" + std::to_string(w) + ".bmp"));
        ASSERT_EQ(gray.SaveBitmapFile(paths.back().data()), 1);
        // A gray image is expected to be saved as a 24-bit file with its value in all three
        // channels, so each byte appears three times in the wanted text.
        std::string g;
        for (int i = 0; i < w * h; i++)
            g += hex(&gray.m_pData[i], 1) + hex(&gray.m_pData[i], 1) + hex(&gray.m_pData[i], 1);
        want.push_back(g);
    }
    // The files are decoded together after the loop, which starts Python once and not ten times.
    std::vector<PilImage> pil = pil_decode_all(paths);
    for (size_t i = 0; i < paths.size(); i++) {
        EXPECT_EQ(pil[i].mode, "RGB") << paths[i];
        EXPECT_EQ(pil[i].pixels, want[i]) << paths[i];
    }
}

// PIL-written files (RGB, L and palette) and ImageMagick BMP3 files (24
// and 8 bits) load to what PIL decodes; 8-bit values are taken as they
// stand, the colour table unused.
TEST(BitmapPeer, PeerFilesLoadAsPilDecodes)
{
    const std::vector<std::string> files(std::begin(kPeerBitmaps), std::end(kPeerBitmaps));
    std::vector<std::string> paths;
    for (const std::string &name : files)
        paths.push_back(fixture(name));
    std::vector<PilImage> decoded = pil_decode_all(paths);
    for (size_t f = 0; f < files.size(); f++) {
        const std::string &name = files[f];
        std::string path = paths[f];
        const PilImage &pil = decoded[f];
        // Stops here when PIL gave nothing for this file, for example because the fixtures were
        // not written. The size checks would otherwise compare against 0 x 0 and hide the cause.
        ASSERT_FALSE(pil.mode.empty()) << name;
        CBGRImage img;
        ASSERT_EQ(img.LoadBitmapFile(path.data()), 1) << name;
        ASSERT_EQ(img.m_nWidth, pil.width) << name;
        ASSERT_EQ(img.m_nHeight, pil.height) << name;
        const size_t n = static_cast<size_t>(img.m_nWidth) * img.m_nHeight;
        if (pil.mode == "RGB") {
            EXPECT_EQ(hex(img.m_pData, n * 3), pil.pixels) << name;
            CGrayImage gray;
            ASSERT_EQ(gray.LoadBitmapFile(path.data()), 1) << name;
            for (size_t i = 0; i < n; i++) {
                const unsigned char *p = img.m_pData + i * 3;
                // The weights for blue, green and red add up to 2 + 9 + 5 = 16, so the shift by 4
                // divides by their sum and the result stays within 0 to 255. The fraction is cut
                // off, not rounded, and white gives 255 * 16 >> 4 = 255.
                ASSERT_EQ(gray.m_pData[i], (2 * p[0] + 9 * p[1] + 5 * p[2]) >> 4) << name << " " << i;
            }
        } else {
            // For the other modes PIL's text holds one byte per pixel. The loader still fills
            // three bytes, which must be equal, so one of them is enough for the comparison.
            std::string values;
            for (size_t i = 0; i < n; i++) {
                EXPECT_EQ(img.m_pData[i * 3], img.m_pData[i * 3 + 1]);
                EXPECT_EQ(img.m_pData[i * 3], img.m_pData[i * 3 + 2]);
                values += hex(&img.m_pData[i * 3], 1);
            }
            EXPECT_EQ(values, pil.pixels) << name;
            CGrayImage gray;
            EXPECT_EQ(gray.LoadBitmapFile(path.data()), 0) << name;  // 24 bits only
        }
    }
}

TEST(Bitmap, GrayFromColourPixel)
{
    TempDir dir;
    std::string path = dir.file("p.bmp");
    CBGRImage img;
    ASSERT_EQ(img.Create(1, 1), 1);
    img.m_pData[0] = 16, img.m_pData[1] = 32, img.m_pData[2] = 48;
    ASSERT_EQ(img.SaveBitmapFile(path.data(), true), 1);
    CGrayImage gray;
    ASSERT_EQ(gray.LoadBitmapFile(path.data()), 1);
    // 2 * 16 + 9 * 32 + 5 * 48 = 560, and 560 >> 4 = 35. The three inputs differ, so swapping blue
    // and red would give 6 * 16 + 9 * 32 + 5 * 16 or another sum and fail.
    EXPECT_EQ(gray.m_pData[0], 35);
}

// Overwrites the lowest bytes of v in little-endian order at offset at, for up to four bytes. The
// string is taken by value, so the caller's copy stays intact and calls can be nested to change
// two fields. A range that does not fit leaves the data unchanged, and the length never changes.
std::string patch(std::string f, size_t at, uint32_t v, int bytes)
{
    char le[4];
    for (int i = 0; i < 4; i++)
        le[i] = static_cast<char>(v >> (8 * i));
    if (at + bytes <= f.size())
        f.replace(at, bytes, le, bytes);
    return f;
}

// Refused files give 0 and leave the image as it was.
TEST(Bitmap, RefusedFilesKeepTheImage)
{
    TempDir dir;
    std::string good = dir.file("good.bmp");
    CBGRImage src;
    ASSERT_EQ(src.Create(5, 3), 1);
    fill_random(src.m_pData, 45, 5);
    ASSERT_EQ(src.SaveBitmapFile(good.data(), true), 1);
    // Rows of 15 bytes are padded to 16, so this valid file has 54 + 3 * 16 = 102 bytes. The cases
    // below each start from it.
    const std::string f = read_file(good);
    // The short last row case drops one padding byte and no pixel, and must still be refused. In
    // the huge case, a row of 3 * 2^30 bytes times 2^30 rows is a multiple of 2^32, so a 32-bit
    // size would come out as 0 and seem to fit. The 4000 x 4000 case has a size that is easy to
    // allocate, but it claims 48,000,000 pixel bytes from a file of 102.
    const struct {
        const char *what;
        std::string data;
    } cases[] = {
        {"negative height", patch(f, 22, static_cast<uint32_t>(-3), 4)},
        {"zero width", patch(f, 18, 0, 4)},
        {"compression", patch(f, 30, 1, 4)},
        {"16 bits", patch(f, 28, 16, 2)},
        {"32 bits", patch(f, 28, 32, 2)},
        {"information header 108", patch(f, 14, 108, 4)},
        {"not BM", patch(f, 0, 'X', 1)},
        {"offset inside the headers", patch(f, 10, 20, 4)},
        {"offset past the end", patch(f, 10, 0xFFFFFFF0u, 4)},
        {"short last row", f.substr(0, f.size() - 1)},
        {"headers only", f.substr(0, 54)},
        {"short information header", f.substr(0, 40)},
        {"empty", std::string()},
        {"huge sizes", patch(patch(f, 18, 0x40000000, 4), 22, 0x40000000, 4)},
        {"large but short", patch(patch(f, 18, 4000, 4), 22, 4000, 4)},
    };
    for (const auto &c : cases) {
        std::string path = dir.file("bad.bmp");
        write_file(path, c.data);
        CBGRImage img;
        // A known image to detect damage: 2 x 2 pixels are 12 bytes, all 7. The width and the last
        // byte, index 11, are looked at after the refused load.
        ASSERT_EQ(img.Create(2, 2), 1);
        std::memset(img.m_pData, 7, 12);
        EXPECT_EQ(img.LoadBitmapFile(path.data()), 0) << c.what;
        EXPECT_EQ(img.m_nWidth, 2) << c.what;
        EXPECT_EQ(img.m_pData[11], 7) << c.what;
        CGrayImage gray;
        EXPECT_EQ(gray.LoadBitmapFile(path.data()), 0) << c.what;
    }
    // These two fixtures are kept out of kPeerBitmaps because the loader has to return 0 for them.
    for (const char *name : {"im4_5x3.bmp", "im8rle_7x3.bmp"}) {
        std::string path = fixture(name);
        CBGRImage img;
        EXPECT_EQ(img.LoadBitmapFile(path.data()), 0) << name;
    }
    std::string missing = dir.file("missing.bmp");
    CBGRImage img;
    EXPECT_EQ(img.LoadBitmapFile(missing.data()), 0);
    EXPECT_EQ(img.LoadBitmapFile(nullptr), 0);
    // The directory "no" is not created by this test, so the file cannot be opened for writing and
    // the save reports 0.
    std::string nodir = dir.file("no/dir.bmp");
    EXPECT_EQ(src.SaveBitmapFile(nodir.data(), true), 0);
    // An image that was never given a size has no pixels to write, so saving it fails as well.
    CBGRImage empty;
    EXPECT_EQ(empty.SaveBitmapFile(good.data(), true), 0);
}

TEST(Bitmap, RawFrames)
{
    TempDir dir;
    // One byte per pixel and no header: 3264 * 2448 = 7990272 bytes. The loader is expected to
    // pick this format from the .raw ending of the path.
    const size_t n = static_cast<size_t>(QUILLAT_RAW_WIDTH) * QUILLAT_RAW_HEIGHT;
    std::string raw(n, '\0');
    // Seven per pixel makes neighbours differ. A row adds 3264 * 7 = 22848, which is 64 modulo
    // 256, so without the row number the pattern would repeat every four rows and a shift by four
    // rows would go unseen.
    for (size_t i = 0; i < n; i++)
        raw[i] = static_cast<char>((i * 7 + i / QUILLAT_RAW_WIDTH) & 0xFF);
    std::string path = dir.file("frame.raw");
    ASSERT_TRUE(write_file(path, raw));
    CBGRImage img;
    ASSERT_EQ(img.LoadBitmapFile(path.data()), 1);
    ASSERT_EQ(img.m_nWidth, 3264);
    ASSERT_EQ(img.m_nHeight, 2448);
    // Samples the first two pixels, the start of the second row, a spot near the middle and the
    // last pixel. Rows are expected in file order, with no flip as for bitmaps, and the gray value
    // is copied to blue and red alike.
    for (size_t i : {size_t{0}, size_t{1}, size_t{3264}, n / 2 + 17, n - 1}) {
        EXPECT_EQ(img.m_pData[i * 3], static_cast<unsigned char>(raw[i])) << i;
        EXPECT_EQ(img.m_pData[i * 3 + 2], static_cast<unsigned char>(raw[i])) << i;
    }
    // One byte less than a frame is refused, and the image loaded before keeps its width.
    std::string shortPath = dir.file("short.raw");
    write_file(shortPath, raw.substr(0, n - 1));
    EXPECT_EQ(img.LoadBitmapFile(shortPath.data()), 0);
    EXPECT_EQ(img.m_nWidth, 3264);

    // Upper case is not a raw frame: the file is read as a bitmap.
    CBGRImage small;
    ASSERT_EQ(small.Create(3, 2), 1);
    fill_random(small.m_pData, 18, 3);
    std::string upper = dir.file("frame.RAW");
    ASSERT_EQ(small.SaveBitmapFile(upper.data(), true), 1);
    CBGRImage back;
    ASSERT_EQ(back.LoadBitmapFile(upper.data()), 1);
    EXPECT_EQ(back.m_nWidth, 3);
    EXPECT_EQ(0, std::memcmp(back.m_pData, small.m_pData, 18));
    std::string rawUpper = dir.file("raw.RAW");
    // The same bytes that loaded as a .raw file now go through the bitmap reader. They start with
    // 0 and 7 and not with "BM", so the load fails.
    write_file(rawUpper, raw);
    EXPECT_EQ(back.LoadBitmapFile(rawUpper.data()), 0);
}

TEST(ImagePeer, ColourConversionsMatchIntegerModel)
{
    // Every grid corner of the cube plus random pixels.
    std::vector<unsigned char> px;
    for (int b : {0, 1, 127, 128, 254, 255})
        for (int g : {0, 1, 127, 128, 254, 255})
            for (int r : {0, 1, 127, 128, 254, 255})
                px.insert(px.end(), {static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                                     static_cast<unsigned char>(r)});
    // With the 6 * 6 * 6 = 216 corner pixels these 2000 make an image of 2216 x 1. The corners sit
    // at the ends and the middle of the range, where clamping and rounding are most likely to go
    // wrong.
    std::vector<unsigned char> noise(3 * 2000);
    fill_random(noise.data(), noise.size(), 9);
    px.insert(px.end(), noise.begin(), noise.end());
    const int w = static_cast<int>(px.size() / 3);
    // A pointer to member function lets the four conversions, which work in place and return
    // nothing, share one loop.
    typedef void (CBGRImage::*Op)();
    const struct {
        const char *name;
        Op op;
    } ops[] = {{"BGR2YCbCr", &CBGRImage::BGR2YCbCr},
               {"YCbCr2BGR", &CBGRImage::YCbCr2BGR},
               {"BGR2YUV", &CBGRImage::BGR2YUV},
               {"YUV2BGR", &CBGRImage::YUV2BGR}};
    for (const auto &o : ops) {
        CBGRImage img;
        ASSERT_EQ(img.Create(w, 1), 1);
        // Each conversion starts from the same untouched pixels, not from the result of the one
        // before. The two back conversions therefore also get triples that no real colour would
        // produce and have to clamp them as the model does.
        std::memcpy(img.m_pData, px.data(), px.size());
        (img.*o.op)();
        int status = 0;
        std::string want =
            trim(python_peer(std::string("colour ") + o.name + " " + hex(px.data(), px.size()), &status));
        ASSERT_EQ(status, 0);
        EXPECT_EQ(hex(img.m_pData, px.size()), want) << o.name;
    }
    // White must give full luma and both chroma values at the neutral 128, and must come back as
    // exactly 255 in each channel. This check holds without Python.
    CBGRImage white;
    ASSERT_EQ(white.Create(1, 1), 1);
    std::memset(white.m_pData, 255, 3);
    white.BGR2YCbCr();
    EXPECT_EQ(white.m_pData[0], 255);
    EXPECT_EQ(white.m_pData[1], 128);
    EXPECT_EQ(white.m_pData[2], 128);
    white.YCbCr2BGR();
    EXPECT_EQ(white.m_pData[0], 255);
    EXPECT_EQ(white.m_pData[1], 255);
    EXPECT_EQ(white.m_pData[2], 255);
}

TEST(ImagePeer, BayerSamplingMatchesIntegerModel)
{
    // Odd sizes on purpose, so that the last row and column are only half of a 2 x 2 Bayer cell.
    const int w = 13, h = 9;
    CBGRImage src;
    ASSERT_EQ(src.Create(w, h), 1);
    fill_random(src.m_pData, w * h * 3, 13);
    const std::string srcHex = hex(src.m_pData, w * h * 3);
    // Depth, then origin and size of the window taken from the source. A depth of 0 is this
    // table's mark for the RAW8 path, not a real depth. The window at 3, 2 of 10 x 7 ends exactly
    // at the edge, since 3 + 10 = 13 and 2 + 7 = 9, and the one at 1, 1 starts on an odd row and
    // column.
    const struct {
        int bits, x0, y0, cw, ch;
    } cases[] = {{10, 0, 0, w, h}, {8, 0, 0, w, h}, {16, 0, 0, w, h}, {12, 1, 1, 6, 5},
                 {10, 3, 2, 10, 7}, {0, 0, 0, w, h}};
    for (const auto &c : cases) {
        std::vector<double> want = parse_doubles(python_peer(
            "bayer " + std::to_string(c.bits) + " " + std::to_string(w) + " " + std::to_string(c.x0) + " " +
            std::to_string(c.y0) + " " + std::to_string(c.cw) + " " + std::to_string(c.ch) + " " + srcHex));
        // Must stop the test on a short answer, because the loops below index want by pixel.
        ASSERT_EQ(want.size(), static_cast<size_t>(c.cw * c.ch));
        if (c.bits == 0) {
            CRAW8Image raw;
            ASSERT_EQ(raw.GetRAW8DataFromImage(&src), 1);
            for (int i = 0; i < c.cw * c.ch; i++)
                ASSERT_EQ(raw.m_pData[i], want[i]) << i;
            continue;
        }
        CCFAImage cfa;
        ASSERT_EQ(cfa.GetCFADataFromImage(&src, c.x0, c.y0, c.cw, c.ch, c.bits), 1);
        EXPECT_EQ(cfa.m_nBits, c.bits);
        ASSERT_EQ(cfa.m_nWidth, c.cw);
        for (int i = 0; i < c.cw * c.ch; i++)
            ASSERT_EQ(cfa.m_pData[i], want[i]) << c.bits << " " << i;
    }
    CCFAImage cfa;
    EXPECT_EQ(cfa.GetCFADataFromImage(&src, 1, 0, w, h, 10), 0);   // one beyond the width
    EXPECT_EQ(cfa.GetCFADataFromImage(&src, 0, 1, w, h, 10), 0);
    EXPECT_EQ(cfa.GetCFADataFromImage(&src, -1, 0, 2, 2, 10), 0);
    // Depths of 7 and 17 are refused, while 8 and 16 are accepted in the table above.
    EXPECT_EQ(cfa.GetCFADataFromImage(&src, 0, 0, w, h, 7), 0);
    EXPECT_EQ(cfa.GetCFADataFromImage(&src, 0, 0, w, h, 17), 0);
    // Moving the origin by one column is fine once the width shrinks with it: 1 + 12 = 13.
    EXPECT_EQ(cfa.GetCFADataFromImage(&src, 1, 0, w - 1, h, 10), 1);

    CBGRImage one;
    ASSERT_EQ(one.Create(1, 1), 1);
    one.m_pData[0] = 128;
    ASSERT_EQ(cfa.GetCFADataFromImage(&one, 10), 1);
    // 515 is 128 * 4 + 3, so going from 8 to 10 bits is more than a shift by two, which would give
    // 512.
    EXPECT_EQ(cfa.m_pData[0], 515);
}

TEST(ImagePeer, BayerToBitmapMatchesIntegerModel)
{
    const int w = 12, h = 8;
    CCFAImage cfa;
    ASSERT_EQ(cfa.SetSize(w, h, 1), 1);
    std::mt19937 rng(5);
    // Samples go up to 16383. A shift of 6 brings that to 255, which just fits a byte, while a
    // shift of 4 leaves up to 1023, so the smaller shifts exercise the clamping too.
    for (int i = 0; i < w * h; i++)
        cfa.m_pData[i] = static_cast<unsigned short>(rng() & 0x3FFF);
    for (unsigned shift : {0u, 2u, 4u, 6u}) {
        for (int demosaic : {0, 1}) {
            // The returned image belongs to the caller, so it is held in a unique_ptr here and in
            // the other rendering tests.
            std::unique_ptr<CBGRImage> bmp(cfa.GetBMPFromCFAData(shift, demosaic));
            ASSERT_TRUE(bmp);
            std::string want = trim(python_peer("cfa2bmp " + std::to_string(shift) + " " +
                                                std::to_string(demosaic) + " " + std::to_string(w) + " " +
                                                std::to_string(h) + " " + hex(cfa.m_pData, w * h * 2)));
            EXPECT_EQ(hex(bmp->m_pData, w * h * 3), want) << shift << " " << demosaic;
        }
    }
    CCFAImage cell;
    ASSERT_EQ(cell.SetSize(2, 2, 1), 1);
    // One cell with blue at the top left, two greens, and red at the bottom right. Blue is 512 >>
    // 2 = 128, green is the mean 800 >> 2 = 200, and red is 1023 >> 2 = 255. All four pixels get
    // the same colour.
    const unsigned short v[4] = {512, 1000, 600, 1023};
    std::memcpy(cell.m_pData, v, sizeof v);
    std::unique_ptr<CBGRImage> bmp(cell.GetBMPFromCFAData(2, true));
    ASSERT_TRUE(bmp);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(bmp->m_pData[i * 3], 128);
        EXPECT_EQ(bmp->m_pData[i * 3 + 1], 200);
        EXPECT_EQ(bmp->m_pData[i * 3 + 2], 255);
    }
    // Shifting by 32 or more is undefined in C++, so such a count needs handling of its own. The
    // expected result is black.
    std::unique_ptr<CBGRImage> far(cell.GetBMPFromCFAData(0xFFFFFFFFu, true));
    ASSERT_TRUE(far);
    EXPECT_EQ(far->m_pData[1], 0);
    // Three columns cannot be split into 2 x 2 cells, so demosaicing returns null, while the plain
    // gray rendering has no such limit.
    CCFAImage odd;
    ASSERT_EQ(odd.SetSize(3, 2, 1), 1);
    EXPECT_EQ(odd.GetBMPFromCFAData(0, true), nullptr);
    std::unique_ptr<CBGRImage> oddGray(odd.GetBMPFromCFAData(0, false));
    EXPECT_TRUE(oddGray);

    // Unlike the CFA rendering, this one has to accept odd widths and heights, in both modes. The
    // products 48, 40, 42 and 35 also serve as seeds, so each size gets its own data.
    for (int rw : {8, 7}) {
        for (int rh : {6, 5}) {
            CRAW8Image raw;
            ASSERT_EQ(raw.SetSize(rw, rh, 1), 1);
            fill_random(raw.m_pData, rw * rh, rw * rh);
            for (int split : {0, 1}) {
                std::unique_ptr<CBGRImage> out(raw.GetBMPFromRAW8Data(split));
                ASSERT_TRUE(out);
                std::string want = trim(python_peer("raw2bmp " + std::to_string(split) + " " +
                                                    std::to_string(rw) + " " + std::to_string(rh) + " " +
                                                    hex(raw.m_pData, rw * rh)));
                EXPECT_EQ(hex(out->m_pData, rw * rh * 3), want) << rw << "x" << rh << " " << split;
            }
        }
    }
}

TEST(Image, CopiesAndRenderings)
{
    CCFAImage a;
    ASSERT_EQ(a.SetSize(4, 3, 1), 1);
    a.m_nBits = 10;
    for (int i = 0; i < 12; i++)
        a.m_pData[i] = static_cast<unsigned short>(i * 80);
    CCFAImage b;
    ASSERT_EQ(b.Copy(&a), 1);
    EXPECT_EQ(b.m_nBits, 10);
    // Twelve samples of two bytes each make 24 bytes.
    EXPECT_EQ(0, std::memcmp(a.m_pData, b.m_pData, 24));
    EXPECT_EQ(b.Copy(nullptr), 0);

    CMultiChannelImage m;
    ASSERT_EQ(m.SetSize(3, 1, 2), 1);
    // Channels are interleaved: channel 0 holds -100, 50, 1000 and channel 1 holds 0, 100, -1.
    const short values[6] = {-100, 0, 50, 100, 1000, -1};
    std::memcpy(m.m_pData, values, sizeof values);
    // Arguments are channel, divisor and offset, and a sample becomes (value + offset) * 255 /
    // divisor, clamped to a byte. Here -100 gives -255 and ends at 0, and 1000 gives 2550 and ends
    // at 255.
    std::unique_ptr<CBGRImage> one(m.RenderSingleChannel(0, 100, 0));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->m_pData[0], 0);    // clamped
    EXPECT_EQ(one->m_pData[3], 127);  // 50 * 255 / 100
    EXPECT_EQ(one->m_pData[6], 255);
    // Entry k of each array describes byte k of the output pixel: which channel it reads, the
    // divisor and the offset. Channel 1 is used twice with different scaling, which shows that the
    // entries do not affect each other.
    int ch[3] = {1, 0, 1}, div[3] = {4, 100, 1000}, off[3] = {4, 100, 0};
    std::unique_ptr<CBGRImage> three(m.RenderThreeChannel(ch, div, off));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->m_pData[0], 255);  // (0 + 4) * 255 / 4
    EXPECT_EQ(three->m_pData[1], 0);    // (-100 + 100) * 255 / 100
    EXPECT_EQ(three->m_pData[2], 0);
    EXPECT_EQ(three->m_pData[7], 255);  // (50 + 100) * 255 / 100 clamped
    EXPECT_EQ(three->m_pData[8], 0);    // -1 * 255 / 1000 truncates to 0
    // The image has channels 0 and 1, so 2 is out of range. The next line checks that a divisor of
    // 0 gives null and does not reach the division.
    EXPECT_EQ(m.RenderSingleChannel(2, 1, 0), nullptr);
    EXPECT_EQ(m.RenderSingleChannel(0, 0, 0), nullptr);
    CMultiChannelImage mc;
    ASSERT_EQ(mc.Copy(&m), 1);
    EXPECT_EQ(mc.m_nChannels, 2);

    CMultiChannelHDRImage hdr;
    ASSERT_EQ(hdr.Create(2, 1, 3), 1);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(hdr.m_pChannelDesc[i], 0);
    // Set to tell the samples from the descriptions: after Copy the new image has the pixel
    // values, but its description is still 0 and not 9.
    hdr.m_pChannelDesc[1] = 9;
    hdr.m_pData[0] = 2000000000;
    hdr.m_pData[1] = 1;
    CMultiChannelHDRImage hc;
    ASSERT_EQ(hc.Copy(&hdr), 1);
    EXPECT_EQ(hc.m_pChannelDesc[1], 0);
    EXPECT_EQ(hc.m_pData[0], 2000000000);
    // 2000000000 * 255 is about 5.1e11, far beyond a 32-bit int, so the product must be formed in
    // a wider type before it is divided.
    std::unique_ptr<CBGRImage> h1(hdr.RenderSingleChannel(0, 2000000000, 0));
    ASSERT_TRUE(h1);
    EXPECT_EQ(h1->m_pData[0], 255);  // no overflow in the product

    CGrayImage g;
    EXPECT_EQ(g.SetSize(0, 5, 1), 0);
    EXPECT_EQ(g.m_nHeight, 0);
    // 65536 * 65536 is 2^32, which is 0 in 32-bit arithmetic. The size has to be refused, not
    // taken for a tiny buffer, and no memory may be left attached.
    EXPECT_EQ(g.SetSize(1 << 16, 1 << 16, 1), 0);
    EXPECT_EQ(g.m_pData, nullptr);
}

}  // namespace
