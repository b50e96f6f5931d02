// MPEG audio file parser: sync search, VBR headers, duration, index, ID3.
#include <cstdlib>
#include <cstring>

#include <mediathumb/smp123fd.h>

namespace {

// Times in this file are in units of 10,000,000 to the second. Durations, index entries and seek
// targets share that unit, so they can be compared directly.
constexpr int64_t kSec = 10000000;
constexpr int64_t kIndexStep = 5 * kSec;
constexpr int kBlockEntries = 128;
constexpr int kSyncSteps = 131073;

struct IdxEntry {
    int64_t time;
    int64_t pos;
};

// Index entries sit in a linked list of fixed blocks, so the index can grow during playback
// without moving entries already stored. Blocks before the last one are full; count says how much
// of a block is in use.
struct IdxBlock {
    IdxEntry e[kBlockEntries];
    IdxBlock *next;
    int32_t count;
};

// The position in this array is the genre number found in ID3 tags, so the order must not change.
// The limits 147 and 148 used further down follow from its length.
const char *const kGenres[148] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",
    "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal",
    "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime",
    "Jpop", "Synthpop"};

// kbit/s by [MPEG-1?][layer-1][index]
const uint16_t kRates[2][3][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
// Rows follow the two version bits of the header: 0 is MPEG-2.5, 2 is MPEG-2, 3 is MPEG-1, and row
// 1 is the reserved value. Columns follow the two sample rate bits.
const int32_t kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// Tests the 11 sync bits and refuses reserved version, layer, bit rate and sample rate values.
// decode_header needs this first because bit rate index 15 and sample rate index 3 lie outside its
// tables; smp123fd_seek_frm also uses it alone to judge the header after a candidate frame.
bool fields_valid(uint32_t h)
{
    return (h & 0xFFE00000u) == 0xFFE00000u && ((h >> 19) & 3) != 1 && ((h >> 17) & 3) != 0 &&
           ((h >> 12) & 15) != 15 && ((h >> 10) & 3) != 3;
}

// Header word to frame information; false when no frame length follows.
bool decode_header(uint32_t h, smp123fd_frm *f)
{
    if (!fields_valid(h)) return false;
    const int ver = int((h >> 19) & 3), layer = 4 - int((h >> 17) & 3);
    const int bri = int((h >> 12) & 15), sri = int((h >> 10) & 3), pad = int((h >> 9) & 1);
    if (ver == 0 && layer != 3) return false; // MPEG-2.5 is Layer III only
    const int32_t kbps = kRates[ver == 3][layer - 1][bri];
    const int32_t sr = kSampleRates[ver][sri];
    // Bit rate index 0 (free format) gives no rate to compute a length from, so such a header is
    // refused here. This also keeps the divisions below from dividing by zero.
    if (kbps == 0 || sr == 0) return false;
    const int32_t br = kbps * 1000;
    int32_t len, spf;
    if (layer == 1) {
        len = (12 * br / sr + pad) * 4;
        spf = 384;
    } else if (layer == 2) {
        len = 144 * br / sr + pad;
        spf = 1152;
    } else {
        // For MPEG-1 Layer III at 128 kbit/s and 44100 Hz, 144 * 128000 / 44100 truncates to 417
        // bytes, or 418 with the padding bit. The lower versions carry half the samples per frame,
        // hence the factor 72.
        len = (ver == 3 ? 144 : 72) * br / sr + pad;
        spf = ver == 3 ? 1152 : 576;
    }
    if (len <= 4) return false;
    f->version = ver;
    f->layer = layer;
    f->bytes_per_second = br / 8;
    f->samples_per_frame = spf;
    f->sample_rate = sr;
    f->channels = ((h >> 6) & 3) == 3 ? 1 : 2;
    f->length = len;
    // Truncated to whole time units: 1152 samples at 44100 Hz give 261224, about 26.1 ms.
    f->duration = int64_t(spf) * kSec / sr;
    return true;
}

} // namespace

struct smp123fd {
    uint32_t tag;
    // Holds the struct's own address, so valid() also refuses a bytewise copy of a handle placed
    // elsewhere.
    smp123fd *self;
    sthmb_fal fal;
    smp123fd_info info;
    // Audio bytes counted from first_pos. Both are provisional (the whole file from 0) until
    // smp123fd_get_info has found the first frame and read any VBR header.
    int64_t data_size;
    int64_t first_pos;
    // Start time of the next frame to be returned. It advances by frame durations and is replaced
    // by a seek.
    int64_t cur_time;
    // Owns the text and cover buffers. info.tags points here, so callers lose the tags when the
    // handle is deleted.
    scmn_tags tags;
    IdxBlock *first_blk;
    IdxBlock *cur_blk;
    // Time up to which the index is taken to reach. Playback past it appends an entry, and a seek
    // beyond it is estimated from the bit rate instead.
    int64_t next_idx_time;
    // Set after an estimated seek. cur_time is then only approximate, so smp123fd_get_frm stops
    // adding index entries until a seek goes through the index again.
    int32_t bitrate_seek;
    int64_t file_size;
    int32_t have_tags;
};

