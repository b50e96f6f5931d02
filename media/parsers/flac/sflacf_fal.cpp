// Ring reader of the FLAC parser: tops up only when an operation needs
// more bytes than are buffered; can grow, and can read ahead in whole
// blocks for the frame search.
#include <cstring>

#include <vornff/sflacfd.h>
#include <vornscmn/scmn.h>

namespace {

constexpr int32_t kBlock = 4096;
constexpr int32_t kMaxRing = 1 << 26;

int32_t count(const sflacf_fal *r)
{
    return (r->wr - r->rd) & (r->size - 1);
}

// One read at the write index, never over unconsumed bytes.
bool read_some(sflacf_fal *r)
{
    const int32_t free_bytes = r->size - 1 - count(r);
    if (r->eof || free_bytes <= 0)
        return false;
    const int32_t to_end = r->size - r->wr;
    int32_t n = ((to_end - 1) % kBlock) + 1;
    if (n > free_bytes)
        n = free_bytes;
    const int32_t got = r->table.read(r->file, r->buf + r->wr, n);
    if (got <= 0) {
        r->eof = 1;
        return false;
    }
    r->wr = (r->wr + (got > n ? n : got)) & (r->size - 1);
    return true;
}

void fill(sflacf_fal *r, int32_t need)
{
    while (count(r) < need && read_some(r)) {
    }
}

void empty(sflacf_fal *r)
{
    r->rd = 0;
    r->wr = 0;
}

// Loads the 4096-byte block holding pos. 0 ok, 1 nothing there, -4 seek
// refused.
int32_t load_block(sflacf_fal *r, int64_t pos)
{
    const int64_t base = pos & ~static_cast<int64_t>(kBlock - 1);
    const int32_t off = static_cast<int32_t>(pos - base);
    empty(r);
    r->eof = 0;
    if (r->table.seek(r->file, &base) != 0) {
        r->eof = 1;
        return -4;
    }
    const int32_t got = r->table.read(r->file, r->buf, kBlock);
    if (got <= 0 || got < off) {
        r->eof = 1;
        return 1;
    }
    r->wr = got > kBlock ? kBlock : got;
    r->rd = off;
    return 0;
}

} // namespace

