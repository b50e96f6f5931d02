// MP4 tags: item-list ('ilst') style items, 3GPP asset boxes, QuickTime text atoms,
// ID3v2 in 'ID32', covers and the phone maker's boxes.
#include "mp4_internal.h"

using namespace mp4;

namespace {

// The position in this table is the genre's number, so entries must keep their order. Numbers
// count from 0 in genre_name and in an ID3 "(17)", which gives "Rock"; the item list's 'gnre'
// counts from 1, so 18 there gives the same name. The bound 148 is repeated in both places and
// must change with the table.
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
    "JPop", "Synthpop"};

// Stores a heap copy (two zero bytes after it) unless the slot is set.
void set_text(scmn_text_slot *s, const uint8_t *p, int64_t n, int32_t enc, int32_t extra, bool replace = false) {
    // An empty value leaves the slot unset, so a later source can still fill it. The upper limit
    // of 16 MiB also keeps the length within int32_t.
    if (n <= 0 || n > (1 << 24)) return;
    if (s->text.data && !replace) return;
    auto *d = static_cast<uint8_t *>(std::malloc(size_t(n) + 2));
    if (!d) return;
    std::memcpy(d, p, size_t(n));
    d[n] = d[n + 1] = 0;
    // The old text is freed only once the new copy exists, so a failed allocation keeps the
    // earlier value.
    std::free(s->text.data);
    s->text = {enc, int32_t(n) + extra, d};
}

// Reads the digits up to the first other character, so "2009-05-01" gives 2009 and text without a
// leading digit gives 0.
int32_t lead_number(const uint8_t *p, int64_t n) {
    int64_t v = 0;
    // The test on v is made before the multiplication: 99999999 may still take one digit and
    // become 999999999, which fits int32_t; after that the loop ends.
    for (int64_t i = 0; i < n && p[i] >= '0' && p[i] <= '9' && v < 100000000; i++) v = v * 10 + (p[i] - '0');
    return int32_t(v);
}

// Tells the picture format from the data itself; the type stated in the 'data' box is not used.
// Anything unrecognised is still a cover, with the code SCMN_COVER_OTHER.
int32_t image_code(const uint8_t *p, int64_t n) {
    // FF D8 FF alone is not enough: the fourth byte must also be one of the listed JPEG marker
    // codes.
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        uint8_t c = p[3];
        if (c == 0xC0 || c == 0xC2 || c == 0xC4 || c == 0xDA || c == 0xDB || c == 0xDD || c == 0xFE ||
            (c >= 0xE0 && c <= 0xEF))
            return SCMN_COVER_JPEG;
    }
    // "BM" is a weak signature, so the zero reserved bytes at 6 and 7 and the little-endian plane
    // count of 1 at 26 are checked too. That is why 28 bytes are needed.
    if (n >= 28 && p[0] == 'B' && p[1] == 'M' && !p[6] && !p[7] && p[26] == 1 && !p[27]) return SCMN_COVER_BMP;
    if (n >= 8 && !std::memcmp(p, "\x89PNG\r\n\x1a\n", 8)) return SCMN_COVER_PNG;
    return SCMN_COVER_OTHER;
}

// The cover is not copied: addr points into the caller's box data, which must stay in memory as
// long as the cover list is used. Hence free_tags leaves covers alone.
void add_cover(smp4fd *h, const uint8_t *p, int64_t n, int32_t code) {
    scmn_tags &t = h->tags.tags;
    if (t.cover_count >= SCMN_TAGS_MAX_COVERS) return; // further covers are dropped
    sthmb_bitb &c = t.covers[t.cover_count++];
    std::memset(&c, 0, sizeof c);
    c.addr = const_cast<uint8_t *>(p);
    c.data_size = int64_t(n);
    c.mt = code;
}

