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

/* The NV and factory-data store, plain files under "/nvd/factory":
 *   "testnv"  1020 characters, item n (0..1019) at position n ('N' unset);
 *   "histnv"  the test-NV history, at most 240 characters: every set item
 *             adds "nnnn:v;" (the oldest entries go first);
 *   "fdata"   at most 240 characters, item n at position n ('0' unset).
 * Every call fills result (a text of at most 8 characters, room for 9) and
 * returns 1 on success, 0 otherwise; a bad index or value gives "NG". */
#define FACTORY_TEST_NV_SIZE 1020
#define FACTORY_HIST_NV_SIZE 240
#define FACTORY_FDATA_SIZE 240
FACTORYUTIL_API int SetTestNV(int index, const char *value, char *result);
FACTORYUTIL_API int GetTestNV(int index, char *result);
/* text: exactly FACTORY_TEST_NV_SIZE characters. */
FACTORYUTIL_API int SetFullTestNV(const char *text);
/* result: room for FACTORY_TEST_NV_SIZE + 1 bytes. */
FACTORYUTIL_API int GetFullTestNV(char *result);
/* result: room for FACTORY_HIST_NV_SIZE + 1 bytes. */
FACTORYUTIL_API int GetFullHistNv(char *result);
/* Empties the history; result "OK" or "NG". */
FACTORYUTIL_API int DelHistNv(char *result);
/* Replaces the first characters of the factory data with text. */
FACTORYUTIL_API int SetFullFdata(const char *text);
/* result: room for FACTORY_FDATA_SIZE + 1 bytes. */
FACTORYUTIL_API int GetFullFdata(char *result);
FACTORYUTIL_API int SetFdata(int index, const char *value, char *result);
FACTORYUTIL_API int GetFdata(int index, char *result);

/* Non-zero when "/proc/mounts" lists path as a mount point. */
FACTORYUTIL_API int IsMountedPartition(const char *path);
/* Size in bytes, -1 when the file is absent. */
FACTORYUTIL_API long GetFileSize(const char *path);
/* Mode bits of the file, -1 when it is absent. */
FACTORYUTIL_API int GetFileMode(const char *path);
/* Upper-cases text in place; returns it. */
FACTORYUTIL_API char *FactoryStrupr(char *text);
/* "ro.factory.expanded_nv" (default "1") is "1". */
FACTORYUTIL_API int supportExpandedNV(void);
/* The local time as "YYYY-MM-DD hh:mm:ss", in a per-thread buffer. */
FACTORYUTIL_API const char *getSystemTime(void);
/* Seconds since boot. */
FACTORYUTIL_API long getUpTime(void);

/* A FIFO of text entries (copied in; QueuePop frees the front). Not
 * locked: callers that share one guard it. */
typedef struct FactoryQueue FactoryQueue;
FACTORYUTIL_API FactoryQueue *NewQueue(void);
FACTORYUTIL_API void DeleteQueue(FactoryQueue *queue);
/* 1 on success, 0 when memory runs out. */
FACTORYUTIL_API int QueuePush(FactoryQueue *queue, const char *text);
FACTORYUTIL_API void QueuePop(FactoryQueue *queue);
/* The front entry (valid until it is popped), or null. */
FACTORYUTIL_API const char *QueueFront(const FactoryQueue *queue);
FACTORYUTIL_API size_t QueueSize(const FactoryQueue *queue);
FACTORYUTIL_API int IsQueueEmpty(const FactoryQueue *queue);

#ifdef __cplusplus
}
#endif

#endif
