/* pcsyncd's file primitives. Each takes a file id and an optional path:
 * with a path it works on it, without one on the id file
 * "/data/Syncml/SyncML<id>.dat". Absolute paths go through the platform
 * sandbox. Results are the daemon's codes (0 success) unless the routine
 * is a yes/no one (1 or 0). */
#ifndef PCSYNC_KVX_FILE_H
#define PCSYNC_KVX_FILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVX_FILE_PATH_MAX 512

#define KVX_ERROR_FILE_SEEK 4130u       /* seek or close failed */
#define KVX_ERROR_FILE_OPEN 4131u
#define KVX_ERROR_FILE_READ 4132u
#define KVX_ERROR_FILE_WRITE 4133u
#define KVX_ERROR_FILE_NOT_FOUND 4134u
#define KVX_ERROR_FILE_NO_SPACE 4135u
#define KVX_ERROR_FILE_SPACE_UNKNOWN 4137u

int kvxFileExists(uint32_t id, const char *path);
int kvxDirExists(const char *path);
uint32_t kvxFileExist(uint32_t id, const char *path);
int kvxFileRemove(uint32_t id, const char *path);
uint32_t kvxFileDelete(uint32_t id, const char *path);
uint32_t kvxFileReadAll(uint32_t id, const char *path, uint32_t size, void *buffer);
uint32_t kvxFileReadOffset(uint32_t id, const char *path, uint32_t offset, uint32_t size, void *buffer);
uint32_t kvxFileWriteAll(uint32_t id, const char *path, uint32_t length, const void *data);
uint32_t kvxFileWriteOffset(uint32_t id, const char *path, uint32_t offset, uint32_t length, const void *data);
uint32_t kvxFileGetSize(uint32_t id, const char *path, uint32_t *size);
int kvxFileStatSize(uint32_t id, const char *path, uint32_t *size);
/* Free space of the file system holding "/data" (statfs). */
uint32_t kvxFileCheckSpace(uint32_t size);
uint32_t kvxFileCreate(uint32_t id, const char *path, uint32_t size, const void *data);
int kvxFileWriteWhole(uint32_t id, const char *path, uint32_t length, const void *data);
/* text: at least 20 bytes ("YYYY:MM:DD hh:mm:ss"); attributes: 10. */
int kvxFileModifyTime(uint32_t id, const char *path, char *text);
int kvxFileAttributes(uint32_t id, const char *path, char *text);
int kvxFileAppend(uint32_t id, const char *path, const void *data, uint32_t length);
void kvxFileAppendClose(void);
/* All of data to an open descriptor, short and interrupted writes
 * continued: 1, or 0 when a write fails or stops making progress. */
int kvxFileWriteFd(int fd, const void *data, uint32_t length);
void kvxStrDelEndStr(char *text, const char *piece);
void kvxStrDelFrontStr(char *text, const char *piece);

#ifdef __cplusplus
}
#endif

#endif
