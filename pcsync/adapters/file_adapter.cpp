// The file-system adapter: area resolution, listings, sizes, chunked reads
// and writes, and the copy, move and remove children.
#include <pcsync/backup_adapter.h>
#include <pcsync/file_adapter.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_file.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_system.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_text.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace fs_adapter {

namespace {

struct Owned {
    char *text;
    explicit Owned(char *t) : text(t) {}
    ~Owned() { kvxMemFree(text); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    std::string str() const { return text ? text : ""; }
};

std::string internal_root() { return Owned(GetMassType_RootPath()).str(); }
std::string backup_root() { return Owned(kvxGetBackupRoot()).str(); }
std::string external_root() { return Owned(kvxGetExternalSdPath()).str(); }

bool is_backup(const char *p) { return std::strncmp(p, "/BR", 3) == 0 || std::strncmp(p, "/ABR", 4) == 0; }

// A component ".." anywhere (split at '/' and '\') refuses the path.
bool has_parent_step(const std::string &p)
{
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = p.size();
        if (p.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The path with every symbolic link resolved; the part that does not exist
// yet is kept as written. Empty when a link on the way dangles or loops.
std::string canonical(std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    char real[PATH_MAX];
    if (realpath(p.c_str(), real))
        return real;
    if (errno != ENOENT)
        return std::string();
    struct stat st;
    if (lstat(p.c_str(), &st) == 0)
        return std::string();  // a dangling link
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return slash == 0 ? p : std::string();
    std::string parent = canonical(p.substr(0, slash));
    if (parent.empty())
        return std::string();
    return (parent == "/" ? "" : parent) + p.substr(slash);
}

bool inside(const std::string &path, const std::string &root)
{
    if (root.empty() || path.empty())
        return false;
    if (root == "/")
        return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

int finish(const std::string &root, const std::string &tail, Area area, Resolved *out)
{
    if (has_parent_step(tail))
        return FS_FAIL;
    std::string path = root + tail;
    if (path.size() >= FS_RESOLVED_MAX) {
        kvxLogLine("ERROR : resolved path too long");
        return FS_FAIL;
    }
    std::string host = platform::sandbox_path(path.c_str());
    std::string real_root = canonical(platform::sandbox_path(root.c_str()));
    std::string real = canonical(host);
    if (!inside(real, real_root)) {
        kvxLogLine("ERROR : path leaves its storage area");
        return FS_FAIL;
    }
    out->area = area;
    out->path = path;
    out->host = host;
    return FS_OK;
}

}  // namespace

int resolve(const char *request, Order order, Resolved *out)
{
    if (!request || !*request || !out)
        return FS_FAIL;
    if (std::strstr(request, "../"))
        return FS_FAIL;
    Area area;
    if (is_backup(request))
        area = Area::kBackup;
    else if (order == Order::kSource)
        area = request[0] == '\\' ? Area::kExternal : Area::kInternal;
    else if (request[0] == '/')
        area = Area::kInternal;
    else if (order == Order::kListing && request[0] != '\\')
        return FS_FAIL;
    else
        area = Area::kExternal;
    switch (area) {
    case Area::kBackup:
        return finish(backup_root(), request, area, out);
    case Area::kInternal: {
        std::string root = internal_root();
        if (root.empty())
            return FS_FAIL;
        // A path without its leading "/" would name a sibling of the root.
        return finish(root, request[0] == '/' ? std::string(request) : "/" + std::string(request), area, out);
    }
    default: {
        std::string root = external_root();
        if (root.empty()) {
            kvxLogLine("SD Card unmounted");
            return FS_NO_CARD;
        }
        return finish(root, "/" + std::string(request + 1), area, out);
    }
    }
}

int resolve_in(const std::string &root, const char *name, Resolved *out)
{
    if (!name || !*name || root.empty() || std::strstr(name, "../"))
        return FS_FAIL;
    bool joined = root.back() == '/' || name[0] == '/';
    std::string base = root;
    std::string tail = joined ? std::string(name) : "/" + std::string(name);
    if (root.back() == '/' && name[0] != '/') {
        base.pop_back();
        tail = "/" + std::string(name);
    }
    return finish(base, tail, Area::kInternal, out);
}

}  // namespace fs_adapter

using fs_adapter::Area;
using fs_adapter::Order;
using fs_adapter::Resolved;

namespace {

int g_file_db = 0;

// The write in progress: its temporary file beside the target.
struct Write {
    int fd = -1;
    std::string target;
    std::string temp;
    uint32_t serial = 0;
} g_write;

void write_drop()
{
    if (g_write.fd >= 0) {
        close(g_write.fd);
        g_write.fd = -1;
        unlink(g_write.temp.c_str());
    }
    g_write.target.clear();
    g_write.temp.clear();
}

bool exists(const std::string &host)
{
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

bool is_dir(const std::string &host)
{
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int resolve_logged(const char *request, Order order, Resolved *out, const char *what)
{
    int rc = fs_adapter::resolve(request, order, out);
    if (rc == FS_FAIL)
        kvxLogLineFormat("%sFS Unauthorized connections", what);
    return rc;
}

void rescan(const std::string &path)
{
    smldsPimAdapterNotifyFileChanged(path.c_str());
}

int run_child(const char *program, const char *flag, const std::string &a, const std::string &b)
{
    const char *argv[5] = {program, nullptr, nullptr, nullptr, nullptr};
    int n = 1;
    if (flag)
        argv[n++] = flag;
    argv[n++] = a.c_str();
    if (!b.empty())
        argv[n++] = b.c_str();
    int status = run_argv(argv);
    if (status != 0)
        kvxLogLineFormat("execl=%d errno = %d", status, errno);
    return status;
}

// Visible subfolders (want_dirs) or regular files of a folder, by lstat:
// links are neither. -1 when the folder cannot be opened.
int scan(const std::string &host, bool want_dirs, std::vector<std::string> *names)
{
    DIR *d = opendir(host.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (want_dirs && name[0] == '.')
            continue;
        struct stat st;
        if (lstat((host + "/" + name).c_str(), &st) != 0)
            continue;
        if (want_dirs ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            continue;
        ++n;
        if (names)
            names->push_back(name);
    }
    closedir(d);
    return n;
}

// One listing row; false when its attributes or date cannot be read.
bool fill_entry(const std::string &platform_path, const char *name, const std::string &size, FileListingEntry *e)
{
    std::memset(e, 0, sizeof(*e));
    kvxStrncpy(e->size, size.c_str(), sizeof(e->size) - 1);
    if (!kvxFileAttributes(0, platform_path.c_str(), e->attributes) ||
        !kvxFileModifyTime(0, platform_path.c_str(), e->modified))
        return false;
    e->name = kvxStrDup(name);
    return e->name != nullptr;
}

// Appends the rows of a folder to rows.
int list_into(const Resolved &dir, bool want_dirs, std::vector<FileListingEntry> *rows)
{
    std::vector<std::string> names;
    if (scan(dir.host, want_dirs, &names) < 0)
        return FS_FAIL;
    for (const auto &name : names) {
        std::string host = dir.host + "/" + name;
        std::string size;
        if (want_dirs) {
            int sub = scan(host, true, nullptr);
            size = std::to_string(sub < 0 ? 0 : sub);
        } else {
            struct stat st;
            if (lstat(host.c_str(), &st) != 0)
                continue;
            size = std::to_string(uint32_t(st.st_size));
        }
        FileListingEntry e;
        if (!fill_entry(dir.path + "/" + name, name.c_str(), size, &e)) {
            kvxMemFree(e.name);
            if (!want_dirs)
                return FS_FAIL;
            continue;
        }
        rows->push_back(e);
    }
    return FS_OK;
}

int hand_over(std::vector<FileListingEntry> &rows, int rc, FileListingEntry **entries, uint32_t *count)
{
    if (rc != FS_OK || rows.empty()) {
        for (auto &e : rows)
            kvxMemFree(e.name);
        return rc;
    }
    auto *out = static_cast<FileListingEntry *>(kvxMemAlloc(rows.size() * sizeof(FileListingEntry)));
    if (!out) {
        for (auto &e : rows)
            kvxMemFree(e.name);
        return FS_FAIL;
    }
    std::memcpy(out, rows.data(), rows.size() * sizeof(FileListingEntry));
    *entries = out;
    *count = uint32_t(rows.size());
    return FS_OK;
}

// A chunk of a file: 0, 2 on a read error, 5 when it cannot be opened.
int read_chunk(const std::string &host, uint32_t offset, uint32_t max, uint8_t *buffer, uint32_t *chunk,
               uint32_t *size)
{
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FS_NO_SOURCE;
    struct stat st;
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) > UINT32_MAX) {
        close(fd);
        return FS_NO_SOURCE;
    }
    uint32_t total = uint32_t(st.st_size);
    if (size)
        *size = total;
    uint32_t want = 0;
    if (total && offset < total)
        want = uint64_t(offset) + max < total ? max : total - offset;
    uint32_t done = 0;
    while (done < want) {
        ssize_t n = pread(fd, buffer + done, want - done, off_t(offset) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            kvxLogLine("ERROR : kvxFileReadOffset");
            return FS_FAIL;
        }
        done += uint32_t(n);
    }
    close(fd);
    if (chunk)
        *chunk = done;
    return FS_OK;
}

bool write_all(int fd, const uint8_t *data, uint32_t length)
{
    while (length) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= uint32_t(n);
    }
    return true;
}

int transfer(const char *program, const char *target, const char *source)
{
    Resolved t, s;
    if (!target || !source)
        return FS_FAIL;
    if (resolve_logged(target, Order::kTarget, &t, "Target ") != FS_OK ||
        resolve_logged(source, Order::kSource, &s, "Source ") != FS_OK)
        return FS_FAIL;
    if (exists(t.host))
        return FS_TARGET_EXISTS;
    run_child(program, nullptr, s.host, t.host);
    rescan(t.path);
    if (!exists(t.host)) {
        kvxLogLine("not Exist file");
        return FS_FAIL;
    }
    return FS_OK;
}

int measure(int storage, bool total, uint32_t *size)
{
    std::string dir;
    if (storage == 2)
        dir = fs_adapter::external_root();
    else
        dir = kvxGetLinkMode() == KVX_LINK_WIFI ? fs_adapter::internal_root() : fs_adapter::backup_root();
    if (dir.empty())
        return 0;
    struct statfs st;
    if (sandbox_statfs(dir.c_str(), &st) == 0 && size) {
        uint32_t kib = uint32_t(st.f_bsize / 1024);
        *size = uint32_t(total ? st.f_blocks : st.f_bavail) * kib;
    }
    return 1;
}

}  // namespace

extern "C" {

void smldsFileListingFree(FileListingEntry *entries, uint32_t count)
{
    if (!entries)
        return;
    for (uint32_t i = 0; i < count; ++i)
        kvxMemFree(entries[i].name);
    kvxMemFree(entries);
}

int smldsMultimediaFileAdapterGetAvailableMemSize(int storage, uint32_t *size) { return measure(storage, false, size); }
int smldsMultimediaFileAdapterGetTotalMemSize(int storage, uint32_t *size) { return measure(storage, true, size); }

int smldsMultimediaFileAdapterGetMemSize(int storage, uint32_t *size)
{
    uint32_t kib = 0;
    measure(storage, false, &kib);
    if (size)
        *size = kib;
    return 0;
}

int smldsMultimediaFileAdapterGetInfo(FileSystemInfo *info)
{
    if (!info)
        return FS_FAIL;
    static const char kForbidden[] = ":;*?/<>\"";
    std::memset(info, 0, sizeof(*info));
    smldsMultimediaFileAdapterGetTotalMemSize(1, &info->storageSize);
    info->fileNameLength = 512;
    std::strcpy(info->fileNameForbidden, kForbidden);
    info->fixed[0] = 2;
    info->fixed[1] = 0;
    info->fixed[2] = 15;
    info->directoryNameLength = 512;
    std::strcpy(info->directoryNameForbidden, kForbidden);
    return FS_OK;
}

int smldsMultimediaFileAdapterGetFileList(const char *path, FileListingEntry **entries, uint32_t *count)
{
    if (!entries || !count)
        return FS_FAIL;
    *entries = nullptr;
    *count = 0;
    Resolved dir;
    if (resolve_logged(path, Order::kListing, &dir, "") != FS_OK)
        return FS_FAIL;
    std::vector<FileListingEntry> rows;
    int rc = list_into(dir, false, &rows);
    return hand_over(rows, rc, entries, count);
}

int smldsMultimediaFileAdapterGetFolderList(const char *path, FileListingEntry **entries, uint32_t *count)
{
    if (!entries || !count || !path)
        return FS_FAIL;
    *entries = nullptr;
    *count = 0;
    std::vector<FileListingEntry> rows;
    if (std::strcmp(path, "/") != 0) {
        Resolved dir;
        if (resolve_logged(path, Order::kListing, &dir, "") != FS_OK)
            return FS_FAIL;
        int rc = list_into(dir, true, &rows);
        return hand_over(rows, rc, entries, count);
    }
    // The root: internal folders (Wi-Fi), backup folders, then the card.
    bool wifi = kvxGetLinkMode() == KVX_LINK_WIFI;
    if (wifi) {
        Resolved internal;
        internal.path = fs_adapter::internal_root();
        internal.host = platform::sandbox_path(internal.path.c_str());
        if (internal.path.empty() || list_into(internal, true, &rows) != FS_OK)
            return hand_over(rows, FS_FAIL, entries, count);
    }
    Resolved backup;
    backup.path = fs_adapter::backup_root();
    backup.host = platform::sandbox_path(backup.path.c_str());
    if (!backup.path.empty())
        list_into(backup, true, &rows);
    std::string card = fs_adapter::external_root();
    uint32_t card_size = 0;
    if (wifi && !card.empty() && smldsMultimediaFileAdapterGetTotalMemSize(2, &card_size) && card_size) {
        std::string host = platform::sandbox_path(card.c_str());
        int sub = scan(host, true, nullptr);
        FileListingEntry e;
        if (fill_entry(card, "\\", std::to_string(sub < 0 ? 0 : sub), &e))
            rows.push_back(e);
        else
            kvxMemFree(e.name);
    }
    return hand_over(rows, FS_OK, entries, count);
}

static int count_in(const char *folder, bool dirs, uint32_t *count)
{
    if (!folder || !count)
        return FS_FAIL;
    int n = scan(platform::sandbox_path(folder), dirs, nullptr);
    *count = n < 0 ? 0 : uint32_t(n);
    return n < 0 ? FS_FAIL : FS_OK;
}

static int rows_in(const char *folder, bool dirs, FileListingEntry **entries, uint32_t *count)
{
    if (!folder || !entries || !count)
        return FS_FAIL;
    *entries = nullptr;
    *count = 0;
    Resolved dir;
    dir.path = folder;
    dir.host = platform::sandbox_path(folder);
    std::vector<FileListingEntry> rows;
    int rc = list_into(dir, dirs, &rows);
    return hand_over(rows, rc, entries, count);
}

int smldsMultimediaFileAdapterGetFolderListCurrentSize(const char *folder, uint32_t *count)
{
    return count_in(folder, true, count);
}

int smldsMultimediaFileAdapterGetFileListCurrentSize(const char *folder, uint32_t *count)
{
    return count_in(folder, false, count);
}

int smldsMultimediaFileAdapterGetFolderListInDir(const char *folder, FileListingEntry **entries, uint32_t *count)
{
    return rows_in(folder, true, entries, count);
}

int smldsMultimediaFileAdapterGetFileListInDir(const char *folder, FileListingEntry **entries, uint32_t *count)
{
    return rows_in(folder, false, entries, count);
}

int smldsMultimediaFileAdapterFileRead(const char *path, uint32_t offset, uint32_t maxLength, uint8_t *buffer,
                                       uint32_t *chunkLength, uint32_t *fileSize)
{
    Resolved r;
    if (!buffer || resolve_logged(path, Order::kTarget, &r, "") != FS_OK)
        return FS_FAIL;
    kvxLogLine(r.area == Area::kBackup ? "BR path" : r.area == Area::kInternal ? "Internal path" : "External path");
    return read_chunk(r.host, offset, maxLength, buffer, chunkLength, fileSize);
}

int smldsMultimediaFileAdapterMobexProfileRead(const char *name, uint32_t offset, uint32_t maxLength,
                                               uint32_t *chunkLength, uint8_t *buffer, uint32_t *fileSize)
{
    Resolved r;
    if (!name || !buffer || fs_adapter::resolve_in(fs_adapter::internal_root(), name, &r) != FS_OK)
        return FS_FAIL;
    return read_chunk(r.host, offset, maxLength, buffer, chunkLength, fileSize);
}

int smldsMultimediaFileAdapterProfileLoad(const char *name, uint32_t offset, uint32_t maxLength,
                                          uint32_t *chunkLength, uint8_t *buffer, uint32_t *fileSize)
{
    if (!name || !buffer)
        return FS_FAIL;
    int made = makeProfile();
    if (made == 9)
        return FS_BUSY;
    if (made != 0)
        return FS_NO_SOURCE;
    static const char *const kUserFiles[] = {"hk.xml", "DeviceInfo.xml", "BackupRestore.xml", "ServiceInfo.xml"};
    bool user = false;
    for (const char *f : kUserFiles)
        user = user || kvxStricmp(name, f) == 0;
    std::string root = user ? fs_adapter::Owned(getMultiUserProfilePath()).str() : "/system/etc/lumo/";
    Resolved r;
    if (fs_adapter::resolve_in(root, name, &r) != FS_OK)
        return user && root.empty() ? FS_NO_SOURCE : FS_FAIL;
    int rc = read_chunk(r.host, offset, maxLength, buffer, chunkLength, fileSize);
    if (rc == FS_NO_SOURCE)
        kvxLogLine("kvxFileAdapterIsExistFile error");
    return rc;
}

int smldsMultimediaFileAdapterWriting(void) { return g_write.fd >= 0; }

int smldsMultimediaFileAdapterFileWrite(const char *path, int final, uint32_t length, const void *data)
{
    Resolved r;
    int rc = resolve_logged(path, Order::kTarget, &r, "");
    if (rc != FS_OK || (length && !data)) {
        write_drop();
        return rc == FS_NO_CARD ? FS_NO_CARD : FS_FAIL;
    }
    if (g_write.fd >= 0 && g_write.target != r.host)
        write_drop();  // another file's transfer was left unfinished
    if (g_write.fd < 0) {
        size_t slash = r.host.rfind('/');
        if (slash == std::string::npos)
            return FS_FAIL;
        g_write.temp = r.host.substr(0, slash) + "/.pcsync-" + std::to_string(getpid()) + "-" +
                       std::to_string(++g_write.serial) + ".part";
        unlink(g_write.temp.c_str());
        g_write.fd = open(g_write.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (g_write.fd < 0) {
            kvxLogLine("ERROR : kvxFileCreate");
            g_write.temp.clear();
            return FS_FAIL;
        }
        g_write.target = r.host;
    }
    if (!write_all(g_write.fd, static_cast<const uint8_t *>(data), length)) {
        kvxLogLine("ERROR : kvxFileAppend");
        write_drop();
        return FS_FAIL;
    }
    if (!final)
        return FS_OK;
    kvxLogLine("##### smldsMultimediaFileAdapterFileWrite Final File write #####");
    bool ok = fsync(g_write.fd) == 0;
    ok = close(g_write.fd) == 0 && ok;
    g_write.fd = -1;
    if (!ok || is_dir(r.host) || rename(g_write.temp.c_str(), r.host.c_str()) != 0) {
        unlink(g_write.temp.c_str());
        write_drop();
        return FS_FAIL;
    }
    write_drop();
    if (r.area == Area::kInternal)
        rescan(path);
    return FS_OK;
}

int smldsMultimediaFileAdapterLocalFileDelete(const char *path)
{
    if (!path || std::strstr(path, "../"))
        return FS_FAIL;
    if (g_write.fd < 0)
        return FS_FAIL;
    // Only the write's own temporary file goes; the target keeps its content.
    write_drop();
    return FS_OK;
}

int smldsMultimediaFileAdapterFileDelete(const char *path)
{
    Resolved r;
    int rc = resolve_logged(path, Order::kTarget, &r, "");
    if (rc != FS_OK)
        return rc;
    struct stat st;
    if (lstat(r.host.c_str(), &st) != 0) {
        kvxLogLine("not Exist file");
        return FS_NO_SOURCE;
    }
    if (S_ISDIR(st.st_mode) || unlink(r.host.c_str()) != 0) {
        kvxLogLine("ERROR : File delete");
        return FS_FAIL;
    }
    if (r.area == Area::kInternal && smldsPimAdapterNotifyFileChanged(path) == 0)
        kvxLogLine("FileDeleteMediaScan OK!!!");
    return FS_OK;
}

int smldsMultimediaFileAdapterFileCopy(const char *target, const char *source)
{
    return transfer("/system/bin/cp", target, source);
}

int smldsMultimediaFileAdapterFileMove(const char *target, const char *source)
{
    return transfer("/system/bin/mv", target, source);
}

int smldsMultimediaFileAdapterFileRename(const char *target, const char *source)
{
    return smldsMultimediaFileAdapterFileMove(target, source);
}

int smldsMultimediaFileAdapterFolderCreate(const char *path)
{
    Resolved r;
    if (resolve_logged(path, Order::kTarget, &r, "") != FS_OK)
        return FS_FAIL;
    if (r.area == Area::kBackup) {
        for (char *(*dir)(void) : {kvxGetBackupRoot, kvxGetBackupDir}) {
            std::string d = fs_adapter::Owned(dir()).str();
            if (d.empty())
                return FS_FAIL;
            if (!exists(platform::sandbox_path(d.c_str())) && sandbox_mkdir(d.c_str(), 0777) != 0) {
                kvxLogLineFormat("ERROR : mkdir error=%d", errno);
                return FS_FAIL;
            }
        }
    }
    if (exists(r.host))
        return FS_TARGET_EXISTS;
    if (mkdir(r.host.c_str(), 0777) != 0) {
        kvxLogLine("execute FullyLock Error!");
        return FS_FAIL;
    }
    return FS_OK;
}

int smldsMultimediaFileAdapterFolderDelete(const char *path)
{
    Resolved r;
    if (resolve_logged(path, Order::kTarget, &r, "") != FS_OK)
        return FS_FAIL;
    if (!is_dir(r.host))
        return FS_NO_SOURCE;
    // The area's own root folder is not removed.
    std::string root = platform::sandbox_path(r.area == Area::kBackup     ? fs_adapter::backup_root().c_str()
                                              : r.area == Area::kInternal ? fs_adapter::internal_root().c_str()
                                                                          : fs_adapter::external_root().c_str());
    if (fs_adapter::canonical(root) == fs_adapter::canonical(r.host)) {
        kvxLogLine("ERROR : storage root not deleted");
        return FS_FAIL;
    }
    std::string base(path);
    std::vector<std::string> names;
    scan(r.host, true, &names);
    int result = FS_OK;
    for (const auto &name : names) {
        int rc = smldsMultimediaFileAdapterFolderDelete((base + "/" + name).c_str());
        if (rc != FS_OK)
            result = rc;
    }
    if (result != FS_OK)
        return result;
    names.clear();
    scan(r.host, false, &names);
    for (const auto &name : names) {
        int rc = smldsMultimediaFileAdapterFileDelete((base + "/" + name).c_str());
        if (rc != FS_OK)
            result = rc;
    }
    if (result != FS_OK)
        return result;
    run_child("/system/bin/rm", "-rf", r.host, std::string());
    rescan(r.path);
    if (exists(r.host)) {
        kvxLogLine("Exist file");
        return FS_FAIL;
    }
    return FS_OK;
}

int smldsMultimediaFileAdapterFolderRename(const char *target, const char *source)
{
    return transfer("/system/bin/mv", target, source);
}

int smldsMultimediaFileAdapterFolderCopy(const char *target, const char *source)
{
    Resolved s, into;
    if (!target || !source || resolve_logged(source, Order::kSource, &s, "Source ") != FS_OK ||
        resolve_logged(target, Order::kTarget, &into, "Target ") != FS_OK)
        return FS_FAIL;
    // As cp does: a folder is not copied into itself (the copy would nest
    // until the path length gives out).
    if (fs_adapter::inside(fs_adapter::canonical(into.host), fs_adapter::canonical(s.host))) {
        kvxLogLine("ERROR : folder copied into itself");
        return FS_FAIL;
    }
    // The source is listed before the target is made: a target inside the
    // source is not copied into itself.
    std::vector<std::string> folders, files;
    scan(s.host, true, &folders);
    scan(s.host, false, &files);
    int rc = smldsMultimediaFileAdapterFolderCreate(target);
    if (rc != FS_OK)
        return rc;
    std::string t(target), src(source);
    int result = FS_OK;
    for (const auto &name : folders) {
        int r = smldsMultimediaFileAdapterFolderCopy((t + "/" + name).c_str(), (src + "/" + name).c_str());
        if (r != FS_OK)
            result = r;
    }
    for (const auto &name : files) {
        int r = smldsMultimediaFileAdapterFileCopy((t + "/" + name).c_str(), (src + "/" + name).c_str());
        if (r != FS_OK)
            result = r;
    }
    return result;
}

int smldsMultimediaFileAdapterFolderMove(const char *target, const char *source)
{
    int rc = smldsMultimediaFileAdapterFolderCopy(target, source);
    return rc == FS_OK ? smldsMultimediaFileAdapterFolderDelete(source) : rc;
}

int smldsPhoneFileAdapterFileDBStart(void)
{
    if (g_file_db)
        return 2;
    g_file_db = 1;
    return 0;
}

int smldsPhoneFileAdapterFileDBEnd(void)
{
    int was = g_file_db;
    g_file_db = 0;
    return was ? 3 : 5;
}

}  // extern "C"