extern "C" {

int32_t sflacf_fal_create(sflacf_fal *r, const scmn_mfal *table, int32_t min_capacity)
{
    std::memset(r, 0, sizeof(*r));
    if (!table || !table->open)
        return -4;
    r->table = *table;
    r->file = r->table.open(&r->table, 18);
    if (!r->file)
        return -4;
    int32_t size = 8192;
    if (min_capacity < 0)
        min_capacity = 0;
    while (size <= min_capacity + kBlock - 1 && size < kMaxRing)
        size <<= 1;
    r->buf = static_cast<uint8_t *>(scmn_malloc_align32(size));
    if (!r->buf) {
        r->table.close(r->file);
        r->file = nullptr;
        return -2;
    }
    r->size = size;
    const int32_t got = r->table.read(r->file, r->buf, kBlock);
    if (got <= 0) {
        r->eof = 1;
        return 1;
    }
    r->wr = got > kBlock ? kBlock : got;
    return 0;
}

int32_t sflacf_fal_delete(sflacf_fal *r)
{
    int32_t res = 0;
    if (r->buf) {
        scmn_mfree_align32(r->buf);
        r->buf = nullptr;
    }
    if (r->file) {
        res = r->table.close(r->file);
        r->file = nullptr;
    }
    return res;
}

int32_t sflacf_fal_resize_buf(sflacf_fal *r, int32_t capacity)
{
    if (capacity < 0)
        capacity = 0;
    if (capacity > kMaxRing - kBlock)
        capacity = kMaxRing - kBlock;
    int32_t size = 8192;
    while (size <= capacity + kBlock - 1)
        size <<= 1;
    if (size <= r->size)
        return 0;
    auto *nb = static_cast<uint8_t *>(scmn_malloc_align32(size));
    if (!nb)
        return -2;
    const int32_t c = count(r);
    sflacf_fal_peek(r, nb, c);
    scmn_mfree_align32(r->buf);
    r->buf = nb;
    r->size = size;
    r->rd = 0;
    r->wr = c;
    return 0;
}

int32_t sflacf_fal_bytes_peek(sflacf_fal *r)
{
    while (read_some(r)) {
    }
    return count(r);
}

int32_t sflacf_fal_peek1(sflacf_fal *r, int32_t offset)
{
    if (offset < 0)
        return 0;
    fill(r, offset + 1);
    if (offset >= count(r))
        return 0;
    return r->buf[(r->rd + offset) & (r->size - 1)];
}

int32_t sflacf_fal_read1(sflacf_fal *r)
{
    fill(r, 1);
    if (count(r) == 0)
        return 0;
    const int32_t v = r->buf[r->rd];
    r->rd = (r->rd + 1) & (r->size - 1);
    return v;
}

uint32_t sflacf_fal_peek4(sflacf_fal *r, int32_t offset)
{
    if (offset < 0)
        return 0;
    fill(r, offset + 4);
    if (offset > count(r) - 4)
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = (v << 8) | r->buf[(r->rd + offset + i) & (r->size - 1)];
    return v;
}

uint32_t sflacf_fal_read4(sflacf_fal *r)
{
    fill(r, 4);
    if (count(r) < 4)
        return 0;
    const uint32_t v = sflacf_fal_peek4(r, 0);
    r->rd = (r->rd + 4) & (r->size - 1);
    return v;
}

int32_t sflacf_fal_peek(sflacf_fal *r, void *dst, int32_t n)
{
    if (n <= 0)
        return 0;
    const int32_t c = count(r);
    if (n > c)
        n = c;
    auto *d = static_cast<uint8_t *>(dst);
    const int32_t first = (r->size - r->rd) < n ? (r->size - r->rd) : n;
    std::memcpy(d, r->buf + r->rd, first);
    std::memcpy(d + first, r->buf, n - first);
    return n;
}

int32_t sflacf_fal_read(sflacf_fal *r, void *dst, int32_t n)
{
    auto *d = static_cast<uint8_t *>(dst);
    int32_t done = 0;
    while (done < n) {
        fill(r, n - done);
        if (count(r) == 0)
            break;
        const int32_t k = sflacf_fal_peek(r, d + done, n - done);
        r->rd = (r->rd + k) & (r->size - 1);
        done += k;
    }
    return done;
}

int32_t sflacf_fal_getpos(sflacf_fal *r, int64_t *pos)
{
    int64_t p = 0;
    if (r->table.tell(r->file, &p) != 0)
        return -1;
    *pos = p - count(r);
    return 0;
}

int32_t sflacf_fal_skip(sflacf_fal *r, int32_t n)
{
    if (n < 0)
        return 1;
    if (n < count(r)) {
        r->rd = (r->rd + n) & (r->size - 1);
        return 0;
    }
    if (r->eof) {
        r->rd = r->wr;
        return 1;
    }
    int64_t pos = 0;
    if (sflacf_fal_getpos(r, &pos) != 0) {
        r->rd = r->wr;
        r->eof = 1;
        return 1;
    }
    load_block(r, pos + n);
    return 0;
}

int32_t sflacf_fal_setpos(sflacf_fal *r, const int64_t *target)
{
    const int64_t p = *target;
    if (p < 0)
        return 1;
    int64_t size = 0;
    if (r->table.size(r->file, &size) == 0 && size > 0 && p >= size) {
        if (r->table.seek(r->file, &size) != 0)
            return -4;
        empty(r);
        r->eof = 1;
        return 0;
    }
    int64_t cur = 0;
    if (sflacf_fal_getpos(r, &cur) == 0 && p >= cur && p < cur + count(r)) {
        r->rd = (r->rd + static_cast<int32_t>(p - cur)) & (r->size - 1);
        return 0;
    }
    return load_block(r, p);
}

int32_t sflacf_fal_getsize(sflacf_fal *r, int64_t *size)
{
    int64_t s = 0;
    const int32_t res = r->table.size(r->file, &s);
    *size = res == 0 ? s : 0;
    return res;
}

} // extern "C"