bool is(uint32_t t, const char (&s)[5]) { return t == fcc(s); }
bool tags_handle_ok(const smp4fd *h) { return h && h->tag == VORNFF_TAG_MP4F; }
// Builds a code for names whose first byte is 0xA9, which is passed apart from the three letters.
// The first byte goes lowest to match the le32 read in walk_box_list: A9 'n' 'a' 'm' becomes
// 0x6D616EA9.
uint32_t fcc_c(uint8_t c0, const char (&s)[4]) { return uint32_t(c0) | uint32_t(uint8_t(s[0])) << 8 |
                                                     uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 24; }

// The frame's first byte selects the encoding and is not part of the text; values over 3 are
// treated as 0, 8-bit text. A slot that is already filled is kept.
void id3_text(scmn_text_slot *s, const uint8_t *p, int64_t n) {
    if (n < 1 || s->text.data) return;
    int enc = p[0] > 3 ? 0 : p[0];
    p++;
    n--;
    int32_t code = SCMN_TEXT_8BIT;
    if (enc == 1) {
        // UTF-16 counts as little-endian unless the mark FE FF says otherwise. The mark is then
        // cut off, since the code stored with the text already gives the byte order.
        code = SCMN_TEXT_UTF16LE;
        if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) code = SCMN_TEXT_UTF16BE;
        if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) p += 2, n -= 2;
    } else if (enc == 2) {
        code = SCMN_TEXT_UTF16BE;
    } else if (enc == 3) {
        code = SCMN_TEXT_UTF8;
        if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, n -= 3;
    }
    set_text(s, p, n, code, 0);
}

// Number of an ID3 text frame (leading decimal digits); *after the text after them.
int32_t id3_number(const uint8_t *p, int64_t n, int32_t *second) {
    if (n < 1) return 0;
    int enc = p[0] > 3 ? 0 : p[0];
    p++;
    n--;
    // step is the width of a character and lo the place of its low byte, the only one looked at.
    // The bytes FF FE 37 00 give step 2, lo 0 and the number 7.
    int step = 1, lo = 0;
    if (enc == 1 || enc == 2) {
        step = 2;
        lo = 1; // big-endian unless a little-endian BOM says otherwise
        if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) lo = 0;
        if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) p += 2, n -= 2;
    }
    int64_t v = 0, i = 0;
    for (; i + step <= n; i += step) {
        uint8_t c = p[i + lo];
        // Checking v first keeps the result in range: the largest value that can still take a
        // digit is 100000000, giving at most 1000000009.
        if (c < '0' || c > '9' || v > 100000000) break;
        v = v * 10 + (c - '0');
    }
    if (second) {
        *second = 0;
        if (i + step <= n && p[i + lo] == '/') {
            int64_t w = 0;
            for (i += step; i + step <= n; i += step) {
                uint8_t c = p[i + lo];
                if (c < '0' || c > '9' || w > 100000000) break;
                w = w * 10 + (c - '0');
            }
            *second = int32_t(w);
        }
    }
    return int32_t(v);
}

// Steps over the fields in front of the image, then names the format by its first bytes. Unlike
// image_code this knows GIF, and a picture with no known signature is dropped.
void id3_picture(smp4fd *h, const uint8_t *p, int64_t n, int version) {
    int64_t i = 0;
    if (n < 1) return;
    int enc = p[0];
    if (version == 2) {
        // Version 2.2 has fixed fields here: one encoding byte, a three-letter format and one
        // picture type byte.
        i = 5;
    } else {
        // Later versions hold a zero-terminated MIME type. With "image/png" at 1 to 9, the zero is
        // at 10, the picture type at 11 and the description starts at 12.
        i = 1;
        while (i < n && p[i]) i++;
        i += 2; // terminator and picture type
    }
    // The description ends with a zero byte, or in the 16-bit encodings with a zero pair. Pairs
    // are tested in steps of two, so the zero half of a character does not end it early.
    if (enc == 1 || enc == 2) {
        while (i + 1 < n && (p[i] || p[i + 1])) i += 2;
        i += 2;
    } else {
        while (i < n && p[i]) i++;
        i++;
    }
    // The skips above can run past the end of a short or unterminated frame; this check must come
    // before d is formed.
    if (i >= n) return;
    const uint8_t *d = p + i;
    int64_t m = n - i;
    int32_t code = 0;
    if (m >= 2 && d[0] == 0xFF && d[1] == 0xD8) code = SCMN_COVER_JPEG;
    else if (m >= 2 && d[0] == 'B' && d[1] == 'M') code = SCMN_COVER_BMP;
    else if (m >= 3 && !std::memcmp(d, "GIF", 3)) code = SCMN_COVER_GIF;
    else if (m >= 4 && !std::memcmp(d, "\x89PNG", 4)) code = SCMN_COVER_PNG;
    if (code) add_cover(h, d, m, code);
}

