// FLV script data: the onMetaData AMF0 reader and the memory reader.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "sflvd_int.h"

using namespace sflv;

extern "C" {

// Fills the caller's block from the current file position, then attaches r to it. A size of 0
// succeeds without touching the file. The block stays the caller's: r only points into it, so it
// must outlive r.
int32_t sflvd_rdbuf_init(sflvd_rdbuf *r, uint8_t *block, int32_t size, const scmn_mfal *table, void *file,
                         int32_t clear)
{
    if (clear) std::memset(r, 0, sizeof *r);
    if (size < 0 || !read_full(table, file, block, size)) {
        // After a failed read r is all zero, so cur equals end and the reader counts as exhausted
        // instead of showing a half-filled block.
        std::memset(r, 0, sizeof *r);
        return 1;
    }
    sflvd_rdbuf_attach(r, block, size);
    return 0;
}

// A negative size is taken as 0, which keeps end from falling before start; the end tests below
// compare these pointers.
void sflvd_rdbuf_attach(sflvd_rdbuf *r, uint8_t *block, int32_t size)
{
    r->bit_offset = 0;
    r->start = r->cur = block;
    r->end = block + (size > 0 ? size : 0);
    r->size = size > 0 ? size : 0;
}

void sflvd_rdbuf_deinit(sflvd_rdbuf *) {}

int32_t sflvd_rdbuf_eob(const sflvd_rdbuf *r) { return r->cur >= r->end; }

int32_t sflvd_rdbuf_remained(const sflvd_rdbuf *r) { return r->cur < r->end ? int32_t(r->end - r->cur) : 0; }

// All or nothing: on -1 the cursor has not moved. A null dst steps over n bytes, which is how
// skip_value passes payloads. bit_offset is not touched, so only sflvd_rdbuf_bits takes account of
// it.
int32_t sflvd_rdbuf_read(sflvd_rdbuf *r, void *dst, int32_t n)
{
    if (n < 0 || n > sflvd_rdbuf_remained(r)) return -1;
    if (dst && n) std::memcpy(dst, r->cur, size_t(n));
    r->cur += n;
    return 0;
}

int32_t sflvd_rdbuf_byte(sflvd_rdbuf *r, uint8_t *dst) { return sflvd_rdbuf_read(r, dst, 1); }

// Reads n big-endian bytes, n being at most 4 because of b. The bytes 01 2C with n 2 give 1 * 256
// + 44 = 300. On failure *dst keeps its old value.
static int32_t read_be(sflvd_rdbuf *r, int n, uint32_t *dst)
{
    uint8_t b[4];
    if (sflvd_rdbuf_read(r, b, n) != 0) return -1;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[i];
    if (dst) *dst = v;
    return 0;
}

int32_t sflvd_rdbuf_int16(sflvd_rdbuf *r, uint32_t *dst) { return read_be(r, 2, dst); }
int32_t sflvd_rdbuf_int24(sflvd_rdbuf *r, uint32_t *dst) { return read_be(r, 3, dst); }
int32_t sflvd_rdbuf_int32(sflvd_rdbuf *r, uint32_t *dst) { return read_be(r, 4, dst); }

// Takes bits from the top of each byte down. From the byte B4 (10110100) a read of 3 gives 101 =
// 5, and a read of 5 then gives 10100 = 20 and moves cur on.
int32_t sflvd_rdbuf_bits(sflvd_rdbuf *r, int32_t n, uint32_t *dst)
{
    if (n < 1 || n > 32 || r->cur >= r->end) return -1;
    // The bits already taken from the current byte are subtracted here, so a request that is too
    // long fails before anything is consumed.
    const int64_t avail = int64_t(r->end - r->cur) * 8 - r->bit_offset;
    if (n > avail) return -1;
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        v = v << 1 | ((*r->cur >> (7 - r->bit_offset)) & 1u);
        if (++r->bit_offset == 8) {
            r->bit_offset = 0;
            ++r->cur;
        }
    }
    if (dst) *dst = v;
    return 0;
}

// Stops at the start of the block: 5 bytes in, a rewind of 3 leaves the cursor at 2, while one of
// 8 goes to the start. An n below 1 also means the start.
int32_t sflvd_rdbuf_rewind(sflvd_rdbuf *r, int32_t n)
{
    if (n < 1 || r->cur < r->start || r->cur - r->start < n)
        r->cur = r->start;
    else
        r->cur -= n;
    return 0;
}

