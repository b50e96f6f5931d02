// load_png_surface over arbitrary file contents.
#include "renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

char g_path[] = "/tmp/chargemode_png_fuzz.XXXXXX";

void remove_temp()
{
    unlink(g_path);
}

// One file for every input, removed at exit.
const char *temp_path()
{
    static const bool made = [] {
        const int fd = mkstemp(g_path);
        if (fd < 0)
            return false;
        close(fd);
        std::atexit(remove_temp);
        return true;
    }();
    return made ? g_path : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = temp_path();
    FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    GGLSurface *surface = nullptr;
    if (load_png_surface(path, &surface) == 0) {
        const size_t bpp = surface->format == GGL_PIXEL_FORMAT_L_8 ? 1 : 4;
        volatile uint8_t sink = 0;
        const size_t bytes = size_t(surface->width) * surface->height * bpp;
        for (size_t i = 0; i < bytes; i += 4096)
            sink = sink + surface->data[i];
        std::free(surface);
    }
    return 0;
}
