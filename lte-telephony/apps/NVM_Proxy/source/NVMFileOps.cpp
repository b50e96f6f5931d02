#include "NVMFileOps.h"

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <platform/sandbox.h>
#include <voss/voss.h>

#include "nvm_assert.h"

enum : uint32_t {
    ENTRY_CP = 1u << 0,
    ENTRY_SCAN = 1u << 1,
    ENTRY_NO_MARKER = 1u << 2,
};

struct FileEntry {
    FILE *stream = nullptr;
    DIR *dir = nullptr;
    std::string name;      // resolved name (files with a marker) or the pattern (scans)
    std::string temp;      // files with a marker: the new content, renamed over name at close
    std::string scanDir;   // scans: the directory part, resolved
    std::string wildcard;  // scans: the last component
    int handle = -1;       // -1 on a pending entry whose sync was cancelled
    uint32_t flags = 0;
};

namespace {

const size_t kPlainNameLength = 128;
const size_t kRootLength = 79;

bool isWriteMode(const char *mode) {
    if (mode[0] == 'w' || mode[0] == 'a') return true;
    return mode[0] && ((mode[1] == '+') || (mode[1] && mode[2] == '+'));
}

// open(2) flags of a stream-open mode; false for a mode fopen refuses.
bool modeFlags(const char *mode, int *flags) {
    int f;
    switch (mode[0]) {
    case 'r': f = O_RDONLY; break;
    case 'w': f = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': f = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return false;
    }
    for (const char *p = mode + 1; *p && p < mode + 3; ++p)
        if (*p == '+') f = (f & ~O_ACCMODE) | O_RDWR;
    *flags = f | O_CLOEXEC;
    return true;
}

// fopen(name, mode), creating the file only when create is set.
FILE *openStream(const std::string &name, const char *mode, bool create) {
    int flags;
    if (!modeFlags(mode, &flags)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!create) flags &= ~(O_CREAT | O_TRUNC);
    const int fd = open(name.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

void fillInfo(const char *entryName, const struct stat &st, NvmFileInfo *info, uint32_t *attribute) {
    memset(info, 0, sizeof *info);
    const size_t n = strnlen(entryName, 66);
    memcpy(info->name, entryName, n);
    struct tm tm;
    const time_t mtime = st.st_mtime;
    if (gmtime_r(&mtime, &tm)) {
        info->time = static_cast<uint32_t>(tm.tm_hour * 4096 + tm.tm_min * 64 + tm.tm_sec);
        info->date = static_cast<uint32_t>(tm.tm_mday * 65536 + (tm.tm_mon + 1) * 4096 + tm.tm_year + 1900);
    }
    info->size = static_cast<uint32_t>(st.st_size);
    if (attribute) *attribute = S_ISDIR(st.st_mode) ? uint32_t(NVM_ATTRIBUTE_DIRECTORY) : uint32_t(NVM_ATTRIBUTE_FILE);
}

void wait10ms() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// The new content of a file being written: "<name>.tmp.new", numbered when
// the name is open for writing more than once.
const char kTempSuffix[] = ".tmp.new";

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Copies what from holds into to; false on a read or write error.
bool copyContent(int from, int to) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// fsync of a directory, so a rename or unlink in it is on the storage.
bool syncDirectory(const std::string &dir, const std::string &shown) {
    const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) {
        kavren_log(VOSS_LOG_ERROR, "ERR: DIR fopen(%s) fail:%s", shown.c_str(), strerror(errno));
        return false;
    }
    const bool ok = fsync(d) == 0;
    if (!ok) kavren_log(VOSS_LOG_ERROR, "ERR: DIR fsync(%d) fail:%s", d, strerror(errno));
    close(d);
    return ok;
}

}  // namespace

NVMFileOps::NVMFileOps(const char *rootDir, bool asyncClose) : root_(rootDir ? rootDir : ""), async_(asyncClose) {
    if (root_.size() > kRootLength) root_.resize(kRootLength);
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    sem_init(&syncSemaphore_, 0, 0);
    const std::string mapped = platform::sandbox_path(root_.c_str());
    if (chdir(mapped.c_str()) != 0) kavren_log(VOSS_LOG_ERROR, "chdir(%s) failed:%s", root_.c_str(), strerror(errno));
    scanMarkers();
    if (async_) {
        try {
            syncThread_ = std::thread([this] { syncTask(); });
        } catch (...) {
            NVM_FATAL("lte-telephony/apps/NVM_Proxy/source/NVMFileOps", "NVMFileOps", 168);
        }
    }
}

NVMFileOps::~NVMFileOps() {
    if (syncThread_.joinable()) {
        sem_post(&syncSemaphore_);  // with nothing pending: the thread ends
        syncThread_.join();
    }
    std::lock_guard<std::mutex> table(tableLock_);
    for (FileEntry *e : open_) {
        if (e->dir) closedir(e->dir);
        if (e->stream) fclose(e->stream);
        delete e;
    }
    open_.clear();
    pending_.clear();
    sem_destroy(&syncSemaphore_);
}

int NVMFileOps::syncDescriptor(int fd) { return barrier_ ? barrier_(fd, barrierContext_) : fsync(fd); }

void NVMFileOps::setSyncBarrier(SyncBarrier barrier, void *context) {
    std::lock_guard<std::mutex> sync(syncLock_);
    barrier_ = barrier;
    barrierContext_ = context;
}

bool NVMFileOps::resolve(const char *name, std::string *relative) const {
    if (!name) return false;
    std::string rest = name;
    if (!rest.empty() && rest[0] == '/') {
        const std::string &root = root_;
        if (root.empty()) return false;
        if (root == "/") {
            rest.erase(0, 1);
        } else if (rest.compare(0, root.size(), root) == 0 && (rest.size() == root.size() || rest[root.size()] == '/')) {
            rest.erase(0, root.size());
        } else {
            return false;
        }
    }
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= rest.size()) {
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        const std::string part = rest.substr(at, end - at);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    relative->clear();
    for (const std::string &p : parts) {
        if (!relative->empty()) *relative += '/';
        *relative += p;
    }
    if (relative->empty()) *relative = ".";
    return true;
}

void NVMFileOps::scanMarkers() {
    kavren_log(VOSS_LOG_NOTICE, "scan for tmp file");
    DIR *d = opendir(".");
    if (!d) {
        kavren_log(VOSS_LOG_ERROR, "failed to open dir %s", root_.c_str());
        return;
    }
    std::vector<std::string> markers, temps;
    while (dirent *e = readdir(d)) {
        const size_t n = strlen(e->d_name);
        const bool marker = n >= 5 && strcmp(e->d_name + n - 4, ".tmp") == 0;
        const bool temp = strstr(e->d_name + 1, kTempSuffix) != nullptr;
        if (!marker && !temp) continue;
        struct stat st;
        if (lstat(e->d_name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        (marker ? markers : temps).emplace_back(e->d_name);
    }
    closedir(d);
    // A marker means a write was not finished: its new content goes, the
    // file keeps what its last finished close left.
    for (const std::string &marker : markers) {
        for (const std::string &temp : temps) {
            if (temp.compare(0, marker.size() + 4, marker + ".new") != 0) continue;
            unlink(temp.c_str());
            kavren_log(VOSS_LOG_ERROR, "unlink file [%s]", temp.c_str());
        }
        unlink(marker.c_str());
        kavren_log(VOSS_LOG_ERROR, "unlink tmp file [%s]", marker.c_str());
    }
}

// The marker first, then the new content in a file of its own: a copy of
// the old one for "a" and "r+" modes, empty for "w" modes. The old file is
// not touched until the close renames the new one over it.
FILE *NVMFileOps::loadtmpfile(const std::string &name, const char *mode, std::string *temp) {
    int flags;
    if (!modeFlags(mode, &flags)) {
        errno = EINVAL;
        return nullptr;
    }
    const int old = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (old < 0 && (errno != ENOENT || mode[0] == 'r')) return nullptr;
    struct stat st;
    if (old >= 0 && (fstat(old, &st) != 0 || !S_ISREG(st.st_mode))) {
        // Only regular files are replaced whole.
        close(old);
        errno = EISDIR;
        return nullptr;
    }
    const std::string marker = name + ".tmp";
    const bool shared = writers(name) > 0;  // its marker is already there
    const int m = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (m < 0) {
        kavren_log(VOSS_LOG_ERROR, "failed to create tmp file %s", marker.c_str());
        if (old >= 0) close(old);
        return nullptr;
    }
    close(m);
    step("marker");
    *temp = name + kTempSuffix;
    for (int n = 1; tempInUse(*temp); ++n) *temp = name + kTempSuffix + std::to_string(n);
    const int fd = open(temp->c_str(), (flags & ~O_ACCMODE) | O_RDWR | O_CREAT | O_TRUNC, 0666);
    bool ok = fd >= 0;
    if (ok && old >= 0) {
        (void)fchmod(fd, st.st_mode & 07777);
        if (mode[0] != 'w') ok = copyContent(old, fd) && lseek(fd, 0, SEEK_SET) == 0;
    }
    const int e = errno;
    if (old >= 0) close(old);
    FILE *f = ok ? fdopen(fd, mode) : nullptr;
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "failed to create %s:%s", temp->c_str(), strerror(e));
        if (fd >= 0) close(fd);
        unlink(temp->c_str());
        if (!shared) unlink(marker.c_str());  // nothing was changed
        errno = e;
        return nullptr;
    }
    step("temp");
    kavren_log(VOSS_LOG_DEBUG, "loadtmpfile: %s", marker.c_str());
    return f;
}

size_t NVMFileOps::writers(const std::string &name) const {
    size_t n = 0;
    for (const FileEntry *e : open_)
        n += !(e->flags & (ENTRY_SCAN | ENTRY_NO_MARKER)) && e->name == name;
    return n;
}

bool NVMFileOps::tempInUse(const std::string &temp) const {
    for (const FileEntry *e : open_)
        if (e->temp == temp) return true;
    return false;
}

namespace {
std::atomic<NVMFileOps::StepHook> g_stepHook{nullptr};
}

void NVMFileOps::step(const char *name) {
    if (StepHook hook = g_stepHook.load()) hook(name);
}

void NVMFileOps::setStepHook(StepHook hook) { g_stepHook = hook; }

uint32_t NVMFileOps::is_tmpfile_required(int owner, const char *name, const char *mode, int *handle) {
    if (handle) *handle = -1;
    if (!name || !mode) return NvmStatusError;
    std::lock_guard<std::mutex> table(tableLock_);
    std::string path;
    if (!resolve(name, &path)) {
        kavren_log(VOSS_LOG_ERROR, "Cannot open file [%s] with attrib [%s]\n", name, mode);
        return NvmStatusError;
    }
    FileEntry *entry = new (std::nothrow) FileEntry;
    if (!entry) {
        kavren_log(VOSS_LOG_ERROR, "Cannot add file [%s] with attrib [%s] to file list\n", name, mode);
        return NvmStatusError;
    }
    FILE *f;
    if (strlen(name) >= kPlainNameLength) {
        kavren_log(VOSS_LOG_ERROR, "is_tmpfile_required: invalid file name length\n");
        entry->flags |= ENTRY_NO_MARKER;
        f = openStream(path, mode, true);
    } else if (isWriteMode(mode)) {
        entry->name = path;
        f = loadtmpfile(path, mode, &entry->temp);
    } else {
        entry->flags |= ENTRY_NO_MARKER;
        f = openStream(path, mode, true);
    }
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "Cannot open file [%s] with attrib [%s]\n", name, mode);
        delete entry;
        return NvmStatusError;
    }
    kavren_log(VOSS_LOG_DEBUG, "FileOpen(%s with %s) returns %p\n", name, mode, static_cast<void *>(f));
    entry->stream = f;
    entry->handle = fileno(f);
    if (owner == NVM_OWNER_CP) entry->flags |= ENTRY_CP;
    open_.push_back(entry);
    if (handle) *handle = entry->handle;
    return NvmStatusOk;
}