// Reads a 16-bit length and that many bytes. No terminator is written, so the caller needs
// *length, and maximum must not exceed the room in dst. A failure after the length leaves the
// cursor behind the length field.
int32_t sflvd_rdbuf_ecma_str(sflvd_rdbuf *r, char *dst, int32_t *length, int32_t maximum)
{
    uint32_t n;
    if (sflvd_rdbuf_int16(r, &n) != 0) return -1;
    if (int32_t(n) > maximum) return -1;
    if (sflvd_rdbuf_read(r, dst, int32_t(n)) != 0) return -1;
    if (length) *length = int32_t(n);
    return 0;
}

uint8_t *sflvd_rdbuf_cur(const sflvd_rdbuf *r) { return r->cur < r->end ? r->cur : nullptr; }

} // extern "C"

namespace {

enum Amf : uint8_t { kNumber = 0, kBoolean = 1, kString = 2, kObject = 3, kEcma = 8, kObjectEnd = 9,
                     kStrictArray = 10, kDate = 11 };

// Containers nest at most this deep; deeper input ends the parse as a
// failing property would.
constexpr int kMaxDepth = 32;
// Names are held without a terminator, so all 32 bytes can be used. A longer name fails the
// property and ends the object around it.
constexpr int32_t kMaxName = 32;

// The type given here, not the type byte in the file, selects how read_listed decodes a listed
// value.
struct Key {
    const char *name;
    Amf type;
    size_t offset;   // of the value field (booleans: int32 slot)
    size_t count_at; // strict arrays: offset of the count
};

#define M(f) offsetof(sflvd_metadata, f)
// The offset must name a field that fits the type, because read_listed writes through it
// unchecked: a double for numbers, an int32 for booleans, a double pointer with an int32 count for
// strict arrays. The keyframes entry has no field; its members filepositions and times are found
// here by their own names when the object is walked.
const Key kKeys[] = {
    {"hasKeyframes", kBoolean, M(has_keyframes), 0},
    {"hasVideo", kBoolean, M(has_video), 0},
    {"hasMetadata", kBoolean, M(has_metadata), 0},
    {"hasCuePoints", kBoolean, M(has_cue_points), 0},
    {"canSeekToEnd", kBoolean, M(can_seek_to_end), 0},
    {"duration", kNumber, M(duration), 0},
    {"lasttimestamp", kNumber, M(lasttimestamp), 0},
    {"lastkeyframetimestamp", kNumber, M(lastkeyframetimestamp), 0},
    {"filesize", kNumber, M(filesize), 0},
    {"datasize", kNumber, M(datasize), 0},
    {"videocodecid", kNumber, M(videocodecid), 0},
    {"width", kNumber, M(width), 0},
    {"height", kNumber, M(height), 0},
    {"framerate", kNumber, M(framerate), 0},
    {"videodatarate", kNumber, M(videodatarate), 0},
    {"videosize", kNumber, M(videosize), 0},
    {"audiocodecid", kNumber, M(audiocodecid), 0},
    {"audiosize", kNumber, M(audiosize), 0},
    {"audiodatarate", kNumber, M(audiodatarate), 0},
    {"audiodelay", kNumber, M(audiodelay), 0},
    {"keyframes", kObject, 0, 0},
    {"filepositions", kStrictArray, M(filepositions), M(filepositions_count)},
    {"times", kStrictArray, M(times), M(times_count)},
};
#undef M

// The lengths are compared first because name has no terminator, and so that a mere prefix such as
// "time" does not match "times".
const Key *find_key(const char *name, int32_t n)
{
    for (const Key &k : kKeys)
        if (std::strlen(k.name) == size_t(n) && std::memcmp(k.name, name, size_t(n)) == 0) return &k;
    return nullptr;
}

// Assembles the big-endian bits as an integer and copies them into a double: 40 24 and six zero
// bytes give 10.0. Infinities and NaN become 0, so later arithmetic on metadata starts from finite
// values.
double read_double(const uint8_t *b)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return std::isfinite(d) ? d : 0.0;
}

// Declared ahead because property, object, read_listed and skip_value call one another; depth is
// passed along to bound that recursion.
int32_t property(sflvd_rdbuf *r, sflvd_metadata *dst, int depth);
int32_t skip_value(sflvd_rdbuf *r, uint8_t type, int depth);

