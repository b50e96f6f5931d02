/* The phone maker's factory utility library, as ferrid calls it. Paths go
 * through the sandbox (PLATFORM_ROOT). Build facts come from properties:
 *   IsShipBuild                 "ro.product_ship" (default "true") is "true"
 *   IsDsdsRil                   "persist.radio.multisim.config" is "dsds"
 *   IsSupportVntaLogicalUart    "ro.factory.vnta_uart" is "1"
 *   IsSupportOstaraLogicalUart  "ro.factory.ostara_uart" is "1"
 *   IsSupportSwitchPhysicalUart "ro.factory.switch_uart" is "1" */
#ifndef FACTORYUTIL_H
#define FACTORYUTIL_H

#include <stddef.h>
#include <sys/types.h>

#define FACTORYUTIL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

FACTORYUTIL_API int CheckFileExistance(const char *path);
/* 1 when at least one byte was read into buffer (at most max bytes,
 * terminated within max + 1), else 0. */
FACTORYUTIL_API int GetTextFromFile(const char *path, char *buffer, size_t max);
/* Up to max - 1 bytes, terminated; the count read or -1. */
FACTORYUTIL_API int GetText(const char *path, size_t max, char *buffer);
/* Replaces the file's content; non-zero on success. */
FACTORYUTIL_API int SetText(const char *path, const char *text);
/* mkdir -p with the mode; 0 on success. */
FACTORYUTIL_API int FactoryMakeDirectory(const char *path, mode_t mode);
FACTORYUTIL_API int InitTestNVFiles(void);

FACTORYUTIL_API int IsShipBuild(void);
FACTORYUTIL_API int IsDsdsRil(void);
FACTORYUTIL_API int IsSupportVntaLogicalUart(void);
FACTORYUTIL_API int IsSupportOstaraLogicalUart(void);
FACTORYUTIL_API int IsSupportSwitchPhysicalUart(void);

/* An activity-manager command line ("am broadcast -a X"): split at spaces
 * and started with run_argv, never through a shell. Its status. */
FACTORYUTIL_API int SendIntent(const char *command);
/* "ril.ferrid_status" = "1000_00" for 1000, "1000_01" for 1001 (started,
 * boot completed); other codes as "%04d_00". */
FACTORYUTIL_API void SetFerridStatus(int code);
/* Writes name into the wake-unlock node; 0 on success. */
FACTORYUTIL_API int WakeUnLock(const char *path, const char *name);
/* Records a state dump: appends "dumpstate REASON" to "/dumpstate.log". */
FACTORYUTIL_API void DoDumpState(int reason);
/* First case-insensitive occurrence of needle within length bytes of
 * buffer, or null. */
FACTORYUTIL_API const char *FactoryStrncasestr(const char *buffer, size_t length, const char *needle,
                                               size_t needle_length);

#ifdef __cplusplus
}
#endif

#endif
