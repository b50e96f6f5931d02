#include <morvext/mfal_datasource.h>

#include <cstdlib>
#include <cstring>

namespace android {

namespace {

struct UserData {
    char area[1024];
    DataSource *source;
};

struct Handle {
    DataSource *source;
    int64_t pos;
};

void *mfal_open(const scmn_mfal *table, int32_t)
{
    if (!table || !table->user)
        return nullptr;
    DataSource *source = static_cast<const UserData *>(table->user)->source;
    if (!source)
        return nullptr;
    auto *h = static_cast<Handle *>(std::calloc(1, sizeof(Handle)));
    if (h)
        h->source = source;
    return h;
}

int32_t mfal_close(void *file)
{
    std::free(file);
    return 0;
}

int32_t mfal_read(void *file, void *buf, int32_t n)
{
    if (n <= 0)
        return 0;
    auto *h = static_cast<Handle *>(file);
    if (!h || !buf)
        return -1;
    const ssize_t got = h->source->readAt(h->pos, buf, static_cast<size_t>(n));
    if (got > 0)
        h->pos += got;
    // A failed read is reported as such, not as the end of the file.
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

int32_t mfal_write(void *file, const void *, int32_t)
{
    return file ? 0 : -1;
}

int32_t mfal_tell(void *file, int64_t *pos)
{
    if (!file || !pos)
        return -1;
    *pos = static_cast<Handle *>(file)->pos;
    return 0;
}

int32_t mfal_seek(void *file, const int64_t *pos)
{
    if (!file || !pos)
        return -1;
    static_cast<Handle *>(file)->pos = *pos;
    return 0;
}

int32_t mfal_skip(void *file, const int64_t *delta)
{
    if (!file || !delta || *delta <= 0)
        return -1;
    auto *h = static_cast<Handle *>(file);
    if (h->pos > INT64_MAX - *delta)
        return -1;
    h->pos += *delta;
    return 0;
}

int32_t mfal_size(void *file, int64_t *size)
{
    if (!file || !size)
        return -1;
    *size = 0;
    off64_t s = 0;
    if (static_cast<Handle *>(file)->source->getSize(&s) == OK)
        *size = s;
    return 0;
}

}  // namespace

int scmn_mfal_init(scmn_mfal *table, DataSource *source)
{
    std::memset(table, 0, sizeof(*table));
    table->open = mfal_open;
    table->close = mfal_close;
    table->read = mfal_read;
    table->write = mfal_write;
    table->tell = mfal_tell;
    table->seek = mfal_seek;
    table->skip = mfal_skip;
    table->size = mfal_size;
    auto *user = static_cast<UserData *>(std::calloc(1, sizeof(UserData)));
    if (!user)
        return -1;
    user->source = source;
    table->user = user;
    return 0;
}

void scmn_mfal_deinit(scmn_mfal *table)
{
    if (!table)
        return;
    std::free(table->user);
    std::memset(table, 0, sizeof(*table));
}

}  // namespace android
