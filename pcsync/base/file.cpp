#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_file.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_system.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// The path an operation works on: the given one (empty when it does not
// fit the 512-byte path buffer), or the id file.
std::string file_path(uint32_t id, const char *path)
{
    if (path) {
        if (std::strlen(path) >= KVX_FILE_PATH_MAX)
            return std::string();
        return path;
    }
    char name[64];
    std::snprintf(name, sizeof(name), "/data/Syncml/SyncML%u%s", id, ".dat");
    return name;
}

uint32_t close_once(int fd, uint32_t result)
{
    if (close(fd) != 0 && result == KVX_OK)
        return KVX_ERROR_FILE_SEEK;
    return result;
}

uint32_t read_at(uint32_t id, const char *path, off_t offset, uint32_t size, void *buffer)
{
    std::string p = file_path(id, path);
    if (!kvxFileExists(id, path))
        return KVX_ERROR_FILE_NOT_FOUND;
    int fd = sandbox_open(p.c_str(), O_RDONLY | O_CLOEXEC, 0700);
    if (fd < 0)
        return KVX_ERROR_FILE_OPEN;
    if (offset && lseek(fd, offset, SEEK_SET) < 0)
        return close_once(fd, KVX_ERROR_FILE_SEEK);
    // Up to size bytes: the end of the file ends the read early.
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, static_cast<char *>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return close_once(fd, KVX_ERROR_FILE_READ);
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return close_once(fd, KVX_OK);
}

// Writes all of data; a short write is continued, and a write that
// stops making progress fails.
bool write_all(int fd, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

uint32_t write_at(uint32_t id, const char *path, off_t offset, uint32_t length, const void *data)
{
    std::string p = file_path(id, path);
    if (!kvxFileExists(id, path))
        return KVX_ERROR_FILE_NOT_FOUND;
    int fd = sandbox_open(p.c_str(), O_RDWR | O_CLOEXEC, 0700);
    if (fd < 0)
        return KVX_ERROR_FILE_OPEN;
    if (offset && lseek(fd, offset, SEEK_SET) < 0)
        return close_once(fd, KVX_ERROR_FILE_SEEK);
    if (length && (!data || !write_all(fd, data, length)))
        return close_once(fd, KVX_ERROR_FILE_WRITE);
    return close_once(fd, KVX_OK);
}

// Free bytes where path (or its nearest existing parent) lives.
uint32_t check_space_at(const std::string &where, uint32_t size)
{
    std::string dir = where.empty() ? std::string("/data") : where;
    struct statfs st;
    while (sandbox_statfs(dir.c_str(), &st) != 0) {
        size_t slash = dir.find_last_of('/');
        if (slash == std::string::npos || dir == "/")
            return KVX_ERROR_FILE_SPACE_UNKNOWN;
        dir = slash == 0 ? std::string("/") : dir.substr(0, slash);
    }
    uint64_t free_bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize);
    return size < free_bytes ? KVX_OK : KVX_ERROR_FILE_NO_SPACE;
}

// Creates the missing directories between the storage root and the
// directory of path. Paths outside the root, and ".." components, get
// nothing created.
void make_parent_dirs(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return;
    std::string dir = path.substr(0, slash);
    char *root_text = GetMassType_RootPath();
    std::string root = root_text ? root_text : "";
    kvxMemFree(root_text);
    if (root.empty() || dir.compare(0, root.size(), root) != 0 ||
        (dir.size() > root.size() && dir[root.size()] != '/'))
        return;
    std::string walk = root;
    size_t at = root.size();
    while (at < dir.size()) {
        size_t begin = dir.find_first_not_of('/', at);
        if (begin == std::string::npos)
            break;
        size_t end = dir.find('/', begin);
        if (end == std::string::npos)
            end = dir.size();
        std::string part = dir.substr(begin, end - begin);
        at = end;
        if (part == "..")
            return;
        if (part == ".")
            continue;
        walk += "/" + part;
        if (part == "extSdCard")
            continue;
        struct stat st;
        if (sandbox_stat(walk.c_str(), &st) != 0)
            sandbox_mkdir(walk.c_str(), 0775);
    }
}

int g_append_fd = 0;
std::string g_append_path;

}  // namespace

