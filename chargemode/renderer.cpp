// The framebuffer renderer over "/dev/graphics/fb0" and "/dev/tty0".
#include "renderer.h"

#include <android/log.h>
#include <devsim/devsim.h>
#include <fbdev/fbdev.h>
#ifdef CHARGEMODE_HAVE_PNG
#include <png.h>
#endif

#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, nullptr, __VA_ARGS__)

const int kFontChars = 96;
const int kBuiltinCharWidth = 10, kBuiltinCharHeight = 18;
#ifdef CHARGEMODE_HAVE_PNG
// Largest PNG side we take (a panel is far smaller).
const png_uint_32 kPngMaxSide = 8192;
#endif

Blitter g_ggl;
int g_fb_fd = -1;
int g_tty_fd = -1;
fb_var_screeninfo g_vi;
fb_fix_screeninfo g_fi;
void *g_fb_map = MAP_FAILED;
size_t g_fb_map_size = 0;
GGLSurface g_framebuffer{};
GGLSurface g_back{};
GGLSurface *g_font = nullptr;
int g_char_width = 0, g_char_height = 0;

GGLSurface *new_surface(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint8_t format)
{
    const size_t pixels = size_t(width) * height * bytes_per_pixel;
    auto *s = static_cast<GGLSurface *>(std::malloc(sizeof(GGLSurface) + pixels));
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof(*s));
    s->version = sizeof(GGLSurface);
    s->width = width;
    s->height = height;
    s->stride = int32_t(width);
    s->data = reinterpret_cast<uint8_t *>(s + 1);
    s->format = format;
    return s;
}

// A placeholder glyph strip: each 10 x 18 cell an outlined box (nothing
// draws text).
GGLSurface *builtin_font()
{
    const int w = kFontChars * kBuiltinCharWidth, h = kBuiltinCharHeight;
    GGLSurface *s = new_surface(w, h, 1, GGL_PIXEL_FORMAT_A_8);
    if (!s)
        return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = x % kBuiltinCharWidth;
            const bool edge = (cx == 1 || cx == 8) ? (y >= 3 && y <= 15) : (y == 3 || y == 15) && cx >= 1 && cx <= 8;
            s->data[y * w + x] = (edge && x >= kBuiltinCharWidth) ? 255 : 0;  // character 0 is the space
        }
    return s;
}

void close_fb()
{
    if (g_fb_map != MAP_FAILED)
        munmap(g_fb_map, g_fb_map_size);
    g_fb_map = MAP_FAILED;
    if (g_fb_fd >= 0)
        fb_close(g_fb_fd);
    g_fb_fd = -1;
}

bool open_fb()
{
    g_fb_fd = fb_open("/dev/graphics/fb0", O_RDWR);
    if (g_fb_fd < 0) {
        LOGE("!@ gglRenderer : Cannot open fb0");
        return false;
    }
    if (fb_ioctl(g_fb_fd, FBIOGET_VSCREENINFO, &g_vi) < 0) {
        LOGE("!@ gglRenderer : failed to get fb0 info");
        return false;
    }
    g_vi.bits_per_pixel = 32;
    g_vi.red = {24, 8, 0};
    g_vi.green = {16, 8, 0};
    g_vi.blue = {8, 8, 0};
    g_vi.transp = {0, 8, 0};
    LOGE("!@ gglRenderer : pixel format -> GGL_PIXEL_FORMAT_RGBX_8888");
    if (fb_ioctl(g_fb_fd, FBIOPUT_VSCREENINFO, &g_vi) < 0) {
        LOGE("!@ gglRenderer : Failed to put fb0 info");
        return false;
    }
    if (fb_ioctl(g_fb_fd, FBIOGET_FSCREENINFO, &g_fi) < 0) {
        LOGE("!@ gglRenderer : Failed to get fb0 info");
        return false;
    }
    // The frame must fit the memory the driver maps.
    const uint64_t frame = uint64_t(g_fi.line_length) * g_vi.yres;
    if (g_vi.xres == 0 || g_vi.yres == 0 || g_fi.line_length < uint64_t(g_vi.xres) * 4 || frame > g_fi.smem_len) {
        LOGE("!@ gglRenderer : Failed to get fb0 info");
        return false;
    }
    g_fb_map_size = g_fi.smem_len;
    g_fb_map = mmap(nullptr, g_fb_map_size, PROT_READ | PROT_WRITE, MAP_SHARED, g_fb_fd, 0);
    if (g_fb_map == MAP_FAILED) {
        LOGE("!@ gglRenderer : Failed to mmap framebuffer");
        return false;
    }
    std::memset(g_fb_map, 0, size_t(frame));
    g_framebuffer = GGLSurface{};
    g_framebuffer.version = sizeof(GGLSurface);
    g_framebuffer.width = g_vi.xres;
    g_framebuffer.height = g_vi.yres;
    g_framebuffer.stride = int32_t(g_fi.line_length / 4);
    g_framebuffer.data = static_cast<uint8_t *>(g_fb_map);
    g_framebuffer.format = GGL_PIXEL_FORMAT_RGBX_8888;
    return true;
}