// Each byte carries 7 bits, so 00 00 02 01 is 2 * 128 + 1 = 257. A byte with its top bit set
// cannot belong to such a number, and the four bytes are then read as a plain big-endian value.
uint32_t synchsafe(const uint8_t *p) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return be32(p);
    return uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
}

void genre_name(scmn_text_slot *s, uint32_t n, int32_t extra) {
    if (n >= 148 || s->text.data) return;
    const char *g = kGenres[n];
    set_text(s, reinterpret_cast<const uint8_t *>(g), int64_t(std::strlen(g)), SCMN_TEXT_8BIT, extra);
}

// Declared ahead because item and walk_box_list call each other for nested boxes.
void walk_box_list(smp4fd *h, const uint8_t *p, int64_t n, bool *stop);

// Takes one whole box, header included, and chooses the layout by its content: a first child named
// 'data' means an item-list entry, otherwise the name decides. Setting *stop ends the walk at
// every level, as all levels share the flag.
void item(smp4fd *h, uint32_t type, const uint8_t *box, int64_t size, bool *stop) {
    scmn_tags &t = h->tags.tags;
    const uint8_t *pl = box + 8;
    int64_t pn = size - 8;
    bool has_data = pn >= 16 && !std::memcmp(pl + 4, "data", 4);
    if (!has_data) {
        // QuickTime text atoms and 3GPP asset boxes
        if (is(type, "titl") || is(type, "perf") || is(type, "auth") || is(type, "albm") || is(type, "gnre")) {
            // The text begins after the 8-byte header, 4 bytes of version and flags and a 2-byte
            // language code.
            if (size < 14) return;
            const uint8_t *s = box + 14;
            int64_t n = size - 14;
            int32_t enc = SCMN_TEXT_UTF8;
            if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) enc = SCMN_TEXT_UTF16BE, s += 2, n -= 2;
            else if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) enc = SCMN_TEXT_UTF16LE, s += 2, n -= 2;
            int64_t tn = n;
            // An 'albm' box may end with a track number after the text. For "Blue", a zero and 05,
            // the track becomes 5 and the text loses first that byte, then the zero. Zeros are
            // trimmed only from UTF-8, since in UTF-16 a final zero byte can be half of a
            // character.
            if (is(type, "albm") && box[size - 1] && size > 15) {
                t.track_number = box[size - 1];
                tn = n - 1;
            }
            // a terminating zero is not part of the text
            while (tn > 0 && s[tn - 1] == 0 && enc == SCMN_TEXT_UTF8) tn--;
            if (is(type, "titl")) set_text(&t.title, s, tn, enc, 2);
            else if (is(type, "perf") || is(type, "auth")) set_text(&t.artist, s, tn, enc, 0);
            else if (is(type, "albm")) set_text(&t.album, s, tn, enc, 0);
            else set_text(&t.genre, s, tn, enc, 0);
            return;
        }
        // QuickTime text atoms (a movie's 'udta'): 16-bit length and
        // language, then the text; the artist, date and writer atoms only
        // when their length fills the atom (in an item list they hold boxes)
        const bool qt_named = type == fcc_c(0xA9, "nam") || type == fcc_c(0xA9, "alb") || type == fcc_c(0xA9, "gen");
        const bool qt_other = type == fcc_c(0xA9, "ART") || type == fcc_c(0xA9, "day") || type == fcc_c(0xA9, "wrt");
        // The length may fall short of the box by up to 3 bytes: a 16-byte atom passes with
        // lengths 1 to 4. Where a child box stands here instead, these two bytes are the top half
        // of its size, normally 0, and the test fails for boxes over 15 bytes.
        if (qt_named || (qt_other && size >= 12 && be16(box + 8) + 12 <= size && be16(box + 8) + 15 >= size)) {
            if (size < 12) return;
            int64_t n = be16(box + 8);
            // A length that reaches beyond the atom is cut to the bytes present.
            if (n > size - 12) n = size - 12;
            const uint8_t *tx = box + 12;
            if (type == fcc_c(0xA9, "nam")) set_text(&t.title, tx, n, SCMN_TEXT_UTF8, 2);
            else if (type == fcc_c(0xA9, "alb")) set_text(&t.album, tx, n, SCMN_TEXT_UTF8, 0);
            else if (type == fcc_c(0xA9, "gen")) set_text(&t.genre, tx, n, SCMN_TEXT_UTF8, 0);
            else if (type == fcc_c(0xA9, "ART")) set_text(&t.artist, tx, n, SCMN_TEXT_UTF8, 0);
            else if (type == fcc_c(0xA9, "wrt")) set_text(&t.composer, tx, n, SCMN_TEXT_UTF8, 0);
            else if (!t.year) t.year = lead_number(tx, n);
            return;
        }
        if (type == fcc_c(0xA9, "xyz")) {
            if (pn < 8 || size - 1 <= 12) return;
            // The extent comes from the box size, not from the length field: a 30-byte box yields
            // the 17 bytes at offsets 12 to 28.
            set_text(&h->tags.location, box + 12, size - 1 - 12, SCMN_TEXT_UTF8, 2);
            return;
        }
        // a listed item atom without 'data' is entered; anything else is passed over
        const uint32_t items[] = {fcc_c(0xA9, "ART"), fcc("aART"), fcc_c(0xA9, "wrt"), fcc_c(0xA9, "com"),
                                  fcc("trkn"), fcc("disk"), fcc("cpil"), fcc_c(0xA9, "day"), fcc("covr")};
        for (uint32_t it : items)
            if (type == it) walk_box_list(h, pl, pn, stop);
        return;
    }
    int64_t dsize = be32(pl);
    // A 'data' size that is too small or larger than the payload is replaced by the whole payload,
    // so vn cannot reach outside the box.
    if (dsize < 16 || dsize > pn) dsize = pn;
    // The low 24 bits tell the kind of value; only 'gnre' uses them, to separate a number (0) from
    // text.
    uint32_t ind = be32(pl + 8) & 0xffffff;
    // The value follows the 'data' header of 8 bytes, the 4-byte kind and 4 more bytes.
    const uint8_t *v = pl + 16;
    int64_t vn = dsize - 16;
    if (vn < 0) {
        *stop = true;
        return;
    }
    if (type == fcc_c(0xA9, "nam")) set_text(&t.title, v, vn, SCMN_TEXT_UTF8, 2);
    else if (type == fcc_c(0xA9, "ART")) set_text(&t.artist, v, vn, SCMN_TEXT_UTF8, 0);
    else if (type == fcc_c(0xA9, "alb")) set_text(&t.album, v, vn, SCMN_TEXT_UTF8, 0);
    else if (type == fcc_c(0xA9, "gen")) set_text(&t.genre, v, vn, SCMN_TEXT_UTF8, 0);
    else if (is(type, "aART")) set_text(&t.album_artist, v, vn, SCMN_TEXT_UTF8, 2);
    else if (type == fcc_c(0xA9, "wrt") || type == fcc_c(0xA9, "com"))
        set_text(&t.composer, v, vn, SCMN_TEXT_UTF8, 0, true);
    else if (is(type, "gnre")) {
        if (ind == 0) {
            if (vn < 1) return;
            // At most the last four bytes are taken as a big-endian number. 00 12 gives 18, and
            // genre_name gets 17 because its table counts from 0.
            const uint8_t *q = vn > 4 ? v + vn - 4 : v;
            int64_t k = vn > 4 ? 4 : vn;
            uint32_t g = 0;
            for (int64_t i = 0; i < k; i++) g = g << 8 | q[i];
            if (g >= 1 && g <= 148) genre_name(&t.genre, g - 1, 0);
        } else {
            set_text(&t.genre, v, vn, SCMN_TEXT_UTF8, 0);
        }
    } else if (is(type, "trkn")) {
        // The first two bytes are skipped: 00 00 00 03 00 0C is track 3 of 12. These values
        // overwrite earlier ones, while the ID3 frames fill only fields that are still 0.
        if (vn >= 6) {
            t.track_number = be16(v + 2);
            t.track_total = be16(v + 4);
        }
    } else if (is(type, "disk")) {
        if (vn >= 4) t.disc_number = be16(v + 2);
    } else if (is(type, "cpil")) {
        if (vn >= 1) t.compilation = v[0];
    } else if (type == fcc_c(0xA9, "day")) {
        t.year = lead_number(v, vn);
    } else if (is(type, "covr")) {
        // every 'data' box of the atom is a picture (AtomicParsley writes
        // one atom with a box per picture)
        for (int64_t o = 0; o + 16 <= pn;) {
            int64_t bs = be32(pl + o);
            if (bs < 16 || bs > pn - o || std::memcmp(pl + o + 4, "data", 4)) break;
            const uint8_t *pv = pl + o + 16;
            const int64_t pvn = bs - 16;
            // A picture under 32 bytes ends the list. As the first one it also stops the whole
            // walk; after a valid one, the covers already added stay and the walk goes on.
            if (pvn < 32) {
                if (o == 0) *stop = true;
                return;
            }
            add_cover(h, pv, pvn, image_code(pv, pvn));
            o += bs;
        }
    }
}

