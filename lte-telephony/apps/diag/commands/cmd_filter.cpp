// CP trace filter commands: named filters in "/NVM/", the default link and
// the live filter.
#include "commands.h"

#include "diag_core.h"

#include <diag/diag_al.h>
#include <diagmedia/media.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

const char kDirectory[] = "/NVM/";
const char kDefault[] = "/NVM/default_filter";
const size_t kNameField = 36;
const int kListMax = 16;

std::string filterPath(const std::string &name) { return std::string(kDirectory) + name + ".filter"; }

// A name is a plain file name.
bool plainName(const std::string &name) { return name.find('/') == std::string::npos; }

std::string payloadName(const uint8_t *payload, uint32_t length) {
    return std::string(reinterpret_cast<const char *>(payload), strnlen(reinterpret_cast<const char *>(payload), length));
}

void addError(const char *reason) { diagTrace(6, 40, {reason}); }

void putLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool isRegular(const std::string &directory, const dirent *e) {
    if (e->d_type == DT_REG) return true;
    if (e->d_type != DT_UNKNOWN) return false;
    struct stat st;
    return sandbox_lstat((directory + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" {

void CPFilterAdd(const uint8_t *payload, uint32_t length) {
    if (length < sizeof(CpTraceFilter)) {
        kavren_log(VOSS_LOG_ERROR, "CPfilter: %s", "short filter record");
        addError(strerror(EINVAL));
        return;
    }
    CpTraceFilter filter;
    memcpy(&filter, payload, sizeof filter);
    if (filter.version < 2) {
        kavren_log(VOSS_LOG_ERROR, "CPfilter: %s", "Incorrect filter version");
        addError("Incorrect filter version");
        return;
    }
    if (cpTraceFilterChecksum(&filter) != filter.checksum) {
        kavren_log(VOSS_LOG_ERROR, "CPfilter: %s", "Incorrect checksum");
        addError("Incorrect checksum");
        return;
    }
    const std::string name(filter.name, strnlen(filter.name, kNameField));
    if (name.empty()) {
        diagLiveFilterOff();
        diagTrace(6, 41);
        return;
    }
    if (!plainName(name)) {
        kavren_log(VOSS_LOG_ERROR, "failed to open filter:%s", strerror(EINVAL));
        addError(strerror(EINVAL));
        return;
    }
    const std::string path = filterPath(name);
    const int fd = sandbox_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0) {
        const int e = errno;
        kavren_log(VOSS_LOG_ERROR, "failed to open filter:%s", strerror(e));
        addError(strerror(e));
        return;
    }
    if (diagWriteAll(fd, &filter, sizeof filter, 3, 30) != static_cast<ssize_t>(sizeof filter)) {
        kavren_log(VOSS_LOG_ERROR, "failed to save filter");
        close(fd);
        addError("failed to save filter");
        return;
    }
    fsync(fd);
    close(fd);
    if (filter.makeDefault) {
        sandbox_unlink(kDefault);
        if (sandbox_symlink(path.c_str(), kDefault) != 0) {
            const int e = errno;
            kavren_log(VOSS_LOG_ERROR, "failed to symlink filter:%s", strerror(e));
            addError(strerror(e));
            return;
        }
    }
    diagLiveFilterSet(&filter);
    diagTrace(6, 41);
}

void CPFilterDelete(const uint8_t *payload, uint32_t length) {
    const std::string name = payloadName(payload, length);
    if (!plainName(name)) {
        kavren_log(VOSS_LOG_ERROR, "failed to delete filter");
        diagTrace(6, 43, {strerror(EINVAL)});
        return;
    }
    char live[kNameField];
    if (diagLiveFilterName(live) && strncmp(live, name.c_str(), kNameField) == 0) diagLiveFilterOff();
    if (sandbox_unlink(filterPath(name).c_str()) != 0) {
        const int e = errno;
        kavren_log(VOSS_LOG_ERROR, "failed to delete filter");
        diagTrace(6, 43, {strerror(e)});
        return;
    }
    diagTrace(6, 42, {name.c_str()});
}

void CPFilterRead(const uint8_t *payload, uint32_t length) {
    const std::string name = payloadName(payload, length);
    int error = EINVAL;
    if (plainName(name)) {
        const int fd = sandbox_open(filterPath(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
        } else {
            uint8_t record[sizeof(CpTraceFilter)];
            size_t got = 0;
            for (;;) {
                const ssize_t n = read(fd, record + got, sizeof record - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) error = errno;
                if (n <= 0) break;
                got += static_cast<size_t>(n);
                if (got == sizeof record) break;
            }
            close(fd);
            if (got == sizeof record) {
                diagTraceBinary(6, 44, record, sizeof record);
                return;
            }
        }
    }
    kavren_log(VOSS_LOG_ERROR, "failed to read filter");
    diagTrace(6, 45, {strerror(error)});
}

void CPFilterList(const uint8_t *, uint32_t) {
    DIR *d = sandbox_opendir(kDirectory);
    if (!d) return;
    char target[512];
    std::string defaultName;
    const ssize_t n = sandbox_readlink(kDefault, target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        const char *slash = strrchr(target, '/');
        const char *last = slash ? slash + 1 : target;
        if (strlen(last) <= 43) defaultName = last;
    }
    uint8_t reply[768] = {};
    putLe32(reply, 2);
    putLe32(reply + 4, kListMax);
    int32_t defaultIndex = -1;
    int count = 0;
    while (count < kListMax) {
        const dirent *e = readdir(d);
        if (!e) break;
        const char *dot = strrchr(e->d_name, '.');
        if (!dot || dot == e->d_name || strcmp(dot + 1, "filter") != 0) continue;
        const size_t base = static_cast<size_t>(dot - e->d_name);
        if (base > 35 || !isRegular(kDirectory, e)) continue;
        memcpy(reply + 16 + count * kNameField, e->d_name, base);
        if (defaultIndex < 0 && !defaultName.empty() && defaultName == e->d_name) defaultIndex = count;
        ++count;
    }
    closedir(d);
    putLe32(reply + 8, static_cast<uint32_t>(count));
    putLe32(reply + 12, static_cast<uint32_t>(defaultIndex));
    diagTraceBinary(6, 46, reply, sizeof reply);
}

}  // extern "C"
