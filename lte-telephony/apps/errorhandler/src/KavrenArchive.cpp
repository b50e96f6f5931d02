// The dump list, tar archives of it (gzipped in process), the rotating
// modem-dump archives, the RAM-dump archive, the assert reports with the
// REM record and the boot counter.
#include "KavrenHandler.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifdef KAVREN_HAVE_ZLIB
#include <zlib.h>
#endif

#include <algorithm>

#include <cutils/properties.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

namespace {

constexpr size_t kMaxRecords = 49;
constexpr uid_t kSystemId = 1000;
// Archives: the owner (then "system") and its group read them; umask 0
// must not make them world-writable.
constexpr mode_t kArchiveMode = 0640;
// An archive is written as "." + its name + this, and renamed when whole.
constexpr const char *kPartialSuffix = ".part";
const char *const kDumpDirectories[] = {"/data/log/modem_dump", "/sdcard/log/modem_dump"};

struct DumpFileRecord {
    std::string name;
    std::string directory;
};

std::vector<DumpFileRecord> g_records;
std::vector<std::string> g_paths;
pthread_mutex_t g_rem_lock = PTHREAD_MUTEX_INITIALIZER;
unsigned g_panic_delay = 50;

std::string nvm_dir()
{
    const char *root = getenv("NVM_ROOT_DIR");
    std::string dir = root ? root : "";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string property(const char *key, const char *fallback)
{
    char value[PROPERTY_VALUE_MAX];
    property_get(key, value, fallback);
    return value;
}

bool write_all(int fd, const void *data, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Octal text of width digits followed by the field's tail; false when the
// value does not fit.
bool octal(char *field, unsigned digits, uint64_t value, const char *tail, size_t tail_size)
{
    if (digits < 22 && value >> (3 * digits))
        return false;
    for (unsigned i = digits; i-- > 0; value >>= 3)
        field[i] = char('0' + (value & 7));
    memcpy(field + digits, tail, tail_size);
    return true;
}

std::string utc_stamp(const char *format)
{
    const time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char text[64];
    snprintf(text, sizeof text, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
             tm.tm_sec);
    return text;
}

#ifdef KAVREN_HAVE_ZLIB
struct Gzip {
    gzFile gz = nullptr;
    bool open(int fd)
    {
        gz = gzdopen(fd, "wb");
        return gz != nullptr;
    }
    bool write(const char *data, size_t n) { return gzwrite(gz, data, unsigned(n)) == int(n); }
    bool close() { return gzclose(gz) == Z_OK; }
};
#else
// A gzip member of stored deflate blocks.
struct Gzip {
    int fd = -1;
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t total = 0;
    uint32_t table[256];
    bool open(int out)
    {
        fd = out;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        static const uint8_t header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
        return write_all(fd, header, sizeof header);
    }
    bool block(const char *data, size_t n, bool last)
    {
        const uint8_t h[5] = {uint8_t(last), uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)};
        return write_all(fd, h, sizeof h) && write_all(fd, data, n);
    }
    bool write(const char *data, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            crc = table[(crc ^ uint8_t(data[i])) & 0xFF] ^ (crc >> 8);
        total += uint32_t(n);
        while (n) {
            const size_t k = n < 65535 ? n : 65535;
            if (!block(data, k, false))
                return false;
            data += k;
            n -= k;
        }
        return true;
    }
    bool close()
    {
        const uint32_t c = ~crc;
        const uint8_t tail[8] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24),
                                 uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), uint8_t(total >> 24)};
        const bool ok = block(nullptr, 0, true) && write_all(fd, tail, sizeof tail);
        return ::close(fd) == 0 && ok;
    }
};
#endif

// Creates path anew with the archives' mode, whatever the umask.
int create_archive_file(const std::string &path)
{
    sandbox_unlink(path.c_str());
    const int fd = sandbox_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kArchiveMode);
    if (fd >= 0 && fchmod(fd, kArchiveMode) != 0) {
        close(fd);
        sandbox_unlink(path.c_str());
        return -1;
    }
    return fd;
}

