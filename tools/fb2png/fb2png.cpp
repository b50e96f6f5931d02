// fb2png FB OUT.png: writes a framebuffer file (bytes R, G, B, X per pixel,
// geometry in "FB.conf" as xres=/yres= lines) as an RGB PNG.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool read_geometry(const std::string &conf, long *xres, long *yres)
{
    FILE *f = std::fopen(conf.c_str(), "r");
    if (!f)
        return false;
    char line[128];
    *xres = *yres = 0;
    while (std::fgets(line, sizeof(line), f)) {
        if (std::strncmp(line, "xres=", 5) == 0)
            *xres = std::strtol(line + 5, nullptr, 10);
        if (std::strncmp(line, "yres=", 5) == 0)
            *yres = std::strtol(line + 5, nullptr, 10);
    }
    std::fclose(f);
    return *xres > 0 && *yres > 0 && *xres <= 8192 && *yres <= 8192;
}

bool write_png(const char *path, long width, long height, const std::vector<unsigned char> &rgb)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (long y = 0; y < height; ++y)
        png_write_row(png, rgb.data() + size_t(y) * size_t(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fb2png FB OUT.png\n");
        return 2;
    }
    long width, height;
    if (!read_geometry(std::string(argv[1]) + ".conf", &width, &height)) {
        std::fprintf(stderr, "fb2png: no geometry in %s.conf\n", argv[1]);
        return 1;
    }
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<unsigned char> frame(pixels * 4);
    FILE *f = std::fopen(argv[1], "rb");
    if (!f || std::fread(frame.data(), 1, frame.size(), f) != frame.size()) {
        std::fprintf(stderr, "fb2png: %s is shorter than %ldx%ldx4 bytes\n", argv[1], width, height);
        if (f)
            std::fclose(f);
        return 1;
    }
    std::fclose(f);
    std::vector<unsigned char> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i)
        std::memcpy(&rgb[i * 3], &frame[i * 4], 3);
    if (!write_png(argv[2], width, height, rgb)) {
        std::fprintf(stderr, "fb2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