namespace {

bool valid(const smp123fd *h) { return h && h->tag == SMP123FD_TAG && h->self == h; }

int64_t pos_of(smp123fd *h)
{
    int64_t p = 0;
    smp123f_fal_getpos(&h->fal, &p);
    return p;
}

bool at_end(smp123fd *h)
{
    // A peeked zero can also be a real byte of the file, so the position has to confirm the end.
    return smp123f_fal_peek1(&h->fal, 0) == 0 && pos_of(h) >= h->file_size;
}

void set_slot(scmn_text_slot *s, const uint8_t *p, int64_t n, int32_t enc)
{
    // The first writer wins: a slot that already has text is left alone, so a repeated frame or a
    // later tag can't replace it or leak its buffer. The upper limit keeps the length within
    // int32_t.
    if (s->text.data || n < 0 || n > (int64_t(1) << 30)) return;
    auto *c = static_cast<uint8_t *>(std::malloc(size_t(n) + 2));
    if (!c) return;
    if (n) std::memcpy(c, p, size_t(n));
    // Two zero bytes end the copy, which terminates both 8-bit and 16-bit text. The stored length
    // excludes them.
    c[n] = c[n + 1] = 0;
    s->text.data = c;
    s->text.length = int32_t(n);
    s->text.encoding = enc;
}

void set_genre_text(scmn_text_slot *s, const char *name)
{
    set_slot(s, reinterpret_cast<const uint8_t *>(name), int64_t(std::strlen(name)), SCMN_TEXT_8BIT);
}

// Text of a text frame body (encoding byte first): encoding, start, length.
void frame_text(const uint8_t *b, int64_t n, int32_t *enc, const uint8_t **p, int64_t *len)
{
    *enc = SCMN_TEXT_8BIT;
    *p = b;
    *len = 0;
    if (n < 1) return;
    const uint8_t e = b[0];
    *enc = e == 1 ? SCMN_TEXT_UTF16LE : e == 2 ? SCMN_TEXT_UTF16BE : e == 3 ? SCMN_TEXT_UTF8 : SCMN_TEXT_8BIT;
    const uint8_t *t = b + 1;
    int64_t m = n - 1;
    // A byte order mark overrides the order implied by the encoding byte and is cut from the text.
    // Without one, encoding 1 is read as little endian.
    if (e == 1 || e == 2) {
        if (m >= 2 && t[0] == 0xFF && t[1] == 0xFE) {
            *enc = SCMN_TEXT_UTF16LE;
            t += 2, m -= 2;
        } else if (m >= 2 && t[0] == 0xFE && t[1] == 0xFF) {
            *enc = SCMN_TEXT_UTF16BE;
            t += 2, m -= 2;
        }
        // Dropping an odd last byte keeps the terminator test below on whole 16-bit units.
        m &= ~int64_t(1);
        while (m >= 2 && t[m - 1] == 0 && t[m - 2] == 0) m -= 2; // terminators
    } else {
        if (m >= 3 && t[0] == 0xEF && t[1] == 0xBB && t[2] == 0xBF) t += 3, m -= 3;
        while (m >= 1 && t[m - 1] == 0) --m;
    }
    *p = t;
    *len = m;
}

// Decimal digits of a text frame up to the first non-digit; *rest is what
// follows them (for "n/total").
int32_t frame_number(const uint8_t *b, int64_t n, int64_t *rest)
{
    int32_t enc;
    const uint8_t *p;
    int64_t len;
    frame_text(b, n, &enc, &p, &len);
    const int step = enc == SCMN_TEXT_UTF16LE || enc == SCMN_TEXT_UTF16BE ? 2 : 1;
    // Offset of the low byte within a 16-bit unit: second in big endian, first in little endian.
    // With 8-bit text the step is 1 and this is 0, so one loop serves all encodings.
    const int lo = enc == SCMN_TEXT_UTF16BE ? 1 : 0;
    int64_t v = 0, i = 0;
    for (; i + step <= len; i += step) {
        const uint8_t c = p[i + lo];
        if (step == 2 && p[i + 1 - lo] != 0) break;
        if (c < '0' || c > '9') break;
        // The test stops the value growing after nine digits, so it stays at or below 999,999,999
        // and fits int32_t. Further digits are still stepped over, which keeps *rest right.
        if (v < 100000000) v = v * 10 + (c - '0');
    }
    // The offset is counted from b, encoding byte included. For 8-bit "3/12" the function returns
    // 3 and *rest is 2, the place of the slash.
    if (rest) *rest = (p - b) + i;
    return int32_t(v);
}

// Steps over the variable header of a picture frame and appends a copy of the image to the covers.
// With encoding 0, "image/jpeg" and an empty description, i goes from 1 to 12 past the MIME
// string, to 13 past the picture type and to 14 past the description, where the image starts.
void take_cover(smp123fd *h, const uint8_t *b, int64_t n, int version)
{
    scmn_tags *t = &h->tags;
    if (t->cover_count >= SCMN_TAGS_MAX_COVERS || n < 1) return;
    const uint8_t enc = b[0];
    int64_t i = 1;
    // Version 2.2 has a fixed three-letter image format here; later versions have a
    // zero-terminated MIME string.
    if (version == 2) {
        i += 3;
    } else {
        while (i < n && b[i]) ++i;
        ++i;
    }
    ++i; // picture type
    if (i > n) return;
    // The description ends with a zero in its own character width, so 16-bit text must be searched
    // in pairs. A single zero byte is common inside it.
    if (enc == 1 || enc == 2) {
        while (i + 1 < n && (b[i] || b[i + 1])) i += 2;
        i += 2;
    } else {
        while (i < n && b[i]) ++i;
        ++i;
    }
    if (i >= n) return;
    const uint8_t *pic = b + i;
    const int64_t len = n - i;
    // The type comes from the first bytes of the image and not from the declared format. An image
    // with none of these signatures is dropped.
    int32_t mt = 0;
    if (len >= 2 && pic[0] == 0xFF && pic[1] == 0xD8) mt = SCMN_COVER_JPEG;
    else if (len >= 2 && pic[0] == 'B' && pic[1] == 'M') mt = SCMN_COVER_BMP;
    else if (len >= 3 && !std::memcmp(pic, "GIF", 3)) mt = SCMN_COVER_GIF;
    else if (len >= 4 && pic[0] == 0x89 && pic[1] == 'P' && pic[2] == 'N' && pic[3] == 'G') mt = SCMN_COVER_PNG;
    if (!mt) return;
    auto *c = static_cast<uint8_t *>(std::malloc(size_t(len)));
    if (!c) return;
    std::memcpy(c, pic, size_t(len));
    sthmb_bitb *cv = &t->covers[t->cover_count++];
    std::memset(cv, 0, sizeof *cv);
    cv->addr = c;
    cv->data_size = len;
    cv->mt = mt;
}

// Sorts one frame body into the tags. Text and pictures are copied, so the caller can free b
// afterwards. Text slots and non-zero numbers that are already set are kept.
void take_frame(smp123fd *h, const char *id, int version, const uint8_t *b, int64_t n)
{
    scmn_tags *t = &h->tags;
    // Version 2.2 ids have three letters and later ones four, so each test names both forms.
    auto is = [&](const char *v34, const char *v2) { return version == 2 ? !std::memcmp(id, v2, 3) : !std::memcmp(id, v34, 4); };
    scmn_text_slot *slot = is("TIT2", "TT2")   ? &t->title
                           : is("TPE1", "TP1") ? &t->artist
                           : is("TALB", "TAL") ? &t->album
                           : is("TPE2", "TP2") ? &t->album_artist
                           : is("TEXT", "TXT") ? &t->author
                           : is("TCOM", "TCM") ? &t->composer
                           : version != 2 && !std::memcmp(id, "TDAT", 4) ? &t->date
                                                                          : nullptr;
    int32_t enc;
    const uint8_t *p;
    int64_t len;
    if (slot) {
        frame_text(b, n, &enc, &p, &len);
        set_slot(slot, p, len, enc);
    } else if (is("TCON", "TCO")) {
        if (t->genre.text.data) return;
        frame_text(b, n, &enc, &p, &len);
        const int step = enc == SCMN_TEXT_UTF16LE || enc == SCMN_TEXT_UTF16BE ? 2 : 1;
        const int lo = enc == SCMN_TEXT_UTF16BE ? 1 : 0;
        // A leading "(17)" is a reference into the genre table and becomes "Rock"; text after the
        // bracket is ignored. A number above 147 falls through, and the text is stored as written.
        if (len >= 2 * step && p[lo] == '(' && p[step + lo] >= '0' && p[step + lo] <= '9') {
            int v = 0;
            for (int64_t i = step; i + step <= len && p[i + lo] >= '0' && p[i + lo] <= '9' && v < 1000; i += step)
                v = v * 10 + (p[i + lo] - '0');
            if (v <= 147) {
                set_genre_text(&t->genre, kGenres[v]);
                return;
            }
        }
        set_slot(&t->genre, p, len, enc);
    } else if (is("TYER", "TYE") || (version >= 4 && !std::memcmp(id, "TDRC", 4))) {
        // version 2.4 has the year at the head of its recording time
        if (!t->year) t->year = frame_number(b, n, nullptr);
    } else if (is("TRCK", "TRK")) {
        int64_t rest = 0;
        const int32_t v = frame_number(b, n, &rest);
        if (!t->track_number) {
            t->track_number = v;
            // Called again just for the encoding, which gives the character width for reading past
            // the slash; p and len aren't used.
            frame_text(b, n, &enc, &p, &len);
            const int step = enc == SCMN_TEXT_UTF16LE || enc == SCMN_TEXT_UTF16BE ? 2 : 1;
            const int lo = enc == SCMN_TEXT_UTF16BE ? 1 : 0;
            // rest is an offset into the raw body, so the bound is n. With 8-bit "3/12", b[2] is
            // the slash and the digits from b[3] make the total 12.
            if (rest + step <= n && b[rest + lo] == '/') {
                int64_t v2 = 0;
                for (int64_t i = rest + step; i + step <= n && b[i + lo] >= '0' && b[i + lo] <= '9'; i += step)
                    if (v2 < 100000000) v2 = v2 * 10 + (b[i + lo] - '0');
                t->track_total = int32_t(v2);
            }
        }
    } else if (is("TPOS", "TPA")) {
        if (!t->disc_number) t->disc_number = frame_number(b, n, nullptr);
    } else if (is("TCMP", "TCP")) {
        if (!t->compilation) t->compilation = frame_number(b, n, nullptr);
    } else if (is("APIC", "PIC")) {
        take_cover(h, b, n, version);
    } else {
        return;
    }
    h->have_tags = 1;
}

// Reads a size as four groups of 7 bits unless a top bit is set, which a syncsafe number can't
// have; then it is taken as plain big endian. Bytes 0, 0, 2, 1 give 257, while 0, 0, 2, 0x81 give
// 641.
uint32_t syncsafe_or_plain(const uint8_t *b)
{
    if ((b[0] | b[1] | b[2] | b[3]) & 0x80)
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return uint32_t(b[0]) << 21 | uint32_t(b[1]) << 14 | uint32_t(b[2]) << 7 | b[3];
}

// Decides which bodies smp123fd_parse_id3v2 loads into memory. An id handled in take_frame must be
// listed here too, or its body is skipped before take_frame sees it.
bool is_frame_text_or_cover(const char *id, int version)
{
    static const char *const v34[] = {"TIT2", "TPE1", "TALB", "TCON", "TPE2", "TEXT", "TCOM",
                                      "TDAT", "TYER", "TRCK", "TPOS", "TCMP", "APIC", "TDRC"};
    static const char *const v2[] = {"TT2", "TP1", "TAL", "TCO", "TP2", "TXT", "TCM", "TYE", "TRK", "TPA", "TCP", "PIC"};
    if (version == 2) {
        for (const char *s : v2)
            if (!std::memcmp(id, s, 3)) return true;
        return false;
    }
    for (const char *s : v34)
        if (!std::memcmp(id, s, 4)) return true;
    return false;
}

void free_index(smp123fd *h)
{
    IdxBlock *b = h->first_blk;
    while (b) {
        IdxBlock *n = b->next;
        std::free(b);
        b = n;
    }
    h->first_blk = h->cur_blk = nullptr;
}

void free_tags(scmn_tags *t)
{
    // Walks by address from title to date, so it relies on those members being consecutive text
    // slots. A slot placed outside that range would not be freed.
    for (scmn_text_slot *s = &t->title; s <= &t->date; ++s) std::free(s->text.data);
    for (int i = 0; i < t->cover_count && i < SCMN_TAGS_MAX_COVERS; ++i) std::free(t->covers[i].addr);
    std::memset(t, 0, sizeof *t);
}

int32_t index_count(const smp123fd *h)
{
    int32_t n = 0;
    for (const IdxBlock *b = h->first_blk; b; b = b->next) n += b->count;
    return n;
}

} // namespace

