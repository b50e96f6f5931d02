// Renderer: framebuffer set-up over the fb0 file, fills and copies,
// blended copies against pixman's OVER, PNG surfaces from ImageMagick.
#include "helpers.h"
#include "renderer.h"

#include <gtest/gtest.h>

#ifdef HAVE_PIXMAN
#include <pixman.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/wait.h>

using cmtest::count_containing;
using cmtest::read_file;
using cmtest::write_file;

namespace {

const int kWidth = 37, kHeight = 23;  // odd sizes

std::string g_root;

[[maybe_unused]] int run(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct SurfaceFree {
    void operator()(GGLSurface *s) const { std::free(s); }
};
using SurfacePtr = std::unique_ptr<GGLSurface, SurfaceFree>;

SurfacePtr make_surface(int w, int h, uint8_t format, uint32_t seed)
{
    auto *s = static_cast<GGLSurface *>(std::calloc(1, sizeof(GGLSurface) + size_t(w) * h * 4));
    s->version = sizeof(GGLSurface);
    s->width = w;
    s->height = h;
    s->stride = w;
    s->data = reinterpret_cast<uint8_t *>(s + 1);
    s->format = format;
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h * 4; ++i)
        s->data[i] = uint8_t(rng());
    // Some fully transparent and fully opaque pixels.
    for (int i = 0; i < w * h; i += 7)
        s->data[i * 4 + 3] = (i / 7) % 2 ? 0 : 255;
    return SurfacePtr(s);
}

std::vector<uint8_t> back_pixels()
{
    const GGLSurface *b = renderer_back_buffer();
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < b->height; ++y)
        out.insert(out.end(), b->data + size_t(y) * b->stride * 4, b->data + (size_t(y) * b->stride + b->width) * 4);
    return out;
}

class Renderer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_root = platform_test::make_root("cmrender.");
        setenv("PLATFORM_ROOT", g_root.c_str(), 1);
        std::filesystem::current_path(g_root);  // no "font" here
        platform::log_capture_begin();
    }
    static std::string fb() { return g_root + "/dev/graphics/fb0"; }
};

TEST_F(Renderer, MissingFramebufferFiveWaitsThenFails)
{
    write_file(g_root + "/dev/tty0", "");
    const size_t before = platform::log_capture_lines().size();
    EXPECT_EQ(renderer_init(), -1);
    auto lines = platform::log_capture_lines();
    lines.erase(lines.begin(), lines.begin() + long(before));
    std::vector<std::string> waits;
    for (const auto &l : lines)
        if (l.find("Waiting to be initalized framebuffer") != std::string::npos)
            waits.push_back(l);
    ASSERT_EQ(waits.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(waits[i], "E/: !@ gglRenderer : Waiting to be initalized framebuffer (" + std::to_string(4 - i) + ")");
    EXPECT_EQ(count_containing(lines, "!@ gglRenderer : Cannot open fb0"), 5u);
    EXPECT_EQ(renderer_back_buffer(), nullptr);
    // The terminal went to graphics mode and back to text.
    const std::string ioctls = read_file(g_root + "/ioctl.log");
    EXPECT_NE(ioctls.find("/dev/tty0 0x4B3A 01000000"), std::string::npos) << ioctls;
    EXPECT_NE(ioctls.find("/dev/tty0 0x4B3A 00000000"), std::string::npos) << ioctls;
}

TEST_F(Renderer, InitClearsFramebufferAndBuildsFont)
{
    write_file(fb() + ".conf", "xres=" + std::to_string(kWidth) + "\nyres=" + std::to_string(kHeight) + "\n");
    write_file(fb(), std::string(size_t(kWidth) * kHeight * 4, '\x5a'));
    const size_t before = platform::log_capture_lines().size();
    ASSERT_EQ(renderer_init(), 0);
    auto lines = platform::log_capture_lines();
    lines.erase(lines.begin(), lines.begin() + long(before));
    EXPECT_EQ(count_containing(lines, "E/: !@ gglRenderer : failed to read font: res=-1"), 1u);
    EXPECT_EQ(count_containing(lines, "!@ gglRenderer : pixel format -> GGL_PIXEL_FORMAT_RGBX_8888"), 1u);
    EXPECT_EQ(count_containing(lines, "D/: !@ gglRenderer : Framebuffer: fd "), 1u);
    EXPECT_EQ(read_file(fb()), std::string(size_t(kWidth) * kHeight * 4, '\0'));
    EXPECT_EQ(screen_width(), kWidth);
    EXPECT_EQ(screen_height(), kHeight);
    int cw, ch;
    const GGLSurface *font = renderer_font(&cw, &ch);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->width, 960u);
    EXPECT_EQ(font->height, 18u);
    EXPECT_EQ(font->format, GGL_PIXEL_FORMAT_A_8);
    EXPECT_EQ(cw, 10);
    EXPECT_EQ(ch, 18);
    EXPECT_EQ(renderer_color_fixed(255), 65536);
    EXPECT_EQ(renderer_color_fixed(0), 1);
    EXPECT_EQ(renderer_color_fixed(128), 32897);
}