#ifdef CHARGEMODE_HAVE_PNG
struct PngFile {
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }
};

void png_error_jump(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void png_warning_silent(png_structp, png_const_charp) {}

// The libpng part, kept free of C++ objects with destructors so that a
// longjmp out of it skips nothing.
int read_png(png_structp png, png_infop info, GGLSurface **out)
{
    GGLSurface *volatile surface = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, rows);
        std::free(surface);
        return -6;
    }
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    const int channels = png_get_channels(png, info);
    if (depth != 8 || !((type == PNG_COLOR_TYPE_RGB && channels == 3) ||
                        (type == PNG_COLOR_TYPE_RGB_ALPHA && channels == 4) ||
                        ((type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_GRAY) && channels == 1)))
        return -7;
    const bool grey = type == PNG_COLOR_TYPE_GRAY;
    const uint8_t format = grey                           ? GGL_PIXEL_FORMAT_L_8
                           : type == PNG_COLOR_TYPE_RGB ? GGL_PIXEL_FORMAT_RGBX_8888
                                                          : GGL_PIXEL_FORMAT_RGBA_8888;
    const uint32_t bpp = grey ? 1 : 4;
    surface = new_surface(width, height, bpp, format);
    if (!surface)
        return -8;
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (!grey && png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // 3-byte rows widened to 4 with alpha 255.
    if (!grey)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * bpp) {
        std::free(surface);
        return -7;
    }
    rows = static_cast<png_bytep *>(png_malloc(png, sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = surface->data + size_t(y) * width * bpp;
    png_read_image(png, rows);
    png_free(png, rows);
    rows = nullptr;
    *out = surface;
    return 0;
}

#endif

}  // namespace

GGLfixed renderer_color_fixed(unsigned char c)
{
    return ((GGLfixed(c) << 8) | c) + 1;
}

int load_png_surface(const char *name, GGLSurface **surface)
{
    if (!name || !surface)
        return -1;
    *surface = nullptr;
#ifndef CHARGEMODE_HAVE_PNG
    FILE *file = std::fopen(name, "rbe");
    if (!file)
        return -1;
    unsigned char header[8];
    const size_t got = std::fread(header, 1, sizeof(header), file);
    std::fclose(file);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got != sizeof(header))
        return -2;
    return std::memcmp(header, kSignature, sizeof(header)) != 0 ? -3 : -4;
#else
    PngFile f;
    f.file = std::fopen(name, "rbe");
    if (!f.file)
        return -1;
    unsigned char header[8];
    if (std::fread(header, 1, sizeof(header), f.file) != sizeof(header))
        return -2;
    if (png_sig_cmp(header, 0, sizeof(header)))
        return -3;
    f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_jump, png_warning_silent);
    if (!f.png)
        return -4;
    f.info = png_create_info_struct(f.png);
    if (!f.info)
        return -5;
    png_init_io(f.png, f.file);
    return read_png(f.png, f.info, surface);
#endif
}