FileEntry *NVMFileOps::takeEntry(int handle, bool scan) {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if ((*it)->handle == handle && (((*it)->flags & ENTRY_SCAN) != 0) == scan) {
            FileEntry *e = *it;
            open_.erase(it);
            return e;
        }
    }
    return nullptr;
}

FILE *NVMFileOps::lookupStream(int handle) {
    std::lock_guard<std::mutex> table(tableLock_);
    for (FileEntry *e : open_)
        if (e->handle == handle && !(e->flags & ENTRY_SCAN)) return e->stream;
    return nullptr;
}

// A file written with a marker is stored at close: its new content
// flushed and synced, renamed over the old file, then the marker removed,
// all before the close is answered. In synchronous mode the directory is
// synced too; otherwise the sync thread does that.
uint32_t NVMFileOps::storeEntry(FileEntry *e) {
    bool stored = fflush(e->stream) == 0;
    if (!stored) kavren_log(VOSS_LOG_ERROR, "fflush %p failed:%s", static_cast<void *>(e->stream), strerror(errno));
    step("flush");
    if (stored && syncDescriptor(fileno(e->stream)) != 0) {
        kavren_log(VOSS_LOG_ERROR, "fsync %p failed:%s", static_cast<void *>(e->stream), strerror(errno));
        stored = false;
    }
    if (fclose(e->stream) != 0) stored = false;
    e->stream = nullptr;
    if (!stored) {
        // The old file stays as it was; the new content goes.
        unlink(e->temp.c_str());
        if (writers(e->name) == 0) unlink((e->name + ".tmp").c_str());
        return NvmStatusCloseError;
    }
    step("fsync");
    if (rename(e->temp.c_str(), e->name.c_str()) != 0) {
        kavren_log(VOSS_LOG_ERROR, "rename %s to %s failed:%s", e->temp.c_str(), e->name.c_str(), strerror(errno));
        unlink(e->temp.c_str());
        if (writers(e->name) == 0) unlink((e->name + ".tmp").c_str());
        return NvmStatusCloseError;
    }
    step("rename");
    if (writers(e->name) == 0) {
        const std::string marker = e->name + ".tmp";
        if (unlink(marker.c_str()) != 0)
            kavren_log(VOSS_LOG_ERROR, "unlink [%s] failed:%s", marker.c_str(), strerror(errno));
    }
    step("unmark");
    const std::string dir = directoryOf(e->name);
    if (!async_) {
        syncDirectory(dir, dir == "." ? root_ : dir);
    } else {
        {
            std::lock_guard<std::mutex> sync(syncLock_);
            pending_.push_back(dir);
        }
        sem_post(&syncSemaphore_);
    }
    return NvmStatusOk;
}