// Goes through sibling boxes, entering containers and passing the rest to item. Tags found before
// a bad box are kept.
void walk_box_list(smp4fd *h, const uint8_t *p, int64_t n, bool *stop) {
    int64_t o = 0;
    while (!*stop && o + 8 <= n) {
        int64_t size = be32(p + o);
        uint32_t type = le32(p + o + 4);
        // Without a believable size the next box cannot be located, so the walk ends on all
        // levels. This includes sizes 0 and 1, which have special meanings in MP4.
        if (size < 8 || size > n - o) {
            *stop = true;
            return;
        }
        const uint8_t *b = p + o;
        if (is(type, "meta")) {
            // 'meta' has 4 bytes of version and flags between its header and its children, hence
            // 12 rather than 8.
            if (size >= 12) walk_box_list(h, b + 12, size - 12, stop);
        } else if (is(type, "ilst")) {
            walk_box_list(h, b + 8, size - 8, stop);
        } else if (is(type, "smta")) {
            smp4fd_get_qnftags(h, b + 8, int32_t(size - 8));
        } else if (is(type, "ID32")) {
            smp4fd_parse_id3v2(h, b + 8, int32_t(size - 8));
        } else {
            item(h, type, b, size, stop);
        }
        o += size;
    }
}

} // namespace