extern "C" const char *smp123fd_genre(int32_t n) { return n >= 0 && n < 148 ? kGenres[n] : nullptr; }

// Appends at the tail without sorting, so callers must add entries in time order for the search in
// smp123fd_seek to work. Returns -1 when there is no block or no memory for a new one.
extern "C" int32_t smp123fd_add_idx(smp123fd *h, const int64_t *time, const int64_t *pos)
{
    if (!valid(h) || !time || !pos) return -2;
    IdxBlock *b = h->cur_blk;
    if (!b) return -1;
    if (b->count == kBlockEntries) {
        auto *nb = static_cast<IdxBlock *>(std::calloc(1, sizeof(IdxBlock)));
        if (!nb) return -1;
        b->next = nb;
        h->cur_blk = b = nb;
    }
    b->e[b->count++] = IdxEntry{*time, *pos};
    // Moves on by a fixed five seconds whatever the entry's own time is; smp123fd_get_info sets
    // the value itself after loading a VBRI table.
    h->next_idx_time += kIndexStep;
    return 0;
}

// Moves forward to the next plausible frame and leaves the position on its header. Returns 0 when
// found and 1 at the end of the file or after kSyncSteps single-byte steps.
extern "C" int32_t smp123fd_seek_frm(smp123fd *h, smp123fd_frm *frm)
{
    if (!valid(h) || !frm) return -2;
    sthmb_fal *f = &h->fal;
    for (int steps = 0; steps < kSyncSteps;) {
        if (at_end(h)) return 1;
        const uint32_t w = smp123f_fal_peek4(f, 0);
        smp123fd_frm cand;
        if (decode_header(w, &cand)) {
            // Four header bytes can match by chance inside audio data, so a candidate counts only
            // if another header or a trailing tag follows it, or if it ends exactly at the end of
            // the audio data.
            const uint32_t nx = smp123f_fal_peek4(f, cand.length);
            const uint32_t n3 = nx >> 8;
            const bool ok = fields_valid(nx) || n3 == 0x544147u /* TAG */ || n3 == 0x415045u /* APE */ ||
                            pos_of(h) + cand.length == h->first_pos + h->data_size;
            if (ok) {
                *frm = cand;
                return 0;
            }
        } else if ((w >> 8) == 0x494433u /* ID3 */) {
            const int64_t before = pos_of(h);
            // A tag is parsed in passing and fills h->tags, then the search resumes behind it
            // without using up a step. Requiring progress prevents an endless loop; otherwise the
            // position is restored and the search moves on by one byte.
            if (smp123fd_parse_id3v2(h) == 0 && pos_of(h) > before) continue;
            int64_t p = before;
            smp123f_fal_setpos(f, &p);
        }
        if (smp123f_fal_skip(f, 1) != 0 && at_end(h)) return 1;
        ++steps;
    }
    return 1;
}