extern "C" {

int kvxFileExists(uint32_t id, const char *path)
{
    std::string p = file_path(id, path);
    if (p.empty())
        return 0;
    int fd = sandbox_open(p.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

int kvxDirExists(const char *path)
{
    if (!path)
        return 0;
    DIR *d = sandbox_opendir(path);
    if (!d)
        return 0;
    closedir(d);
    return 1;
}

uint32_t kvxFileExist(uint32_t id, const char *path)
{
    kvxLogLine("kvxFileExist");
    return kvxFileExists(id, path) ? KVX_OK : KVX_ERROR_FILE_NOT_FOUND;
}

int kvxFileRemove(uint32_t id, const char *path)
{
    std::string p = file_path(id, path);
    return !p.empty() && sandbox_unlink(p.c_str()) == 0 ? 1 : 0;
}

uint32_t kvxFileDelete(uint32_t id, const char *path)
{
    if (!kvxFileExists(id, path))
        return KVX_ERROR_FILE_NOT_FOUND;
    return kvxFileRemove(id, path) ? KVX_OK : KVX_ERROR_FILE_NOT_FOUND;
}

uint32_t kvxFileReadAll(uint32_t id, const char *path, uint32_t size, void *buffer)
{
    kvxLogLine("kvxFileReadAll");
    return read_at(id, path, 0, size, buffer);
}

uint32_t kvxFileReadOffset(uint32_t id, const char *path, uint32_t offset, uint32_t size, void *buffer)
{
    kvxLogLine("kvxFileReadOffset");
    return read_at(id, path, offset, size, buffer);
}

uint32_t kvxFileWriteAll(uint32_t id, const char *path, uint32_t length, const void *data)
{
    kvxLogLine("kvxFileWriteAll");
    return write_at(id, path, 0, length, data);
}

uint32_t kvxFileWriteOffset(uint32_t id, const char *path, uint32_t offset, uint32_t length, const void *data)
{
    kvxLogLine("kvxFileWriteOffset");
    return write_at(id, path, offset, length, data);
}

int kvxFileStatSize(uint32_t id, const char *path, uint32_t *size)
{
    std::string p = file_path(id, path);
    struct stat st;
    if (p.empty() || sandbox_stat(p.c_str(), &st) != 0)
        return 0;
    if (size)
        *size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    return 1;
}

uint32_t kvxFileGetSize(uint32_t id, const char *path, uint32_t *size)
{
    uint32_t n = 0;
    if (!kvxFileStatSize(id, path, &n))
        return KVX_ERROR_FILE_NOT_FOUND;
    if (size)
        *size = n;
    if (path)
        kvxLogPrintf("kvxFileGetSize : Size[%u]", n);
    else
        kvxLogPrintf("kvxFileGetSize : ID[%u] Size[%u]", id, n);
    return KVX_OK;
}

uint32_t kvxFileCheckSpace(uint32_t size)
{
    return check_space_at("/data", size);
}

uint32_t kvxFileCreate(uint32_t id, const char *path, uint32_t size, const void *data)
{
    kvxLogLine("kvxFileCreate");
    std::string p = file_path(id, path);
    size_t slash = p.find_last_of('/');
    uint32_t r = check_space_at(slash == std::string::npos || slash == 0 ? std::string("/") : p.substr(0, slash), size);
    if (r != KVX_OK)
        return r;
    if (kvxFileExists(id, path))
        kvxFileRemove(id, path);
    if (p.empty())
        return KVX_ERROR_FILE_WRITE;
    int fd = sandbox_open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return KVX_ERROR_FILE_WRITE;
    bool ok = size == 0 || (data && write_all(fd, data, size));
    if (close(fd) != 0)
        ok = false;
    return ok ? KVX_OK : KVX_ERROR_FILE_WRITE;
}

int kvxFileWriteWhole(uint32_t id, const char *path, uint32_t length, const void *data)
{
    std::string p = file_path(id, path);
    if (p.empty())
        return 0;
    if (!kvxFileExists(id, path))
        make_parent_dirs(p);
    int fd = sandbox_open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        kvxLogLine("file open fail");
        return 0;
    }
    kvxLogLine("file open Success");
    bool ok = length == 0 || (data && write_all(fd, data, length));
    if (close(fd) != 0)
        ok = false;
    return ok ? 1 : 0;
}

int kvxFileModifyTime(uint32_t id, const char *path, char *text)
{
    std::string p = file_path(id, path);
    struct stat st;
    if (!text || p.empty() || sandbox_stat(p.c_str(), &st) != 0)
        return 0;
    struct tm t;
    time_t when = st.st_mtime;
    localtime_r(&when, &t);
    char line[64];
    std::snprintf(line, sizeof(line), "%04d:%02d:%02d %02d:%02d:%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(text, line, 20);
    text[19] = 0;
    return 1;
}

int kvxFileAttributes(uint32_t id, const char *path, char *text)
{
    std::string p = file_path(id, path);
    struct stat st;
    if (!text || p.empty() || sandbox_stat(p.c_str(), &st) != 0)
        return 0;
    mode_t m = st.st_mode;
    int r = (m & S_IRUSR) && (m & (S_IRGRP | S_IROTH)) ? 1 : 0;
    int w = (m & S_IWUSR) && (m & (S_IWGRP | S_IWOTH)) ? 1 : 0;
    std::snprintf(text, 10, "%d%d%d%d%d%d%d%d%d", 1, 1, r, w, w, w, 0, 0, 0);
    return 1;
}

int kvxFileAppend(uint32_t id, const char *path, const void *data, uint32_t length)
{
    (void)id;
    if (!path) {
        kvxLogLine("pFileName is null");
        return 0;
    }
    if (std::strlen(path) >= KVX_FILE_PATH_MAX)
        return 0;
    // One descriptor is kept between calls; another path closes it first,
    // so every call writes the file it names.
    if (g_append_fd > 0 && g_append_path != path)
        kvxFileAppendClose();
    if (g_append_fd <= 0) {
        int fd = sandbox_open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0)
            return 0;
        g_append_fd = fd;
        g_append_path = path;
    }
    usleep(1000);
    if (length && !data)
        return 0;
    return write_all(g_append_fd, data, length) ? 1 : 0;
}

int kvxFileWriteFd(int fd, const void *data, uint32_t length)
{
    return write_all(fd, data, length) ? 1 : 0;
}

void kvxFileAppendClose(void)
{
    if (g_append_fd > 0)
        close(g_append_fd);
    g_append_fd = 0;
    g_append_path.clear();
}

void kvxStrDelEndStr(char *text, const char *piece)
{
    kvxLogLine("kvxStrDelEndStr");
    if (!text || !piece || !*piece)
        return;
    size_t m = std::strlen(piece);
    char *last = nullptr;
    for (char *p = std::strstr(text, piece); p; p = std::strstr(p + 1, piece))
        last = p;
    if (last)
        std::memmove(last, last + m, std::strlen(last + m) + 1);
}

void kvxStrDelFrontStr(char *text, const char *piece)
{
    kvxLogLine("kvxStrDelFrontStr");
    if (!text || !piece || !*piece)
        return;
    size_t m = std::strlen(piece);
    if (char *p = std::strstr(text, piece))
        std::memmove(p, p + m, std::strlen(p + m) + 1);
}

}  // extern "C"
