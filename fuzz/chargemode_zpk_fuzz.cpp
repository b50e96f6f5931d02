// load_zpk_image over arbitrary file contents, through the decoder and
// its four workers.
#include "image_loader.h"
#include "sxqk_mtal.h"

#include <platform/log_capture.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

char g_path[] = "/tmp/chargemode_zpk_fuzz.XXXXXX";

void remove_temp()
{
    unlink(g_path);
}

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
    platform::log_set_stderr_priority(7);
    const char *path = temp_path();
    FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (load_zpk_image(path, IMAGE_WAVE) >= 0) {
        const GGLSurface *s = image_slot(IMAGE_WAVE);
        if (!s || s->width == 0 || s->height == 0)
            std::abort();
        volatile uint8_t last = s->data[size_t(s->width) * s->height * 4 - 1];
        (void)last;
    }
    if (sxqk_workers_alive() != 0)
        std::abort();
    image_slots_release();
    return 0;
}
