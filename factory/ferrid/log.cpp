// ferrid's logging and the two exported log functions.
#include "ferrid.h"

#include <android/log.h>
#include <cutils/properties.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" {

int gUartFd = -1;
unsigned gPrintLogLevel = 0;

int GetLogLevel(void)
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.sys.dbg_tier", value, "0x7a20");
    if (std::strcmp(value, "0x7a10") == 0)
        return 0;
    if (std::strcmp(value, "0x7a30") == 0)
        return 2;
    return 1;
}

static void vlog_uart(const char *format, va_list ap)
{
    const int fd = __atomic_load_n(&gUartFd, __ATOMIC_SEQ_CST);
    if (fd < 0)
        return;
    char text[4096];
    int n = vsnprintf(text, sizeof(text) - 2, format, ap);
    if (n < 0)
        return;
    if (size_t(n) > sizeof(text) - 3)
        n = int(sizeof(text) - 3);
    text[n++] = '\r';
    text[n++] = '\n';
    (void)!write(fd, text, size_t(n));
}

void LogPrintUart(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vlog_uart(format, ap);
    va_end(ap);
}

}  // extern "C"

namespace ferrid {

namespace {

void vlog(int prio, unsigned uart_level, const char *format, va_list ap)
{
    char text[1024];
    vsnprintf(text, sizeof(text), format, ap);
    __android_log_write(prio, "AT_Distributor", text);
    if (__atomic_load_n(&gPrintLogLevel, __ATOMIC_SEQ_CST) > uart_level)
        LogPrintUart("%s", text);
}

}  // namespace

void logd(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vlog(ANDROID_LOG_DEBUG, 1, format, ap);
    va_end(ap);
}

void loge(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vlog(ANDROID_LOG_ERROR, 0, format, ap);
    va_end(ap);
}

}  // namespace ferrid