// Expects the position on the "ID3" mark and on success normally leaves it behind the tag. Returns
// -6 if the header isn't a version 2.2 to 2.4 one, with the position already moved, so the caller
// must restore it.
extern "C" int32_t smp123fd_parse_id3v2(smp123fd *h)
{
    if (!valid(h)) return -2;
    sthmb_fal *f = &h->fal;
    uint8_t hd[10];
    if (smp123f_fal_read(f, hd, 10) != 10 || std::memcmp(hd, "ID3", 3)) return -6;
    const int version = hd[3];
    if (version < 2 || version > 4) return -6;
    const uint8_t flags = hd[5];
    int64_t remain = syncsafe_or_plain(hd + 6);
    const int64_t avail_file = h->file_size - pos_of(h);
    // The declared size is cut to what the file still holds, so no frame size accepted below can
    // exceed the file.
    if (remain > avail_file) remain = avail_file > 0 ? avail_file : 0;
    if (version == 3 && (flags & 0x40) && remain >= 4) {
        const int64_t ext = smp123f_fal_read4(f);
        remain -= 4;
        // The size of a version 2.3 extended header doesn't include its own four bytes, which were
        // subtracted just before.
        const int64_t s = ext < remain ? ext : remain;
        if (s > 0) smp123f_fal_skip(f, s);
        remain -= s;
    }
    h->have_tags = 1;
    const int hl = version == 2 ? 6 : 10;
    while (remain > 10) {
        if (smp123f_fal_peek1(f, 0) == 0) break; // padding
        uint8_t fh[10];
        if (smp123f_fal_read(f, fh, hl) != hl) return 0;
        remain -= hl;
        char id[5] = {0, 0, 0, 0, 0};
        std::memcpy(id, fh, version == 2 ? 3 : 4);
        int64_t size;
        if (version == 2) size = int64_t(fh[3]) << 16 | int64_t(fh[4]) << 8 | fh[5];
        else if (version == 3) size = int64_t(fh[4]) << 24 | int64_t(fh[5]) << 16 | int64_t(fh[6]) << 8 | fh[7];
        else size = syncsafe_or_plain(fh + 4);
        // A frame that claims more than the rest of the tag ends the parsing. The final skip then
        // still lands behind the tag, because remain has been reduced by each part consumed.
        if (size > remain) break;
        if (is_frame_text_or_cover(id, version) && size > 0) {
            auto *b = static_cast<uint8_t *>(std::malloc(size_t(size)));
            if (!b) {
                smp123f_fal_skip(f, size);
            } else {
                const int32_t got = smp123f_fal_read(f, b, int32_t(size));
                // Only a completely read body is handed on. A short read ends the parsing but
                // still returns 0, so frames taken earlier stay available.
                if (got == size) take_frame(h, id, version, b, size);
                std::free(b);
                if (got != size) return 0;
            }
        } else if (size > 0) {
            smp123f_fal_skip(f, size);
        }
        remain -= size;
    }
    if (remain > 0) smp123f_fal_skip(f, remain);
    return 0;
}

