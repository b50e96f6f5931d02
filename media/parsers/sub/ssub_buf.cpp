// Buffered byte reader over a subtitle file handle.
#include <cstring>

#include <vornff/ssub_buf.h>
#include <vornscmn/scmn.h>

namespace {

bool is_utf16(const ssub_buf *r)
{
    return r->encoding == 701 || r->encoding == 702;
}

void consume(ssub_buf *r, int32_t n)
{
    r->cur += n;
    r->avail -= n;
    r->consumed += n;
}

bool ensure(ssub_buf *r, int32_t n)
{
    if (r->avail < n)
        ssub_buf_fread(r, r->capacity);
    return r->avail >= n;
}

} // namespace

extern "C" {

int32_t ssub_buf_init(const scmn_mfal *table, void *file, ssub_buf *r, int32_t capacity, int32_t encoding)
{
    std::memset(r, 0, sizeof(*r));
    if (capacity < 16)
        capacity = 16;
    r->buf = static_cast<uint8_t *>(scmn_malloc_align32(capacity));
    if (!r->buf)
        return -2;
    r->capacity = capacity;
    r->cur = r->buf;
    r->encoding = encoding;
    r->table = table;
    r->file = file;
    return 0;
}

void ssub_buf_deinit(ssub_buf *r)
{
    if (r && r->buf)
        scmn_mfree_align32(r->buf);
    if (r) {
        r->buf = r->cur = nullptr;
        r->avail = 0;
    }
}

void ssub_buf_reset(ssub_buf *r)
{
    r->cur = r->buf;
    r->avail = 0;
    r->consumed = 0;
}

int32_t ssub_buf_fread(ssub_buf *r, int32_t n)
{
    if (!r->buf || !r->table || !r->file)
        return 0;
    std::memmove(r->buf, r->cur, r->avail);
    r->cur = r->buf;
    int32_t room = r->capacity - r->avail;
    if (n < room)
        room = n;
    if (room <= 0)
        return 0;
    const int32_t got = r->table->read(r->file, r->buf + r->avail, room);
    if (got <= 0)
        return 0;
    r->avail += got;
    return got;
}

int32_t ssub_buf_skip(ssub_buf *r, int32_t n)
{
    if (n <= 0)
        return 1;
    while (n > 0) {
        if (r->avail == 0 && ssub_buf_fread(r, r->capacity) == 0)
            return 0;
        const int32_t k = n < r->avail ? n : r->avail;
        consume(r, k);
        n -= k;
    }
    return 1;
}

int32_t ssub_buf_peek_ch(ssub_buf *r, char *c)
{
    if (!ensure(r, 1))
        return 1;
    *c = static_cast<char>(*r->cur);
    return 0;
}

int32_t ssub_buf_get_ch(ssub_buf *r, char *c)
{
    if (!ensure(r, 1))
        return 1;
    if (is_utf16(r) && *r->cur == 0) {
        if (!ensure(r, 2)) {
            consume(r, 1);
            return 1;
        }
        *c = static_cast<char>(r->cur[1]);
        consume(r, 2);
        return 0;
    }
    *c = static_cast<char>(*r->cur);
    consume(r, 1);
    return 0;
}

int32_t ssub_buf_search(ssub_buf *r, int32_t c)
{
    for (int32_t i = 0; i < r->avail; i++)
        if (r->cur[i] == static_cast<uint8_t>(c))
            return i;
    // Read ahead through the file, then put the file position back.
    int64_t pos = 0;
    if (!r->table || !r->file || r->table->tell(r->file, &pos) != 0)
        return -1;
    uint8_t tmp[4096];
    int64_t dist = r->avail;
    int32_t found = -1;
    for (;;) {
        const int32_t got = r->table->read(r->file, tmp, sizeof(tmp));
        if (got <= 0)
            break;
        for (int32_t i = 0; i < got; i++)
            if (tmp[i] == static_cast<uint8_t>(c)) {
                found = dist + i > 0x7FFFFFFF ? -1 : static_cast<int32_t>(dist + i);
                break;
            }
        if (found >= 0)
            break;
        dist += got;
    }
    r->table->seek(r->file, &pos);
    return found;
}

int32_t ssub_buf_skip_ch(ssub_buf *r, int32_t c)
{
    return ssub_buf_skip_ch_ex(r, c, -1, 0, 1);
}

int32_t ssub_buf_skip_ch_ex(ssub_buf *r, int32_t c, int32_t stop, int32_t limit, int32_t case_sensitive)
{
    const int64_t start = r->consumed;
    const bool lower = c >= 'a' && c <= 'z';
    for (int32_t n = 0;; n++) {
        if (limit > 0 && n >= limit)
            return 0;
        char ch;
        if (ssub_buf_peek_ch(r, &ch) != 0)
            return -1;
        const uint8_t u = static_cast<uint8_t>(ch);
        if (stop >= 0 && u == static_cast<uint8_t>(stop) && u != static_cast<uint8_t>(c))
            return -1;
        if (ssub_buf_get_ch(r, &ch) != 0)
            return -1;
        const uint8_t g = static_cast<uint8_t>(ch);
        if (g == static_cast<uint8_t>(c) || (!case_sensitive && lower && g == static_cast<uint8_t>(c - 32))) {
            const int64_t d = r->consumed - start;
            return d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(d);
        }
    }
}

int32_t ssub_buf_meet_ch(ssub_buf *r, int32_t c)
{
    int32_t n = 0;
    for (;;) {
        if (!ensure(r, 1))
            return -1;
        if (*r->cur == static_cast<uint8_t>(c))
            return n;
        consume(r, 1);
        if (n < 0x7FFFFFFF)
            n++;
    }
}

const uint8_t *ssub_buf_skip_str(ssub_buf *r, const char *text)
{
    const int32_t l = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    if (l == 0)
        return nullptr;
    for (int32_t i = 0; i + l <= r->avail; i++)
        if (!std::memcmp(r->cur + i, text, l)) {
            consume(r, i + l);
            return r->cur;
        }
    return nullptr;
}

uint32_t read_num(ssub_buf *r)
{
    uint32_t v = 0;
    for (;;) {
        if (!ensure(r, 1))
            return v;
        const uint8_t b = *r->cur;
        if (b == 0 && is_utf16(r)) {
            consume(r, 1);
            continue;
        }
        if (b < '0' || b > '9')
            return v;
        v = v * 10 + (b - '0');
        consume(r, 1);
    }
}

double read_num_f(ssub_buf *r)
{
    char s[11];
    int n = 0;
    if (!ensure(r, 1))
        return 1.0;
    while (n < 10 && ensure(r, 1)) {
        const uint8_t b = *r->cur;
        if (b == 0 && is_utf16(r)) {
            consume(r, 1);
            continue;
        }
        if (!((b >= '0' && b <= '9') || b == '.'))
            break;
        s[n++] = static_cast<char>(b);
        consume(r, 1);
    }
    s[n] = 0;
    // Locale-free decimal: digits, an optional point, digits.
    double v = 0, scale = 1;
    bool frac = false;
    for (int i = 0; i < n; i++) {
        if (s[i] == '.') {
            if (frac)
                break;
            frac = true;
            continue;
        }
        if (frac) {
            scale /= 10;
            v += (s[i] - '0') * scale;
        } else {
            v = v * 10 + (s[i] - '0');
        }
    }
    return v;
}

} // extern "C"