// Compresses in_path into out_path (written whole and synced, or removed);
// 0 or -1.
int gzip_file(const std::string &in_path, const std::string &out_path)
{
    const int in = sandbox_open(in_path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return -1;
    const int out = create_archive_file(out_path);
    if (out < 0) {
        close(in);
        return -1;
    }
    Gzip gz;
    if (!gz.open(out)) {
        close(out);
        close(in);
        sandbox_unlink(out_path.c_str());
        return -1;
    }
    // gzclose closes the descriptor: a copy keeps it for the sync.
    const int sync_fd = dup(out);
    bool ok = sync_fd >= 0;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t r = read(in, buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            ok = false;
        if (r <= 0)
            break;
        if (!gz.write(buffer.data(), size_t(r))) {
            ok = false;
            break;
        }
    }
    close(in);
    if (!gz.close())
        ok = false;
    if (sync_fd >= 0) {
        ok = fsync(sync_fd) == 0 && ok;
        close(sync_fd);
    }
    if (!ok) {
        sandbox_unlink(out_path.c_str());
        return -1;
    }
    return 0;
}

// Renames a finished file to its final name, and makes the rename last.
bool publish(const std::string &from, const std::string &to, const std::string &directory)
{
    if (sandbox_rename(from.c_str(), to.c_str()) != 0)
        return false;
    const int dir = sandbox_open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// The name an archive is written under until it is complete.
std::string partial_name(const std::string &directory, const std::string &name)
{
    return directory + "/." + name + kPartialSuffix;
}

void rotate(const std::string &directory)
{
    DIR *d = sandbox_opendir(directory.c_str());
    if (!d)
        return;
    std::vector<std::pair<int, std::string>> found;
    while (struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (!strstr(name, "tar.gz") || !strchr(name, '_'))
            continue;
        found.emplace_back(atoi(name), name);
    }
    closedir(d);
    // Highest first, so that a rename never meets a newer file's name.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[n, name] : found) {
        const std::string old_path = directory + "/" + name;
        if (n == 9) {
            kavren_log(VOSS_LOG_INFO, "%s: old:%s\n", "ArchiveModemDump", old_path.c_str());
            sandbox_unlink(old_path.c_str());
        } else if (n >= 1 && n <= 8) {
            const std::string new_path = directory + "/" + std::to_string(n + 1) + name.substr(name.find_first_not_of("0123456789"));
            const int rc = sandbox_rename(old_path.c_str(), new_path.c_str());
            kavren_log(VOSS_LOG_INFO, "%s: remane, old:%s, new:%s, rc is %d\n", "ArchiveModemDump", old_path.c_str(),
                       new_path.c_str(), rc);
        }
    }
}

}  // namespace

// ---- Dump list -------------------------------------------------------------------------------

void record_archive_files(const char *directory, const char *name)
{
    if (!name || !*name)
        return;
    DumpFileRecord r{std::string(name).substr(0, 127), directory && *directory ? directory : nvm_dir()};
    if (r.directory.size() > 255)
        r.directory.resize(255);
    const std::string path = r.directory + "/" + r.name;
    for (const std::string &p : g_paths)
        if (p == path)
            return;
    if (g_records.size() >= kMaxRecords) {
        kavren_log(VOSS_LOG_ERROR, "%s, record dump files full\n", "record_archive_files");
        return;
    }
    g_records.push_back(r);
    g_paths.push_back(path);
}

void kavrenDumpListClear(void)
{
    g_records.clear();
    g_paths.clear();
}

void kavrenDumpListAdd(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        record_archive_files(nullptr, path.c_str());
    else
        record_archive_files(slash ? path.substr(0, slash).c_str() : "/", path.c_str() + slash + 1);
}

