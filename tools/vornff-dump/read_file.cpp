// Buffered read-only file table: one descriptor and one window per handle.
#include "read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace vdump {
namespace {

// Reads are served from the handle's window, which f_read refills at pos once pos falls outside
// it. f_seek and f_skip only change pos, so a jump that stays inside the window costs no system
// call.
constexpr int32_t kWindow = 1 << 16;

struct Handle {
    int fd = -1;
    int64_t pos = 0;     // logical position
    int64_t win_pos = 0; // file offset of win[0]
    int32_t win_len = 0;
    uint8_t win[kWindow];
};

// Reads at off until n bytes, the end or an error; bytes read or -1.
int64_t pread_full(int fd, uint8_t *dst, int64_t n, int64_t off) {
    int64_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, dst + got, size_t(n - got), off_t(off + got));
        if (r < 0 && errno == EINTR) continue;
        // Bytes already read win over a later error; -1 means that nothing was read.
        if (r < 0) return got ? got : -1;
        if (r == 0) break;
        got += r;
    }
    return got;
}

void *f_open(const scmn_mfal *t, int32_t) {
    auto *rf = static_cast<ReadFile *>(t->user);
    int fd = ::open(rf->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto *h = new (std::nothrow) Handle;
    if (!h) {
        ::close(fd);
        return nullptr;
    }
    h->fd = fd;
    return h;
}

int32_t f_close(void *f) {
    auto *h = static_cast<Handle *>(f);
    if (!h) return -1;
    int r = ::close(h->fd);
    delete h;
    return r == 0 ? 0 : -1;
}

int32_t f_read(void *f, void *buf, int32_t n) {
    auto *h = static_cast<Handle *>(f);
    if (!h || n < 0 || (n > 0 && !buf)) return -1;
    auto *dst = static_cast<uint8_t *>(buf);
    int32_t done = 0;
    while (done < n) {
        // Negative after a seek to before the window: with win_pos 65536 and pos 65530 it is -6,
        // which forces a refill. A fresh handle has win_len 0, so its first read misses too.
        const int64_t in = h->pos - h->win_pos;
        if (in >= 0 && in < h->win_len) {
            const int32_t k = std::min<int32_t>(n - done, int32_t(h->win_len - in));
            std::memcpy(dst + done, h->win + in, size_t(k));
            done += k;
            h->pos += k;
            continue;
        }
        // The window keeps its own offset and stays valid here. The loop ends even on a short
        // count, which means the end of the file or an error after some bytes.
        if (n - done >= kWindow) { // large reads go straight through
            const int64_t r = pread_full(h->fd, dst + done, n - done, h->pos);
            if (r < 0) return done ? done : -1;
            done += int32_t(r);
            h->pos += r;
            break;
        }
        const int64_t r = pread_full(h->fd, h->win, kWindow, h->pos);
        if (r < 0) return done ? done : -1;
        h->win_pos = h->pos;
        h->win_len = int32_t(r);
        // At the end of the file the caller gets a short count, or 0 if nothing was copied.
        if (r == 0) break;
    }
    return done;
}

int32_t f_write(void *, const void *, int32_t) { return -1; }

int32_t f_tell(void *f, int64_t *pos) {
    auto *h = static_cast<Handle *>(f);
    if (!h || !pos) return -1;
    *pos = h->pos;
    return 0;
}

int32_t f_seek(void *f, const int64_t *pos) {
    auto *h = static_cast<Handle *>(f);
    if (!h || !pos || *pos < 0) return -1;
    // An offset past the end is accepted; the next read there returns 0.
    h->pos = *pos;
    return 0;
}

int32_t f_skip(void *f, const int64_t *count) {
    auto *h = static_cast<Handle *>(f);
    // Comparing against INT64_MAX - *count keeps the addition below from overflowing. A count of 0
    // is refused as well.
    if (!h || !count || *count <= 0 || h->pos > INT64_MAX - *count) return -1;
    h->pos += *count;
    return 0;
}

int32_t f_size(void *f, int64_t *size) {
    auto *h = static_cast<Handle *>(f);
    struct stat st;
    if (!h || !size || ::fstat(h->fd, &st) != 0) return -1;
    *size = st.st_size;
    return 0;
}

} // namespace

ReadFile::ReadFile(std::string path) : path_(std::move(path)) {
    table_.open = f_open;
    table_.close = f_close;
    table_.read = f_read;
    table_.write = f_write;
    table_.tell = f_tell;
    table_.seek = f_seek;
    table_.skip = f_skip;
    table_.size = f_size;
    // f_open takes the path through this pointer, so the ReadFile must outlive each open call;
    // handles already open no longer need it.
    table_.user = this;
}

} // namespace vdump
