// Ring reader of the AAC parser: a power-of-two buffer topped up with
// reads of at most 4096 bytes that end on 4096-byte boundaries.
#include <cstring>

#include <vornff/saacfd.h>
#include <vornscmn/scmn.h>

namespace {

constexpr int32_t kBlock = 4096;

int32_t count(const saacf_fal *r)
{
    return (r->wr - r->rd) & (r->size - 1);
}

void fill(saacf_fal *r)
{
    while (!r->eof && r->size - count(r) > kBlock) {
        const int32_t to_end = r->size - r->wr;
        const int32_t n = ((to_end - 1) % kBlock) + 1;
        const int32_t got = r->table.read(r->file, r->buf + r->wr, n);
        if (got <= 0) {
            r->eof = 1;
            break;
        }
        r->wr = (r->wr + (got > n ? n : got)) & (r->size - 1);
    }
}

void empty(saacf_fal *r)
{
    r->rd = 0;
    r->wr = 0;
}

// Reads the 4096-byte block holding pos into the start of the buffer.
// 0 when pos is inside what was read.
int32_t load_block(saacf_fal *r, int64_t pos)
{
    const int64_t base = pos & ~static_cast<int64_t>(kBlock - 1);
    const int32_t off = static_cast<int32_t>(pos - base);
    empty(r);
    if (r->table.seek(r->file, &base) != 0) {
        r->eof = 1;
        return 1;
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

int32_t saacf_fal_create(saacf_fal *r, const scmn_mfal *table, int32_t min_capacity)
{
    std::memset(r, 0, sizeof(*r));
    if (!table || !table->open)
        return -4;
    r->table = *table;
    r->file = r->table.open(&r->table, 0);
    if (!r->file)
        return -4;
    int32_t size = 8192;
    if (min_capacity < 0)
        min_capacity = 0;
    if (min_capacity > (1 << 24))
        min_capacity = 1 << 24;
    while (size <= min_capacity + kBlock - 1)
        size <<= 1;
    r->buf = static_cast<uint8_t *>(scmn_malloc_align32(size));
    if (!r->buf) {
        r->table.close(r->file);
        r->file = nullptr;
        return -1;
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

int32_t saacf_fal_delete(saacf_fal *r)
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

int32_t saacf_fal_peek1(saacf_fal *r, int32_t offset)
{
    fill(r);
    if (offset < 0 || offset >= count(r))
        return 0;
    return r->buf[(r->rd + offset) & (r->size - 1)];
}

int32_t saacf_fal_read1(saacf_fal *r)
{
    fill(r);
    if (count(r) == 0)
        return 0;
    const int32_t v = r->buf[r->rd];
    r->rd = (r->rd + 1) & (r->size - 1);
    return v;
}

uint32_t saacf_fal_peek4(saacf_fal *r, int32_t offset)
{
    fill(r);
    if (offset < 0 || offset > count(r) - 4)
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = (v << 8) | r->buf[(r->rd + offset + i) & (r->size - 1)];
    return v;
}

uint32_t saacf_fal_read4(saacf_fal *r)
{
    fill(r);
    if (count(r) < 4) {
        r->rd = r->wr;
        return 0;
    }
    const uint32_t v = saacf_fal_peek4(r, 0);
    r->rd = (r->rd + 4) & (r->size - 1);
    return v;
}

int32_t saacf_fal_peek(saacf_fal *r, void *dst, int32_t n)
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

int32_t saacf_fal_read(saacf_fal *r, void *dst, int32_t n)
{
    auto *d = static_cast<uint8_t *>(dst);
    int32_t done = 0;
    while (done < n) {
        fill(r);
        const int32_t c = count(r);
        if (c == 0)
            break;
        const int32_t k = saacf_fal_peek(r, d + done, n - done);
        r->rd = (r->rd + k) & (r->size - 1);
        done += k;
        (void)c;
    }
    return done;
}

int32_t saacf_fal_getpos(saacf_fal *r, int64_t *pos)
{
    int64_t p = 0;
    if (r->table.tell(r->file, &p) != 0)
        return -1;
    *pos = p - count(r);
    return 0;
}

int32_t saacf_fal_skip(saacf_fal *r, int32_t n)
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
    if (saacf_fal_getpos(r, &pos) != 0) {
        r->rd = r->wr;
        r->eof = 1;
        return 1;
    }
    if (load_block(r, pos + n) != 0)
        return 1;
    fill(r);
    return 0;
}

int32_t saacf_fal_setpos(saacf_fal *r, const int64_t *target)
{
    const int64_t p = *target;
    if (p < 0)
        return 1;
    int64_t size = 0;
    if (r->table.size(r->file, &size) == 0 && size < p) {
        r->table.seek(r->file, &size);
        empty(r);
        r->eof = 1;
        return 1;
    }
    r->eof = 0;
    int64_t cur = 0;
    if (saacf_fal_getpos(r, &cur) == 0 && p >= cur && p < cur + count(r)) {
        r->rd = (r->rd + static_cast<int32_t>(p - cur)) & (r->size - 1);
        return 0;
    }
    return load_block(r, p);
}

int32_t saacf_fal_getsize(saacf_fal *r, int64_t *size)
{
    int64_t s = 0;
    if (r->table.size(r->file, &s) != 0)
        s = 0;
    *size = s;
    return 0;
}

} // extern "C"
