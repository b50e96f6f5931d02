// load_png_surface over arbitrary file contents.
#include "renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string temp_path()
{
    static std::string path = [] {
        char name[] = "/tmp/chargemode_png_fuzz.XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        std::atexit([] { unlink(temp_path().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &path = temp_path();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    GGLSurface *surface = nullptr;
    if (load_png_surface(path.c_str(), &surface) == 0) {
        const size_t bpp = surface->format == GGL_PIXEL_FORMAT_L_8 ? 1 : 4;
        volatile uint8_t sink = 0;
        const size_t bytes = size_t(surface->width) * surface->height * bpp;
        for (size_t i = 0; i < bytes; i += 4096)
            sink = sink + surface->data[i];
        std::free(surface);
    }
    return 0;
}