const std::vector<std::string> &kavrenDumpList(void) { return g_paths; }

// ---- Tar --------------------------------------------------------------------------------------

int archive_open(const char *path)
{
    const int fd = create_archive_file(path);
    if (fd < 0)
        kavren_log(VOSS_LOG_ERROR, "%s: open archive %s error\n", "archive_open", path);
    return fd;
}

int archive_pad(int fd, size_t count)
{
    static const char zeros[1024] = {};
    while (count) {
        const size_t n = count < sizeof zeros ? count : sizeof zeros;
        if (!write_all(fd, zeros, n))
            return -1;
        count -= n;
    }
    return 0;
}

int archive_pad_last(int fd)
{
    if (archive_pad(fd, 1024) != 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: write last padding data to archive error\n", "archive_pad_last");
        return -1;
    }
    return 0;
}

int archive_regular_file(int fd, const char *path)
{
    static const char *const who = "archive_regular_file";
    if (!path || !*path)
        return 0;
    struct stat st;
    if (sandbox_stat(path, &st) != 0) {
        if (errno == ENOENT) {
            kavren_log(VOSS_LOG_ERROR, "%s: file %s not exist(%d:%s)\n", who, path, errno, strerror(errno));
            return 0;
        }
        kavren_log(VOSS_LOG_ERROR, "%s: stat file %s error\n", who, path);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        kavren_log(VOSS_LOG_ERROR, "%s: file %s not exist(%d:%s)\n", who, path, 0, "not a regular file");
        return 0;
    }
    char h[512] = {};
    const size_t length = strlen(path);
    if (length > 99 || !octal(h + 100, 6, st.st_mode, " ", 2) || !octal(h + 108, 6, st.st_uid, " ", 2) ||
        !octal(h + 116, 6, st.st_gid, " ", 2) || !octal(h + 124, 11, uint64_t(st.st_size), " ", 1) ||
        st.st_mtime < 0 || !octal(h + 136, 11, uint64_t(st.st_mtime), " ", 1)) {
        kavren_log(VOSS_LOG_ERROR, "%s: archive header field is too small for file %s\n", who, path);
        return -1;
    }
    memcpy(h, path, length);
    h[156] = '0';
    memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    octal(h + 148, 7, sum, "", 1);
    const int in = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: open file %s error\n", who, path);
        return -1;
    }
    if (!write_all(fd, h, sizeof h)) {
        kavren_log(VOSS_LOG_ERROR, "%s: write file %s head to archive error\n", who, path);
        close(in);
        return -1;
    }
    // Exactly the size in the header: a file that changes length fails.
    std::vector<char> buffer(4096);
    uint64_t copied = 0;
    bool ok = true;
    while (copied < uint64_t(st.st_size)) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), uint64_t(st.st_size) - copied));
        const ssize_t r = read(in, buffer.data(), want);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !write_all(fd, buffer.data(), size_t(r))) {
            ok = r == 0 ? true : false;
            break;
        }
        copied += uint64_t(r);
    }
    close(in);
    if (!ok || copied != uint64_t(st.st_size)) {
        kavren_log(VOSS_LOG_ERROR, "%s: write file %s to archive error\n", who, path);
        return -1;
    }
    if (archive_pad(fd, (512 - copied % 512) % 512) != 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: write padding data to archive error in archive file %s\n", who, path);
        return -1;
    }
    return 0;
}

// ---- Modem-dump archives -------------------------------------------------------------------------

