// Log lines of the plug-ins: information priority, the plug-in's tag
// (LOG_TAG), "[QELTA <source line>]" first.
#ifndef MORVEXT_EXTRACTOR_LOG_H
#define MORVEXT_EXTRACTOR_LOG_H

#include <android/log.h>

#define QLOGI(fmt, ...) \
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[QELTA %d] " fmt, __LINE__, ##__VA_ARGS__)
#define QLOGE(fmt, ...) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, fmt, ##__VA_ARGS__)

#endif
