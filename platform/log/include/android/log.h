/* Android logging interface, as this device's code calls it. */
#ifndef ANDROID_LOG_H
#define ANDROID_LOG_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

__attribute__((visibility("default")))
int __android_log_write(int prio, const char *tag, const char *text);
__attribute__((visibility("default"), format(printf, 3, 4)))
int __android_log_print(int prio, const char *tag, const char *fmt, ...);
__attribute__((visibility("default")))
int __android_log_vprint(int prio, const char *tag, const char *fmt, va_list ap);
/* Logs the message (or "Assertion failed: cond") at fatal priority and
 * ends the process. */
__attribute__((visibility("default"), noreturn, format(printf, 3, 4)))
void __android_log_assert(const char *cond, const char *tag, const char *fmt, ...);

#ifdef __cplusplus
}
#endif

#endif