int ArchiveModemDump(size_t count, const char *crash_name)
{
    static const char *const who = "ArchiveModemDump";
    if (!getenv("NVM_ROOT_DIR")) {
        kavren_log(VOSS_LOG_ERROR, "%s: do not find default dir", who);
        return -1;
    }
    if (!count || !crash_name || !*crash_name) {
        kavren_log(VOSS_LOG_ERROR, "%s: invalid parameters\n", who);
        return -1;
    }
    kavren_log(VOSS_LOG_INFO, "%s: %d files need archive this time\n", who, int(count));
    const bool data = property("ro.sys.dbg_tier", "unknown") == "0x7a10";
    const std::string directory = data ? "/data/log/modem_dump" : "/sdcard/log/modem_dump";
    struct stat st;
    if (sandbox_stat(directory.c_str(), &st) != 0) {
        kavren_log(VOSS_LOG_INFO, "%s: create modem dump dir \n", who);
        if (!data && sandbox_stat("/sdcard/log", &st) != 0) {
            kavren_log(VOSS_LOG_INFO, "%s: create /mnt/sdcard/log \n", who);
            sandbox_mkdir("/sdcard", 0755);
            sandbox_mkdir("/sdcard/log", 0755);
        }
        if (data)
            sandbox_mkdir("/data/log", 0755);
        sandbox_mkdir(directory.c_str(), 0755);
    }
    std::string baseband = property("gsm.version.baseband", "unknown");
    for (char &c : baseband)
        if (!isalnum((unsigned char)c) && c != '.' && c != '-' && c != '_')
            c = '_';
    std::string name = "1_modem_dump_" + baseband + "_" + crash_name + "_" + utc_stamp("%d-%d-%d-%d-%d-%d") + ".tar";
    for (char &c : name)
        if (c == '/')
            c = '_';
    // Both the tar and its gzip copy carry partial names until the copy is
    // whole: a crash leaves no broken archive under a final name, and the
    // next start removes what it left.
    const std::string path = partial_name(directory, name);
    const std::string gz_partial = partial_name(directory, name + ".gz");
    const std::string gz = directory + "/" + name + ".gz";
    kavren_log(VOSS_LOG_INFO, "%s: enter dir:%s\n", who, directory.c_str());
    const int fd = archive_open(path.c_str());
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "RAMDUMP open archive file %s error\n", path.c_str());
        return -1;
    }
    kavren_log(VOSS_LOG_INFO, "%s: open archive_file:%s\n", who, path.c_str());
    for (size_t i = 0; i < count && i < g_paths.size(); ++i) {
        kavren_log(VOSS_LOG_DEBUG, "%s, logfilename:%s\n", who, g_paths[i].c_str());
        if (archive_regular_file(fd, g_paths[i].c_str()) != 0) {
            kavren_log(VOSS_LOG_ERROR, "RAMDUMP archive log files %s to %s error\n", g_paths[i].c_str(), path.c_str());
            close(fd);
            sandbox_unlink(path.c_str());
            return -1;
        }
    }
    if (archive_pad_last(fd) != 0) {
        kavren_log(VOSS_LOG_ERROR, "RAMDUMP archive last padding to %s error\n", path.c_str());
        close(fd);
        sandbox_unlink(path.c_str());
        return -1;
    }
    const bool closed = close(fd) == 0;
    kavren_log(VOSS_LOG_INFO, "%s, archive file:%s closed\n", who, path.c_str());
    if (!closed || gzip_file(path, gz_partial) != 0) {
        kavren_log(VOSS_LOG_ERROR, "%s, zip file failed, rc:%d, error(%s)\n", who, -1, strerror(errno));
        sandbox_unlink(path.c_str());
        return -1;
    }
    sandbox_unlink(path.c_str());
    if (sandbox_chown(gz_partial.c_str(), kSystemId, kSystemId) != 0)
        kavren_log(VOSS_LOG_ERROR, "%s, chown fail, rc:%d, error(%s)\n", who, -1, strerror(errno));
    // The older archives move up only once the new one is whole: a run that
    // fails or is killed part-way must not push number 9 out for nothing.
    rotate(directory);
    if (!publish(gz_partial, gz, directory)) {
        kavren_log(VOSS_LOG_ERROR, "%s, rename to %s failed: %s\n", who, gz.c_str(), strerror(errno));
        sandbox_unlink(gz_partial.c_str());
        return -1;
    }
    sync();
    return 0;
}

