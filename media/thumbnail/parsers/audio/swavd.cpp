// WAV file parser: RIFF WAVE chunk walk, format, duration and INFO tags.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <mediathumb/swavd.h>

struct swavd {
    // tag and self together mark a live handle: self must equal the handle's own address, so a
    // byte copy of the struct is refused too.
    uint32_t tag;
    swavd *self;
    swavd_info info;
    scmn_mfal table;
    void *file;
    scmn_tags tags; // from a LIST/INFO chunk; texts owned
    bool has_tags;
};

namespace {

// Upper bound for the chunk walk: a header with no data chunk found before this file offset is
// given up.
constexpr int64_t kLimit = 0x100000;
constexpr uint32_t kMaxList = 1 << 16; // INFO lists read whole up to this size

bool valid(const swavd *h) { return h && h->tag == SWAVD_TAG && h->self == h; }

void free_tags(scmn_tags *t)
{
    for (scmn_text_slot *slot : {&t->title, &t->artist, &t->album, &t->genre, &t->date})
        std::free(slot->text.data);
    // Clears the freed pointers, so that a second call frees nothing.
    std::memset(t, 0, sizeof *t);
}

// "3" or "3/12"
void track_of(const uint8_t *p, size_t n, scmn_tags *t)
{
    // Both loops stop once six digits are in, which keeps the values far below the int32_t limit.
    // "3/12" gives 3 and 12; a zero or missing number leaves its field untouched.
    int32_t v = 0, total = 0;
    size_t i = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9' && v < 100000; ++i) v = v * 10 + (p[i] - '0');
    if (i < n && p[i] == '/')
        for (++i; i < n && p[i] >= '0' && p[i] <= '9' && total < 100000; ++i) total = total * 10 + (p[i] - '0');
    if (v > 0) t->track_number = v;
    if (total > 0) t->track_total = total;
}

// The sub-chunks of an INFO list: title, artist, album, genre and date as
// 8-bit texts, the track number.
bool read_info(const uint8_t *p, size_t n, scmn_tags *t)
{
    bool any = false;
    size_t at = 0;
    while (at + 8 <= n) {
        const uint32_t size = uint32_t(p[at + 4]) | uint32_t(p[at + 5]) << 8 | uint32_t(p[at + 6]) << 16 |
                              uint32_t(p[at + 7]) << 24;
        // Compared by subtraction, which cannot overflow as at + 8 + size might. A size beyond the
        // list ends the walk, and the entries found so far are kept.
        if (size > n - at - 8) break;
        const uint8_t *id = p + at, *v = p + at + 8;
        size_t len = size;
        while (len > 0 && v[len - 1] == 0) --len;
        scmn_text_slot *slot = !std::memcmp(id, "INAM", 4)   ? &t->title
                               : !std::memcmp(id, "IART", 4) ? &t->artist
                               : !std::memcmp(id, "IPRD", 4) ? &t->album
                               : !std::memcmp(id, "IGNR", 4) ? &t->genre
                               : !std::memcmp(id, "ICRD", 4) ? &t->date
                                                             : nullptr;
        // The first text of a kind wins. One that is empty or all zeros does not take the slot, so
        // a later one still can.
        if (slot && len > 0 && !slot->text.data) {
            auto *text = static_cast<uint8_t *>(std::malloc(len + 1));
            if (text) {
                std::memcpy(text, v, len);
                // The extra byte ends the text with a zero; the stored length leaves it out.
                text[len] = 0;
                slot->text = {SCMN_TEXT_8BIT, int32_t(len), text};
                any = true;
            }
        } else if (!std::memcmp(id, "IPRT", 4) || !std::memcmp(id, "ITRK", 4)) {
            track_of(v, len, t);
            any = any || t->track_number > 0;
        }
        // Entries are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return any;
}

// Little-endian reads straight from the file. It owns nothing: the pointers lead into the handle
// being built, which must outlive it.
struct Reader {
    const scmn_mfal *t;
    void *f;
    scmn_tags *tags;
    bool *has_tags;
    // A short read counts as failure, though the file position may have moved.
    bool get(void *dst, int32_t n) { return t->read(f, dst, n) == n; }
    bool u32(uint32_t *v)
    {
        uint8_t b[4];
        if (!get(b, 4)) return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool u16(uint32_t *v)
    {
        uint8_t b[2];
        if (!get(b, 2)) return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8;
        return true;
    }
    bool tell(int64_t *p) { return t->tell(f, p) == 0; }
    bool seek(int64_t p) { return t->seek(f, &p) == 0; }

    // A LIST chunk whose body starts at the file position: an INFO list
    // fills the tags (the first one only).
    void list(uint32_t size)
    {
        // 12 bytes is the least that can hold the list type and one sub-chunk header. After any of
        // these returns the file position is not defined for the caller, which has to seek on its
        // own.
        if (*has_tags || size < 12 || size > kMaxList) return;
        auto *b = static_cast<uint8_t *>(std::malloc(size));
        if (!b) return;
        // has_tags stays false when the list held nothing usable, so a later LIST chunk gets its
        // chance.
        if (get(b, int32_t(size)) && !std::memcmp(b, "INFO", 4)) *has_tags = read_info(b + 4, size - 4, tags);
        std::free(b);
    }
};

// 0 done, 1 the header ended early, -3 not a usable WAVE header.
int32_t parse(Reader &r, swavd_info *info)
{
    uint8_t id[4];
    uint32_t riff_size;
    if (!r.get(id, 4)) return 1;
    if (std::memcmp(id, "RIFF", 4)) return -3;
    if (!r.u32(&riff_size)) return 1;
    if (!r.get(id, 4)) return 1;
    if (std::memcmp(id, "WAVE", 4)) return -3;
    if (riff_size >= 0x80000000u) return -3;
    const int64_t limit = riff_size < kLimit ? int64_t(riff_size) : kLimit;
    bool have_fmt = false;
    uint32_t avg = 0;
    for (;;) {
        int64_t pos;
        if (!r.tell(&pos)) return 1;
        // Running into the limit means no data chunk was met, which makes the header unusable
        // rather than merely cut short.
        if (pos >= limit) return -3;
        if (!r.get(id, 4)) return 1;
        uint32_t size;
        if (!r.u32(&size)) return 1;
        int64_t body;
        if (!r.tell(&body)) return 1;
        if (!std::memcmp(id, "fmt ", 4)) {
            uint32_t tag, ch, rate, align, bits;
            if (!r.u16(&tag)) return 1;
            if (tag == 1) info->mt = 300;
            info->format_tag = int32_t(tag);
            if (!r.u16(&ch)) return 1;
            // a stream of no channels holds no audio
            if (ch == 0) return -3;
            info->channels = int32_t(ch);
            if (!r.u32(&rate)) return 1;
            info->sample_rate = int32_t(rate);
            if (!r.u32(&avg)) return 1;
            if (!r.u16(&align)) return 1;
            if (!r.u16(&bits)) return 1;
            info->bits_per_sample = int32_t(bits);
            // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the
            // format tag it stands for
            uint32_t cb, valid_bits, mask, sub;
            // The reads depend on the order of the conditions, as each one moves the file on to
            // the next field. If one fails, format_tag keeps 0xFFFE.
            if (tag == 0xFFFE && size >= 40 && r.u16(&cb) && cb >= 22 && r.u16(&valid_bits) && r.u32(&mask) &&
                r.u16(&sub))
                info->format_tag = int32_t(sub);
            // Seeks from the chunk's start, since the number of bytes read so far depends on the
            // branch above.
            if (!r.seek(body + size)) return 1;
            have_fmt = true;
        } else if (!std::memcmp(id, "data", 4)) {
            // The duration is worked out from the format fields, so they have to come first.
            if (!have_fmt) return -3;
            // the header's size is taken only as far as the file goes
            int64_t file_size = 0;
            // With body at 44 in a file of 1044 bytes, a stated size of 5000 becomes 1000.
            if (r.t->size(r.f, &file_size) == 0 && file_size >= body && int64_t(size) > file_size - body)
                size = uint32_t(file_size - body);
            // an INFO list right behind the data
            uint8_t next[8];
            uint32_t list_size = 0;
            // A failure in this look ahead costs only the tags. The data chunk's pad byte is
            // stepped over when its size is odd.
            if (r.seek(body + size + (size & 1)) && r.get(next, 8) && !std::memcmp(next, "LIST", 4)) {
                list_size = uint32_t(next[4]) | uint32_t(next[5]) << 8 | uint32_t(next[6]) << 16 |
                            uint32_t(next[7]) << 24;
                r.list(list_size);
            }
            // the raw reads start at the data
            if (!r.seek(body)) return 1;
            // in 64 bits: a huge rate must not wrap to a small positive value
            int64_t b = int64_t(info->sample_rate) * info->channels * info->bits_per_sample / 8;
            // 44100 Hz, 2 channels and 16 bits give 176400. When the product is zero or does not
            // fit, as with formats that state no bits per sample, the header's average rate is
            // used.
            if (b <= 0 || b > INT32_MAX) b = int32_t(avg);
            // Without a usable rate the file is still accepted; bytes_per_second stays 0 and the
            // later time calculations test for that.
            if (b <= 0) {
                info->duration = 0;
                return 0;
            }
            info->bytes_per_second = int32_t(b);
            // The division comes first and drops fractions of a second: 441000 bytes at 176400 per
            // second give 20000000.
            info->duration = int64_t(size) / b * 10000000;
            return 0;
        } else {
            // list may return before reading the whole body, so the seek below starts from body
            // again.
            if (!std::memcmp(id, "LIST", 4)) r.list(size);
            if (!r.seek(body + size)) return 1;
        }
    }
}

} // namespace

extern "C" swavd *swavd_create(const scmn_mfal *table, swavd_info *info, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    // Zeroed memory matters: parse may leave fields unset, and free_tags must find null pointers
    // where no text was stored.
    auto *h = static_cast<swavd *>(std::calloc(1, sizeof(swavd)));
    if (!h) {
        *err = -8;
        return nullptr;
    }
    h->tag = SWAVD_TAG;
    h->self = h;
    // Cleared up front, so a failed create leaves zeros in the caller's struct.
    if (info) std::memset(info, 0, sizeof *info);
    h->file = table && table->open ? table->open(table, 0) : nullptr;
    if (!h->file) {
        std::free(h);
        *err = -4;
        return nullptr;
    }
    h->table = *table;
    h->info.id = SWAVD_TAG;
    Reader r{&h->table, h->file, &h->tags, &h->has_tags};
    const int32_t rc = parse(r, &h->info);
    // Only negative results fail. A header that ended early, result 1, still yields a handle with
    // the fields read up to then, and err is 0.
    if (rc < 0) {
        free_tags(&h->tags);
        h->table.close(h->file);
        std::free(h);
        *err = rc;
        return nullptr;
    }
    h->info.seekable = 1;
    if (info) *info = h->info;
    *err = 0;
    return h;
}

extern "C" void swavd_delete(swavd *h)
{
    if (!valid(h)) return;
    h->table.close(h->file);
    free_tags(&h->tags);
    // Cleared before the free so the memory no longer carries the mark of a live handle.
    h->tag = 0;
    std::free(h);
}

extern "C" int32_t swavd_get_info(swavd *h, swavd_info *info)
{
    if (!valid(h) || !info) return 1;
    *info = h->info;
    return 0;
}

// The tags belong to the handle and are gone after swavd_delete.
extern "C" scmn_tags *swavd_get_tags(swavd *h) { return valid(h) && h->has_tags ? &h->tags : nullptr; }

extern "C" int32_t swavd_get_frm(swavd *h, uint8_t *buf, int32_t size, int32_t *length, int64_t *start,
                                 int64_t *end)
{
    if (!valid(h) || !length || !start || !end) return 1;
    const int64_t bps = h->info.bytes_per_second;
    int64_t pos;
    if (h->table.tell(h->file, &pos) != 0) return -4;
    *start = bps > 0 ? pos / bps : 0;
    // A null buffer or a size of zero or less reads nothing, and the length is then 0.
    const int32_t got = buf && size > 0 ? h->table.read(h->file, buf, size) : 0;
    *length = got > 0 ? got : 0;
    if (h->table.tell(h->file, &pos) != 0) return -4;
    *end = bps > 0 ? pos / bps : 0;
    // 1 means fewer bytes than asked for, not necessarily none: the last piece arrives with this
    // result, so length has to be looked at as well.
    return *length < size ? 1 : 0;
}

extern "C" int32_t swavd_seek(swavd *h, const int64_t *time, int64_t *found)
{
    if (!valid(h) || !time || !found) return 1;
    *found = *time;
    const int64_t bps = h->info.bytes_per_second;
    int64_t t = *time < 0 ? 0 : *time;
    // Keeps the product below within 64 bits. With bps 0 the position becomes 0, the start of the
    // file.
    if (bps > 0 && t > INT64_MAX / bps) t = INT64_MAX / bps;
    const int64_t pos = t * bps;
    h->table.seek(h->file, &pos);
    return 0;
}