TEST_F(Renderer, FillAndOpaqueCopyExactThroughFramebufferFile)
{
    ASSERT_NE(renderer_back_buffer(), nullptr);
    renderer_color(0, 0, 0, 255);
    renderer_fill(0, 0, kWidth, kHeight);
    renderer_color(10, 200, 30, 255);
    renderer_fill(-5, 3, 12, 9);  // clipped on the left
    auto src = make_surface(9, 7, GGL_PIXEL_FORMAT_RGBA_8888, 1);
    renderer_blit(src.get(), 2, 1, 6, 5, 30, 20);  // clipped on the right and bottom
    renderer_blit(nullptr, 0, 0, 5, 5, 0, 0);      // nothing
    renderer_blit(src.get(), 5, 5, 10, 10, 0, 12);  // only 4 x 2 texels exist

    std::vector<uint8_t> expected(size_t(kWidth) * kHeight * 4, 0);
    for (int i = 0; i < kWidth * kHeight; ++i)
        expected[i * 4 + 3] = 255;
    auto at = [&](int x, int y) { return &expected[(size_t(y) * kWidth + x) * 4]; };
    for (int y = 3; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            std::memcpy(at(x, y), "\x0a\xc8\x1e\xff", 4);
    auto copy = [&](int sx, int sy, int w, int h, int dx, int dy) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (dx + x >= kWidth || dy + y >= kHeight || sx + x >= 9 || sy + y >= 7)
                    continue;
                std::memcpy(at(dx + x, dy + y), src->data + ((sy + y) * 9 + sx + x) * 4, 3);
            }
    };
    copy(2, 1, 6, 5, 30, 20);
    copy(5, 5, 10, 10, 0, 12);
    EXPECT_EQ(back_pixels(), expected);

    renderer_copy();
    const std::string frame = read_file(fb());
    ASSERT_EQ(frame.size(), expected.size());
    EXPECT_EQ(std::memcmp(frame.data(), expected.data(), expected.size()), 0);

#ifdef FB2PNG_PATH
    // fb2png writes the frame as a PNG that ImageMagick reads back the same.
    const std::string png = g_root + "/frame.png";
    ASSERT_EQ(run(std::string(FB2PNG_PATH) + " " + fb() + " " + png), 0);
    const std::string raw = g_root + "/frame.rgb";
    ASSERT_EQ(run("convert " + png + " -depth 8 rgb:" + raw), 0);
    const std::string rgb = read_file(raw);
    ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3);
    for (int i = 0; i < kWidth * kHeight; ++i)
        ASSERT_EQ(std::memcmp(&rgb[i * 3], &expected[i * 4], 3), 0) << i;
#endif
}