extern "C" {

// Returns -2 when the payload holds no ID3v2.2 to 2.4 tag and 0 otherwise, even if no frame was
// usable. Text goes to empty slots only, so values read earlier from other boxes win.
VORNFF_API int32_t smp4fd_parse_id3v2(smp4fd *h, const uint8_t *p, int32_t n) {
    if (!tags_handle_ok(h)) return SMP4FD_ERR_HANDLE;
    // version and flags, language, then the tag; the tag never reads past the payload
    if (!p || n < 6 + 10) return -2;
    const uint8_t *t = p + 6;
    int64_t tn = n - 6;
    if (std::memcmp(t, "ID3", 3)) return -2;
    int ver = t[3];
    if (ver < 2 || ver > 4) return -2;
    int64_t size = synchsafe(t + 6);
    if (size > tn - 10) size = tn - 10; // the tag ends with the box
    const uint8_t *f = t + 10;
    int64_t left = size;
    // From version 2.3 on, flag 0x40 announces an extended header, which must be skipped to reach
    // the first frame.
    if (ver >= 3 && (t[5] & 0x40)) {
        if (left < 4) return 0;
        // In 2.3 the stored size leaves out its own 4 bytes, in 2.4 it includes them: a stored 6
        // skips 10 bytes in the first case and 6 in the second.
        int64_t ext = ver == 3 ? int64_t(be32(f)) + 4 : int64_t(synchsafe(f));
        if (ext < 0 || ext > left) return 0;
        f += ext;
        left -= ext;
    }
    scmn_tags &tg = h->tags.tags;
    // Version 2.2 frames have a 3-byte name and a 3-byte size; later ones have 4 of each and 2
    // flag bytes.
    int hl = ver == 2 ? 6 : 10;
    // A zero where a name should start is the padding after the last frame.
    while (left > 10 && f[0]) {
        char id[5] = {0};
        int64_t fs;
        if (ver == 2) {
            std::memcpy(id, f, 3);
            fs = be24(f + 3);
        } else {
            std::memcpy(id, f, 4);
            fs = ver == 4 ? synchsafe(f + 4) : be32(f + 4);
        }
        // A frame that claims more than is left ends the loop before its data is touched; the
        // frames before it remain stored.
        if (fs > left - hl) break;
        const uint8_t *d = f + hl;
        // Picks the three-letter name for version 2.2 and the four-letter one otherwise. id is
        // zero-filled, so it is terminated in both cases.
        auto m = [&](const char *a, const char *b) { return !std::strcmp(id, ver == 2 ? a : b); };
        if (m("TT2", "TIT2")) id3_text(&tg.title, d, fs);
        else if (m("TP1", "TPE1")) id3_text(&tg.artist, d, fs);
        else if (m("TP2", "TPE2")) id3_text(&tg.album_artist, d, fs);
        else if (m("TAL", "TALB")) id3_text(&tg.album, d, fs);
        else if (m("TCM", "TCOM")) id3_text(&tg.composer, d, fs);
        else if (m("TCO", "TCON")) {
            // d[0] is the encoding byte, so "(17)" starts at d[1] and the digits at d[2]. Genres
            // not written this way are stored as text.
            if (fs >= 3 && d[1] == '(' && d[2] >= '0' && d[2] <= '9') {
                uint32_t g = uint32_t(lead_number(d + 2, fs - 2));
                genre_name(&tg.genre, g, 1);
                if (tg.genre.text.data) tg.genre.text.length -= 1; // one zero byte, not counted
            } else {
                id3_text(&tg.genre, d, fs);
            }
        } else if (m("TYE", "TYER")) {
            if (!tg.year) tg.year = id3_number(d, fs, nullptr);
        } else if (m("TRK", "TRCK")) {
            if (!tg.track_number) {
                int32_t tot = 0;
                tg.track_number = id3_number(d, fs, &tot);
                // The total is taken only together with the track number, so the two come from the
                // same frame.
                if (tot && !tg.track_total) tg.track_total = tot;
            }
        } else if (m("TPA", "TPOS")) {
            if (!tg.disc_number) tg.disc_number = id3_number(d, fs, nullptr);
        } else if (m("TCP", "TCMP")) {
            if (!tg.compilation) tg.compilation = id3_number(d, fs, nullptr);
        } else if (m("TDA", "TDAT")) {
            id3_text(&tg.date, d, fs);
        } else if (m("PIC", "APIC")) {
            id3_picture(h, d, fs, ver);
        }
        f += hl + fs;
        left -= hl + fs;
    }
    return 0;
}

// Reads the user data first and the ID3 tag of the metadata box second, so that the latter only
// fills gaps. A walk stopped by a bad box does not prevent the second step.
VORNFF_API int32_t smp4fd_get_tags(smp4fd *h) {
    if (!tags_handle_ok(h)) return SMP4FD_ERR_HANDLE;
    if (!h->tags_present || (!h->udta && !h->meta)) return 0;
    bool stop = false;
    if (h->udta && h->udta_len >= 9) walk_box_list(h, h->udta, h->udta_len, &stop);
    else if (h->udta && (!h->meta || h->meta_len < 9)) return 0;
    if (h->meta) {
        // the first 'ID32' of the metadata box
        const uint8_t *p = h->meta;
        int64_t n = h->meta_len, o = 0;
        while (o + 8 <= n) {
            int64_t size = be32(p + o);
            // A zero word is stepped over, so four zero bytes ahead of the first box, such as a
            // version and flags field, do not end the search.
            if (size == 0) {
                o += 4;
                continue;
            }
            if (size < 8 || size > n - o) break;
            if (le32(p + o + 4) == fcc("ID32")) {
                smp4fd_parse_id3v2(h, p + o + 8, int32_t(size - 8));
                break;
            }
            o += size;
        }
    }
    return 0;
}

// The maker's boxes of an 'smta' payload, from offset 4; other boxes are entered.
VORNFF_API int32_t smp4fd_get_qnftags(smp4fd *h, const uint8_t *q, int32_t qn) {
    if (!tags_handle_ok(h)) return SMP4FD_ERR_HANDLE;
    if (!q) return 0;
    int64_t k = 4;
    while (k + 8 <= qn) {
        int64_t bs = be32(q + k);
        uint32_t bt = le32(q + k + 4);
        // A size of at least 8 also guarantees that the loop moves forward.
        if (bs < 8 || bs > qn - k) break;
        const uint8_t *pl = q + k + 8;
        int64_t pn = bs - 8;
        if (is(bt, "swtr")) {
            if (pn >= 4) h->swtr = be32(pl);
        } else if (is(bt, "saut")) {
            if (pn >= 4) h->saut = be32(pl);
            // After the first 4 bytes come pairs, and the last pair with a zero first byte
            // decides: 00 05 01 09 00 07 leaves saut_sub at 7.
            if (pn > 5)
                for (int64_t j = 4; j + 2 <= pn; j += 2)
                    if (pl[j] == 0) h->saut_sub = pl[j + 1];
        } else if (is(bt, "scid")) {
            if (pn >= 8) h->scid = be64(pl);
        } else if (!is(bt, "svss")) {
            k += 8; // entered
            continue;
        }
        k += bs;
    }
    return 0;
}

} // extern "C"

namespace mp4 {

// Frees the text copies made by set_text. Clearing the pointers makes a second call harmless and
// marks the slots as empty, so they can be filled again. A new text slot must be added to this
// list or its copy leaks.
void free_tags(smp4fd *h) {
    scmn_text_slot *slots[] = {&h->tags.tags.title,    &h->tags.tags.artist,       &h->tags.tags.album,
                               &h->tags.tags.genre,    &h->tags.tags.album_artist, &h->tags.tags.author,
                               &h->tags.tags.composer, &h->tags.tags.writer,       &h->tags.tags.date,
                               &h->tags.location};
    for (scmn_text_slot *s : slots) {
        std::free(s->text.data);
        s->text.data = nullptr;
    }
}

} // namespace mp4