// Object body into dst (NULL: nothing stored); never fails itself.
void object(sflvd_rdbuf *r, sflvd_metadata *dst, int depth)
{
    while (!sflvd_rdbuf_eob(r)) {
        uint8_t b[3];
        if (sflvd_rdbuf_read(r, b, 3) != 0) return;
        // An empty name followed by the end type closes the object.
        if (b[0] == 0 && b[1] == 0 && b[2] == kObjectEnd) return;
        // The three bytes were the name length and the first byte of the name, so they are given
        // back for property to read again.
        sflvd_rdbuf_rewind(r, 3);
        if (property(r, dst, depth) != 0) return;
    }
}

// Strict array of numbers into *count/*values (NULL: stepped over).
int32_t number_array(sflvd_rdbuf *r, int32_t *count, double **values)
{
    uint32_t n;
    if (sflvd_rdbuf_int32(r, &n) != 0) return -1;
    // each element takes 9 bytes: a longer count cannot be met
    const uint32_t cap = uint32_t(sflvd_rdbuf_remained(r) / 9);
    // Limits the allocation to what the data can hold: a count of 1000000 with 90 bytes left
    // becomes 10.
    if (n > cap) n = cap;
    double *a = nullptr;
    if (values) {
        // A file may list the same array twice. The earlier one is released here and the later one
        // takes its place.
        if (*values) {
            std::free(*values);
            *values = nullptr;
            *count = 0;
        }
        // At least one element is requested, since malloc(0) may return null and would look like a
        // lack of memory.
        a = static_cast<double *>(std::malloc(size_t(n ? n : 1) * sizeof(double)));
        if (!a) return -1;
    }
    uint32_t got = 0;
    while (got < n && !sflvd_rdbuf_eob(r)) {
        uint8_t b[9];
        if (sflvd_rdbuf_read(r, b, 9) != 0) break;
        // An element of another type ends the array. The values read so far are kept, and got
        // becomes the count.
        if (b[0] != kNumber) break;
        if (a) a[got] = read_double(b + 1);
        ++got;
    }
    if (values) {
        *values = a;
        *count = int32_t(got);
    }
    return 0;
}

// Decodes a value listed in kKeys into its field. dst must not be null, since each offset is taken
// from it.
int32_t read_listed(sflvd_rdbuf *r, const Key *k, sflvd_metadata *dst, int depth)
{
    uint8_t *base = reinterpret_cast<uint8_t *>(dst);
    switch (k->type) {
    case kNumber: {
        uint8_t b[8];
        if (sflvd_rdbuf_read(r, b, 8) != 0) return -1;
        const double d = read_double(b);
        std::memcpy(base + k->offset, &d, sizeof d);
        return 0;
    }
    case kBoolean: {
        uint8_t v;
        if (sflvd_rdbuf_byte(r, &v) != 0) return -1;
        const int32_t slot = v;
        std::memcpy(base + k->offset, &slot, sizeof slot);
        return 0;
    }
    case kObject:
        if (depth >= kMaxDepth) return -1;
        // dst is handed down, so listed names inside the object are stored too; this is how the
        // key-frame arrays are reached.
        object(r, dst, depth + 1);
        return 0;
    case kStrictArray: {
        int32_t *count = reinterpret_cast<int32_t *>(base + k->count_at);
        double **values = reinterpret_cast<double **>(base + k->offset);
        // Fails when the count cannot be read or memory runs out. Pointer and count are reset
        // together, so sflvd_metadata_deinit does not free the array a second time.
        if (number_array(r, count, values) != 0) {
            std::free(*values);
            *values = nullptr;
            *count = 0;
            return -1;
        }
        return 0;
    }
    default: return -1;
    }
}