#ifdef HAVE_PIXMAN
TEST_F(Renderer, BlendedCopyWithinOneOfPixmanOver)
{
    ASSERT_NE(renderer_back_buffer(), nullptr);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        auto dst = make_surface(kWidth, kHeight, GGL_PIXEL_FORMAT_RGBX_8888, 100 + seed);
        renderer_blit(dst.get(), 0, 0, kWidth, kHeight, 0, 0);
        const std::vector<uint8_t> before = back_pixels();
        const int w = 5 + int(seed % 17), h = 3 + int(seed % 11);
        auto src = make_surface(w, h, GGL_PIXEL_FORMAT_RGBA_8888, seed);
        const int sx = int(seed % 3), sy = int(seed % 2), dx = int(seed * 3 % kWidth), dy = int(seed * 5 % kHeight);
        renderer_blit_blend(src.get(), sx, sy, w - sx, h - sy, dx, dy);
        const std::vector<uint8_t> ours = back_pixels();

        // pixman works on premultiplied pixels: premultiply the same source.
        std::vector<uint32_t> pre(size_t(w) * h), out(size_t(kWidth) * kHeight);
        for (int i = 0; i < w * h; ++i) {
            const uint8_t *p = src->data + i * 4;
            const unsigned a = p[3];
            auto m = [&](unsigned c) { return (c * a + 127) / 255; };
            pre[i] = (a << 24) | (m(p[2]) << 16) | (m(p[1]) << 8) | m(p[0]);
        }
        std::memcpy(out.data(), before.data(), before.size());
        pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8b8g8r8, w, h, pre.data(), w * 4);
        pixman_image_t *d = pixman_image_create_bits(PIXMAN_x8b8g8r8, kWidth, kHeight, out.data(), kWidth * 4);
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, sx, sy, 0, 0, dx, dy, w - sx, h - sy);
        pixman_image_unref(s);
        pixman_image_unref(d);
        const auto *peer = reinterpret_cast<const uint8_t *>(out.data());
        int worst = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(ours[i * 4 + c]) - int(peer[i * 4 + c])));
            ASSERT_EQ(ours[i * 4 + 3], 255);
        }
        EXPECT_LE(worst, 1) << "seed " << seed;
        // Pixels of alpha 0 leave the destination as it was.
        for (int y = sy; y < h; ++y)
            for (int x = sx; x < w; ++x) {
                const int px = dx + x - sx, py = dy + y - sy;
                if (px >= kWidth || py >= kHeight || src->data[(y * w + x) * 4 + 3] != 0)
                    continue;
                const size_t k = (size_t(py) * kWidth + px) * 4;
                EXPECT_EQ(std::memcmp(&ours[k], &before[k], 4), 0);
            }
    }
}
#endif

TEST_F(Renderer, BlankWritesLevel)
{
    renderer_blank(1);
    EXPECT_EQ(read_file(fb() + ".blank"), "4\n");
    renderer_blank(0);
    EXPECT_EQ(read_file(fb() + ".blank"), "0\n");
}

