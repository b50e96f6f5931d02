// The engine's two file-access sources: a path and a memory block.
#define _FILE_OFFSET_BITS 64
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <mediathumb/sthmb.h>

namespace {

// Gives the engine two sets of the same open, close, read, write, tell, seek, skip and size calls,
// one over a memory block and one over a POSIX descriptor. An open call takes its source from the
// table's user pointer and returns a malloc'd handle, which the matching close frees. The handle
// carries the state between calls: the memory set keeps its own position, the file set leaves it
// to the kernel. Transfer counts are 32-bit and double as error results below 0, while positions
// and sizes pass as 64-bit values through pointers.
struct MemHandle {
    const uint8_t *addr;
    int32_t reserved;
    int64_t size;
    int64_t pos;
};

struct FileHandle {
    int fd;
};

} // namespace

// The handle keeps the address of the caller's block, not a copy, so the block must outlive the
// handle. The sthmb_mem_src record is read here once and is not needed afterwards.
extern "C" void *sthmb_mem_open(const scmn_mfal *table, int32_t)
{
    if (!table || !table->user) return nullptr;
    const auto *src = static_cast<const sthmb_mem_src *>(table->user);
    if (!src->addr || src->size < 0) return nullptr;
    auto *h = static_cast<MemHandle *>(std::malloc(sizeof(MemHandle)));
    if (!h) return nullptr;
    h->addr = src->addr;
    h->reserved = 0;
    h->size = src->size;
    h->pos = 0;
    return h;
}

extern "C" int32_t sthmb_mem_close(void *file)
{
    std::free(file);
    return 0;
}

// The count is cut to what lies between the position and the end; a
// position at or past the end gives 0 or less without copying.
static int32_t mem_span(MemHandle *h, int32_t n)
{
    if (h->pos < 0) return -1;
    // With size 100 and position 90, a request for 20 gives 10; at position 130 the result is -30,
    // which read and write return as it is.
    const int64_t left = h->size - h->pos;
    if (n <= left) return n;
    // A left above INT32_MAX has returned n already, so just the low side needs clamping before
    // the cast.
    return left < INT32_MIN ? INT32_MIN : int32_t(left);
}

extern "C" int32_t sthmb_mem_read(void *file, void *buf, int32_t n)
{
    auto *h = static_cast<MemHandle *>(file);
    if (!h || !buf || n < 1) return -1;
    n = mem_span(h, n);
    if (n <= 0) return n;
    std::memcpy(buf, h->addr + h->pos, size_t(n));
    h->pos += n;
    return n;
}

extern "C" int32_t sthmb_mem_write(void *file, const void *buf, int32_t n)
{
    auto *h = static_cast<MemHandle *>(file);
    if (!h || !buf || n < 1) return -1;
    n = mem_span(h, n);
    if (n <= 0) return n;
    std::memcpy(const_cast<uint8_t *>(h->addr) + h->pos, buf, size_t(n));
    h->pos += n;
    return n;
}

extern "C" int32_t sthmb_mem_tell(void *file, int64_t *pos)
{
    auto *h = static_cast<MemHandle *>(file);
    if (!h || !pos) return -1;
    *pos = h->pos;
    return 0;
}

extern "C" int32_t sthmb_mem_seek(void *file, const int64_t *pos)
{
    auto *h = static_cast<MemHandle *>(file);
    if (!h || !pos) return -1;
    // The position is stored unchecked; mem_span turns one outside the block into a result of 0 or
    // less at the next transfer.
    h->pos = *pos;
    return 0;
}

extern "C" int32_t sthmb_mem_skip(void *file, const int64_t *delta)
{
    auto *h = static_cast<MemHandle *>(file);
    if (!h || !delta || *delta < 1) return -1;
    // Comparing against INT64_MAX minus the delta keeps the sum below from overflowing.
    if (h->pos > INT64_MAX - *delta) return -1;
    h->pos += *delta;
    return 0;
}

extern "C" int32_t sthmb_mem_size(void *file, int64_t *size)
{
    auto *h = static_cast<MemHandle *>(file);
    if (!h || !size) return -1;
    *size = h->size;
    return 0;
}

extern "C" void *sthmb_file_open(const scmn_mfal *table, int32_t mode)
{
    if (!table || !table->user) return nullptr;
    auto *h = static_cast<FileHandle *>(std::malloc(sizeof(FileHandle)));
    if (!h) return nullptr;
    h->fd = -1;
    const char *path = static_cast<const char *>(table->user);
    // An odd mode asks for a writable handle; the file is never created.
    const int flags = (mode & 1) ? O_RDWR : O_RDONLY;
    h->fd = ::open(path, flags | O_CLOEXEC);
    if (h->fd < 0) {
        std::free(h);
        return nullptr;
    }
    return h;
}

extern "C" int32_t sthmb_file_close(void *file)
{
    auto *h = static_cast<FileHandle *>(file);
    if (!h) return 0;
    if (h->fd != -1) ::close(h->fd);
    std::free(h);
    return 0;
}

extern "C" int32_t sthmb_file_read(void *file, void *buf, int32_t n)
{
    auto *h = static_cast<FileHandle *>(file);
    if (!h || !buf || n < 0) return -1;
    ssize_t r;
    // A signal that interrupts the read before data arrives gives EINTR, so the call is repeated;
    // a short count, or 0 at the end of the file, goes back as it is.
    do r = ::read(h->fd, buf, size_t(n));
    while (r < 0 && errno == EINTR);
    return int32_t(r);
}

extern "C" int32_t sthmb_file_write(void *file, const void *buf, int32_t n)
{
    auto *h = static_cast<FileHandle *>(file);
    if (!h || !buf || n < 0) return -1;
    return int32_t(::write(h->fd, buf, size_t(n)));
}

extern "C" int32_t sthmb_file_tell(void *file, int64_t *pos)
{
    auto *h = static_cast<FileHandle *>(file);
    if (!h || !pos) return -1;
    const off_t r = ::lseek(h->fd, 0, SEEK_CUR);
    if (r < 0) return -1;
    *pos = r;
    return 0;
}

extern "C" int32_t sthmb_file_seek(void *file, const int64_t *pos)
{
    auto *h = static_cast<FileHandle *>(file);
    if (!h || !pos) return -1;
    return ::lseek(h->fd, off_t(*pos), SEEK_SET) < 0 ? -1 : 0;
}

extern "C" int32_t sthmb_file_skip(void *file, const int64_t *delta)
{
    if (!delta || *delta < 1) return -1;
    int64_t pos;
    if (sthmb_file_tell(file, &pos) != 0) return -1;
    if (pos > INT64_MAX - *delta) return -1;
    pos += *delta;
    return sthmb_file_seek(file, &pos);
}

extern "C" int32_t sthmb_file_size(void *file, int64_t *size)
{
    auto *h = static_cast<FileHandle *>(file);
    if (!h || !size) return -1;
    int64_t saved;
    if (sthmb_file_tell(file, &saved) != 0) return -1;
    // Measuring moves the descriptor's offset to the end, so the saved position is put back before
    // the size is reported; otherwise the next read would start at the end.
    const off_t end = ::lseek(h->fd, 0, SEEK_END);
    if (end < 0) return -1;
    if (sthmb_file_seek(file, &saved) != 0) return -1;
    *size = end;
    return 0;
}