// Steps over a value whose type byte has been read, storing nothing. Containers recurse with depth
// + 1 and fail at kMaxDepth, which bounds the stack that nested input can use.
int32_t skip_value(sflvd_rdbuf *r, uint8_t type, int depth)
{
    switch (type) {
    case kNumber: return sflvd_rdbuf_read(r, nullptr, 8);
    case kBoolean: return sflvd_rdbuf_read(r, nullptr, 1);
    // A date is an 8-byte number followed by a 2-byte time zone.
    case kDate: return sflvd_rdbuf_read(r, nullptr, 10);
    case kString: {
        uint32_t n;
        if (sflvd_rdbuf_int16(r, &n) != 0) return -1;
        return sflvd_rdbuf_read(r, nullptr, int32_t(n));
    }
    case kObject:
        if (depth >= kMaxDepth) return -1;
        object(r, nullptr, depth + 1);
        return 0;
    case kEcma: {
        uint32_t n;
        if (sflvd_rdbuf_int32(r, &n) != 0) return -1;
        if (depth >= kMaxDepth) return -1;
        // The null dst keeps a nested name such as width from overwriting the field of the stream
        // itself.
        for (uint32_t i = 0; i < n && !sflvd_rdbuf_eob(r); ++i)
            if (property(r, nullptr, depth + 1) != 0) return -1;
        return 0;
    }
    case kStrictArray: {
        uint32_t n;
        if (sflvd_rdbuf_int32(r, &n) != 0) return -1;
        if (depth >= kMaxDepth) return -1;
        // Elements have a type byte but no name, so they go straight to skip_value instead of
        // through property.
        for (uint32_t i = 0; i < n && !sflvd_rdbuf_eob(r); ++i) {
            uint8_t t;
            if (sflvd_rdbuf_byte(r, &t) != 0 || t > 12) return -1;
            if (skip_value(r, t, depth + 1) != 0) return -1;
        }
        return 0;
    }
    default: return 0; // movie clip, null, undefined, reference, end, long string
    }
}

bool named(const char *name, int32_t n, const char *want)
{
    return int32_t(std::strlen(want)) == n && std::memcmp(name, want, size_t(n)) == 0;
}

// A string property of the top level that is a tag: kept as UTF-8 text.
// 1 stored, 0 not a tag, -1 a read failure.
int32_t tag_property(sflvd_rdbuf *r, sflvd_metadata *dst, const char *name, int32_t n)
{
    scmn_tags &t = dst->tags;
    scmn_text_slot *slot = named(name, n, "title")          ? &t.title
                           : named(name, n, "artist")       ? &t.artist
                           : named(name, n, "album")        ? &t.album
                           : named(name, n, "genre")        ? &t.genre
                           : named(name, n, "date")         ? &t.date
                           : named(name, n, "composer")     ? &t.composer
                           : named(name, n, "album_artist") ? &t.album_artist
                                                            : nullptr;
    const bool track = named(name, n, "track");
    // Returns before the cursor moves, so property can still skip the string as an ordinary value.
    if (!slot && !track) return 0;
    uint32_t len;
    if (sflvd_rdbuf_int16(r, &len) != 0) return -1;
    const uint8_t *p = sflvd_rdbuf_cur(r);
    // At the end of the data p is null, which is accepted only for an empty string.
    if (int32_t(len) > sflvd_rdbuf_remained(r) || (len > 0 && !p)) return -1;
    if (track) {
        int32_t v = 0, total = 0;
        uint32_t i = 0;
        // Testing v before each digit limits it to six digits, so it cannot overflow. The text
        // "3/12" gives v 3 and, from the loop after the slash, total 12; "7" alone leaves total 0.
        for (; i < len && p[i] >= '0' && p[i] <= '9' && v < 100000; ++i) v = v * 10 + (p[i] - '0');
        if (i < len && p[i] == '/')
            for (++i; i < len && p[i] >= '0' && p[i] <= '9' && total < 100000; ++i) total = total * 10 + (p[i] - '0');
        // Text without a positive leading number leaves the track fields as they were.
        if (v > 0) {
            t.track_number = v;
            t.track_total = total;
            dst->has_tags = 1;
        }
    } else if (len > 0 && !slot->text.data) {
        // The first non-empty value of a tag wins; a repeated one is stepped over. The extra byte
        // holds a terminator that the stored length does not count. If memory runs out the tag is
        // dropped and the parse goes on.
        auto *text = static_cast<uint8_t *>(std::malloc(len + 1));
        if (text) {
            std::memcpy(text, p, len);
            text[len] = 0;
            slot->text = {SCMN_TEXT_UTF8, int32_t(len), text};
            dst->has_tags = 1;
        }
    }
    // The text was read through p without moving the cursor, so the string is consumed here in
    // every case.
    return sflvd_rdbuf_read(r, nullptr, int32_t(len)) == 0 ? 1 : -1;
}

// One named property; values are stored only when dst is given.
int32_t property(sflvd_rdbuf *r, sflvd_metadata *dst, int depth)
{
    char name[kMaxName];
    int32_t n = 0;
    uint8_t type;
    if (sflvd_rdbuf_ecma_str(r, name, &n, kMaxName) != 0) return -1;
    if (sflvd_rdbuf_byte(r, &type) != 0 || type > 12) return -1;
    const Key *k = find_key(name, n);
    if (k && dst) return read_listed(r, k, dst, depth);
    // Only strings directly in the top-level array are taken as tags; a title inside a nested
    // object is skipped.
    if (dst && depth == 0 && type == kString) {
        const int32_t got = tag_property(r, dst, name, n);
        if (got != 0) return got < 0 ? -1 : 0;
    }
    return skip_value(r, type, depth);
}

