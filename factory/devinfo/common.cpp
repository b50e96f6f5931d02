// Log, file and property helpers of one flavour.
#include "flavour.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace devinfo::DEVINFO_NS {

namespace {
std::atomic<int> g_log_level{0};
}

#if !DEVINFO_PCSYNCD
void set_log_level(int level)
{
    g_log_level = level;
}
#endif

void log(const char *format, ...)
{
    if (!kPcsyncd && g_log_level.load() <= 0)
        return;
    va_list ap;
    va_start(ap, format);
    __android_log_vprint(ANDROID_LOG_INFO, kPcsyncd ? "ZOLT_MOBEX" : "connfw", format, ap);
    va_end(ap);
}

int read_file(const char *path, char *out, size_t size)
{
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    size_t got = 0;
    while (got + 1 < size) {
        const ssize_t n = read(fd, out + got, size - 1 - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    if (size)
        out[got] = 0;
    return int(got);
}

int property(const char *key, char *out, const char *default_value)
{
    property_get(key, out, "");
    if (!out[0] && default_value) {
        snprintf(out, PROPERTY_VALUE_MAX, "%s", default_value);
    }
    return int(__builtin_strlen(out));
}

}  // namespace devinfo::DEVINFO_NS
