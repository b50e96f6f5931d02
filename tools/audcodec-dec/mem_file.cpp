#include "mem_file.h"

#include <string.h>

struct mem_file::handle {
    const mem_file *owner;
    int64_t pos;
};

mem_file::mem_file(const uint8_t *data, size_t size) : data_(data), size_(size)
{
    table_.open = open;
    table_.close = close;
    table_.read = read;
    table_.tell = tell;
    table_.seek = seek;
    table_.skip = skip;
    table_.size = mem_file::size;
    table_.user = this;
}

void *mem_file::open(const scmn_mfal *t, int32_t mode)
{
    if (mode & 1)
        return nullptr;
    return new handle{static_cast<const mem_file *>(t->user), 0};
}

int32_t mem_file::close(void *f)
{
    delete static_cast<handle *>(f);
    return 0;
}

int32_t mem_file::read(void *f, void *buf, int32_t n)
{
    auto *h = static_cast<handle *>(f);
    const int64_t left = int64_t(h->owner->size_) - h->pos;
    if (n <= 0 || left <= 0)
        return 0;
    const int32_t k = left < n ? int32_t(left) : n;
    memcpy(buf, h->owner->data_ + h->pos, size_t(k));
    h->pos += k;
    return k;
}

int32_t mem_file::tell(void *f, int64_t *pos)
{
    *pos = static_cast<handle *>(f)->pos;
    return 0;
}

int32_t mem_file::seek(void *f, const int64_t *pos)
{
    if (*pos < 0)
        return -1;
    static_cast<handle *>(f)->pos = *pos;
    return 0;
}

int32_t mem_file::skip(void *f, const int64_t *count)
{
    if (*count <= 0)
        return -1;
    static_cast<handle *>(f)->pos += *count;
    return 0;
}

int32_t mem_file::size(void *f, int64_t *size)
{
    *size = int64_t(static_cast<handle *>(f)->owner->size_);
    return 0;
}