// Reads the fixed 128-byte trailer at the end of the file and puts the position back on both
// outcomes, so it can be called in the middle of other parsing.
extern "C" int32_t smp123fd_parse_id3v1(smp123fd *h)
{
    if (!valid(h)) return -2;
    sthmb_fal *f = &h->fal;
    const int64_t saved = pos_of(h);
    if (h->file_size < 128) return -3;
    const int64_t at = h->file_size - 128;
    uint8_t b[128];
    int32_t got = 0;
    if (smp123f_fal_setpos(f, &at) == 0) got = smp123f_fal_read(f, b, 128);
    int64_t back = saved;
    if (got != 128 || std::memcmp(b, "TAG", 3)) {
        smp123f_fal_setpos(f, &back);
        return -3;
    }
    scmn_tags *t = &h->tags;
    auto text = [&](scmn_text_slot *s, int off) {
        // A field has 30 bytes and no terminator when it is full, so the scan stops at a zero or
        // at 30.
        int n = 0;
        while (n < 30 && b[off + n]) ++n;
        set_slot(s, b + off, n, SCMN_TEXT_8BIT);
    };
    text(&t->title, 3);
    text(&t->artist, 33);
    text(&t->album, 63);
    bool digits = true;
    for (int i = 93; i < 97; ++i) digits = digits && b[i] >= '0' && b[i] <= '9';
    if (digits && !t->year) t->year = (b[93] - '0') * 1000 + (b[94] - '0') * 100 + (b[95] - '0') * 10 + (b[96] - '0');
    // In ID3v1.1 a zero at 125, inside the comment field, marks the next byte as a track number. A
    // zero there too means no number.
    if (b[125] == 0 && b[126] && !t->track_number) t->track_number = b[126];
    if (b[127] <= 147 && !t->genre.text.data) set_genre_text(&t->genre, kGenres[b[127]]);
    h->have_tags = 1;
    smp123f_fal_setpos(f, &back);
    return 0;
}

