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

void kvxLogLineFormat(const char *format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    kvxLogLine(line);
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

void kvxLogHexDump(const char *title, const void *data, uint32_t length)
{
    if (!data)
        return;
    if (title)
        kvxLogPrintf("%s length:%u", title, length);
    const auto *p = static_cast<const unsigned char *>(data);
    uint32_t n = length < 512 ? length : 512;
    static const char digits[] = "0123456789ABCDEF";
    for (uint32_t row = 0; row < n; row += 16) {
        uint32_t count = n - row < 16 ? n - row : 16;
        char line[16 * 3 + 3 + 16 + 1];
        size_t at = 0;
        for (uint32_t i = 0; i < count; ++i) {
            line[at++] = digits[p[row + i] >> 4];
            line[at++] = digits[p[row + i] & 15];
            line[at++] = ' ';
        }
        line[at++] = ' ';
        line[at++] = ' ';
        line[at++] = ' ';
        for (uint32_t i = 0; i < count; ++i) {
            unsigned char c = p[row + i];
            line[at++] = (c == '%' || c == '\\' || c < 0x20 || c > '~') ? '.' : static_cast<char>(c);
        }
        line[at] = 0;
        kvxLogLine(line);
    }
}

uint32_t kvxLogLineCount(void)
{
    return g_line_count.load();
}

}  // extern "C"
