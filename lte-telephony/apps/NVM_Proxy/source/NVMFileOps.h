// nvm's file layer: open files and directory scans known by small integer
// handles, over the NVM root directory (the working directory). A file opened
// for writing gets an empty marker "<name>.tmp", and its new content is
// written to "<name>.tmp.new"; the close syncs that, renames it over the
// file and then removes the marker, before it is answered. A marker found at
// start-up deletes the unfinished new content: a file is always its old or
// its new content.
#ifndef NVM_PROXY_NVMFILEOPS_H
#define NVM_PROXY_NVMFILEOPS_H

#include <dirent.h>
#include <semaphore.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

enum : uint32_t {
    NvmStatusOk = 0x10000,
    NvmStatusError = 0x10002,
    NvmStatusCloseError = 0x10019,
};

enum {
    NVM_OWNER_CP = 1,
    NVM_OWNER_DIAG = 3,
};

enum : uint32_t {
    NVM_ATTRIBUTE_DIRECTORY = 1023,
    NVM_ATTRIBUTE_FILE = 511,
};

// Filled by the find operations; multi-byte fields little-endian.
struct __attribute__((packed)) NvmFileInfo {
    char name[68];     // at most 66 characters, zero-padded
    uint32_t time;     // UTC: hours * 4096 + minutes * 64 + seconds
    uint32_t date;     // day * 65536 + month (1-12) * 4096 + year
    uint32_t size;     // low 32 bits
    uint8_t zero[12];
};
static_assert(sizeof(NvmFileInfo) == 92, "NvmFileInfo is 92 bytes");

struct FileEntry;

class NVMFileOps {
public:
    // rootDir: the NVM_ROOT_DIR text as given (mapped through the sandbox
    // when it is opened).
    NVMFileOps(const char *rootDir, bool asyncClose);
    virtual ~NVMFileOps();
    NVMFileOps(const NVMFileOps &) = delete;
    NVMFileOps &operator=(const NVMFileOps &) = delete;

    uint32_t is_tmpfile_required(int owner, const char *name, const char *mode, int *handle);
    uint32_t FileClose(int owner, int handle);
    uint32_t FileSeek(int handle, int32_t offset, uint32_t origin);
    uint32_t FileRead(int handle, uint32_t itemSize, uint32_t itemCount, uint32_t *itemsRead, void *buffer);
    uint32_t FileWrite(int handle, const void *data, uint32_t maximum, uint32_t itemSize, uint32_t itemCount,
                       uint32_t *itemsWritten);
    uint32_t FileFindFirst(int owner, const char *pattern, NvmFileInfo *info, uint32_t *attribute, int *findHandle);
    uint32_t FileFindNext(NvmFileInfo *info, uint32_t *attribute, int findHandle);
    uint32_t FileFindClose(int findHandle);
    uint32_t FileCloseAll(int owner);
    uint32_t FileRemove(const char *name);
    uint32_t FileRename(const char *oldName, const char *newName);
    uint32_t FileGetAttributes(const char *name, uint32_t *attribute);
    uint32_t FileChangeMode(const char *name, uint32_t mode);
    uint32_t MakeDirectory(const char *name, uint32_t mode);
    uint32_t GetAvailSpace(uint32_t *bytes);
    uint32_t GetTotalSpace(uint64_t *bytes);

    const std::string &rootDirectory() const { return root_; }
    bool asynchronous() const { return async_; }
    // Directories whose sync after an asynchronous close has not finished.
    size_t pendingSyncs();

    // A name as a path relative to the root directory ("." for the root
    // itself), or false for one that leaves it: an absolute name outside
    // the root, or one whose ".." climbs above it.
    bool resolve(const char *name, std::string *relative) const;

    // The storage barrier of one descriptor: fsync unless replaced (before
    // the first close).
    using SyncBarrier = int (*)(int fd, void *context);
    void setSyncBarrier(SyncBarrier barrier, void *context);

    // Called after each step of a write with a marker ("marker", "temp",
    // "flush", "fsync", "rename", "unmark"): tests stop nvm there. Process
    // wide, set before the file layer's users start.
    using StepHook = void (*)(const char *step);
    static void setStepHook(StepHook hook);

private:
    int syncDescriptor(int fd);

    void scanMarkers();
    void syncTask();
    FILE *loadtmpfile(const std::string &name, const char *mode, std::string *temp);
    uint32_t storeEntry(FileEntry *entry);
    size_t writers(const std::string &name) const;  // open entries writing name (table lock held)
    bool tempInUse(const std::string &temp) const;
    void step(const char *name);
    FileEntry *takeEntry(int handle, bool scan);
    FILE *lookupStream(int handle);
    bool nextMatch(FileEntry *entry, NvmFileInfo *info, uint32_t *attribute);

    std::string root_;
    bool async_;
    std::mutex tableLock_;
    std::mutex syncLock_;
    sem_t syncSemaphore_;
    std::thread syncThread_;
    std::list<FileEntry *> open_;
    std::list<std::string> pending_;  // directories to sync
    SyncBarrier barrier_ = nullptr;
    void *barrierContext_ = nullptr;
};

#endif