// Finds the first frame, reads a Xing, Info or VBRI header from it if there is one, fills the
// index and settles the duration. The position ends at the first audio frame.
extern "C" int32_t smp123fd_get_info(smp123fd *h, smp123fd_info *info)
{
    if (!valid(h) || !info) return -2;
    sthmb_fal *f = &h->fal;
    const int64_t zero = 0;
    smp123f_fal_setpos(f, &zero);
    // smp123fd_seek_frm compares a candidate's end with first_pos + data_size, so both need values
    // before the search. With these, a file holding a single frame is accepted.
    h->data_size = h->file_size;
    h->first_pos = 0;
    smp123fd_frm fr;
    if (smp123fd_seek_frm(h, &fr) != 0) return -3;
    // Taken now because the search above parses a leading ID3v2 tag. It decides below whether the
    // ID3v1 trailer is read.
    const bool had_id3v2 = h->have_tags != 0;
    h->first_pos = pos_of(h);
    h->data_size = h->file_size - h->first_pos;
    int64_t duration = h->data_size * kSec / fr.bytes_per_second;
    bool from_count = false;
    int32_t vbr = 0;
    // The Xing mark follows the 4-byte header and the Layer III side information, whose size
    // depends on version and channels: 32 or 17 bytes for MPEG-1 stereo or mono, 17 or 9 for the
    // lower versions.
    const int off = fr.version == 3 ? (fr.channels == 1 ? 21 : 36) : (fr.channels == 1 ? 13 : 21);
    const uint32_t mark = smp123f_fal_peek4(f, off);
    const int64_t frame_pos = h->first_pos;
    if (mark == 0x58696E67u /* Xing */ || mark == 0x496E666Fu /* Info */) {
        vbr = mark == 0x58696E67u;
        smp123f_fal_skip(f, off + 4);
        // The frame holding the header carries no audio, so playback starts behind it and its
        // bytes leave the total.
        h->first_pos = frame_pos + fr.length;
        h->data_size -= fr.length;
        const uint32_t flags = smp123f_fal_read4(f);
        // The optional fields follow each other in the order of their flag bits, so they must be
        // read in this order and only when flagged.
        if (flags & 1) {
            const uint32_t n = smp123f_fal_read4(f);
            if (n) {
                // With a count of 1001 and 261224 units per frame this gives 261,224,000, about
                // 26.1 seconds. The test for zero keeps n - 1 from wrapping.
                duration = int64_t(n - 1) * fr.duration;
                from_count = true;
            }
        }
        if (flags & 2) {
            const int64_t b = smp123f_fal_read4(f);
            if (b > fr.length) h->data_size = b - fr.length;
        }
        if (flags & 4) {
            uint8_t tbl[100];
            if (smp123f_fal_read(f, tbl, 100) == 100)
                for (int i = 0; i < 100; ++i) {
                    // Entry i belongs to i percent of the duration and holds the position in
                    // 256ths of the data. With 200 seconds and 4,000,000 bytes, entry 50 with
                    // value 128 becomes 100 seconds at first_pos + 2,000,000.
                    const int64_t t = duration * i / 100, p = h->first_pos + h->data_size * tbl[i] / 256;
                    smp123fd_add_idx(h, &t, &p);
                }
        } else {
            const int64_t t = 0;
            smp123fd_add_idx(h, &t, &h->first_pos);
        }
        if (flags & 8) smp123f_fal_skip(f, 4);
    } else if (smp123f_fal_peek4(f, 36) == 0x56425249u /* VBRI */) {
        vbr = 1;
        // 36 bytes up to the mark plus the mark itself; the 6 bytes skipped next are three 16-bit
        // fields that aren't used.
        smp123f_fal_skip(f, 40);
        h->first_pos = frame_pos + fr.length;
        const int64_t t0 = 0;
        smp123fd_add_idx(h, &t0, &h->first_pos);
        smp123f_fal_skip(f, 6);
        const int64_t bytes = smp123f_fal_read4(f);
        if (bytes > fr.length) h->data_size = bytes - fr.length;
        const uint32_t frames = smp123f_fal_read4(f);
        if (frames) {
            duration = int64_t(frames - 1) * fr.duration;
            from_count = true;
        }
        const uint32_t e = smp123f_fal_read4(f);
        const uint32_t sz = smp123f_fal_read4(f);
        const uint32_t entries = e >> 16, scale = e & 0xFFFF, z = sz >> 16;
        int64_t pos = frame_pos, last = 0;
        // Each table value is a big endian number of z bytes giving a segment's size in units of
        // scale. Positions are the running sum, starting at the VBRI frame itself.
        if (z >= 1 && z <= 4)
            for (uint32_t i = 1; i <= entries; ++i) {
                uint32_t v = 0;
                for (uint32_t k = 0; k < z; ++k) v = v << 8 | smp123f_fal_read1(f);
                pos += int64_t(v) * scale;
                // A sum beyond the file means the table can't be followed further; the entries
                // stored so far are kept.
                if (pos > h->file_size) break;
                last = duration * i / entries;
                if (smp123fd_add_idx(h, &last, &pos) != 0) break;
            }
        // smp123fd_add_idx has moved this by five seconds per call, which doesn't match the
        // table's spacing. For 200 seconds in 100 entries it would stand at 505 seconds; this sets
        // it to 205.
        h->next_idx_time = last + kIndexStep;
    }
    if (!had_id3v2 && smp123fd_parse_id3v1(h) == 0) h->data_size -= 128;
    if (h->data_size < 0) h->data_size = 0;
    // Without a frame count the duration is worked out from the bit rate, now that data_size is
    // final. 1,000,000 bytes at 16,000 bytes per second give 62.5 seconds.
    if (!from_count) duration = h->data_size * kSec / fr.bytes_per_second;
    // Covers files without a usable table. The seek needs at least one entry, and its first entry
    // has to be at time 0.
    if (index_count(h) == 0) {
        const int64_t t = 0;
        smp123fd_add_idx(h, &t, &h->first_pos);
    }
    h->info.format_tag = 85;
    // The longest frame decode_header can yield is 1729 bytes (Layer II, 384 kbit/s, 32000 Hz,
    // padded), so this bound holds for a caller's buffer.
    h->info.max_frame_bytes = 2048;
    h->info.sample_rate = fr.sample_rate;
    h->info.bits_per_sample = 16;
    h->info.channels = fr.channels;
    h->info.samples_per_frame = fr.samples_per_frame;
    h->info.seekable = 1;
    h->info.bytes_per_second = fr.bytes_per_second;
    h->info.vbr = vbr;
    h->info.layer = fr.layer;
    h->info.duration = duration;
    h->info.tags = h->have_tags ? &h->tags : nullptr;
    h->cur_time = 0;
    smp123f_fal_setpos(f, &h->first_pos);
    *info = h->info;
    return 0;
}

