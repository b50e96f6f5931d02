// The streamed input file of audcodec-dec.
#include "dec_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <string.h>

namespace {

constexpr size_t kHead = 1 << 20;        // bytes the probes see
constexpr size_t kHeadMax = 16u << 20;   // past a large ID3v2 tag at most

size_t id3v2_length(const uint8_t *d, size_t n)
{
    if (n < 10 || memcmp(d, "ID3", 3))
        return 0;
    return 10 + ((size_t)(d[6] & 0x7F) << 21 | (size_t)(d[7] & 0x7F) << 14 | (size_t)(d[8] & 0x7F) << 7 |
                 (size_t)(d[9] & 0x7F)) + ((d[5] & 0x10) ? 10 : 0);
}

}  // namespace

in_file::in_file(const char *path) : rf_(path)
{
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = (uint64_t)st.st_size;
    uint8_t first[10];
    size_t want = kHead;
    const size_t got = read_at(0, first, sizeof first);
    const size_t tag = id3v2_length(first, got);
    if (tag + (64u << 10) > want)
        want = tag + (64u << 10) < kHeadMax ? tag + (64u << 10) : kHeadMax;
    if (want > size_)
        want = (size_t)size_;
    head_.resize(want);
    head_.resize(read_at(0, head_.data(), want));
}

in_file::~in_file()
{
    if (fd_ >= 0)
        ::close(fd_);
}

size_t in_file::read_at(uint64_t off, void *dst, size_t n) const
{
    size_t done = 0;
    while (done < n && fd_ >= 0) {
        const ssize_t r = ::pread(fd_, static_cast<uint8_t *>(dst) + done, n - done, (off_t)(off + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += (size_t)r;
    }
    return done;
}

const uint8_t *in_window::at(uint64_t pos, size_t need, size_t *avail)
{
    if (need > buf_.size())
        buf_.resize(need);
    const bool window_to_end = base_ + len_ >= f_.size();
    if (pos < base_ || (pos + need > base_ + len_ && !window_to_end)) {
        base_ = pos;
        len_ = f_.read_at(pos, buf_.data(), buf_.size());
    }
    const uint64_t in = pos - base_;
    if (in >= len_) { // past the end of the file
        *avail = 0;
        return buf_.data();
    }
    *avail = len_ - (size_t)in;
    return buf_.data() + in;
}