int ArchiveModemDumpRoot(const char *crash_name)
{
    // Archiving needs no working directory: paths are absolute.
    const uid_t before = geteuid();
    if (before != 0)
        sandbox_setuid(0);
    const int r = ArchiveModemDump(g_paths.size(), crash_name);
    if (before != 0)
        sandbox_setuid(before);
    return r;
}

void KavrenRamDumpArchive(void)
{
    if (!getenv("NVM_ROOT_DIR"))
        return;
    static const char kList[] = "/system/etc/tel/ramdump_loglist";
    FILE *list = sandbox_fopen(kList, "re");
    if (!list) {
        fprintf(stderr, "RAMDUMP failed to open %s\n", kList);
        return;
    }
    const std::string path = nvm_dir() + "/ramfiletmp.tar";
    const int fd = archive_open(path.c_str());
    if (fd < 0) {
        fprintf(stderr, "RAMDUMP open archive file %s error\n", path.c_str());
        fclose(list);
        return;
    }
    char line[257];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\r\n")] = 0;
        if (archive_regular_file(fd, line) != 0)
            fprintf(stderr, "RAMDUMP archive log files %s to %s error\n", line, path.c_str());
    }
    fclose(list);
    if (archive_pad_last(fd) != 0) {
        fprintf(stderr, "RAMDUMP archive last padding to %s error\n", path.c_str());
        close(fd);
        sandbox_unlink(path.c_str());
        return;
    }
    close(fd);
    const std::string gz = path + ".gz";
    if (gzip_file(path, gz) == 0) {
        // The copy in /tmp is what the RAM dump picks up: whole, or absent.
        const std::string copy = "/tmp/ramfiletmp.tar.gz";
        const std::string partial = partial_name("/tmp", "ramfiletmp.tar.gz");
        const int in = sandbox_open(gz.c_str(), O_RDONLY | O_CLOEXEC, 0);
        const int out = create_archive_file(partial);
        bool ok = in >= 0 && out >= 0;
        char buffer[4096];
        ssize_t r = 0;
        while (ok && (r = read(in, buffer, sizeof buffer)) > 0)
            ok = write_all(out, buffer, size_t(r));
        ok = ok && r == 0 && fsync(out) == 0;
        if (in >= 0)
            close(in);
        if (out >= 0)
            ok = close(out) == 0 && ok;
        if (!ok || !publish(partial, copy, "/tmp"))
            sandbox_unlink(partial.c_str());
    }
    sandbox_unlink(path.c_str());
    sandbox_unlink(gz.c_str());
}

void KavrenRemoveArchiveLeftovers(void)
{
    // Partial archives of an earlier run, and the uncompressed tars that
    // runs before partial names left beside their archives.
    for (const char *directory : kDumpDirectories) {
        DIR *d = sandbox_opendir(directory);
        if (!d)
            continue;
        std::vector<std::string> leftovers;
        while (struct dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.find("_modem_dump_") == std::string::npos)
                continue;
            const bool partial = name[0] == '.' && name.size() > strlen(kPartialSuffix) &&
                                 name.compare(name.size() - strlen(kPartialSuffix), std::string::npos,
                                              kPartialSuffix) == 0;
            const bool raw_tar = name.size() > 4 && name.compare(name.size() - 4, 4, ".tar") == 0;
            if (partial || raw_tar)
                leftovers.push_back(std::string(directory) + "/" + name);
        }
        closedir(d);
        for (const std::string &path : leftovers) {
            kavren_log(VOSS_LOG_INFO, "%s: removed unfinished %s\n", "KavrenRemoveArchiveLeftovers", path.c_str());
            sandbox_unlink(path.c_str());
        }
    }
    if (getenv("NVM_ROOT_DIR")) {
        sandbox_unlink((nvm_dir() + "/ramfiletmp.tar").c_str());
        sandbox_unlink((nvm_dir() + "/ramfiletmp.tar.gz").c_str());
    }
    sandbox_unlink(partial_name("/tmp", "ramfiletmp.tar.gz").c_str());
}