extern "C" smp123fd *smp123fd_create(const scmn_mfal *table, const int64_t *hint, smp123fd_info *info,
                                     int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (info) std::memset(info, 0, sizeof *info);
    auto *h = static_cast<smp123fd *>(std::calloc(1, sizeof(smp123fd)));
    if (!h) {
        *err = -1;
        return nullptr;
    }
    // Must be set before any call that takes the handle: the other functions refuse it otherwise,
    // and smp123fd_delete would return without freeing anything.
    h->tag = SMP123FD_TAG;
    h->self = h;
    const int32_t rc = smp123f_fal_create(&h->fal, table, 4096);
    if (rc < 0) {
        // smp123fd_delete isn't used here because it would also delete the reader that failed to
        // be created.
        std::free(h);
        *err = rc;
        return nullptr;
    }
    h->first_blk = h->cur_blk = static_cast<IdxBlock *>(std::calloc(1, sizeof(IdxBlock)));
    if (!h->first_blk) {
        smp123fd_delete(h);
        *err = -1;
        return nullptr;
    }
    if (smp123f_fal_getsize(&h->fal, &h->file_size) != 0) h->file_size = 0;
    h->info.seekable = 1;
    h->info.duration = hint ? *hint : 0;
    smp123fd_info tmp;
    const int32_t r = smp123fd_get_info(h, &tmp);
    if (r < 0) {
        smp123fd_delete(h);
        *err = r;
        return nullptr;
    }
    if (info) *info = tmp;
    *err = 0;
    return h;
}

