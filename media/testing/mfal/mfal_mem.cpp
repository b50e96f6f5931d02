// scmn_mfal over a memory block.
#include <cstring>

#include "mfal/mfal_testing.h"

namespace mfal {
namespace {

struct MemHandle {
    const MemFile *file;
    int64_t pos;
};

void *m_open(const scmn_mfal *t, int32_t) {
    return new MemHandle{static_cast<const MemFile *>(t->user), 0};
}

int32_t m_close(void *f) {
    if (!f) return -1;
    delete static_cast<MemHandle *>(f);
    return 0;
}

int32_t m_read(void *f, void *buf, int32_t n) {
    auto *h = static_cast<MemHandle *>(f);
    if (!h || n < 0 || (n > 0 && !buf)) return -1;
    int64_t size = int64_t(h->file->data().size());
    if (h->pos >= size) return 0;
    int64_t k = size - h->pos < n ? size - h->pos : n;
    std::memcpy(buf, h->file->data().data() + h->pos, size_t(k));
    h->pos += k;
    return int32_t(k);
}

int32_t m_write(void *, const void *, int32_t) { return -1; }

int32_t m_tell(void *f, int64_t *pos) {
    auto *h = static_cast<MemHandle *>(f);
    if (!h || !pos) return -1;
    *pos = h->pos;
    return 0;
}

int32_t m_seek(void *f, const int64_t *pos) {
    auto *h = static_cast<MemHandle *>(f);
    if (!h || !pos || *pos < 0) return -1;
    h->pos = *pos;
    return 0;
}

int32_t m_skip(void *f, const int64_t *count) {
    auto *h = static_cast<MemHandle *>(f);
    if (!h || !count || *count <= 0 || *count > INT64_MAX - h->pos) return -1;
    h->pos += *count;
    return 0;
}

int32_t m_size(void *f, int64_t *size) {
    auto *h = static_cast<MemHandle *>(f);
    if (!h || !size) return -1;
    *size = int64_t(h->file->data().size());
    return 0;
}

} // namespace

MemFile::MemFile(std::vector<uint8_t> data) : data_(std::move(data)) {
    table_.open = m_open;
    table_.close = m_close;
    table_.read = m_read;
    table_.write = m_write;
    table_.tell = m_tell;
    table_.seek = m_seek;
    table_.skip = m_skip;
    table_.size = m_size;
    table_.user = this;
}

MemFile::MemFile(const void *data, size_t size)
    : MemFile(std::vector<uint8_t>(static_cast<const uint8_t *>(data),
                                   static_cast<const uint8_t *>(data) + size)) {}

} // namespace mfal