// ---- Reports -----------------------------------------------------------------------------------------

namespace {

std::string sanitize(const std::string &text)
{
    std::string s = text.substr(0, 127);
    if (!s.empty() && s[0] == '\n')
        s[0] = ' ';
    const size_t end = s.find('\n');
    if (end != std::string::npos)
        s.resize(end);
    for (char &c : s) {
        if (c == '"' || c == '`')
            c = ' ';
        else if (c == ':')
            c = '-';
    }
    return s;
}

long current_ticks()
{
    FILE *f = sandbox_fopen("/proc/uptime", "re");
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to open file /proc/uptime\n", "CurrentTicks");
        return 0;
    }
    double up = 0;
    if (fscanf(f, "%lf", &up) != 1) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to read file /proc/uptime\n", "CurrentTicks");
        up = 0;
    }
    fclose(f);
    return long(up);
}

std::string build_value(const char *key)
{
    FILE *f = sandbox_fopen("/system/build.prop", "re");
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to open file %s\n", "KavrenGetBuildProp", "/system/build.prop");
        return "";
    }
    const std::string prefix = std::string(key) + "=";
    char line[512];
    std::string value;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, prefix.c_str(), prefix.size()) == 0) {
            char word[512];
            if (sscanf(line + prefix.size(), "%511s", word) == 1) {
                value = word;
                break;
            }
        }
    }
    fclose(f);
    return value;
}

struct RemLock {
    int fd = -1;
    RemLock()
    {
        pthread_mutex_lock(&g_rem_lock);
        fd = sandbox_open("/tmp/REM_mutex.bin", O_RDONLY | O_CLOEXEC, 0);
        if (fd >= 0)
            flock(fd, LOCK_EX);
    }
    ~RemLock()
    {
        if (fd >= 0) {
            flock(fd, LOCK_UN);
            close(fd);
        }
        pthread_mutex_unlock(&g_rem_lock);
    }
};

const char *rem_tag(int type)
{
    switch (type) {
    case 1: return "<CP>";
    case 4: return "<ATCMD>";
    case 8: return "<TeleAssert>";
    case 32: return "<KP>";
    case 256: return "<TeleCrash>";
    case 512: return "<ApResetCp>";
    default: return nullptr;
    }
}

}  // namespace

int KavrenGetUptimes(void)
{
    if (!getenv("NVM_ROOT_DIR")) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to get NVM root dir\n", "KavrenGetUptimes");
        return 1;
    }
    const std::string path = nvm_dir() + "/kavren_up_times";
    const int fd = sandbox_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to open file %s for read\n", "KavrenGetUptimes", path.c_str());
        return 1;
    }
    int32_t value = 0;
    const bool ok = read(fd, &value, sizeof value) == ssize_t(sizeof value);
    close(fd);
    if (!ok) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to read file %s\n", "KavrenGetUptimes", path.c_str());
        return 1;
    }
    kavren_log(VOSS_LOG_DEBUG, "%s Uptimes is %d\n", "KavrenGetUptimes", value);
    return value;
}