int renderer_init()
{
    std::free(g_font);
    g_font = nullptr;
    int res = load_png_surface("font", &g_font);
    if (res == 0) {
        g_char_width = int(g_font->width) / kFontChars;
        g_char_height = int(g_font->height) / 2;
    } else {
        LOGE("!@ gglRenderer : failed to read font: res=%d", res);
        g_font = builtin_font();
        g_char_width = kBuiltinCharWidth;
        g_char_height = kBuiltinCharHeight;
    }
    if (g_font)
        g_font->format = GGL_PIXEL_FORMAT_A_8;

    g_tty_fd = devsim_open("/dev/tty0", O_RDWR | O_SYNC);
    if (g_tty_fd < 0) {
        LOGE("!@ gglRenderer : can't open /dev/tty0");
    } else if (devsim_ioctl(g_tty_fd, KDSETMODE, reinterpret_cast<void *>(uintptr_t(KD_GRAPHICS))) != 0) {
        LOGE("!@ gglRenderer : Failed KDSETMODE to KD_GRAPHICS on tty0");
        renderer_exit();
        return -1;
    }

    for (int attempt = 0;; ++attempt) {
        if (open_fb())
            break;
        close_fb();
        LOGE("!@ gglRenderer : Waiting to be initalized framebuffer (%d)", 4 - attempt);
        if (attempt == 4) {
            renderer_exit();
            return -1;
        }
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }

    const size_t bytes = size_t(g_fi.line_length) * g_vi.yres;
    g_back = g_framebuffer;
    g_back.data = static_cast<uint8_t *>(std::calloc(1, bytes));
    if (!g_back.data) {
        renderer_exit();
        return -1;
    }
    LOGD("!@ gglRenderer : Framebuffer: fd %d (%d x %d)", g_fb_fd, int(g_vi.xres), int(g_vi.yres));
    g_ggl.color_buffer(&g_back);

    g_vi.yoffset = 0;
    fb_ioctl(g_fb_fd, FBIOPUT_VSCREENINFO, &g_vi);
    fb_ioctl(g_fb_fd, FBIOPAN_DISPLAY, &g_vi);
    return 0;
}

void renderer_exit()
{
    close_fb();
    std::free(g_back.data);
    g_back = GGLSurface{};
    g_framebuffer = GGLSurface{};
    g_ggl.color_buffer(nullptr);
    if (g_tty_fd >= 0) {
        devsim_ioctl(g_tty_fd, KDSETMODE, reinterpret_cast<void *>(uintptr_t(KD_TEXT)));
        devsim_close(g_tty_fd);
        g_tty_fd = -1;
    }
}

void renderer_copy()
{
    if (g_framebuffer.data && g_back.data)
        std::memcpy(g_framebuffer.data, g_back.data, size_t(g_fi.line_length) * g_vi.yres);
}

void renderer_color(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
{
    g_ggl.color(renderer_color_fixed(red), renderer_color_fixed(green), renderer_color_fixed(blue),
                renderer_color_fixed(alpha));
}

void renderer_fill(int left, int top, int right, int bottom)
{
    g_ggl.texturing(false);
    g_ggl.recti(left, top, right, bottom);
}

void renderer_blit(const GGLSurface *surface, int sx, int sy, int w, int h, int dx, int dy)
{
    if (!surface)
        return;
    g_ggl.texture(surface);
    g_ggl.texturing(true);
    g_ggl.texture_offset(sx - dx, sy - dy);
    g_ggl.recti(dx, dy, dx + w, dy + h);
}

void renderer_blit_blend(const GGLSurface *surface, int sx, int sy, int w, int h, int dx, int dy)
{
    if (!surface)
        return;
    g_ggl.blending(true);
    g_ggl.alpha_test(true);
    renderer_blit(surface, sx, sy, w, h, dx, dy);
    g_ggl.alpha_test(false);
    g_ggl.blending(false);
}

int surface_width(const GGLSurface *surface)
{
    return surface ? int(surface->width) : 0;
}

int surface_height(const GGLSurface *surface)
{
    return surface ? int(surface->height) : 0;
}

int screen_width()
{
    return int(g_framebuffer.width);
}

int screen_height()
{
    return int(g_framebuffer.height);
}

void renderer_blank(int on)
{
    if (fb_ioctl(g_fb_fd, FBIOBLANK, reinterpret_cast<void *>(uintptr_t(on ? FB_BLANK_POWERDOWN : FB_BLANK_UNBLANK))) < 0)
        LOGE("!@ gglRenderer : Framebuffer blank/unblank failed");
}

const GGLSurface *renderer_back_buffer()
{
    return g_back.data ? &g_back : nullptr;
}

const GGLSurface *renderer_font(int *char_width, int *char_height)
{
    if (char_width)
        *char_width = g_char_width;
    if (char_height)
        *char_height = g_char_height;
    return g_font;
}
