/* The file-system adapter: the companion's request paths mapped onto the
 * backup area, the internal storage and the external card; listings,
 * sizes, reads, writes, and copy, move and delete by the system's own
 * utilities. Request paths: "/BR..." and "/ABR..." the backup area, other
 * "/..." the internal storage, "\..." the external card. Every path is
 * resolved component by component and refused (2) when a component is
 * "..", or when it, or a symbolic link on its way, leads out of its area.
 * Main thread only. */
#ifndef PCSYNC_FILE_ADAPTER_H
#define PCSYNC_FILE_ADAPTER_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

#define FS_RESOLVED_MAX 512

/* Results. */
enum {
    FS_OK = 0,
    FS_FAIL = 2,
    FS_TARGET_EXISTS = 4,
    FS_NO_SOURCE = 5,
    FS_BUSY = 9,
    FS_NO_CARD = 11,
};

typedef struct FileListingEntry {
    char *name;           /* owned */
    char size[11];
    char attributes[10];
    char modified[20];
} FileListingEntry;

typedef struct FileSystemInfo {
    uint32_t storageSize;   /* KiB */
    uint32_t fileNameLength;
    char fileNameForbidden[31];
    uint8_t fixed[3];       /* 2, 0, 15 */
    uint32_t directoryNameLength;
    char directoryNameForbidden[31];
} FileSystemInfo;

void smldsFileListingFree(FileListingEntry *entries, uint32_t count);

int smldsMultimediaFileAdapterGetAvailableMemSize(int storage, uint32_t *size);
int smldsMultimediaFileAdapterGetTotalMemSize(int storage, uint32_t *size);
int smldsMultimediaFileAdapterGetMemSize(int storage, uint32_t *size);
int smldsMultimediaFileAdapterGetInfo(FileSystemInfo *info);

int smldsMultimediaFileAdapterGetFileList(const char *path, FileListingEntry **entries, uint32_t *count);
int smldsMultimediaFileAdapterGetFolderList(const char *path, FileListingEntry **entries, uint32_t *count);

/* On an already resolved folder (a platform path): the number of visible
 * subfolders or regular files, and their rows (0, or 2 when the folder
 * cannot be listed). */
int smldsMultimediaFileAdapterGetFolderListCurrentSize(const char *folder, uint32_t *count);
int smldsMultimediaFileAdapterGetFileListCurrentSize(const char *folder, uint32_t *count);
int smldsMultimediaFileAdapterGetFolderListInDir(const char *folder, FileListingEntry **entries, uint32_t *count);
int smldsMultimediaFileAdapterGetFileListInDir(const char *folder, FileListingEntry **entries, uint32_t *count);

int smldsMultimediaFileAdapterFileRead(const char *path, uint32_t offset, uint32_t maxLength, uint8_t *buffer,
                                       uint32_t *chunkLength, uint32_t *fileSize);
int smldsMultimediaFileAdapterMobexProfileRead(const char *name, uint32_t offset, uint32_t maxLength,
                                               uint32_t *chunkLength, uint8_t *buffer, uint32_t *fileSize);
int smldsMultimediaFileAdapterProfileLoad(const char *name, uint32_t offset, uint32_t maxLength,
                                          uint32_t *chunkLength, uint8_t *buffer, uint32_t *fileSize);
/* Chunks go to a temporary file beside the target, renamed over it on the
 * final chunk: the target is never half written, an old one stays whole
 * until then. */
int smldsMultimediaFileAdapterFileWrite(const char *path, int final, uint32_t length, const void *data);
int smldsMultimediaFileAdapterFileDelete(const char *path);
/* Removes what a failed or interrupted write left (its temporary file);
 * the path is resolved in its own area. */
int smldsMultimediaFileAdapterLocalFileDelete(const char *path);
/* 1 while a write is in progress (its temporary file open). */
int smldsMultimediaFileAdapterWriting(void);
int smldsMultimediaFileAdapterFileCopy(const char *target, const char *source);
int smldsMultimediaFileAdapterFileMove(const char *target, const char *source);
int smldsMultimediaFileAdapterFileRename(const char *target, const char *source);

int smldsMultimediaFileAdapterFolderCreate(const char *path);
int smldsMultimediaFileAdapterFolderDelete(const char *path);
int smldsMultimediaFileAdapterFolderRename(const char *target, const char *source);
int smldsMultimediaFileAdapterFolderCopy(const char *target, const char *source);
int smldsMultimediaFileAdapterFolderMove(const char *target, const char *source);

int smldsPhoneFileAdapterFileDBStart(void);
int smldsPhoneFileAdapterFileDBEnd(void);

#ifdef __cplusplus
}

namespace fs_adapter {

// How a request path is tested (the per-operation orders).
enum class Order { kTarget, kSource, kListing };
enum class Area { kNone, kBackup, kInternal, kExternal };

struct Resolved {
    Area area = Area::kNone;
    std::string path;   // the platform path
    std::string host;   // where it is on this machine (sandbox mapped)
};

// Resolves a request path; the refusal is the result (FS_FAIL, or
// FS_NO_CARD for an external path without a card).
int resolve(const char *request, Order order, Resolved *out);
// Resolves name inside root (a platform path) with the same checks.
int resolve_in(const std::string &root, const char *name, Resolved *out);

}  // namespace fs_adapter
#endif

#endif
