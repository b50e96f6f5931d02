/* pcsyncd logging: the Android log under "ZOLT_MOBEX", a numbered copy
 * on standard output and the result-code printer. */
#ifndef PCSYNC_KVX_LOG_H
#define PCSYNC_KVX_LOG_H

#include <stdint.h>

#include <android/log.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVX_LOG_TAG "ZOLT_MOBEX"

/* One information line on the Android log only. */
#define KVX_LOGI(...) ((void)__android_log_print(ANDROID_LOG_INFO, KVX_LOG_TAG, __VA_ARGS__))

void kvxLogLine(const char *text);
/* kvxLogLine of a formatted text, cut at 511 bytes. */
void kvxLogLineFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
void kvxLogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void kvxPrintResult(uint32_t code);
/* At most 512 bytes, 16 a line, hex then characters. */
void kvxLogHexDump(const char *title, const void *data, uint32_t length);
uint32_t kvxLogLineCount(void);

#ifdef __cplusplus
}
#endif

#endif