// The pointers are left as they are, so the caller must clear the structure afterwards, as
// sflvd_metadata_deinit does.
void free_tags(sflvd_metadata *m)
{
    scmn_tags &t = m->tags;
    for (scmn_text_slot *slot : {&t.title, &t.artist, &t.album, &t.genre, &t.date, &t.composer, &t.album_artist})
        std::free(slot->text.data);
}

} // namespace

extern "C" {

// Every pointer in m is freed, so m must be zeroed before its first use. The final clearing lets a
// second call find nothing to free.
void sflvd_metadata_deinit(sflvd_metadata *m)
{
    if (!m) return;
    std::free(m->filepositions);
    std::free(m->times);
    free_tags(m);
    std::memset(m, 0, sizeof *m);
}

int32_t sflvd_metadata_parse(const uint8_t *body, int32_t size, sflvd_metadata *m)
{
    sflvd_rdbuf r;
    sflvd_rdbuf_attach(&r, const_cast<uint8_t *>(body), size);
    uint8_t marker;
    // A body that does not start with a string is not an error: 0 is returned and m keeps its
    // former content.
    if (sflvd_rdbuf_byte(&r, &marker) != 0 || marker != kString) return 0;
    char name[kMaxName];
    int32_t n = 0;
    uint8_t type;
    if (sflvd_rdbuf_ecma_str(&r, name, &n, kMaxName) != 0 || sflvd_rdbuf_byte(&r, &type) != 0 || type > 13 ||
        n != 10 || std::memcmp(name, "onMetaData", 10) != 0 || type != kEcma) {
        sflvd_metadata_deinit(m);
        return -3;
    }
    // Releases the result of an earlier parse before new values are written over its pointers.
    sflvd_metadata_deinit(m);
    uint32_t count;
    if (sflvd_rdbuf_int32(&r, &count) != 0) return -3;
    // The stored count is only an upper bound, as the end of the data or a failing property also
    // stops the loop. What was read up to then is kept and the result is still 0.
    for (uint32_t i = 0; i < count && !sflvd_rdbuf_eob(&r); ++i)
        if (property(&r, m, 0) != 0) break;
    // The smaller count makes each index valid in both arrays: 120 positions with 118 times give
    // 118.
    m->keyframe_count = m->filepositions_count < m->times_count ? m->filepositions_count : m->times_count;
    return 0;
}

// Reads the tag at *position and parses it when it is script data. Returns -6 when the seek fails,
// -5 when memory runs out and -3 for a malformed tag. For another tag type it clears m, returns 0
// and leaves *next_position unset.
int32_t sflvd_metadata_init(const scmn_mfal *table, void *file, const int64_t *position, sflvd_metadata *m,
                            int64_t *next_position)
{
    if (!seek_to(table, file, *position)) return -6;
    sflvd_tag t;
    if (sflvd_tag_read(table, file, &t) != 0) return -3;
    if (t.type != SFLVD_KIND_SCRIPT) {
        sflvd_metadata_deinit(m);
        return 0;
    }
    if (t.size == 0) return -3;
    int64_t file_size = 0;
    // Header (11 bytes) and body must fit in the file. The test precedes the allocation, and is
    // passed over when the size cannot be had; a short read then fails below.
    if (table->size(file, &file_size) == 0 && t.position + 11 + int64_t(t.size) > file_size) {
        sflvd_metadata_deinit(m);
        return -3;
    }
    *next_position = t.position + 11 + int64_t(t.size) + 4;
    uint8_t *body = static_cast<uint8_t *>(std::malloc(t.size));
    if (!body) return -5;
    sflvd_rdbuf r;
    if (sflvd_rdbuf_init(&r, body, int32_t(t.size), table, file, 1) != 0) {
        std::free(body);
        sflvd_metadata_deinit(m);
        return -3;
    }
    const int32_t res = sflvd_metadata_parse(body, int32_t(t.size), m);
    // The parse copied the strings and decoded the arrays into memory of their own, so nothing in
    // m points into body.
    std::free(body);
    return res;
}

} // extern "C"