extern "C" void smp123fd_delete(smp123fd *h)
{
    if (!valid(h)) return;
    free_index(h);
    smp123f_fal_delete(&h->fal);
    free_tags(&h->tags);
    h->tag = 0;
    std::free(h);
}

// Returns the next frame with its times. Without a buffer, or with one that is too small (-4), it
// reports the length and leaves the position on the frame, so the caller can repeat the call with
// enough room.
extern "C" int32_t smp123fd_get_frm(smp123fd *h, uint8_t *buf, int32_t size, int32_t *length, int64_t *start,
                                    int64_t *end)
{
    if (!valid(h) || !length || !start || !end) return -2;
    smp123fd_frm fr;
    if (smp123fd_seek_frm(h, &fr) != 0) return 1;
    *length = fr.length;
    *start = h->cur_time;
    // a bit-rate seek may have set any requested time: saturate
    *end = h->cur_time > INT64_MAX - fr.duration ? INT64_MAX : h->cur_time + fr.duration;
    if (!buf) return 0;
    if (size < fr.length) return -4;
    const int32_t got = smp123f_fal_read(&h->fal, buf, fr.length);
    *length = got;
    h->cur_time = *end;
    // The position is now behind the frame, which is where cur_time begins, so the pair is a valid
    // entry. With only the entry at 0 and frames of 261224 units, the next entry is added after
    // frame 192.
    if (!h->bitrate_seek && h->cur_time >= h->next_idx_time) {
        const int64_t p = pos_of(h);
        smp123fd_add_idx(h, &h->cur_time, &p);
    }
    return 0;
}

// Goes through the index when it reaches the requested time and otherwise estimates a position
// from the share of the duration. *found is the time playback will resume at.
extern "C" int32_t smp123fd_seek(smp123fd *h, const int64_t *time, int64_t *found)
{
    if (!valid(h) || !time || !found) return -2;
    const int64_t t = *time < 0 ? 0 : *time;
    const int64_t dur = h->info.duration;
    if (t > h->next_idx_time && dur > 0 && h->data_size > 0) {
        // position = first + t * size / duration, without overflow
        int64_t q = h->data_size;
        // Halfway into a file with 9,600,000 data bytes q is 4,800,000. The product is formed in
        // integers when it fits; for larger values double is precise enough, since the frame
        // search corrects the position anyway.
        if (t < dur)
            q = t <= INT64_MAX / h->data_size ? t * h->data_size / dur
                                              : int64_t(double(t) * double(h->data_size) / double(dur));
        if (q > h->data_size) q = h->data_size;
        int64_t p = h->first_pos + q;
        smp123f_fal_setpos(&h->fal, &p);
        smp123fd_frm fr;
        const int32_t r = smp123fd_seek_frm(h, &fr);
        // cur_time changes only after a frame has been found, so a failed seek leaves the old time
        // although the position has moved.
        if (r != 0) return r;
        *found = t;
        h->cur_time = t;
        h->bitrate_seek = 1;
        return 0;
    }
    h->bitrate_seek = 0;
    const IdxBlock *blk = h->first_blk;
    // Picks the last block that starts at or before t, which relies on entries being in time
    // order.
    for (const IdxBlock *b = h->first_blk; b; b = b->next)
        if (b->count > 0 && b->e[0].time <= t) blk = b;
    if (!blk || blk->count == 0) return -2;
    int lo = 0, hi = blk->count - 1;
    while (lo < hi) {
        // Rounding up is needed because lo = mid would otherwise repeat forever with two entries
        // left. For times 0, 5 and 10 seconds and a target of 7, lo goes to 1, then hi to 1,
        // giving the entry at 5.
        const int mid = (lo + hi + 1) / 2;
        if (blk->e[mid].time <= t) lo = mid;
        else hi = mid - 1;
    }
    const IdxEntry &e = blk->e[lo];
    // The entry may lie before the requested time; *found tells the caller where playback really
    // starts.
    h->cur_time = e.time;
    *found = e.time;
    int64_t p = e.pos;
    smp123f_fal_setpos(&h->fal, &p);
    return 0;
}

extern "C" int64_t smp123fd_position(smp123fd *h) { return valid(h) ? pos_of(h) : -1; }
extern "C" int32_t smp123fd_index_count(smp123fd *h) { return valid(h) ? index_count(h) : -1; }
