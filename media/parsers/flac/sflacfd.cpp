// FLAC file parser: metadata blocks, frame search by sync code and header
// CRC-8, seeking by interpolation on frame numbers.
#include <algorithm>
#include <array>
#include <cstring>

#include <vornff/sflacfd.h>
#include <vornscmn/scmn.h>

namespace {

constexpr int64_t kUnit = 10000000; // 100 ns per second
constexpr int kMaxCovers = SCMN_TAGS_MAX_COVERS;

// Each entry is the CRC-8 remainder of one byte, fed in from the top bit with polynomial 0x07. For
// i = 1, seven shifts give 0x80 and the eighth drops that bit and leaves 0x07, so t[1] is 0x07.
constexpr std::array<uint8_t, 256> make_crc8()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int b = 0; b < 8; b++)
            c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
        t[i] = c;
    }
    return t;
}

// Same scheme at 16 bits with polynomial 0x8005. The byte starts in the high half of c, so the
// eight shifts push it out completely: i = 1 starts as 0x0100 and ends as 0x8005.
constexpr std::array<uint16_t, 256> make_crc16()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; b++)
            c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc8 = make_crc8();
constexpr auto kCrc16 = make_crc16();

// What parse_frm_hdr keeps of a header. find_frm compares the three codes to decide whether two
// headers belong to the same stream, and uses the number to tell whether they are neighbours.
struct FrmHdr {
    int64_t number;
    int sr_code;
    int channels;
    int ss_code;
};

} // namespace