uint32_t NVMFileOps::FileClose(int owner, int handle) {
    uint32_t status = NvmStatusOk;
    {
        std::lock_guard<std::mutex> table(tableLock_);
        FileEntry *e = takeEntry(handle, false);
        if (!e) {
            kavren_log(VOSS_LOG_ERROR, "FileClose: cannot find file handler [%u].\n", static_cast<unsigned>(handle));
            status = NvmStatusError;
        } else if (e->flags & ENTRY_NO_MARKER) {
            if (fclose(e->stream) != 0) status = NvmStatusCloseError;
            delete e;
        } else {
            status = storeEntry(e);
            delete e;
        }
    }
    if (owner == NVM_OWNER_DIAG) wait10ms();
    kavren_log(VOSS_LOG_DEBUG, "FileClose(%d) returns %d\n", handle, static_cast<int>(status));
    return status;
}

// Directory syncs after asynchronous closes, one at a time in closing order.
void NVMFileOps::syncTask() {
    kavren_log(VOSS_LOG_NOTICE, "sync thread started");
    for (;;) {
        while (sem_wait(&syncSemaphore_) != 0 && errno == EINTR) {
        }
        std::unique_lock<std::mutex> sync(syncLock_);
        if (pending_.empty()) {
            kavren_log(VOSS_LOG_NOTICE, "sync thread terminated");
            return;
        }
        const std::string dir = pending_.front();
        sync.unlock();
        kavren_log(VOSS_LOG_DEBUG, "begin to sync dir %s", dir.c_str());
        syncDirectory(dir, dir == "." ? root_ : dir);
        sync.lock();
        pending_.pop_front();
    }
}

