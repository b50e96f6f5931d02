/* The phone maker's feature library: named settings of the build. This
 * stand-in reads "/feature.conf" (key=value lines) under PLATFORM_ROOT. */
#ifndef QNF_NATIVE_FEATURE_H
#define QNF_NATIVE_FEATURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The value of a setting, "" when it is not set; valid until the next call
 * from the same thread. */
__attribute__((visibility("default"))) const char *QnfNativeFeature_getString(const char *tag);
/* 1 when the setting is "TRUE" (any case), else 0. */
__attribute__((visibility("default"))) int QnfNativeFeature_getEnableStatus(const char *tag);

#ifdef __cplusplus
}
#endif

#endif