void KavrenLogUptimes(void)
{
    static const char *const who = "KavrenLogUptimes";
    if (!getenv("NVM_ROOT_DIR")) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to get NVM root dir\n", who);
        return;
    }
    const std::string path = nvm_dir() + "/kavren_up_times";
    int32_t value = 1;
    struct stat st;
    if (sandbox_stat(path.c_str(), &st) != 0) {
        kavren_log(VOSS_LOG_INFO, "%s KAVREN---First boot up,add file to log boot up time\n", who);
    } else {
        const int in = sandbox_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
        int32_t stored = 0;
        if (in < 0) {
            kavren_log(VOSS_LOG_ERROR, "%s Fail to open file %s for read\n", who, path.c_str());
        } else if (read(in, &stored, sizeof stored) != ssize_t(sizeof stored)) {
            kavren_log(VOSS_LOG_ERROR, "%s Fail to read file %s\n", who, path.c_str());
        } else if (stored <= 0 || stored == INT32_MAX) {
            kavren_log(VOSS_LOG_WARNING, "%s Get wrong up times %d\n", who, stored);
        } else {
            value = stored + 1;
        }
        if (in >= 0)
            close(in);
    }
    const int out = sandbox_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to open file %s for write\n", who, path.c_str());
        return;
    }
    if (!write_all(out, &value, sizeof value))
        kavren_log(VOSS_LOG_ERROR, "%s Fail to write file %s\n", who, path.c_str());
    close(out);
}

void RemActionFlags(int type, const char *text, int flags)
{
    if (type == 1) {
        struct stat st;
        if (sandbox_stat("/tmp/cp_assert_report_flag", &st) == 0) {
            kavren_log(VOSS_LOG_INFO, "%s already a CP assert is reported,ignore new one\n", "RemAction");
            return;
        }
        const int fd = sandbox_open("/tmp/cp_assert_report_flag", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    const long uptime = type == 32 ? 0 : current_ticks();
    const std::string info = sanitize(text ? text : "");
    if (!getenv("NVM_ROOT_DIR")) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to get NVM root dir\n", "RemAction");
        return;
    }
    const int boots = KavrenGetUptimes() - (type == 32 ? 1 : 0);
    const std::string stamp = utc_stamp("Data:%d/%d /%d  Time:  %d :%d :%d");
    char line[512];
    snprintf(line, sizeof line, "%s  boottime:%d  uptime: %ld, assert type:%d, action: %d,assert info:%s  \n",
             stamp.c_str(), boots, uptime, type, flags, info.c_str());
    {
        RemLock lock;
        const std::string log = nvm_dir() + "/exception_log.txt";
        const int fd = sandbox_open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            write_all(fd, line, strlen(line));
            close(fd);
        }
    }
    if (!(flags & 1))
        return;
    const char *tag = rem_tag(type);
    std::string record;
    if (tag) {
        const std::string product = build_value("ro.product.name");
        const std::string diag = property("persist.radio.diag", "diag_bsp.cfg");
        const int diag_flag = diag == "diag_sd.cfg" || diag == "diag_fs.cfg";
        if (type == 32)
            sleep(g_panic_delay);
        std::string baseband = property("gsm.version.baseband", "");
        baseband = sanitize(baseband.substr(0, baseband.find(':')));
        const std::string build = build_value("ro.build.version.incremental");
        char r[1024];
        snprintf(r, sizeof r, "&>%s:%d:%d:%d:%ld:%s:%s:%s%s", product.c_str(), diag_flag, type, boots, uptime,
                 baseband.c_str(), build.c_str(), tag, info.c_str());
        record = r;
    }
    if (type != 32 && record.size() > 160)
        record.resize(160);
    const char *file = type == 32 ? "/data/kprem.txt" : "/data/rem.txt";
    RemLock lock;
    const int fd = sandbox_open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to open file %s\n", "RemAction", file);
        return;
    }
    write_all(fd, record.data(), record.size());
    close(fd);
}

void RemAction(int type, const char *text) { RemActionFlags(type, text, 1); }

void kavrenSetPanicDelay(unsigned seconds) { g_panic_delay = seconds; }

// ---- Kernel panic of the last boot ---------------------------------------------------------------

