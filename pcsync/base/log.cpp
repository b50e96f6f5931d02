#include <pcsync/kvx_log.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// Process-wide; concurrent writers may skip or repeat a number.
std::atomic<uint32_t> g_line_count{0};

}  // namespace

extern "C" {

void kvxLogLine(const char *text)
{
    if (!text)
        text = "";
    uint32_t n = ++g_line_count;
    __android_log_print(ANDROID_LOG_INFO, KVX_LOG_TAG, "%s", text);
    std::printf("%4u:%s\r\n", n, text);
}

void kvxLogPrintf(const char *format, ...)
{
    if (!format)
        return;
    uint32_t n = ++g_line_count;
    std::printf("%4u:", n);
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::printf("\r\n");
}

void kvxPrintResult(uint32_t code)
{
    if (code == 0)
        return;
    struct Range {
        uint32_t base;
        const char *format;
    };
    static const Range ranges[] = {
        {20480, "[Syncml] ERROR : DRM = %x\n"},
        {16384, "[Syncml] ERROR : FOTA = %x\n"},
        {12288, "[Syncml] ERROR : DM = %x\n"},
        {8192, "[Syncml] ERROR : DS = %x\n"},
        {4096, "[Syncml] ERROR : Common = %x\n"},
        {0, "[Syncml] ERROR : %x\n"},
    };
    for (const Range &r : ranges) {
        if (code < r.base)
            continue;
        char line[50];
        std::snprintf(line, sizeof(line), r.format, static_cast<unsigned>((code - r.base) & 0xFFFFu));
        kvxLogLine(line);
        return;
    }
}

uint32_t kvxLogLineCount(void)
{
    return g_line_count.load();
}

}  // extern "C"