extern "C" {
// A const object at namespace scope has internal linkage in C++, so this extern declaration is
// what makes the table visible outside this file.
VORNFF_API extern const uint16_t tbl_crc16[256];
// A plain C array copied from the constexpr table at compile time. R lists 4 entries and R16 lists
// 16, so the sixteen R16 uses cover indices 0 to 255 in order.
const uint16_t tbl_crc16[256] = {
#define R(i) kCrc16[i], kCrc16[i + 1], kCrc16[i + 2], kCrc16[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};
}

// The handle shared by the calls below. It owns the config buffer, the tag texts and the cover
// data. info.tags points into this same struct, so a copy of info handed to a caller holds a
// borrowed pointer that ends with sflacfd_delete.
struct sflacfd {
    uint32_t tag;
    sflacfd *self;
    sflacf_fal fal;
    sflacfd_info info;
    // File position of the first frame header, set by create once find_frm has succeeded. Seeking
    // uses it as the lower end of its range.
    int64_t first_pos;
    scmn_tags tags;
    // Null until STREAMINFO has been read. A handle that create returns has it set, which
    // sflacfd_get_fmt depends on.
    uint8_t *config;
    uint8_t search_left;
    int32_t has_streaminfo;
    int32_t has_tags;
};

namespace {

bool valid(const sflacfd *h)
{
    return h && h->tag == VORNFF_TAG_FLCD;
}

// The mask makes the difference right after wr has wrapped, which needs a power-of-two size. With
// size 4096, rd 4090 and wr 10 the result is (10 - 4090) & 4095 = 16. Equal indices mean empty, so
// a ring holds at most size - 1 bytes.
int32_t buffered(const sflacf_fal *r)
{
    return (r->wr - r->rd) & (r->size - 1);
}

// Does not check off against the fill level. Callers keep it below buffered(), otherwise they
// would read stale ring bytes.
uint8_t at(const sflacf_fal *r, int32_t off)
{
    return r->buf[(r->rd + off) & (r->size - 1)];
}

// Cheap test on the first four header bytes, taken big-endian, before the CRC is computed. Bit 16,
// the blocking strategy, is left open, so both FF F8 and FF F9 pass. For FF F8 C9 18 the codes are
// bs 12, sr 9, ch 1 and ss 4, and the word is accepted.
bool pretest(uint32_t w)
{
    if ((w >> 18) != 0x3FFE || ((w >> 17) & 1))
        return false;
    const uint32_t bs = (w >> 12) & 15, sr = (w >> 8) & 15, ch = (w >> 4) & 15, ss = (w >> 1) & 7;
    // sample-size code 7 is 32 bits (RFC 9639); 3 is reserved
    return bs != 0 && sr != 15 && ch <= 10 && ss != 3 && (w & 1) == 0;
}

// Frame header at a buffered offset; 0 and its fields, or -3.
int parse_frm_hdr(const sflacf_fal *r, int32_t off, FrmHdr *out)
{
    const int32_t avail = buffered(r) - off;
    // Covers the reads of b[0] to b[4] below. The exact length is tested against need once the
    // variable fields are known.
    if (avail < 6)
        return -3;
    // A straight copy removes the ring's wrap from the parsing below. The longest header takes 4
    // fixed bytes, 7 for the number, 2 for the block size, 2 for the rate and 1 for the CRC. With
    // one subframe byte that makes 17, so 24 is enough.
    uint8_t b[24];
    const int32_t n = avail < 24 ? avail : 24;
    for (int i = 0; i < n; i++)
        b[i] = at(r, off + i);
    const uint32_t w = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    if (!pretest(w))
        return -3;
    int p = 4;
    // The frame number is coded like UTF-8, extended to seven bytes: the lead byte gives the count
    // of continuation bytes and the top bits of the value. CF A8 has one extra byte and yields (15
    // << 6) | 40 = 1000. Leads 0x80 to 0xBF and 0xFF cannot start a number.
    const uint8_t lead = b[p];
    int extra;
    uint64_t num;
    if (lead < 0x80) {
        extra = 0;
        num = lead;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        extra = 1;
        num = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        num = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        extra = 3;
        num = lead & 0x07;
    } else if (lead >= 0xF8 && lead < 0xFC) {
        extra = 4;
        num = lead & 0x03;
    } else if (lead >= 0xFC && lead < 0xFE) {
        extra = 5;
        num = lead & 0x01;
    } else if (lead == 0xFE) {
        extra = 6;
        num = 0;
    } else {
        return -3;
    }
    p++;
    const int bs = (w >> 12) & 15, sr = (w >> 8) & 15;
    // The final 2 stands for the CRC-8 byte and the first subframe byte, both read below. With one
    // continuation byte, bs 7 and sr 12 the sum is 5 + 1 + 2 + 1 + 2 = 11.
    const int need = p + extra + (bs == 6 ? 1 : bs == 7 ? 2 : 0) + (sr == 12 ? 1 : (sr == 13 || sr == 14) ? 2 : 0) + 2;
    // A header cut off by the end of the buffered data gives the same -3 as a bad one, so callers
    // need enough bytes in the ring before they ask.
    if (need > n)
        return -3;
    for (int i = 0; i < extra; i++, p++) {
        if ((b[p] & 0xC0) != 0x80)
            return -3;
        num = (num << 6) | (b[p] & 0x3F);
    }
    p += bs == 6 ? 1 : bs == 7 ? 2 : 0;
    p += sr == 12 ? 1 : (sr == 13 || sr == 14) ? 2 : 0;
    // The CRC runs over every header byte before the CRC byte itself, including the optional block
    // size and rate bytes that were just stepped over.
    uint8_t crc = 0;
    for (int i = 0; i < p; i++)
        crc = kCrc8[crc ^ b[i]];
    if (crc != b[p])
        return -3;
    // The byte after the CRC opens the first subframe. Its top bit must be zero, and the type
    // ranges refused here weed out audio bytes that pass the CRC-8 by chance.
    const uint8_t sub = b[p + 1];
    const int type = (sub >> 1) & 0x3F;
    if ((sub & 0x80) || (type >= 2 && type <= 7) || (type >= 16 && type <= 31))
        return -3;
    const int ch = (w >> 4) & 15;
    out->number = static_cast<int64_t>(num);
    // Codes 12 to 14 mean that the rate follows in extra bytes, which are not kept. They are
    // stored as 0, the code for a rate taken from STREAMINFO, and so compare equal to it.
    out->sr_code = (sr >= 12 && sr <= 14) ? 0 : sr;
    // Codes 8 to 10 are the stereo decorrelation modes. Mapping them to 2 lets frames of one
    // stream match even when the encoder changes mode between them.
    out->channels = ch < 8 ? ch + 1 : 2;
    out->ss_code = (w >> 1) & 7;
    return 0;
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Lengths from the file are unsigned 32-bit while sflacf_fal_skip takes a signed count, so the
// skip goes in steps of at most 0x40000000. A length of 0x90000000 takes three steps, the last of
// 0x10000000. Zero succeeds without touching the reader.
int32_t skip_long(sflacf_fal *r, uint32_t n)
{
    while (n > 0) {
        const int32_t k = n > 0x40000000u ? 0x40000000 : static_cast<int32_t>(n);
        if (sflacf_fal_skip(r, k) != 0)
            return 1;
        n -= static_cast<uint32_t>(k);
    }
    return 0;
}

// Vorbis comment lengths are little-endian as stored. parse_picture uses this too and swaps the
// result, because picture fields are big-endian.
int32_t read_le32(sflacf_fal *r, uint32_t *v)
{
    uint8_t b[4];
    if (sflacf_fal_read(r, b, 4) != 4)
        return -3;
    *v = le32(b);
    return 0;
}

// Leading decimal digits; 0 when none.
int32_t leading_number(const uint8_t *s, int32_t n, int32_t *used)
{
    int64_t v = 0;
    int32_t i = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        // Digits stop being added once v reaches 100000000, so the largest result is 999999999 and
        // the final cast fits. The loop still counts the remaining digits, so used points past the
        // whole number. For "3/12" the result is 3 and used is 1.
        if (v < 100000000)
            v = v * 10 + (s[i] - '0');
        i++;
    }
    if (used)
        *used = i;
    return static_cast<int32_t>(v);
}

// Folds ASCII lower case in s but not in p, so the prefixes passed in must be upper case.
bool prefix_is(const uint8_t *s, int32_t n, const char *p)
{
    const int32_t len = static_cast<int32_t>(std::strlen(p));
    if (n < len)
        return false;
    for (int32_t i = 0; i < len; i++) {
        uint8_t c = s[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 32);
        if (c != static_cast<uint8_t>(p[i]))
            return false;
    }
    return true;
}

// Clearing the struct after the frees leaves no stale pointers or cover count, so a second call
// finds nothing to free.
void free_tags(scmn_tags *t)
{
    scmn_text_slot *slots[] = {&t->title, &t->artist, &t->album, &t->genre, &t->album_artist,
                               &t->author, &t->composer, &t->writer, &t->date};
    for (scmn_text_slot *s : slots)
        if (s->text.data)
            scmn_mfree_align32(s->text.data);
    for (int i = 0; i < t->cover_count && i < kMaxCovers; i++)
        if (t->covers[i].addr)
            scmn_mfree_align32(t->covers[i].addr);
    std::memset(t, 0, sizeof(*t));
}

int32_t parse_streaminfo(sflacfd *h, uint32_t len)
{
    if (len < 34)
        return -3;
    // A repeated STREAMINFO block reuses the buffer of the first.
    if (!h->config) {
        h->config = static_cast<uint8_t *>(scmn_malloc_align32(SFLACFD_CONFIG_SIZE));
        if (!h->config)
            return SFLACFD_ERR_NOMEM;
    }
    // Rebuilds a minimal stream head: the marker, a block header with type 0, no last-block flag
    // and length 34, then the 34 bytes as read. It stays the same whatever the file's own header
    // flag or a longer block said.
    uint8_t *c = h->config;
    std::memcpy(c, "fLaC", 4);
    c[4] = 0;
    c[5] = 0;
    c[6] = 0;
    c[7] = 34;
    if (sflacf_fal_read(&h->fal, c + 8, 34) != 34)
        return -3;
    if (len > 34)
        skip_long(&h->fal, len - 34);
    const uint8_t *s = c + 8;
    sflacfd_info &in = h->info;
    // The fields are packed big-endian: 16, 16, 24, 24, 20, 3, 5 and 36 bits. With s[10] to s[13]
    // equal to 0A C4 42 F0, the rate is 0xAC44 = 44100, channels are 1 + 1 = 2 and bits per sample
    // 15 + 1 = 16.
    in.min_block = (s[0] << 8) | s[1];
    in.max_block = (s[2] << 8) | s[3];
    in.min_frame = (s[4] << 16) | (s[5] << 8) | s[6];
    int32_t max_frame = (s[7] << 16) | (s[8] << 8) | s[9];
    in.sample_rate = (s[10] << 12) | (s[11] << 4) | (s[12] >> 4);
    in.channels = ((s[12] >> 1) & 7) + 1;
    in.bits_per_sample = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
    in.total_samples = (static_cast<int64_t>(s[13] & 15) << 32) | (uint32_t(s[14]) << 24) |
                       (uint32_t(s[15]) << 16) | (uint32_t(s[16]) << 8) | s[17];
    // Times are computed as frame number times max_block, which holds only when the block size is
    // constant. The config pointer is cleared with the free because the cleanup in sflacfd_create
    // frees any config that is still set.
    if (in.min_block != in.max_block) {
        scmn_mfree_align32(h->config);
        h->config = nullptr;
        return SFLACFD_ERR_VARBLOCK;
    }
    // No frame can exceed a verbatim encoding of the block; a larger (or
    // missing) maximum is capped to that, which bounds the ring.
    const int32_t bound = static_cast<int32_t>(
        static_cast<int64_t>(in.max_block) * in.channels * (in.bits_per_sample + 1) / 8 + 1024);
    // Zero means the encoder did not record a maximum. For 4096 samples of 16-bit stereo the
    // product is 131072, while the bound is 4096 * 2 * 17 / 8 + 1024 = 18432, so the cap below
    // decides.
    if (max_frame == 0)
        max_frame = in.max_block * in.bits_per_sample * in.channels;
    if (max_frame > bound)
        max_frame = bound;
    in.max_frame = max_frame;
    in.seekable = 0;
    h->has_streaminfo = 1;
    // The ring has to hold a whole frame plus the start of the next one, because find_frm proves
    // where a frame ends by the header that follows it.
    return sflacf_fal_resize_buf(&h->fal, max_frame + 13);
}

// Keeps in left the bytes of the block not yet claimed. take() checks a length against it before
// anything is read, so a length field in the file cannot carry the parser past the end of the
// block.
int32_t parse_picture(sflacfd *h, uint32_t len)
{
    scmn_tags *t = &h->tags;
    // Pictures beyond the limit are skipped and reported as success, so the metadata loop carries
    // on with the next block.
    if (t->cover_count >= kMaxCovers)
        return skip_long(&h->fal, len) ? -3 : 0;
    uint32_t left = len;
    uint32_t v = 0;
    auto take = [&](uint32_t n) -> bool {
        if (n > left)
            return false;
        left -= n;
        return true;
    };
    auto fail = [&]() -> int32_t {
        skip_long(&h->fal, left);
        return -3;
    };
    if (!take(4) || sflacf_fal_skip(&h->fal, 4))
        return fail();
    for (int i = 0; i < 2; i++) { // MIME type, description
        if (!take(4) || read_le32(&h->fal, &v))
            return fail();
        // read_le32 assembles by value rather than by host order, so an unconditional swap gives
        // the big-endian length on any machine.
        v = __builtin_bswap32(v);
        if (!take(v) || skip_long(&h->fal, v))
            return fail();
    }
    // Width, height, colour depth and palette size, four bytes apiece, none of which is kept.
    if (!take(16) || sflacf_fal_skip(&h->fal, 16))
        return fail();
    if (!take(4) || read_le32(&h->fal, &v))
        return fail();
    v = __builtin_bswap32(v);
    // An empty picture is refused, and the upper limit keeps the casts of v to a signed int
    // positive.
    if (!take(v) || v == 0 || v > 0x7FFFFFF0u)
        return fail();
    auto *data = static_cast<uint8_t *>(scmn_malloc_align32(static_cast<int>(v)));
    if (!data) {
        // take(v) has already removed the picture from left, so v is added back to reach the end
        // of the block.
        skip_long(&h->fal, left + v);
        return SFLACFD_ERR_NOMEM;
    }
    if (sflacf_fal_read(&h->fal, data, static_cast<int32_t>(v)) != static_cast<int32_t>(v)) {
        scmn_mfree_align32(data);
        return -3;
    }
    skip_long(&h->fal, left);
    // The image type comes from the data's leading bytes. The MIME string was skipped above and
    // has no say.
    int32_t mt = SCMN_COVER_OTHER;
    if (v >= 2 && data[0] == 'B' && data[1] == 'M')
        mt = SCMN_COVER_BMP;
    else if (v >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        mt = SCMN_COVER_JPEG;
    else if (v >= 4 && !std::memcmp(data, "GIF8", 4))
        mt = SCMN_COVER_GIF;
    else if (v >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        mt = SCMN_COVER_PNG;
    // The count rises only after the data has been read in full, so free_tags does not meet a
    // half-filled entry. From here the tags own the buffer.
    sthmb_bitb &c = t->covers[t->cover_count++];
    std::memset(&c, 0, sizeof(c));
    c.addr = data;
    c.data_size = v;
    c.mt = mt;
    h->has_tags = 1;
    return 0;
}

// The peek comes first to give the reader a chance to refill before the end flag and the fill
// level are examined.
bool at_eof(sflacf_fal *r)
{
    sflacf_fal_peek1(r, 0);
    return r->eof && buffered(r) == 0;
}

int64_t pos_of(sflacf_fal *r)
{
    int64_t p = 0;
    sflacf_fal_getpos(r, &p);
    return p;
}

// Multiplies before dividing, so rounding does not add up from frame to frame. With 4096 samples
// at 44100 Hz, frame 1 starts at 40960000000 / 44100 = 928798. The rate must not be zero;
// sflacfd_create refuses such files.
uint64_t time_of(const sflacfd *h, uint64_t frame)
{
    return frame * static_cast<uint64_t>(h->info.max_block) * kUnit /
           static_cast<uint64_t>(h->info.sample_rate);
}

} // namespace

extern "C" {

// Expects the reader at the first byte of the block's content: vendor length and text, comment
// count, then a length and NAME=value text per comment. left shrinks before each part is read, so
// an inflated count or length ends in fail() and not in a read beyond the block.
int32_t parse_vorbis_comment(sflacf_fal *r, uint32_t block_length, scmn_tags *t)
{
    if (!r || !t)
        return -3;
    uint32_t left = block_length;
    auto fail = [&]() -> int32_t {
        skip_long(r, left);
        return -3;
    };
    uint32_t v = 0;
    if (left < 4 || read_le32(r, &v))
        return fail();
    left -= 4;
    if (v > left || skip_long(r, v))
        return fail();
    left -= v;
    uint32_t n = 0;
    if (left < 4 || read_le32(r, &n))
        return fail();
    left -= 4;
    struct Field {
        const char *prefix;
        scmn_text_slot *slot;
        int32_t *number;
    };
    // The equals sign belongs to the prefix, which keeps ALBUM= from matching ALBUMARTIST=. Two
    // spellings share the album_artist slot, so whichever comes first in the file fills it. DATE
    // fills a text and a number: 1999-05-01 is stored whole and gives year 1999.
    const Field fields[] = {
        {"TITLE=", &t->title, nullptr},
        {"ARTIST=", &t->artist, nullptr},
        {"ALBUM=", &t->album, nullptr},
        {"ALBUMARTIST=", &t->album_artist, nullptr},
        {"ALBUM ARTIST=", &t->album_artist, nullptr},
        {"COMPILATION=", nullptr, &t->compilation},
        {"COMPOSER=", &t->composer, nullptr},
        {"GENRE=", &t->genre, nullptr},
        {"AUTHOR=", &t->author, nullptr},
        {"DATE=", &t->date, &t->year},
        {"TRACKNUMBER=", nullptr, &t->track_number},
        {"DISCNUMBER=", nullptr, &t->disc_number},
        {"LYRICIST=", &t->writer, nullptr},
    };
    for (uint32_t i = 0; i < n; i++) {
        uint32_t len = 0;
        if (left < 4 || read_le32(r, &len))
            return fail();
        left -= 4;
        if (len > left)
            return fail();
        left -= len;
        // The longest prefix, "ALBUM ARTIST=", has 13 characters, so 16 bytes are enough to
        // recognise a field. They are peeked, not consumed, so an unwanted comment can be skipped
        // by its full length.
        uint8_t head[16];
        const int32_t hn = len < sizeof(head) ? static_cast<int32_t>(len) : static_cast<int32_t>(sizeof(head));
        sflacf_fal_peek1(r, hn - 1);
        sflacf_fal_peek(r, head, hn);
        const Field *f = nullptr;
        for (const Field &c : fields)
            if (prefix_is(head, hn, c.prefix)) {
                f = &c;
                break;
            }
        // A filled slot keeps its first value.
        const bool take = f && (f->slot ? !f->slot->text.data : *f->number == 0);
        // A field with a text slot is judged by that slot alone. A field with just a number counts
        // as empty while it is 0, so a later comment can still replace a stored 0.
        if (!take) {
            if (skip_long(r, len))
                return -3;
            continue;
        }
        const uint32_t plen = static_cast<uint32_t>(std::strlen(f->prefix));
        sflacf_fal_skip(r, static_cast<int32_t>(plen));
        const uint32_t vlen = len - plen;
        // One byte more than the value holds the terminating zero. The stored length leaves it
        // out.
        auto *val = static_cast<uint8_t *>(scmn_malloc_align32(static_cast<int>(vlen + 1)));
        if (!val) {
            // Running out of memory loses this one field; the comments after it are still read.
            skip_long(r, vlen);
            continue;
        }
        if (sflacf_fal_read(r, val, static_cast<int32_t>(vlen)) != static_cast<int32_t>(vlen)) {
            scmn_mfree_align32(val);
            return -3;
        }
        val[vlen] = 0;
        const int32_t vn = static_cast<int32_t>(vlen);
        if (f->number) {
            int32_t used = 0;
            *f->number = leading_number(val, vn, &used);
            // In "3/12" the first number stops at index 1, where the slash is, and the total is
            // parsed from index 2.
            if (f->number == &t->track_number && used < vn && val[used] == '/')
                t->track_total = leading_number(val + used + 1, vn - used - 1, nullptr);
        }
        if (f->slot) {
            f->slot->text.encoding = SCMN_TEXT_UTF8;
            f->slot->text.length = vn;
            f->slot->text.data = val;
        } else {
            // Fields without a slot needed the text only for parsing the number.
            scmn_mfree_align32(val);
        }
    }
    skip_long(r, left);
    return 0;
}

// Leaves the reader on the first metadata block header, where sflacfd_parse_meta must start. A
// leading ID3v2 tag stores its size in four bytes of seven bits, not counting its own 10-byte
// header: 00 00 07 5E is 7 * 128 + 94 = 990, so 1000 bytes are skipped.
int32_t sflacfd_check_flac(sflacfd *h)
{
    if (!valid(h))
        return SFLACFD_ERR_HANDLE;
    sflacf_fal *r = &h->fal;
    if (sflacf_fal_peek1(r, 0) == 'I' && sflacf_fal_peek1(r, 1) == 'D' && sflacf_fal_peek1(r, 2) == '3') {
        uint32_t size = 0;
        for (int i = 6; i < 10; i++)
            size = (size << 7) | (sflacf_fal_peek1(r, i) & 0x7F);
        if (skip_long(r, size + 10))
            return SFLACFD_ERR_FORMAT;
    }
    if (sflacf_fal_peek4(r, 0) != 0x664C6143u) // "fLaC"
        return SFLACFD_ERR_FORMAT;
    sflacf_fal_skip(r, 4);
    return 0;
}

int32_t sflacfd_parse_meta(sflacfd *h)
{
    if (!valid(h))
        return SFLACFD_ERR_HANDLE;
    sflacf_fal *r = &h->fal;
    int64_t size = 0;
    sflacf_fal_getsize(r, &size);
    int32_t res = 0;
    for (;;) {
        const uint32_t w = sflacf_fal_read4(r);
        if (w == 0 && at_eof(r))
            break;
        // The block header word holds the last-block flag, a 7-bit type and a 24-bit length.
        // 0x84000028 is the last block, type 4, with 40 bytes.
        const int last = w >> 31;
        const int type = (w >> 24) & 0x7F;
        const uint32_t len = w & 0xFFFFFF;
        if (len == 0)
            break;
        // The block's last byte must lie inside the file. At position 100 a block of 50 bytes ends
        // at 149, so a size of 149 stops the loop and 150 does not. An unknown size turns the test
        // off.
        if (size > 0 && pos_of(r) + len - 1 >= size)
            break;
        switch (type) {
        case 0: res = parse_streaminfo(h, len); break;
        case 3:
            // Seek points are read past; seeking does not use them.
            res = skip_long(r, len) ? -3 : 0;
            h->info.seekable = 1;
            break;
        case 4:
            res = parse_vorbis_comment(r, len, &h->tags);
            if (res == 0)
                h->has_tags = 1;
            break;
        case 6: res = parse_picture(h, len); break;
        case 127: res = -3; break;
        default: // padding, application, cuesheet, reserved types
            res = skip_long(r, len) ? -3 : 0;
            break;
        }
        if (res != 0 || last)
            break;
    }
    // Once STREAMINFO is known, a damaged later block, such as a picture that returned -3, does
    // not fail the file. The frame search finds the audio by its sync codes from wherever the
    // reader stopped.
    if (h->has_streaminfo && res != SFLACFD_ERR_VARBLOCK && res != SFLACFD_ERR_NOMEM)
        return 0;
    if (res == SFLACFD_ERR_VARBLOCK || (res == SFLACFD_ERR_NOMEM && !h->has_streaminfo))
        return res;
    return SFLACFD_ERR_FORMAT;
}

// Moves the reader to the next frame header and leaves it there unread, so a second call reports
// the same frame. The size is the distance to the following header. Bytes that belong to no frame
// are skipped on the way, and 1 means that the data has ended.
int32_t sflacfd_find_frm(sflacfd *h, int32_t *size, int64_t *number)
{
    if (!valid(h))
        return SFLACFD_ERR_HANDLE;
    sflacf_fal *r = &h->fal;
    // A header whose search found no header of its codes up to clear_end
    // (a file position) spares the next header of the same codes that
    // search again: only what lies beyond it is new.
    int64_t clear_end = -1;
    uint32_t clear_codes = 0;
    for (;;) {
        // Asks for 24 bytes, as many as parse_frm_hdr copies.
        sflacf_fal_peek1(r, 23);
        if (at_eof(r))
            return 1;
        FrmHdr f{};
        if (parse_frm_hdr(r, 0, &f) == 0) {
            const int32_t c = sflacf_fal_bytes_peek(r);
            const int64_t here = pos_of(r);
            const uint32_t codes = (static_cast<uint32_t>(f.sr_code) << 16) |
                                   (static_cast<uint32_t>(f.channels) << 8) | static_cast<uint32_t>(f.ss_code);
            // The next header cannot begin inside the four fixed bytes of this one.
            int32_t from = 4;
            // With here = 1000 and c = 500, a failed search sets clear_end to 1495. A candidate
            // with the same codes at 1200 then starts at offset 295. The cap at c makes the loop
            // end at once when nothing new is buffered.
            if (clear_end >= 0 && codes == clear_codes && clear_end - here > from)
                from = static_cast<int32_t>(std::min<int64_t>(clear_end - here, c));
            int32_t fallback = -1;
            int32_t found = -1;
            for (int32_t off = from; off + 6 <= c; off++) {
                if (at(r, off) != 0xFF || (at(r, off + 1) & 0xFE) != 0xF8)
                    continue;
                FrmHdr g{};
                if (parse_frm_hdr(r, off, &g) != 0 || g.sr_code != f.sr_code ||
                    g.channels != f.channels || g.ss_code != f.ss_code)
                    continue;
                // The successor's number confirms the end of this frame.
                if (g.number == f.number + 1) {
                    found = off;
                    break;
                }
                // A header that fits the stream but has another number is kept in reserve, for
                // example when frame 8 is missing and 9 follows 7. The first such match counts,
                // and a true successor further on still beats it.
                if (fallback < 0)
                    fallback = off;
            }
            if (found < 0)
                found = fallback;
            if (found < 0 && c >= 6) {
                clear_end = here + c - 5;  // offsets up to c - 6 were tried
                clear_codes = codes;
            }
            // The last frame has no successor, so it runs to the end of the data, including any
            // bytes appended after the audio.
            if (found < 0 && r->eof)
                found = c;
            if (found > 0) {
                if (size)
                    *size = found;
                if (number)
                    *number = f.number;
                return 0;
            }
        }
        // On to the next sync code among the buffered bytes: no header can
        // start before it.
        const int32_t c = buffered(r);
        // Without a sync code in the ring, k stops at c - 1 and the last byte stays, since it may
        // be the first half of a sync pair. With a single byte left, k is 1 and that byte goes, so
        // every pass advances.
        int32_t k = 1;
        while (k + 1 < c && (at(r, k) != 0xFF || (at(r, k + 1) & 0xFE) != 0xF8))
            k++;
        if (sflacf_fal_skip(r, k) != 0)
            return 1;
    }
}

// Searches for nothing and does not move on: while data remains it reports the largest frame size
// and number 0.
int32_t sflacfd_find_frm2(sflacfd *h, int32_t *size, int64_t *number)
{
    if (!valid(h))
        return SFLACFD_ERR_HANDLE;
    if (at_eof(&h->fal))
        return 1;
    if (size)
        *size = h->info.max_frame;
    if (number)
        *number = 0;
    return 0;
}

// Scans backwards, so the first hit is the last header among the buffered bytes, and the reader
// moves onto it. It sees nothing beyond the ring; the caller must first place the reader close
// enough to the end. On -3 the reader stays where it was.
int32_t sflacfd_find_prev_frm(sflacfd *h, int64_t *number)
{
    if (!valid(h))
        return SFLACFD_ERR_HANDLE;
    sflacf_fal *r = &h->fal;
    const int32_t c = sflacf_fal_bytes_peek(r);
    for (int32_t off = c - 6; off >= 0; off--) {
        if (at(r, off) != 0xFF || (at(r, off + 1) & 0xFE) != 0xF8)
            continue;
        FrmHdr f{};
        if (parse_frm_hdr(r, off, &f) == 0 && f.channels == h->info.channels) {
            sflacf_fal_skip(r, off);
            if (number)
                *number = f.number;
            return 0;
        }
    }
    return -3;
}

static int32_t probe_last(sflacfd *h, int64_t *last)
{
    int64_t size = 0;
    sflacf_fal_getsize(&h->fal, &size);
    // The last frame is at most max_frame long, so its header lies within that many bytes of the
    // end. The reader is moved and not put back; both callers save the position beforehand.
    int64_t p = size - h->info.max_frame;
    // A file shorter than one frame is searched from its start.
    if (p < 0)
        p = 0;
    if (size <= 0 || sflacf_fal_setpos(&h->fal, &p) != 0)
        return -3;
    return sflacfd_find_prev_frm(h, last);
}

// Opens the file, reads the metadata, settles the duration and finds the first frame, in that
// order, because each step uses what the one before left in the handle. On success the reader
// stands on the first frame. duration, out and error may be null.
sflacfd *sflacfd_create(const scmn_mfal *table, const int64_t *duration, sflacfd_info *out, int32_t *error)
{
    int32_t dummy;
    int32_t *err = error ? error : &dummy;
    auto *h = static_cast<sflacfd *>(scmn_malloc_align32(sizeof(sflacfd)));
    if (!h) {
        *err = SFLACFD_ERR_NOMEM;
        return nullptr;
    }
    std::memset(h, 0, sizeof(*h));
    h->tag = VORNFF_TAG_FLCD;
    h->self = h;
    // A small power-of-two ring is enough for metadata. parse_streaminfo resizes it when the frame
    // size is known.
    int32_t r = sflacf_fal_create(&h->fal, table, 4096);
    if (r < 0) {
        *err = r == -4 ? SFLACFD_ERR_OPEN : SFLACFD_ERR_NOMEM;
        scmn_mfree_align32(h);
        return nullptr;
    }
    r = sflacfd_check_flac(h);
    if (r == 0)
        r = sflacfd_parse_meta(h);
    // A zero rate would make every time a division by zero.
    if (r == 0 && h->info.sample_rate == 0)
        r = SFLACFD_ERR_FORMAT;
    sflacfd_info &in = h->info;
    if (r == 0) {
        const int64_t hint = duration ? *duration : 0;
        // A nonzero caller's duration beats the file's own sample count.
        if (hint != 0) {
            in.duration = hint;
        } else if (in.total_samples > 0) {
            // total_samples has 36 bits, so the product stays below 6.9e17 and fits in 64 bits.
            in.duration = in.total_samples * kUnit / in.sample_rate;
        } else {
            // probe_last jumps to the end of the file, so the position is put back before the
            // first frame is looked for.
            const int64_t back = pos_of(&h->fal);
            int64_t last = 0;
            // Numbers start at 0, so the end of the last frame is the start time of frame last +
            // 1.
            if (probe_last(h, &last) != 0)
                r = SFLACFD_ERR_NOFRAME;
            else
                in.duration = static_cast<int64_t>(time_of(h, static_cast<uint64_t>(last) + 1));
            sflacf_fal_setpos(&h->fal, &back);
        }
    }
    if (r == 0) {
        int32_t sz = 0;
        int64_t num = 0;
        if (sflacfd_find_frm(h, &sz, &num) != 0)
            r = SFLACFD_ERR_NOFRAME;
        else
            h->first_pos = pos_of(&h->fal);
    }
    // One exit for every failure after the reader was created. Tags and config may be partly
    // filled, and both frees cope with that because the handle began zeroed.
    if (r != 0) {
        *err = r;
        free_tags(&h->tags);
        if (h->config)
            scmn_mfree_align32(h->config);
        sflacf_fal_delete(&h->fal);
        h->tag = 0;
        scmn_mfree_align32(h);
        return nullptr;
    }
    int64_t size = 0;
    sflacf_fal_getsize(&h->fal, &size);
    if (size > 0) {
        // Average bytes per second of audio, from which sflacfd_seek makes its first guess:
        // 1000000 bytes over 50000000 units is 200000. A value that does not fit 32 bits is stored
        // as 0.
        const double br = in.duration > 0
            ? static_cast<double>(size - h->first_pos) * kUnit / static_cast<double>(in.duration)
            : 0.0;
        in.byte_rate = br > 2147483647.0 || br < 0 ? 0 : static_cast<int32_t>(br);
        in.seekable = 1;
    }
    in.format_tag = 61868;
    // Set before the copy to out, so the caller's struct carries the pointer as well. It stays
    // usable until sflacfd_delete.
    in.tags = h->has_tags ? &h->tags : nullptr;
    h->search_left = 100;
    if (out)
        *out = in;
    *err = 0;
    return h;
}

// The handle is gone whatever the result; the return value is the outcome of closing the reader.
int32_t sflacfd_delete(sflacfd *h)
{
    if (!valid(h))
        return SFLACFD_ERR_HANDLE;
    free_tags(&h->tags);
    if (h->config)
        scmn_mfree_align32(h->config);
    const int32_t r = sflacf_fal_delete(&h->fal);
    h->tag = 0;
    scmn_mfree_align32(h);
    return r;
}

int32_t sflacfd_get_info(sflacfd *h, sflacfd_info *out)
{
    if (!valid(h) || !out)
        return SFLACFD_ERR_HANDLE;
    *out = h->info;
    return 0;
}

// A null buf asks for the length alone. Otherwise buf must have room for SFLACFD_CONFIG_SIZE
// bytes, since no capacity is passed in.
int32_t sflacfd_get_fmt(sflacfd *h, uint8_t *buf, int32_t *length)
{
    if (!valid(h))
        return SFLACFD_ERR_HANDLE;
    if (length)
        *length = SFLACFD_CONFIG_SIZE;
    if (buf)
        std::memcpy(buf, h->config, SFLACFD_CONFIG_SIZE);
    return 0;
}

// With a null buf it reports size and times but leaves the frame in place, so the next call
// returns the same one. Times are written only when both start and end are given. A result of 1
// means the end of the data.
int32_t sflacfd_get_frm(sflacfd *h, uint8_t *buf, int32_t capacity, int32_t *length, int64_t *start,
                        int64_t *end)
{
    if (!valid(h))
        return SFLACFD_ERR_HANDLE;
    int32_t len_dummy;
    if (!length)
        length = &len_dummy;
    *length = 0;
    int32_t len = 0;
    int64_t num = 0;
    // Frames are always located by search, so every frame comes whole and
    // with its own time.
    if (sflacfd_find_frm(h, &len, &num) != 0)
        return 1;
    if (h->search_left > 0 && num != 0)
        h->search_left--;
    if (start && end) {
        *start = static_cast<int64_t>(time_of(h, static_cast<uint64_t>(num)));
        *end = static_cast<int64_t>(time_of(h, static_cast<uint64_t>(num) + 1));
    }
    *length = len;
    if (!buf)
        return 0;
    // A capacity of zero or less means that buf holds at least max_frame bytes.
    const int32_t cap = capacity > 0 ? capacity : h->info.max_frame;
    // An oversized frame is consumed, so the next call moves on to the following frame. length
    // still tells how large it was.
    if (len > h->info.max_frame || len > cap) {
        sflacf_fal_skip(&h->fal, len);
        return SFLACFD_ERR_TOOBIG;
    }
    *length = sflacf_fal_read(&h->fal, buf, len);
    return *length > 0 ? 0 : 1;
}

// Works out the frame number for the target, closes in on it by interpolation, then walks forward
// to the frame. On success the reader stands on that header, ready for sflacfd_get_frm; the
// failures after the position is saved put it back.
int32_t sflacfd_seek(sflacfd *h, const int64_t *target, int64_t *reached)
{
    if (!valid(h) || !target)
        return SFLACFD_ERR_HANDLE;
    sflacfd_info &in = h->info;
    if (in.sample_rate <= 0 || in.max_block <= 0)
        return SFLACFD_ERR_NOFRAME;
    sflacf_fal *r = &h->fal;
    const int64_t back = pos_of(r);
    const uint64_t tgt = *target < 0 ? 0 : static_cast<uint64_t>(*target);
    // The frame whose time span holds the target, by the times get_frm gives.
    uint64_t F = static_cast<uint64_t>(static_cast<double>(tgt) * in.sample_rate /
                                       (static_cast<double>(in.max_block) * kUnit));
    // The quotient in doubles can miss by a frame at a boundary, so both loops correct it with the
    // integer times. At 44100 Hz and 4096 samples, target 1000000 gives 1.08, so F = 1, and 928798
    // <= 1000000 < 1857596 confirms it.
    while (F > 0 && time_of(h, F) > tgt)
        F--;
    while (time_of(h, F + 1) <= tgt)
        F++;

    int64_t size = 0;
    sflacf_fal_getsize(r, &size);
    int64_t last = 0;
    // A target beyond the last frame is refused before the search begins.
    if (probe_last(h, &last) != 0 || static_cast<uint64_t>(last) < F) {
        sflacf_fal_setpos(r, &back);
        return SFLACFD_ERR_NOFRAME;
    }
    const int64_t Fi = static_cast<int64_t>(F);
    // Average bytes per frame. When byte_rate is 0 the first guess is simply first_pos.
    const double bpf = static_cast<double>(in.byte_rate) * in.max_block / in.sample_rate;
    // lo_pos and lo_n describe a frame at or before the wanted one, hi_pos and hi_n a point beyond
    // or at the end. The loop narrows this range, and lo_pos is where the final walk starts.
    int64_t lo_pos = h->first_pos, lo_n = 0, hi_pos = size, hi_n = last;
    int64_t P = h->first_pos + static_cast<int64_t>(static_cast<double>(Fi) * bpf);
    for (int iter = 0; iter < 64; iter++) {
        if (P < lo_pos)
            P = lo_pos;
        if (P >= hi_pos)
            break;
        if (sflacf_fal_setpos(r, &P) != 0)
            break;
        int32_t sz = 0;
        int64_t n = 0;
        if (sflacfd_find_frm(h, &sz, &n) != 0)
            break;
        const int64_t fp = pos_of(r);
        // The bound is set to where the header was found, not to the guess P. Numbers outside lo_n
        // to Fi do not move it.
        if (n <= Fi && n >= lo_n) {
            lo_pos = fp;
            lo_n = n;
        }
        // One frame off is near enough, because the walk below covers the rest.
        if (n - Fi <= 1 && Fi - n <= 1)
            break;
        double step;
        if (n < Fi) {
            if (hi_n - n <= 0)
                break;
            // Assumes that bytes grow evenly with frame numbers in the range. With 90000 bytes
            // left, 10 frames to go and 30 frames up to hi_n, the step is 30000. The test before
            // it keeps the divisor positive.
            step = static_cast<double>(hi_pos - P) * static_cast<double>(Fi - n) / static_cast<double>(hi_n - n);
        } else {
            if (n - lo_n <= 0)
                break;
            // Fi - n is negative here, so the step leads backwards.
            step = static_cast<double>(P - lo_pos) * static_cast<double>(Fi - n) / static_cast<double>(n - lo_n);
            if (n < hi_n) {
                hi_pos = P;
                hi_n = n;
            }
        }
        const int64_t s = static_cast<int64_t>(step);
        // A step under one byte would repeat the same probe.
        if (s == 0)
            break;
        P += s;
    }
    // Walk from the best lower bound to the frame itself.
    if (sflacf_fal_setpos(r, &lo_pos) != 0) {
        sflacf_fal_setpos(r, &back);
        return SFLACFD_ERR_NOFRAME;
    }
    for (;;) {
        int32_t sz = 0;
        int64_t n = 0;
        if (sflacfd_find_frm(h, &sz, &n) != 0) {
            sflacf_fal_setpos(r, &back);
            return SFLACFD_ERR_NOFRAME;
        }
        // If the wanted frame is missing, the next higher number is accepted, and reached tells
        // the time actually arrived at.
        if (n >= Fi) {
            if (reached)
                *reached = static_cast<int64_t>(time_of(h, static_cast<uint64_t>(n)));
            break;
        }
        sflacf_fal_skip(r, sz);
    }
    h->search_left = 100;
    return 0;
}

} // extern "C"