size_t NVMFileOps::pendingSyncs() {
    std::lock_guard<std::mutex> sync(syncLock_);
    return pending_.size();
}

uint32_t NVMFileOps::FileSeek(int handle, int32_t offset, uint32_t origin) {
    FILE *f = lookupStream(handle);
    int r = -1;
    if (f && origin <= 2) r = fseek(f, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    kavren_log(VOSS_LOG_DEBUG, "FileSeek(%p at %d from %d) returns %d\n", static_cast<void *>(f), offset,
               static_cast<int>(origin), r);
    return r == 0 ? NvmStatusOk : NvmStatusError;
}

uint32_t NVMFileOps::FileRead(int handle, uint32_t itemSize, uint32_t itemCount, uint32_t *itemsRead, void *buffer) {
    if (itemsRead) *itemsRead = 0;
    FILE *f = lookupStream(handle);
    if (!f || !buffer) return NvmStatusError;
    if (feof(f)) kavren_log(VOSS_LOG_DEBUG, "FileRead: File pointer is at the end of the file!.[%p].\n", static_cast<void *>(f));
    size_t n = 0;
    uint32_t status = NvmStatusOk;
    if (itemSize && itemCount) n = fread(buffer, itemSize, itemCount, f);
    if (ferror(f)) {
        kavren_log(VOSS_LOG_ERROR, "FileRead(%d) error", handle);
        clearerr(f);
        status = NvmStatusError;
    }
    kavren_log(VOSS_LOG_DEBUG, "FileRead(%p %u * %u) returns %zu\n", static_cast<void *>(f), itemSize, itemCount, n);
    if (itemsRead) *itemsRead = static_cast<uint32_t>(n);
    return status;
}

uint32_t NVMFileOps::FileWrite(int handle, const void *data, uint32_t maximum, uint32_t itemSize, uint32_t itemCount,
                               uint32_t *itemsWritten) {
    if (itemsWritten) *itemsWritten = 0;
    if (itemSize == 0 || itemCount == 0 || !data) return NvmStatusError;
    if (static_cast<uint64_t>(itemSize) * itemCount > maximum) return NvmStatusError;
    FILE *f = lookupStream(handle);
    if (!f) return NvmStatusError;
    kavren_log(VOSS_LOG_DEBUG, "FileWrite(%p, %u * %u)\n", static_cast<void *>(f), itemSize, itemCount);
    const size_t n = fwrite(data, itemSize, itemCount, f);
    uint32_t status = NvmStatusOk;
    if (ferror(f)) {
        kavren_log(VOSS_LOG_ERROR, "FileWrite: File write error %d, %s.[%p].\n", errno, strerror(errno),
                   static_cast<void *>(f));
        clearerr(f);
        status = NvmStatusError;
    }
    kavren_log(VOSS_LOG_DEBUG, "FileWrite(%p, %u * %u) returns %zu\n", static_cast<void *>(f), itemSize, itemCount, n);
    if (itemsWritten) *itemsWritten = static_cast<uint32_t>(n);
    return status;
}

bool NVMFileOps::nextMatch(FileEntry *entry, NvmFileInfo *info, uint32_t *attribute) {
    while (dirent *d = readdir(entry->dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        if (fnmatch(entry->wildcard.c_str(), d->d_name, 0) != 0) continue;
        const std::string path = entry->scanDir + "/" + d->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            kavren_log(VOSS_LOG_ERROR, "Failed to get file info[%s]: %s\n", path.c_str(), strerror(errno));
            continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        fillInfo(d->d_name, st, info, attribute);
        kavren_log(VOSS_LOG_DEBUG, "readdir() return [%s]\n", d->d_name);
        return true;
    }
    return false;
}

uint32_t NVMFileOps::FileFindFirst(int owner, const char *pattern, NvmFileInfo *info, uint32_t *attribute,
                                   int *findHandle) {
    *findHandle = -1;
    memset(info, 0, sizeof *info);
    if (!pattern) return NvmStatusError;
    kavren_log(VOSS_LOG_DEBUG, "Find First [%s]\n", pattern);
    const std::string text = pattern;
    const size_t slash = text.rfind('/');
    std::string dirPart = slash == std::string::npos ? "." : text.substr(0, slash);
    if (slash == 0) dirPart = "/";
    std::string scanDir;
    if (!resolve(dirPart.c_str(), &scanDir)) {
        kavren_log(VOSS_LOG_ERROR, "failed to open dir %s", dirPart.c_str());
        return NvmStatusError;
    }
    FileEntry *entry = new (std::nothrow) FileEntry;
    if (!entry) {
        kavren_log(VOSS_LOG_ERROR, "failed to add file list for FindNext.\n");
        return NvmStatusError;
    }
    entry->name = text;
    entry->scanDir = scanDir;
    entry->wildcard = slash == std::string::npos ? text : text.substr(slash + 1);
    entry->flags = ENTRY_SCAN | (owner == NVM_OWNER_CP ? uint32_t(ENTRY_CP) : 0u);
    std::lock_guard<std::mutex> table(tableLock_);
    entry->dir = opendir(scanDir.c_str());
    if (!entry->dir) {
        kavren_log(VOSS_LOG_ERROR, "failed to open dir %s", scanDir.c_str());
        delete entry;
        return NvmStatusError;
    }
    if (!nextMatch(entry, info, attribute)) {
        kavren_log(VOSS_LOG_NOTICE, "failed to find a matching file");
        memset(info, 0, sizeof *info);
        closedir(entry->dir);
        delete entry;
        return NvmStatusError;
    }
    entry->handle = dirfd(entry->dir);
    open_.push_back(entry);
    *findHandle = entry->handle;
    if (owner == NVM_OWNER_DIAG) wait10ms();
    return NvmStatusOk;
}

uint32_t NVMFileOps::FileFindNext(NvmFileInfo *info, uint32_t *attribute, int findHandle) {
    memset(info, 0, sizeof *info);
    std::lock_guard<std::mutex> table(tableLock_);
    FileEntry *entry = nullptr;
    for (FileEntry *e : open_)
        if (e->handle == findHandle && (e->flags & ENTRY_SCAN)) entry = e;
    if (!entry) {
        kavren_log(VOSS_LOG_ERROR, "Invalid dir item\n");
        return NvmStatusError;
    }
    kavren_log(VOSS_LOG_DEBUG, "Find Next [%s]\n", entry->name.c_str());
    if (!nextMatch(entry, info, attribute)) {
        kavren_log(VOSS_LOG_NOTICE, "failed to find a matching file");
        memset(info, 0, sizeof *info);
        return NvmStatusError;
    }
    return NvmStatusOk;
}

uint32_t NVMFileOps::FileFindClose(int findHandle) {
    std::lock_guard<std::mutex> table(tableLock_);
    FileEntry *e = takeEntry(findHandle, true);
    if (!e) {
        kavren_log(VOSS_LOG_NOTICE, "cannot find dir handle %d", findHandle);
        return NvmStatusOk;
    }
    kavren_log(VOSS_LOG_DEBUG, "FileFindClose [%s]", e->name.c_str());
    closedir(e->dir);
    delete e;
    return NvmStatusOk;
}

uint32_t NVMFileOps::FileCloseAll(int owner) {
    std::lock_guard<std::mutex> table(tableLock_);
    size_t dirs = 0, files = 0;
    const bool cp = owner == NVM_OWNER_CP;
    for (auto it = open_.begin(); it != open_.end();) {
        FileEntry *e = *it;
        if (((e->flags & ENTRY_CP) != 0) != cp) {
            ++it;
            continue;
        }
        if (e->flags & ENTRY_SCAN) {
            kavren_log(VOSS_LOG_DEBUG, "close dir %s", e->name.c_str());
            closedir(e->dir);
            ++dirs;
        } else {
            kavren_log(VOSS_LOG_DEBUG, "close open file %p", static_cast<void *>(e->stream));
            fclose(e->stream);
            ++files;
        }
        it = open_.erase(it);
        if (!(e->flags & (ENTRY_SCAN | ENTRY_NO_MARKER))) {
            // The unfinished write goes; the file keeps its old content.
            kavren_log(VOSS_LOG_NOTICE, "unlink open file %s", e->temp.c_str());
            unlink(e->temp.c_str());
            if (writers(e->name) == 0) unlink((e->name + ".tmp").c_str());
        }
        delete e;
    }
    kavren_log(VOSS_LOG_NOTICE, "FileCloseAll: closed %zu dirs, %zu files, %zu left", dirs, files, open_.size());
    return NvmStatusOk;
}

uint32_t NVMFileOps::FileRemove(const char *name) {
    std::string path;
    if (!resolve(name, &path) || unlink(path.c_str()) != 0) {
        kavren_log(VOSS_LOG_ERROR, "unlink %s failed:%s\n", name ? name : "", strerror(errno));
        return NvmStatusError;
    }
    kavren_log(VOSS_LOG_DEBUG, "unlink(%s) done\n", name);
    return NvmStatusOk;
}

uint32_t NVMFileOps::FileRename(const char *oldName, const char *newName) {
    std::string from, to;
    int r = -1;
    if (resolve(oldName, &from) && resolve(newName, &to)) r = rename(from.c_str(), to.c_str());
    kavren_log(VOSS_LOG_DEBUG, "rename(%s --> %s) returns %d\n", oldName ? oldName : "", newName ? newName : "", r);
    if (r != 0) {
        kavren_log(VOSS_LOG_ERROR, "rename %s to %s failed\n", oldName ? oldName : "", newName ? newName : "");
        return NvmStatusError;
    }
    return NvmStatusOk;
}

uint32_t NVMFileOps::FileGetAttributes(const char *name, uint32_t *attribute) {
    std::string path;
    struct stat st;
    int r = -1;
    if (resolve(name, &path)) r = stat(path.c_str(), &st);
    kavren_log(VOSS_LOG_DEBUG, "stat(%s) returns %d\n", name ? name : "", r);
    if (r != 0) return NvmStatusError;
    *attribute = S_ISDIR(st.st_mode) ? uint32_t(NVM_ATTRIBUTE_DIRECTORY) : uint32_t(NVM_ATTRIBUTE_FILE);
    return NvmStatusOk;
}

uint32_t NVMFileOps::FileChangeMode(const char *name, uint32_t mode) {
    std::string path;
    if (!resolve(name, &path) || chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return NvmStatusError;
    return NvmStatusOk;
}

uint32_t NVMFileOps::MakeDirectory(const char *name, uint32_t mode) {
    std::string path;
    int r = -1;
    if (resolve(name, &path)) r = mkdir(path.c_str(), static_cast<mode_t>(mode & 07777));
    kavren_log(VOSS_LOG_DEBUG, "mkdir(%s, %u) returns %d\n", name ? name : "", mode, r);
    return r == 0 ? NvmStatusOk : NvmStatusError;
}

uint32_t NVMFileOps::GetAvailSpace(uint32_t *bytes) {
    struct statvfs st;
    *bytes = 0;
    if (statvfs(".", &st) != 0) {
        kavren_log(VOSS_LOG_ERROR, "failed to get filesystem info for %s", root_.c_str());
        return NvmStatusError;
    }
    *bytes = static_cast<uint32_t>(static_cast<uint64_t>(st.f_bsize) * st.f_bavail);
    kavren_log(VOSS_LOG_DEBUG, "GetAvailSpace returns %u\n", *bytes);
    return NvmStatusOk;
}

uint32_t NVMFileOps::GetTotalSpace(uint64_t *bytes) {
    struct statvfs st;
    *bytes = 0;
    if (statvfs(".", &st) != 0) {
        kavren_log(VOSS_LOG_ERROR, "failed to get filesystem info for %s", root_.c_str());
        return NvmStatusError;
    }
    *bytes = static_cast<uint64_t>(st.f_bsize) * st.f_blocks;
    kavren_log(VOSS_LOG_DEBUG, "GetTotalSpace returns %llu\n", static_cast<unsigned long long>(*bytes));
    return NvmStatusOk;
}
