// ASF parser, file level: header objects, stream records, tags, DRM
// objects, the Simple Index and the side ".index" file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "swmf_internal.h"

using swmf::Rd;

// Reads an ASF file's objects in one forward pass and turns them into stream records, tags, DRM
// blobs and a packet index. swmfd_create copies the caller's I/O table and runs swmfd_parse_hdr,
// whose loop loads each known object into memory and hands it to a parser through a bounded
// reader. The parsers copy what they keep into the zeroed handle, so the object buffer can go at
// once. Order matters: the Data object needs the packet size from File Properties, and the index
// needs the packet size, Preroll, first packet offset and last video stream. What needs the whole
// header, such as language codes and the side index, waits until the loop ends.
#define G(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7)                                                                    \
    {uint8_t(a), uint8_t((a) >> 8), uint8_t((a) >> 16), uint8_t((a) >> 24), uint8_t(b), uint8_t((b) >> 8),           \
     uint8_t(c), uint8_t((c) >> 8), d0, d1, d2, d3, d4, d5, d6, d7}

extern "C" {
// The macro lays a GUID out as it stands in the file: 0x75B22630 becomes 30 26 B2 75, 0x668E
// becomes 8E 66, and the last eight bytes keep their order.
const uint8_t SWMF_GUID_HDR[16] = G(0x75B22630u, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
const uint8_t SWMF_GUID_DATA[16] = G(0x75B22636u, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
const uint8_t SWMF_GUID_SIMPLE_INDEX[16] = G(0x33000890u, 0xE5B1, 0x11CF, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB);
const uint8_t SWMF_GUID_FILE_PROP[16] = G(0x8CABDCA1u, 0xA947, 0x11CF, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
const uint8_t SWMF_GUID_STRM_PROP[16] = G(0xB7DC0791u, 0xA9B7, 0x11CF, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
const uint8_t SWMF_GUID_HDR_EXTENSION[16] = G(0x5FBF03B5u, 0xA92E, 0x11CF, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
const uint8_t SWMF_GUID_CODEC_LIST[16] = G(0x86D15240u, 0x311D, 0x11D0, 0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6);
const uint8_t SWMF_GUID_CONTENT_DSC[16] = G(0x75B22633u, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
const uint8_t SWMF_GUID_EXTENDED_CONTENT_DSC[16] = G(0xD2D0A440u, 0xE307, 0x11D2, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50);
const uint8_t SWMF_GUID_STRM_BITRATE_PROP[16] = G(0x7BF875CEu, 0x468D, 0x11D1, 0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2);
const uint8_t SWMF_GUID_CONTENT_ENCRYPTION[16] = G(0x2211B3FBu, 0xBD23, 0x11D2, 0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E);
const uint8_t SWMF_GUID_EXTENDED_CONTENT_ENCRYPTION[16] = G(0x298AE614u, 0x2622, 0x4C17, 0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C);
const uint8_t SWMF_GUID_PROTECTION_SYSTEM_IDENTIFIER[16] = G(0x9A04F079u, 0x9840, 0x4286, 0xAB, 0x92, 0xE6, 0x5B, 0xE0, 0x88, 0x5F, 0x95);
const uint8_t SWMF_GUID_EXT_STRM_PROP[16] = G(0x14E6A5CBu, 0xC672, 0x4332, 0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A);
const uint8_t SWMF_GUID_METADATA[16] = G(0xC5F8CBEAu, 0x5BAF, 0x4877, 0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA);
const uint8_t SWMF_GUID_METADATA_LIB[16] = G(0x44231C94u, 0x9498, 0x49D1, 0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54);
const uint8_t SWMF_GUID_LANGUAGE_LIST[16] = G(0x7C4346A9u, 0xEFE0, 0x4BFC, 0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85);
const uint8_t SWMF_Payload_Extension_Encryption_SampleID[16] = G(0x6698B84Eu, 0x0AFA, 0x4330, 0xAE, 0xB2, 0x1C, 0x0A, 0x98, 0xD7, 0xA4, 0x4D);
const uint8_t SWMF_GUID_SYSTEM_ID_DRM[16] = G(0xF4637010u, 0x03C3, 0x42CD, 0xB9, 0x32, 0xB4, 0x8A, 0xDF, 0x3A, 0x6A, 0x54);
const uint8_t SWMF_GUID_MEDIA_AUDIO[16] = G(0xF8699E40u, 0x5B4D, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);
const uint8_t SWMF_GUID_MEDIA_VIDEO[16] = G(0xBC19EFC0u, 0x5B4D, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);
const uint8_t SWMF_GUID_MEDIA_COMMAND[16] = G(0x59DACFC0u, 0x59E6, 0x11D0, 0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6);
}

namespace swmf {

bool read_full(const scmn_mfal *t, void *fh, void *buf, int64_t n)
{
    auto *b = static_cast<uint8_t *>(buf);
    while (n > 0) {
        // The read callback counts in 32 bits, so larger requests go out in pieces of at most 1
        // GiB.
        int32_t k = n > (1 << 30) ? (1 << 30) : int32_t(n);
        int32_t r = t->read(fh, b, k);
        // A partial read only moves the loop on; zero or a negative result ends it, with the bytes
        // read so far left in buf.
        if (r <= 0) return false;
        b += r;
        n -= r;
    }
    return true;
}

// The callback takes the position by pointer, so it gets the address of the local parameter;
// negative positions are refused before the call.
bool seek_to(const scmn_mfal *t, void *fh, int64_t pos) { return pos >= 0 && t->seek(fh, &pos) == 0; }

bool tell_at(const scmn_mfal *t, void *fh, int64_t *pos) { return t->tell(fh, pos) == 0; }

} // namespace swmf

namespace {

// Records of five characters without separators: a two-letter code, then its three-letter code, so
// "eneng" maps "en" to "eng". An added language must keep this width or every later record shifts.
const char kLangs[] =
    "aaaarababkafafrsqalbamamhararahyarmasasmaeaveayaymazazebabakeubaqbebelbnbenbhbihbibisbsbosbrbrebgbul"
    "myburcacatchchacechezhchicuchucvchvkwcorcocoscsczedadannldutdzdzoenengeoepoetestfofaofjfijfifinfrfre"
    "fyfrykageodegergdglagagleglglggvglvelellgngrngugujhehebhzherhihinhohmohuhunisiceiuikuieileiainaidind"
    "ikipkititajvjavjajpnklkalknkankskaskkkazkmkhmkikikrwkinkykirkvkomkokorkjkuakukurlolaolalatlvlavlnlin"
    "ltlitlbltzmkmacmhmahmlmalmimaomrmarmsmaymgmlgmtmltmomolmnmonnanaunvnavnrnblndndengndonenepnonornnnno"
    "nbnobnynyaocociororiomormodosdososspapanfaperpipliplpolptporpspusququermrohrorumrnrunrurussgsagsasan"
    "srscchrscrsisinsksloslslvsesmesmsmosnsnasdsndsosomstsotesspascsrdsssswsusunswswasvswetytahtatamtttat"
    "teteltgtgktltglththabotibtitirtotontntsntstsotrturtktuktwtwiuguigukukrururduzuzbvivievovolcywelwowol"
    "xhxhoyiyidyoyorzazhazuzul";

// Maps a stored language entry to a three-letter code by its first two characters. The entry is a
// length byte and UTF-16 text, so the letters' low bytes sit at 1 and 3: "en-US" gives 'e' and
// 'n', then "eng". The match is case-sensitive.
void lang_code(const uint8_t *entry, char out[4])
{
    std::memcpy(out, "und", 4);
    // Two UTF-16 characters take four bytes; a shorter or absent entry leaves "und".
    if (!entry || entry[0] < 4) return;
    const char a = char(entry[1]), b = char(entry[3]);
    for (const char *p = kLangs; p[0] && p[1] && p[2] && p[3] && p[4]; p += 5) {
        if (p[0] == a && p[1] == b) {
            std::memcpy(out, p + 2, 3);
            out[3] = 0;
            return;
        }
    }
}

// Clearing the pointer makes a second call harmless and marks the text as absent for code that
// tests data.
void free_text(scmn_text *t)
{
    std::free(t->data);
    t->data = nullptr;
    t->length = 0;
}

// Replaces a text with a copy of n bytes; length counts bytes, not characters. The copy is made
// before the old text is freed, so a failed allocation leaves the old value whole. An empty text
// still gets a one-byte block, which keeps data non-null and so marks it as present.
int32_t set_text(scmn_text *t, const uint8_t *src, size_t n)
{
    auto *d = static_cast<uint8_t *>(std::malloc(n ? n : 1));
    if (!d) return -7;
    if (n) std::memcpy(d, src, n);
    free_text(t);
    t->encoding = 701;
    t->length = int32_t(n);
    t->data = reinterpret_cast<decltype(t->data)>(d);
    return 0;
}

// Keeps a length-prefixed blob of the object; false on overrun or no memory.
bool keep_blob(Rd &r, uint32_t len, int32_t *out_len, uint8_t **out)
{
    // A length field that ran past the end has already set bad, so take refuses here as well and
    // the caller sees one failure.
    const uint8_t *q = r.take(len);
    if (!q) return false;
    auto *d = static_cast<uint8_t *>(std::malloc(len ? len : 1));
    if (!d) return false;
    if (len) std::memcpy(d, q, len);
    // A repeated object of the same kind replaces the earlier blob; the old one goes only after
    // the new copy exists.
    std::free(*out);
    *out = d;
    *out_len = int32_t(len);
    return true;
}

// Tests for a fragment at a fixed offset of a name that has no terminator; the length check comes
// first so that memcmp stays inside the n characters.
bool at(const char *name, size_t n, size_t pos, const char *lit)
{
    size_t k = std::strlen(lit);
    return pos + k <= n && std::memcmp(name + pos, lit, k) == 0;
}

// Type 0 is UTF-16 decimal text, read up to the first character that is not a digit: "3/12" gives
// 3. Other types are read as a little-endian integer of up to four bytes, so 07 00 gives 7. Empty
// input gives 0.
int32_t parse_number(uint16_t type, const uint8_t *v, size_t n)
{
    int32_t val = 0;
    if (type == 0) {
        for (size_t i = 0; i + 1 < n + 1 && i + 2 <= n; i += 2) {
            uint8_t c = v[i];
            if (c < '0' || c > '9' || v[i + 1]) break;
            val = val * 10 + (c - '0');
            // Stopping above 100,000,000 keeps the next step in range: the largest value that can
            // still be multiplied gives 1,000,000,009, which fits 32 bits.
            if (val > 100000000) break;
        }
        return val;
    }
    for (size_t i = 0; i < n && i < 4; i++) val |= int32_t(uint32_t(v[i]) << (8 * i));
    return val;
}

// Copies a picture value into the next cover slot. The value starts with a type byte and a 32-bit
// picture length, followed by two strings and the picture itself. Values that are too short, or
// that come when the slots are full, are dropped with 0, so they do not fail the file; -7 is for
// memory alone.
int32_t add_cover(swmfd *h, const uint8_t *v, size_t n)
{
    sthmb_tagset &t = h->tags;
    if (t.cover_count >= SCMN_TAGS_MAX_COVERS) return 0;
    if (n < 5) return 0;
    uint32_t dlen = get_dwle(v + 1);
    if (dlen > n - 5) return 0; // cover longer than its value: refused
    // The picture ends the value, so it is found from the back without parsing the strings: with n
    // = 100 and dlen = 60 it starts at byte 40.
    const uint8_t *data = v + n - dlen;
    auto *d = static_cast<uint8_t *>(std::malloc(dlen ? dlen : 1));
    if (!d) return -7;
    if (dlen) std::memcpy(d, data, dlen);
    // The slot is counted only after the copy succeeded, so free_tags does not meet a cover
    // without its data.
    sthmb_bitb &c = t.covers[t.cover_count++];
    c.addr = d;
    c.buf_size = 0;
    c.data_size = dlen;
    c.mt = 699;
    // The picture's leading bytes decide the type, not the type text stored in the value; 699
    // stays when no signature matches.
    if (dlen >= 2 && d[0] == 0xFF && d[1] == 0xD8) c.mt = 501;
    else if (dlen >= 2 && d[0] == 'B' && d[1] == 'M') c.mt = 500;
    else if (dlen >= 3 && !std::memcmp(d, "GIF", 3)) c.mt = 502;
    else if (dlen >= 4 && d[0] == 0x89 && !std::memcmp(d + 1, "PNG", 3)) c.mt = 503;
    h->tags_present = 1;
    return 0;
}

// One named value of a descriptor or metadata record.
int32_t take_attr(swmfd *h, const uint8_t *name16, size_t nlen, uint16_t type, const uint8_t *v, size_t vlen)
{
    // Names arrive as UTF-16 and are narrowed to their low bytes. The callers cap nlen at 254
    // bytes, which is 127 characters and fits.
    char name[128];
    size_t n = 0;
    for (size_t i = 0; i + 1 < nlen && n < sizeof name; i += 2) name[n++] = char(name16[i]);
    sthmb_tagset &t = h->tags;
    scmn_text *dst = nullptr;
    int32_t *num = nullptr;
    // Names are told apart by fragments at fixed offsets. Offset 3 is just past "WM/": in
    // "WM/AlbumTitle" the "Al" is at 3 and the "Ti" at 8, while "WM/AlbumArtist" has "Ar" at 8. A
    // new name must be checked against the earlier branches, since the first match wins.
    if (at(name, n, 3, "Al") && at(name, n, 8, "Ti")) dst = &t.album.text;
    else if (at(name, n, 3, "Al") && at(name, n, 8, "Ar")) dst = &t.album_artist.text;
    else if (at(name, n, 3, "Genre")) dst = &t.genre.text;
    else if (at(name, n, 3, "Or") && at(name, n, 11, "Ly")) dst = &t.author.text;
    else if (at(name, n, 3, "Or") && at(name, n, 11, "Re")) dst = &t.date.text;
    else if (at(name, n, 3, "Com")) dst = &t.composer.text;
    else if (at(name, n, 3, "Wri")) dst = &t.writer.text;
    else if (at(name, n, 3, "Year")) num = &t.year;
    else if (at(name, n, 3, "Tr") && at(name, n, 8, "N")) num = &t.track_number;
    else if (at(name, n, 3, "Pa") && at(name, n, 9, "S")) num = &t.disc_number;
    else if (at(name, n, 3, "Pic")) return add_cover(h, v, vlen);
    // a plain "date" descriptor (as ffmpeg names it) when no WM/ one gave it
    else if (n >= 4 && !std::memcmp(name, "date", 4) && (n == 4 || name[4] == 0) && type == 0) dst = &t.date.text;
    // The first date found stays, whichever name carried it; the other texts are overwritten by a
    // later value.
    if (dst == &t.date.text && dst->data) return 0;
    if (dst) {
        if (set_text(dst, v, vlen)) return -7;
        h->tags_present = 1;
    } else if (num) {
        *num = parse_number(type, v, vlen);
        // a track text "n/m" also gives the number of tracks
        if (num == &t.track_number && type == 0)
            for (size_t i = 0; i + 1 < vlen; i += 2)
                if (v[i] == '/' && !v[i + 1]) {
                    // For "3/12" the slash is at byte 2, so parsing resumes at byte 4 with the
                    // four bytes of "12" and the total becomes 12.
                    t.track_total = parse_number(type, v + i + 2, vlen - i - 2);
                    break;
                }
        h->tags_present = 1;
    }
    return 0;
}

// Extended Content Description (meta 0) or Metadata / Metadata Library.
int32_t parse_descriptors(swmfd *h, Rd &r, bool meta)
{
    // Both layouts end in take_attr, but their fields come in a different order. The result is -1
    // for a malformed record and -7 for lack of memory; values taken before the failure stay in
    // the handle.
    uint32_t count = r.u16();
    for (uint32_t i = 0; i < count && r.left() > 0; i++) {
        uint32_t nlen, vlen;
        uint16_t type;
        if (meta) {
            // The metadata form starts with two 16-bit fields that are not used here, gives the
            // value length in 32 bits, and puts name and value together after all the lengths.
            r.u16();
            r.u16();
            nlen = r.u16();
            type = r.u16();
            vlen = r.u32();
        } else {
            // In this form the name stands between its length and the type, and the value length
            // has 16 bits.
            nlen = r.u16();
            if (nlen > 254) return -1;
            const uint8_t *nm = r.take(nlen);
            type = r.u16();
            vlen = r.u16();
            const uint8_t *v = r.take(vlen);
            if (r.bad) return -1;
            if (int32_t e = take_attr(h, nm, nlen, type, v, vlen)) return e;
            continue;
        }
        if (nlen > 254) return -1;
        const uint8_t *nm = r.take(nlen);
        const uint8_t *v = r.take(vlen);
        if (r.bad) return -1;
        if (int32_t e = take_attr(h, nm, nlen, type, v, vlen)) return e;
    }
    return r.bad ? -1 : 0;
}

// Turns one Stream Properties object into the next stream record. The record is not cleared first,
// because an extended stream object that came earlier may already have filled some of its fields.
// An object that ends early is dropped before the counts change.
void parse_stream(swmfd *h, Rd &r)
{
    if (h->stream_count >= SWMF_MAX_STREAMS) return;
    swmfds &s = h->streams[h->stream_count];
    const uint8_t *type = r.take(16);
    r.take(16);
    r.u64();
    uint32_t tlen = r.u32();
    r.u32();
    uint16_t flags = r.u16();
    r.u32();
    const uint8_t *ts = r.take(tlen);
    if (r.bad) return;
    s.index = h->stream_count;
    // The low seven bits hold the stream number and the top bit marks encryption: 0x8002 is stream
    // 2, encrypted.
    s.stream_number = flags & 0x7F;
    std::memcpy(s.language, "und", 4);
    if (flags & 0x8000) h->drm_present = 1;
    // Stores the codec bytes; without bytes or memory the record keeps a null config and length 0,
    // and the stream itself is still accepted.
    auto keep = [&](const uint8_t *p, size_t n) {
        if (!n) return;
        s.config = static_cast<uint8_t *>(std::malloc(n));
        if (!s.config) return;
        std::memcpy(s.config, p, n);
        s.config_len = int32_t(n);
    };
    if (swmf_cmp_guid(type, SWMF_GUID_MEDIA_AUDIO)) {
        s.kind = SWMF_KIND_AUDIO;
        h->audio_count++;
        // The first 16 bytes are the fixed audio format fields; the extra-data size follows at 16
        // and the data at 18, hence the second check.
        if (tlen >= 16) {
            s.format_tag = get_wle(ts);
            s.channels = get_wle(ts + 2);
            s.sample_rate = int32_t(get_dwle(ts + 4));
            s.avg_bytes_per_sec = int32_t(get_dwle(ts + 8));
            s.block_align = get_wle(ts + 12);
            s.bits_per_sample = get_wle(ts + 14);
        }
        if (tlen >= 18) {
            uint32_t cb = get_wle(ts + 16);
            if (cb > tlen - 18) cb = tlen - 18; // cbSize beyond the data: only what is there
            if (s.format_tag == 0x5052) {
                if (cb >= 2) { // the actual tag ends the bytes; a shorter tail is refused
                    // With cb = 12 the tag comes from extra bytes 10 and 11, and the first 10
                    // bytes are kept as configuration.
                    s.format_tag = get_wle(ts + 18 + cb - 2);
                    keep(ts + 18, cb - 2);
                }
            } else {
                keep(ts + 18, cb);
            }
        }
    } else if (swmf_cmp_guid(type, SWMF_GUID_MEDIA_VIDEO)) {
        s.kind = SWMF_KIND_VIDEO;
        h->video_count++;
        // Each further video stream overwrites this, so the index ends up with the last one parsed
        // before it.
        h->last_video = h->stream_count;
        if (tlen >= 8) {
            s.width = int32_t(get_dwle(ts));
            s.height = int32_t(get_dwle(ts + 4));
        }
        // An 11-byte prefix stands before the 40-byte bitmap header, which puts its fields 14 and
        // 16 at 25 and 27, and codec data at 51.
        if (tlen >= 31) { // bit count at 25 and FourCC at 27
            s.bit_count = get_wle(ts + 25);
            s.fourcc = get_dwle(ts + 27);
        }
        if (tlen > 51) {
            if (s.fourcc == 0x59445250u /* PRDY */) {
                if (tlen >= 55) {
                    // The real FourCC is the last four bytes: with tlen = 59 it is read from 55,
                    // and the four bytes from 51 to 54 are kept.
                    s.fourcc = get_dwle(ts + tlen - 4);
                    keep(ts + 51, tlen - 55);
                }
            } else {
                keep(ts + 51, tlen - 51);
            }
        }
    } else if (swmf_cmp_guid(type, SWMF_GUID_MEDIA_COMMAND)) {
        s.kind = SWMF_KIND_COMMAND;
    }
    // Streams of unknown type are counted too, with kind 0, so that indices follow the order of
    // the objects in the file.
    h->stream_count++;
}

// Adds the extended properties, such as bit rate, frame duration, language index and name, to a
// stream record. It may run before or after the matching Stream Properties object, which decides
// how the record is found.
void parse_ext_stream(swmfd *h, Rd &r, int ordinal)
{
    r.u64();
    r.u64();
    uint32_t bitrate = r.u32();
    // Five 32-bit buffer and alternate-rate fields that are not used.
    r.take(20);
    uint32_t max_obj = r.u32();
    r.u32();
    uint16_t number = r.u16();
    uint16_t lang = r.u16();
    int64_t atpf = int64_t(r.u64());
    uint16_t names = r.u16();
    uint16_t systems = r.u16();
    if (r.bad) return;
    swmfds *s = nullptr;
    if (h->stream_count == 0) {
        // With no stream parsed yet there is no number to compare, so the n-th extended object
        // goes to the n-th record, relying on both kinds coming in the same order.
        if (ordinal < SWMF_MAX_STREAMS) s = &h->streams[ordinal];
    } else {
        for (int i = 0; i < h->stream_count; i++)
            if (h->streams[i].stream_number == number) s = &h->streams[i];
    }
    const uint8_t *name = nullptr;
    uint16_t name_len = 0;
    for (uint32_t i = 0; i < names && !r.bad; i++) {
        r.u16();
        uint16_t n = r.u16();
        const uint8_t *q = r.take(n);
        // Only the first name is kept; the others are still read to reach the extension systems
        // behind them.
        if (q && i == 0) {
            name = q;
            name_len = n;
        }
    }
    int32_t after = 0;
    bool seen = false;
    for (uint32_t i = 0; i < systems && !r.bad; i++) {
        const uint8_t *g = r.take(16);
        uint16_t dsize = r.u16();
        uint32_t ilen = r.u32();
        r.take(ilen);
        if (r.bad) break;
        // Adding before the test below leaves out the sample ID's own size: for sizes 2, 8 (the
        // sample ID), 4 and 1 the sum is 4 + 1 = 5.
        if (seen) after += dsize;
        if (swmf_cmp_guid(g, SWMF_Payload_Extension_Encryption_SampleID)) seen = true;
    }
    if (!s) return;
    s->data_bitrate = int32_t(bitrate);
    s->max_object_size = int32_t(max_obj);
    // A value with the top bit set becomes 0, meaning unknown; swmfd_create may then derive a
    // duration for audio.
    s->frame_duration = atpf < 0 ? 0 : atpf;
    s->lang_index = lang;
    s->ext_after_sid = after;
    if (name && !s->name.data) set_text(&s->name, name, name_len);
}

// Stores the language entries in file order, because streams refer to them by position.
void parse_lang_list(swmfd *h, Rd &r)
{
    uint32_t count = r.u16();
    for (uint32_t i = 0; i < count && !r.bad; i++) {
        uint8_t n = r.u8();
        const uint8_t *q = r.take(n);
        // Entries past the limit are still consumed but not stored; a null q means the object
        // ended early, which also ends the loop.
        if (!q || h->lang_count >= SWMF_MAX_LANGS) continue;
        auto *d = static_cast<uint8_t *>(std::malloc(size_t(n) + 1));
        if (!d) continue;
        // The length byte goes in front of the text, the form lang_code expects.
        d[0] = n;
        std::memcpy(d + 1, q, n);
        h->langs[h->lang_count++] = d;
    }
}

// Walks the objects nested in the Header Extension. Each gets its own reader, limited to its size,
// so a parser cannot run into the next object.
int32_t parse_hdr_ext(swmfd *h, Rd &r)
{
    r.take(18);
    uint32_t dsize = r.u32();
    if (r.bad) return -4;
    // A stated size larger than the object is cut to what is there, and the nested objects that
    // fit are still read.
    if (dsize > r.left()) dsize = uint32_t(r.left());
    Rd d{r.p + r.pos, dsize};
    int ordinal = 0;
    while (d.left() >= 24) {
        const uint8_t *g = d.take(16);
        uint64_t size = d.u64();
        // A size below the 24-byte header would never move the walk forward, and one past the end
        // has no body; either ends the walk without failing the file.
        if (size < 24 || size - 24 > d.left()) break;
        Rd o{d.p + d.pos, size_t(size - 24)};
        // The outer position moves on before the body is parsed, so it does not depend on how much
        // the nested parser reads.
        d.pos += size_t(size - 24);
        if (swmf_cmp_guid(g, SWMF_GUID_EXT_STRM_PROP)) {
            parse_ext_stream(h, o, ordinal++);
        } else if (swmf_cmp_guid(g, SWMF_GUID_METADATA) || swmf_cmp_guid(g, SWMF_GUID_METADATA_LIB)) {
            int32_t e = parse_descriptors(h, o, true);
            // Malformed metadata is passed over here; lack of memory alone fails the file. At the
            // top level parse_loop refuses both.
            if (e == -7) return -4;
        } else if (swmf_cmp_guid(g, SWMF_GUID_LANGUAGE_LIST)) {
            parse_lang_list(h, o);
        }
    }
    return 0;
}

int32_t parse_content_dsc(swmfd *h, Rd &r)
{
    uint16_t tl = r.u16(), al = r.u16();
    // Skips the lengths of the three texts behind title and author, which are not read.
    r.take(6);
    const uint8_t *t = r.take(tl);
    const uint8_t *a = r.take(al);
    if (r.bad) return -4;
    if (set_text(&h->tags.title.text, t, tl) || set_text(&h->tags.artist.text, a, al)) return -4;
    h->tags_present = 1;
    return 0;
}

// Copies the variable parts of one DRM object into the handle. A flag is set only after all blobs
// of its object were kept; on failure the ones already copied stay in the handle and swmfd_delete
// frees them.
int32_t parse_drm(swmfd *h, const uint8_t *g, Rd &r)
{
    swmfd_drm &d = h->drm;
    if (swmf_cmp_guid(g, SWMF_GUID_CONTENT_ENCRYPTION)) {
        if (!keep_blob(r, r.u32(), &d.secret_len, &d.secret)) return -4;
        // The protection type text lies between the secret and the key ID and is stepped over by
        // its own length.
        r.take(r.u32());
        if (!keep_blob(r, r.u32(), &d.key_id_len, &d.key_id)) return -4;
        if (!keep_blob(r, r.u32(), &d.license_url_len, &d.license_url)) return -4;
        d.flags |= SWMF_DRM_CONTENT_ENC;
    } else if (swmf_cmp_guid(g, SWMF_GUID_EXTENDED_CONTENT_ENCRYPTION)) {
        if (!keep_blob(r, r.u32(), &d.ext_len, &d.ext)) return -4;
        d.flags |= SWMF_DRM_EXT_CONTENT_ENC;
    } else {
        r.take(16);
        r.u32();
        if (!keep_blob(r, r.u32(), &d.psi_len, &d.psi)) return -4;
        d.flags |= SWMF_DRM_PSI;
    }
    h->drm_present = 1;
    return 0;
}

int64_t entry_time(const swmfd *h, int64_t i, uint64_t interval)
{
    // i × interval saturates at kMaxTime (a file's interval is unchecked)
    const uint64_t span = interval && uint64_t(i) > uint64_t(swmf::kMaxTime) / interval ? uint64_t(swmf::kMaxTime)
                                                                                     : uint64_t(i) * interval;
    // Index times include the Preroll, so it is taken off: at an interval of 10,000,000 and a
    // Preroll of 30,000,000, entry 5 gives 20,000,000 (2 s), while entry 2 would be negative and
    // becomes 0. Both operands are at most kMaxTime, so the difference cannot wrap.
    int64_t t = swmf::bounded_time(span) - h->preroll;
    return t < 0 ? 0 : t;
}

// Builds the index of the last video stream from the 40 bytes behind an
// index GUID and the 6-byte entries; from_side applies the side file's rules.
void build_index(swmfd *h, const uint8_t *head, Rd &ent, bool from_side)
{
    // The head holds the object size at 0, the file ID at 8, the interval at 24 and the entry
    // count at 36; the field at 32 is not used.
    uint64_t size = get_qwle(head);
    uint64_t interval = get_qwle(head + 24);
    uint32_t entries = get_dwle(head + 36);
    if (size < 56 || h->last_video < 0) return; // a Simple Index below its fixed part is refused
    // The count field is held to what the object size allows: a size of 116 leaves 60 bytes, or 10
    // entries.
    uint64_t cap = (size - 56) / 6;
    uint64_t count = entries < cap ? entries : cap;
    if (count > ent.left() / 6 + 1) count = ent.left() / 6 + (from_side ? 0 : 1);
    if (count == 0) return;
    if (count > (1u << 24)) count = 1u << 24;
    swmfds &s = h->streams[h->last_video];
    // An earlier table is dropped before anything below can return, and pointer and count are
    // reset with it, so no exit leaves a freed table in the record.
    std::free(s.idx);
    s.idx = nullptr;
    s.idx_count = 0;
    // A table of four entries or fewer is still stored but does not count as usable, so
    // swmfd_parse_hdr goes on to try the side file.
    h->index_usable = count > 4;
    auto *idx = static_cast<swmfd_idx_entry *>(std::calloc(size_t(count), sizeof(swmfd_idx_entry)));
    if (!idx) {
        h->index_usable = 0;
        return;
    }
    uint32_t pn0 = ent.u32();
    ent.u16();
    // A side file must begin at packet 0; otherwise it is refused.
    if (ent.bad || (from_side && pn0 != 0)) {
        std::free(idx);
        h->index_usable = 0;
        return;
    }
    // Widened to 64 bits so that packet number times size cannot wrap. With first_packet 5000 and
    // M 3200, packet 7 lies at 5000 + 22400 = 27400.
    const int64_t M = h->max_packet;
    idx[0] = {h->first_packet, 0, 0, 0};
    uint64_t n = 1;
    if (!from_side) h->idx_first_packet = pn0;
    // When the file's first entry is not packet 0, the table gets packet 0 in front and the
    // entries move up one place. Packets 3, 7, 12, 20, 31 become 0, 3, 7, 12, 20: the count stays
    // 5, so the last one drops out.
    if (!from_side && pn0 >= 1 && h->index_usable && count > 1) {
        idx[1] = {h->first_packet + int64_t(pn0) * M, entry_time(h, 1, interval), pn0, 0};
        n = 2;
    }
    for (; n < count; n++) {
        uint32_t pn = ent.u32();
        ent.u16();
        // Entries read so far are kept; n, not count, becomes the table length.
        if (ent.bad) break;
        idx[n] = {h->first_packet + int64_t(pn) * M, entry_time(h, int64_t(n), interval), pn, 0};
    }
    if (from_side && n < count) { // a side file that ends early is not used
        std::free(idx);
        h->index_usable = 0;
        return;
    }
    s.idx = idx;
    s.idx_count = int32_t(n);
}

// The side index file is a path source's companion: taken only from the
// engine's path source, whose user data is the name; any other table's
// user data (the memory source's record, a caller's object) is no name.
// The name is read with a bound.
void read_side_index(swmfd *h)
{
    if (!h->table.user || h->table.open != sthmb_file_open || h->last_video < 0) return;
    const char *name = static_cast<const char *>(h->table.user);
    constexpr size_t kMaxName = 4096;
    size_t n = strnlen(name, kMaxName);
    // Leaves room for ".index" and its terminator, 7 bytes; a name without a terminator inside the
    // bound is refused too.
    if (n == 0 || n >= kMaxName - 7) return;
    char path[kMaxName];
    std::memcpy(path, name, n);
    std::memcpy(path + n, ".index", 7);
    FILE *f = std::fopen(path, "rb");
    if (!f) return;
    uint8_t head[56];
    // The 56 bytes are the GUID and the 40-byte head that build_index takes.
    if (std::fread(head, 1, 56, f) == 56 && swmf_cmp_guid(head, SWMF_GUID_SIMPLE_INDEX)) {
        uint64_t size = get_qwle(head + 16);
        uint64_t entries = get_dwle(head + 52);
        uint64_t want = size >= 56 ? (size - 56) / 6 : 0;
        if (entries < want) want = entries;
        if (want > (1u << 24)) want = 1u << 24;
        size_t bytes = size_t(want) * 6;
        auto *buf = static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1));
        if (buf) {
            size_t got = std::fread(buf, 1, bytes, f);
            // All the entries promised by the head must be present, otherwise the file is ignored.
            if (got == bytes) {
                Rd r{buf, bytes};
                build_index(h, head + 16, r, true);
            }
            std::free(buf);
        }
    }
    std::fclose(f);
}

// Walks the objects one after another, from the first header object through the Data object to
// whatever follows it. Returns 0 at a normal end and -4 when something required is missing or
// malformed. What was stored before a failure stays in the handle for swmfd_delete.
int32_t parse_loop(swmfd *h, void *fh)
{
    const scmn_mfal *t = &h->table;
    uint8_t b[30];
    if (!swmf::read_full(t, fh, b, 30) || !swmf_cmp_guid(b, SWMF_GUID_HDR)) return -4;
    int64_t hsize = int64_t(get_qwle(b + 16));
    uint8_t g[16];
    // Before any object is parsed, the header size must lead straight to a Data object; the source
    // then returns to byte 30, where the first header object starts.
    if (hsize < 30 || !swmf::seek_to(t, fh, hsize) || !swmf::read_full(t, fh, g, 16) ||
        !swmf_cmp_guid(g, SWMF_GUID_DATA) || !swmf::seek_to(t, fh, 30))
        return -4;
    for (;;) {
        int64_t start = 0;
        if (!swmf::tell_at(t, fh, &start)) return -4;
        uint8_t oh[24];
        // No further GUID means the end of the file, which is the normal way out; a GUID without
        // its size is an error.
        if (!swmf::read_full(t, fh, oh, 16)) return 0;
        if (!swmf::read_full(t, fh, oh + 16, 8)) return -4;
        uint64_t size = get_qwle(oh + 16);
        // Such a size cannot cover the object's own header, so the walk stops; what was parsed so
        // far is accepted unless this was the Data object.
        if (size < 24) return swmf_cmp_guid(oh, SWMF_GUID_DATA) ? -4 : 0;
        const int64_t body = int64_t(size - 24 > uint64_t(INT64_MAX) ? INT64_MAX : size - 24);
        if (swmf_cmp_guid(oh, SWMF_GUID_DATA)) {
            // max_packet is still 0 if no File Properties object came first, and packet offsets
            // could not be computed.
            if (h->max_packet < 1 || body < 26) return -4;
            uint8_t d[26];
            if (!swmf::read_full(t, fh, d, 26)) return -4;
            h->total_packets = uint32_t(get_qwle(d + 16));
            // The packets begin behind the 24-byte object header and the 26 bytes just read.
            h->first_packet = start + 50;
            int64_t end = start + int64_t(size);
            // A size too large for the signed type gives an end before the start. The parse still
            // succeeds, but data_end stays 0 and swmfd_create then lists no media region.
            if (end < start || !swmf::seek_to(t, fh, end)) return 0;
            h->data_end = end;
            int64_t fsz = 0;
            // Data that reaches the end of the file leaves nothing to read, so the loop stops
            // here.
            if (t->size(fh, &fsz) == 0 && end >= fsz) return 0;
            continue;
        }
        const bool known = swmf_cmp_guid(oh, SWMF_GUID_FILE_PROP) || swmf_cmp_guid(oh, SWMF_GUID_STRM_PROP) ||
                           swmf_cmp_guid(oh, SWMF_GUID_HDR_EXTENSION) ||
                           swmf_cmp_guid(oh, SWMF_GUID_EXTENDED_CONTENT_DSC) ||
                           swmf_cmp_guid(oh, SWMF_GUID_METADATA) || swmf_cmp_guid(oh, SWMF_GUID_METADATA_LIB) ||
                           swmf_cmp_guid(oh, SWMF_GUID_CONTENT_DSC) ||
                           swmf_cmp_guid(oh, SWMF_GUID_CONTENT_ENCRYPTION) ||
                           swmf_cmp_guid(oh, SWMF_GUID_EXTENDED_CONTENT_ENCRYPTION) ||
                           swmf_cmp_guid(oh, SWMF_GUID_PROTECTION_SYSTEM_IDENTIFIER) ||
                           swmf_cmp_guid(oh, SWMF_GUID_SIMPLE_INDEX);
        // Unknown objects and known ones above 64 MiB are stepped over by seeking, without loading
        // them.
        if (!known || body > swmf::kMaxObject) {
            int64_t end = start + int64_t(size);
            if (end < start || !swmf::seek_to(t, fh, end)) return 0;
            int64_t fsz = 0;
            if (t->size(fh, &fsz) == 0 && end > fsz) return 0;
            continue;
        }
        auto *buf = static_cast<uint8_t *>(std::malloc(size_t(body) + 1));
        if (!buf) return -4;
        int32_t rc = 0;
        if (!swmf::read_full(t, fh, buf, body)) {
            // an index cut short keeps the entries that are there
            if (!swmf_cmp_guid(oh, SWMF_GUID_SIMPLE_INDEX)) rc = -4;
        }
        Rd r{buf, size_t(body)};
        if (rc) {
        } else if (swmf_cmp_guid(oh, SWMF_GUID_FILE_PROP)) {
            if (body < 80) rc = -4;
            else {
                std::memcpy(h->file_id, buf, 16);
                h->fp_size = int64_t(size);
                h->file_size = int64_t(get_qwle(buf + 16));
                h->creation = int64_t(get_qwle(buf + 24));
                h->packets_count = int64_t(get_qwle(buf + 32));
                h->play_duration = swmf::bounded_time(get_qwle(buf + 40));
                h->send_duration = swmf::bounded_time(get_qwle(buf + 48));
                // the Preroll in milliseconds, to 100 ns without wrapping
                const uint64_t preroll_ms = get_qwle(buf + 56);
                h->preroll = preroll_ms > uint64_t(swmf::kMaxTime) / 10000u ? swmf::kMaxTime
                                                                            : int64_t(preroll_ms * 10000u);
                h->flags = get_dwle(buf + 64);
                h->min_packet = get_dwle(buf + 68);
                h->max_packet = get_dwle(buf + 72);
                h->max_bitrate = get_dwle(buf + 76);
                // Only the two low flag bits are accepted. The packet size must be 1 byte to 1
                // MiB, since index offsets are multiplied by it.
                if ((h->flags & ~3u) || h->max_packet < 1 || h->max_packet > swmf::kMaxPacket) rc = -4;
            }
        } else if (swmf_cmp_guid(oh, SWMF_GUID_STRM_PROP)) {
            parse_stream(h, r);
        } else if (swmf_cmp_guid(oh, SWMF_GUID_HDR_EXTENSION)) {
            rc = parse_hdr_ext(h, r);
        } else if (swmf_cmp_guid(oh, SWMF_GUID_EXTENDED_CONTENT_DSC)) {
            rc = parse_descriptors(h, r, false) ? -4 : 0;
        } else if (swmf_cmp_guid(oh, SWMF_GUID_METADATA) || swmf_cmp_guid(oh, SWMF_GUID_METADATA_LIB)) {
            rc = parse_descriptors(h, r, true) ? -4 : 0;
        } else if (swmf_cmp_guid(oh, SWMF_GUID_CONTENT_DSC)) {
            rc = parse_content_dsc(h, r);
        } else if (swmf_cmp_guid(oh, SWMF_GUID_SIMPLE_INDEX)) {
            if (body >= 32 && size >= 56) {
                uint8_t head[40];
                // Joins the size from the object header with the first 32 body bytes, giving the
                // layout that a side file has behind its GUID.
                std::memcpy(head, oh + 16, 8);
                std::memcpy(head + 8, buf, 32);
                Rd e{buf + 32, size_t(body - 32)};
                build_index(h, head, e, false);
            }
        } else {
            rc = parse_drm(h, oh, r);
        }
        // The parsers keep copies and no pointers into buf, so it is freed before the result is
        // checked, on success and failure alike.
        std::free(buf);
        if (rc) return rc;
    }
}

void free_tags(sthmb_tagset *t)
{
    scmn_text_slot *slots[] = {&t->title, &t->artist, &t->album, &t->genre, &t->album_artist,
                               &t->author, &t->composer, &t->writer, &t->date};
    for (auto *s : slots) free_text(&s->text);
    // Covers own their bytes; the final memset also resets cover_count, so a second call finds
    // nothing to free.
    for (int i = 0; i < t->cover_count && i < SCMN_TAGS_MAX_COVERS; i++) std::free(t->covers[i].addr);
    std::memset(t, 0, sizeof *t);
}

// Both marks must match: the tag tells the handle's kind, and self ties it to this address.
bool valid(const swmfd *h) { return h && h->tag == SWMFD_TAG && h->self == h; }

} // namespace

extern "C" {

void swmf_get_guid(swmf_guid *dst, const uint8_t *b)
{
    dst->d1 = get_dwle(b);
    dst->d2 = get_wle(b + 4);
    dst->d3 = get_wle(b + 6);
    std::memcpy(dst->d4, b + 8, 8);
}

int32_t swmf_cmp_guid(const uint8_t *a, const uint8_t *b) { return std::memcmp(a, b, 16) == 0; }

int32_t swmfd_parse_hdr(swmfd *h)
{
    if (!valid(h) || !h->table.open) return -1;
    void *fh = h->table.open(&h->table, 0);
    if (!fh) return -1;
    // The zeroed handle would otherwise name stream 0 as the video stream and give it an index
    // even in an audio file.
    h->last_video = -1;
    int32_t rc = parse_loop(h, fh);
    if (rc == 0) {
        // Languages are resolved after the loop because the language list may come before or after
        // the streams that refer to it.
        for (int i = 0; i < h->stream_count; i++) {
            swmfds &s = h->streams[i];
            if (s.kind != SWMF_KIND_AUDIO || h->lang_count == 0) continue;
            // An index past the list falls back to the first language.
            int li = s.lang_index < h->lang_count ? s.lang_index : 0;
            lang_code(h->langs[li], s.language);
        }
        // The side file is consulted only when the file itself gave no usable index.
        if (!h->index_usable) read_side_index(h);
    }
    h->table.close(fh);
    return rc;
}

swmfd *swmfd_create(const scmn_mfal *table, void *, swmfd_info *info, int32_t *err)
{
    // Cleared before any check, so the caller gets zeroes on failure too.
    if (info) std::memset(info, 0, sizeof *info);
    int32_t e = 0;
    swmfd *h = nullptr;
    if (!table) {
        e = -4;
    } else if (!(h = static_cast<swmfd *>(std::calloc(1, sizeof(swmfd))))) {
        e = -7;
    } else {
        h->tag = SWMFD_TAG;
        h->self = h;
        h->table = *table;
        if (swmfd_parse_hdr(h) != 0 || h->stream_count == 0) {
            // The handle may be half filled here; the fields not reached are still zero, which
            // swmfd_delete accepts.
            swmfd_delete(h);
            h = nullptr;
            e = -4;
        }
    }
    if (err) *err = e;
    if (!h) return nullptr;
    // A file with one audio stream is reported as index-usable although it has no table.
    if (h->stream_count == 1 && h->streams[0].kind == SWMF_KIND_AUDIO) h->index_usable = 1;
    for (int i = 0; i < h->stream_count; i++) {
        swmfds &s = h->streams[i];
        s.tag = SWMFDS_TAG;
        s.file = h;
        // The play time of one block in 100 ns: 2000 bytes at 16000 bytes per second last 0.125 s,
        // or 1,250,000.
        if (s.kind == SWMF_KIND_AUDIO && s.frame_duration == 0 && s.avg_bytes_per_sec > 0)
            s.frame_duration = int64_t(float(s.block_align) / float(s.avg_bytes_per_sec) * 1e7f);
    }
    if (!info) return h;
    info->stream_count = h->stream_count;
    info->video_count = h->video_count;
    info->audio_count = h->audio_count;
    for (int i = 0; i < h->stream_count; i++) {
        const swmfds &s = h->streams[i];
        info->kinds[i] = s.kind;
        info->codec_tags[i] = s.kind == SWMF_KIND_AUDIO ? s.format_tag : s.kind == SWMF_KIND_VIDEO ? s.fourcc : 0;
    }
    // The stated play duration includes the Preroll; a result below zero is reported as 0.
    int64_t d = h->play_duration - h->preroll;
    info->duration = d < 0 ? 0 : d;
    info->seekable = 1;
    int n = 0;
    // first_packet - 50 is where the Data object starts, so the header region ends there and the
    // media region begins.
    info->regions[n++] = {SCMN_REGION_HEADER, 0, 0, h->first_packet - 50};
    if (h->first_packet > 50 && h->first_packet < h->data_end)
        info->regions[n++] = {SCMN_REGION_MEDIA, 0, h->first_packet - 50, h->data_end - (h->first_packet - 50)};
    // the File Size field is as the file says: one that ends before the data
    // (or reads negative) leaves an empty index region
    if (h->index_usable) {
        // With a stated size of 1,000,000 and data ending at 980,000 the index region is 20,000
        // bytes long.
        const int64_t len = h->data_end >= 0 && h->file_size > h->data_end ? h->file_size - h->data_end : 0;
        info->regions[n++] = {SCMN_REGION_INDEX, 0, h->data_end, len};
    }
    info->region_count = n;
    if (h->tags_present) info->tags = &h->tags;
    if (h->drm_present) info->drm = &h->drm;
    return h;
}

void swmfd_delete(swmfd *h)
{
    if (!valid(h)) return;
    // All slots are visited, not just stream_count, because an extended stream object can have
    // given a name to a slot that no stream ever took.
    for (int i = 0; i < SWMF_MAX_STREAMS; i++) {
        swmfds &s = h->streams[i];
        // Open streams are closed first, while the record and the file handle they belong to still
        // exist.
        if (s.open) swmfds_close(&s);
        std::free(s.config);
        free_text(&s.name);
        std::free(s.idx);
    }
    free_tags(&h->tags);
    for (int i = 0; i < h->lang_count; i++) std::free(h->langs[i]);
    swmfd_drm &d = h->drm;
    if (d.secret) std::memset(d.secret, 0, size_t(d.secret_len));
    std::free(d.secret);
    std::free(d.key_id);
    std::free(d.license_url);
    std::free(d.ext);
    std::free(d.psi);
    h->tag = 0;
    h->self = nullptr;
    std::free(h);
}

int32_t swmfd_get_format(swmfd *h, int32_t stream, void *dst, int32_t *size)
{
    if (!valid(h) || stream < 0 || stream >= h->stream_count || !size) return -5;
    const swmfds &s = h->streams[stream];
    *size = s.config_len;
    if (dst && s.config_len) std::memcpy(dst, s.config, size_t(s.config_len));
    return 0;
}

// Refuses streams that are not video. The frame rate is rounded to a whole number: a frame
// duration of 400,000 gives 25, and 333,667 gives 30. An unknown duration gives 0, and frame_count
// is reported as 0.
int32_t swmfd_get_info_vid(swmfd *h, int32_t stream, swmfd_info_vid *out)
{
    if (!valid(h) || !out || stream < 0 || stream >= h->stream_count) return -5;
    const swmfds &s = h->streams[stream];
    if (s.kind != SWMF_KIND_VIDEO) return -5;
    *out = {stream, s.fourcc, s.max_object_size, s.width, s.height, 0, s.bit_count, h->index_usable,
            s.data_bitrate / 8, s.frame_duration > 0 ? int32_t(1e7 / double(s.frame_duration) + 0.5) : 0};
    return 0;
}

int32_t swmfd_get_info_aud(swmfd *h, int32_t stream, swmfd_info_aud *out)
{
    if (!valid(h) || !out || stream < 0 || stream >= h->stream_count) return -5;
    const swmfds &s = h->streams[stream];
    if (s.kind != SWMF_KIND_AUDIO) return -5;
    std::memset(out, 0, sizeof *out);
    out->stream_index = stream;
    out->format_tag = s.format_tag;
    // Without a stated maximum, one block plus 4096 bytes is assumed and rounded up to a multiple
    // of 8: a block of 1487 gives 5583, then 5584.
    out->max_object_size = s.max_object_size ? s.max_object_size : ((s.block_align + 4096 + 7) & ~7);
    out->sample_rate = s.sample_rate;
    out->bits_per_sample = s.bits_per_sample;
    out->channels = s.channels;
    out->avg_bytes_per_sec = s.avg_bytes_per_sec;
    out->block_align = s.block_align;
    int64_t d = h->play_duration - h->preroll;
    out->duration = d < 0 ? 0 : d;
    out->index_usable = h->index_usable;
    std::memcpy(out->language, s.language, 4);
    // Copies the descriptor but not the text, which stays owned by the stream record and is valid
    // until swmfd_delete.
    out->name = s.name;
    return 0;
}

} // extern "C"