#ifdef CHARGEMODE_HAVE_PNG
TEST_F(Renderer, PngSurfaceCodes)
{
    const std::string d = g_root + "/png/";
    std::filesystem::create_directories(d);
    // 5 x 3 pixels of a few colours, some half transparent.
    const std::string pattern = "-size 5x3 xc:'rgba(255,0,0,0.5)' -fill 'rgb(0,128,255)' -draw 'point 1,1' "
                                "\\( -size 1x1 xc:'rgba(10,20,30,0)' \\) -geometry +4+2 -compose Copy -composite "
                                "-fill 'rgb(200,200,200)' -draw 'point 0,2' ";
    struct Case {
        const char *name, *options;
        int result, format, bpp;
    } cases[] = {
        {"rgb.png", "-alpha off -define png:color-type=2 -define png:bit-depth=8", 0, GGL_PIXEL_FORMAT_RGBX_8888, 4},
        {"rgba.png", "-define png:color-type=6 -define png:bit-depth=8", 0, GGL_PIXEL_FORMAT_RGBA_8888, 4},
        {"palette.png", "PNG8:", 0, GGL_PIXEL_FORMAT_RGBA_8888, 4},
        {"interlaced.png", "-interlace PNG -define png:color-type=6 -define png:bit-depth=8", 0,
         GGL_PIXEL_FORMAT_RGBA_8888, 4},
        {"grey.png", "-colorspace Gray -alpha off -define png:color-type=0 -define png:bit-depth=8", 0,
         GGL_PIXEL_FORMAT_L_8, 1},
        {"rgb16.png", "-alpha off -depth 16 -define png:color-type=2 -define png:bit-depth=16", -7, 0, 0},
        {"greyalpha.png", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=8", -7, 0, 0},
    };
    for (const Case &c : cases) {
        const std::string out = d + c.name;
        const std::string options = c.options;
        const std::string target = options == "PNG8:" ? "PNG8:" + out : options + " " + out;
        ASSERT_EQ(run("convert " + pattern + target), 0) << c.name;
        GGLSurface *s = nullptr;
        ASSERT_EQ(load_png_surface(out.c_str(), &s), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        SurfacePtr hold(s);
        EXPECT_EQ(s->format, c.format) << c.name;
        EXPECT_EQ(s->width, 5u);
        EXPECT_EQ(s->height, 3u);
        EXPECT_EQ(s->stride, 5);
        EXPECT_EQ(s->data, reinterpret_cast<uint8_t *>(s + 1));
        // ImageMagick's own decode of the file.
        const std::string raw = out + ".raw";
        ASSERT_EQ(run("convert " + out + (c.bpp == 1 ? " -depth 8 gray:" : " -depth 8 rgba:") + raw), 0);
        const std::string expected = read_file(raw);
        ASSERT_EQ(expected.size(), 15u * c.bpp) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(s->data), expected.size()), expected) << c.name;
    }
    // The palette image carried a transparency chunk and came out with alpha.
    ASSERT_NE(read_file(d + "palette.png").find("tRNS"), std::string::npos);
    GGLSurface *s = nullptr;
    ASSERT_EQ(load_png_surface((d + "palette.png").c_str(), &s), 0);
    EXPECT_EQ(s->data[(2 * 5 + 4) * 4 + 3], 0);
    EXPECT_EQ(s->data[(1 * 5 + 1) * 4 + 3], 255);
    std::free(s);

    const std::string valid = read_file(d + "rgba.png");
    write_file(d + "short", "\x89PNG");
    write_file(d + "text", "not a png file at all");
    write_file(d + "cut", valid.substr(0, 45));
    std::string corrupt = valid;
    corrupt[corrupt.size() / 2] ^= 0x55;
    write_file(d + "corrupt", corrupt);
    struct {
        const char *name;
        int result;
    } bad[] = {{"missing", -1}, {"short", -2}, {"text", -3}, {"cut", -6}, {"corrupt", -6}};
    for (const auto &b : bad) {
        GGLSurface *t = reinterpret_cast<GGLSurface *>(1);
        EXPECT_EQ(load_png_surface((d + b.name).c_str(), &t), b.result) << b.name;
        EXPECT_EQ(t, nullptr);
    }
}
#else
TEST_F(Renderer, PngSurfaceWithoutLibpng)
{
    const std::string d = g_root + "/png/";
    write_file(d + "short", "\x89PNG");
    write_file(d + "sig", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    GGLSurface *t = nullptr;
    EXPECT_EQ(load_png_surface((d + "missing").c_str(), &t), -1);
    EXPECT_EQ(load_png_surface((d + "short").c_str(), &t), -2);
    EXPECT_EQ(load_png_surface((d + "sig").c_str(), &t), -4);
    EXPECT_EQ(t, nullptr);
}
#endif

}  // namespace
