// scmn_mfal over POSIX files: one descriptor per open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "mfal/mfal_testing.h"

namespace mfal {
namespace {

struct PosixHandle {
    int fd;
};

void *p_open(const scmn_mfal *t, int32_t) {
    auto *pf = static_cast<PosixFile *>(t->user);
    int fd = ::open(pf->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return new PosixHandle{fd};
}

int32_t p_close(void *f) {
    auto *h = static_cast<PosixHandle *>(f);
    if (!h) return -1;
    int r = ::close(h->fd);
    delete h;
    return r == 0 ? 0 : -1;
}

int32_t p_read(void *f, void *buf, int32_t n) {
    auto *h = static_cast<PosixHandle *>(f);
    if (!h || n < 0 || (n > 0 && !buf)) return -1;
    int32_t got = 0;
    while (got < n) {
        ssize_t r = ::read(h->fd, static_cast<uint8_t *>(buf) + got, size_t(n - got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return got ? got : -1;
        if (r == 0) break;
        got += int32_t(r);
    }
    return got;
}

int32_t p_write(void *, const void *, int32_t) { return -1; }

int32_t p_tell(void *f, int64_t *pos) {
    auto *h = static_cast<PosixHandle *>(f);
    if (!h || !pos) return -1;
    off_t o = ::lseek(h->fd, 0, SEEK_CUR);
    if (o < 0) return -1;
    *pos = o;
    return 0;
}

int32_t p_seek(void *f, const int64_t *pos) {
    auto *h = static_cast<PosixHandle *>(f);
    if (!h || !pos || *pos < 0) return -1;
    return ::lseek(h->fd, off_t(*pos), SEEK_SET) < 0 ? -1 : 0;
}

int32_t p_skip(void *f, const int64_t *count) {
    auto *h = static_cast<PosixHandle *>(f);
    if (!h || !count || *count <= 0) return -1;
    return ::lseek(h->fd, off_t(*count), SEEK_CUR) < 0 ? -1 : 0;
}

int32_t p_size(void *f, int64_t *size) {
    auto *h = static_cast<PosixHandle *>(f);
    struct stat st;
    if (!h || !size || ::fstat(h->fd, &st) != 0) return -1;
    *size = st.st_size;
    return 0;
}

} // namespace

PosixFile::PosixFile(std::string path) : path_(std::move(path)) {
    table_.open = p_open;
    table_.close = p_close;
    table_.read = p_read;
    table_.write = p_write;
    table_.tell = p_tell;
    table_.seek = p_seek;
    table_.skip = p_skip;
    table_.size = p_size;
    table_.user = this;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

} // namespace mfal