namespace {

constexpr const char *kPanicDir = "/data/dontpanic/";
constexpr const char *kPanicLog = "/data/log/panic/";

int file_count(const std::string &dir, int depth)
{
    DIR *d = sandbox_opendir(dir.c_str());
    if (!d) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to open dir %s: %s\n", "KavrenGetFileCount", dir.c_str(), strerror(errno));
        return 0;
    }
    int n = 0;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        const std::string path = dir + (dir.back() == '/' ? "" : "/") + e->d_name;
        struct stat st;
        if (sandbox_lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            ++n;
        else if (S_ISDIR(st.st_mode) && depth < 8)
            n += file_count(path, depth + 1);
    }
    closedir(d);
    return n;
}

std::string panic_tag()
{
    FILE *f = sandbox_fopen((std::string(kPanicDir) + "apanic_console").c_str(), "re");
    std::string tag;
    if (!f)
        return "Unknown kernel panic";
    char line[1024];
    bool bld = false;
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = 0;
        const char *p;
        if (!bld && (p = strstr(line, "KPANIC, BLD Version: ")) && p > line && strchr(line, 'K') < p + 1) {
            bld = true;
            kavren_log(VOSS_LOG_DEBUG, "%s ==========find bld version=====\n", "KavrenCheckKernelPanic");
            kavren_log(VOSS_LOG_DEBUG, "BLD version is %s\n", p + 21);
            tag = "BLD Ver-" + std::string(p + 21) + " & " + tag;
            continue;
        }
        static const char *const marks[][2] = {{"Kernel BUG at ", "Kernel BUG at "},
                                               {"Kernel panic - not syncing: ", "Kernel panic - not syncing-"},
                                               {"PC is at ", "PC is at "}};
        for (const auto &m : marks) {
            if ((p = strstr(line, m[0]))) {
                tag += m[1] + std::string(p + strlen(m[0])).substr(0, 128);
                break;
            }
        }
    }
    fclose(f);
    if (tag.size() > 1023)
        tag.resize(1023);
    return tag.size() <= 4 ? "Unknown kernel panic" : tag;
}

}  // namespace

void KavrenCheckKernelPanic(void)
{
    DIR *d = sandbox_opendir(kPanicDir);
    if (!d) {
        kavren_log(VOSS_LOG_ERROR, "%s Fail to open ap panic dir %s\n", "KavrenCheckKernelPanic", kPanicDir);
        return;
    }
    int entries = 0;
    while (struct dirent *e = readdir(d))
        if (strstr(e->d_name, "apanic_console"))
            ++entries;
    closedir(d);
    if (!entries)
        return;
    kavren_log(VOSS_LOG_ERROR, "%s Kernel panic last time\n", "KavrenCheckKernelPanic");
    const std::string tag = panic_tag();
    for (int i = 0; i < entries; ++i) {
        struct stat st;
        if (sandbox_stat(kPanicLog, &st) != 0) {
            // Searchable and not world-writable (umask is 0).
            sandbox_mkdir("/data/log/", 0755);
            if (sandbox_mkdir(kPanicLog, 0755) != 0)
                kavren_log(VOSS_LOG_ERROR, "%s: create file %s error(%d)\n", "KavrenCheckKernelPanic", kPanicLog, errno);
        }
        const int count = file_count(kPanicLog, 0);
        if (count / 2 > 9)
            break;
        const int n = count / 2 + 1;
        for (const char *what : {"apanic_console", "apanic_threads"}) {
            const std::string from = std::string(kPanicDir) + what;
            const std::string to = std::string(kPanicLog) + what + "_" + std::to_string(n) + ".txt";
            if (sandbox_rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
                kavren_log(VOSS_LOG_ERROR, "%s: rename error(%d)\n", "KavrenCheckKernelPanic", errno);
        }
    }
    RemActionFlags(32, tag.c_str(), 1);
}

void *KavrenRemInitTask(void *)
{
    sandbox_unlink("/tmp/REM_mutex.bin");
    const int fd = sandbox_open("/tmp/REM_mutex.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd >= 0)
        close(fd);
    KavrenLogUptimes();
    KavrenCheckKernelPanic();
    return nullptr;
}
