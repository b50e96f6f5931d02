#include <media/stagefright/DataSource.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace android {

status_t DataSource::getSize(off64_t *size)
{
    *size = 0;
    return ERROR_UNSUPPORTED;
}

FileSource::FileSource(const char *path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)), offset_(0), length_(-1)
{
    if (fd_ >= 0) {
        struct stat st;
        if (fstat(fd_, &st) == 0)
            length_ = st.st_size;
    }
}

FileSource::FileSource(int fd, int64_t offset, int64_t length) : fd_(fd), offset_(offset), length_(length) {}

FileSource::~FileSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

status_t FileSource::initCheck() const
{
    return fd_ >= 0 ? OK : NO_INIT;
}

ssize_t FileSource::readAt(off64_t offset, void *data, size_t size)
{
    if (fd_ < 0)
        return NO_INIT;
    if (offset < 0)
        return BAD_VALUE;
    if (length_ >= 0) {
        if (offset >= length_)
            return 0;
        if (static_cast<int64_t>(size) > length_ - offset)
            size = static_cast<size_t>(length_ - offset);
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, static_cast<uint8_t *>(data) + done, size - done,
                                  offset_ + offset + static_cast<off64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<ssize_t>(done) : -errno;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

status_t FileSource::getSize(off64_t *size)
{
    if (fd_ < 0 || length_ < 0) {
        *size = 0;
        return ERROR_UNSUPPORTED;
    }
    *size = length_;
    return OK;
}

MemorySource::MemorySource(const void *data, size_t size)
    : bytes_(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size)
{
}

ssize_t MemorySource::readAt(off64_t offset, void *data, size_t size)
{
    if (offset < 0)
        return BAD_VALUE;
    if (static_cast<uint64_t>(offset) >= bytes_.size())
        return 0;
    const size_t n = std::min(size, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(data, bytes_.data() + offset, n);
    return static_cast<ssize_t>(n);
}

status_t MemorySource::getSize(off64_t *size)
{
    *size = static_cast<off64_t>(bytes_.size());
    return OK;
}

}  // namespace android
