// ID3v2 tags into scmn_tags: text frames, numbers, pictures.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <vornff/vornff_id3.h>

namespace {

uint32_t synchsafe(const uint8_t *p)
{
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// The text of a text frame (encoding byte first) as a copy with two zero
// bytes after it; a byte-order mark decides the UTF-16 byte order.
void frame_text(scmn_text_slot *s, const uint8_t *p, int64_t n)
{
    if (n < 2 || s->text.data) return;
    const int enc = p[0] > 3 ? 0 : p[0];
    ++p;
    --n;
    int32_t code = SCMN_TEXT_8BIT;
    if (enc == 1 || enc == 2) {
        code = enc == 2 ? SCMN_TEXT_UTF16BE : SCMN_TEXT_UTF16LE;
        if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) code = SCMN_TEXT_UTF16BE;
        if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) p += 2, n -= 2;
        int64_t k = 0;
        while (k + 1 < n && (p[k] || p[k + 1])) k += 2;
        n = k;
    } else {
        if (enc == 3) code = SCMN_TEXT_UTF8;
        if (enc == 3 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, n -= 3;
        int64_t k = 0;
        while (k < n && p[k]) ++k;
        n = k;
    }
    if (n <= 0) return;
    auto *d = static_cast<uint8_t *>(std::malloc(size_t(n) + 2));
    if (!d) return;
    std::memcpy(d, p, size_t(n));
    d[n] = d[n + 1] = 0;
    s->text = {code, int32_t(n), d};
}

// The leading number of a text frame; *second the one after a '/'.
int32_t frame_number(const uint8_t *p, int64_t n, int32_t *second)
{
    if (second) *second = 0;
    if (n < 2) return 0;
    const int enc = p[0] > 3 ? 0 : p[0];
    ++p;
    --n;
    int step = 1, lo = 0;
    if (enc == 1 || enc == 2) {
        step = 2;
        lo = enc == 2 || (n >= 2 && p[0] == 0xFE) ? 1 : 0;
        if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) p += 2, n -= 2;
    }
    int64_t i = 0;
    auto digits = [&](int32_t *v) {
        *v = 0;
        for (; i + step <= n; i += step) {
            const uint8_t c = p[i + lo];
            if (c < '0' || c > '9' || *v > 10000000) break;
            *v = *v * 10 + (c - '0');
        }
    };
    int32_t v;
    digits(&v);
    if (second && i + step <= n && p[i + lo] == '/') {
        i += step;
        digits(second);
    }
    return v;
}

void frame_picture(scmn_tags *t, const uint8_t *p, int64_t n, int version)
{
    if (n < 1 || t->cover_count >= SCMN_TAGS_MAX_COVERS) return;
    const int enc = p[0];
    int64_t i = 1;
    if (version == 2) {
        i += 3; // image format
    } else {
        while (i < n && p[i]) ++i; // MIME type
        ++i;
    }
    ++i; // picture type
    if (enc == 1 || enc == 2) {
        while (i + 1 < n && (p[i] || p[i + 1])) i += 2;
        i += 2;
    } else {
        while (i < n && p[i]) ++i;
        ++i;
    }
    if (i >= n) return;
    const uint8_t *d = p + i;
    const int64_t m = n - i;
    int32_t code = SCMN_COVER_OTHER;
    if (m >= 2 && d[0] == 0xFF && d[1] == 0xD8) code = SCMN_COVER_JPEG;
    else if (m >= 2 && d[0] == 'B' && d[1] == 'M') code = SCMN_COVER_BMP;
    else if (m >= 3 && !std::memcmp(d, "GIF", 3)) code = SCMN_COVER_GIF;
    else if (m >= 4 && !std::memcmp(d, "\x89PNG", 4)) code = SCMN_COVER_PNG;
    sthmb_bitb &c = t->covers[t->cover_count++];
    std::memset(&c, 0, sizeof c);
    c.addr = const_cast<uint8_t *>(d);
    c.data_size = m;
    c.mt = code;
}

} // namespace

extern "C" {

int64_t vornff_id3v2_size(const uint8_t head[10])
{
    if (std::memcmp(head, "ID3", 3) || head[3] < 2 || head[3] > 4 || ((head[6] | head[7] | head[8] | head[9]) & 0x80))
        return 0;
    return 10 + int64_t(synchsafe(head + 6)) + ((head[5] & 0x10) ? 10 : 0);
}

int32_t vornff_id3v2_tags(const uint8_t *tag, int64_t n, scmn_tags *t)
{
    if (!tag || !t || n < 10 || !vornff_id3v2_size(tag)) return -2;
    const int ver = tag[3];
    int64_t left = synchsafe(tag + 6);
    if (left > n - 10) left = n - 10;
    const uint8_t *f = tag + 10;
    if (ver >= 3 && (tag[5] & 0x40) && left >= 4) { // extended header
        const int64_t ext = ver == 3 ? int64_t(be32(f)) + 4 : int64_t(synchsafe(f));
        if (ext < 0 || ext > left) return 0;
        f += ext;
        left -= ext;
    }
    const int hl = ver == 2 ? 6 : 10;
    bool any = false;
    while (left > hl && f[0]) {
        char id[5] = {0};
        int64_t fs;
        if (ver == 2) {
            std::memcpy(id, f, 3);
            fs = be24(f + 3);
        } else {
            std::memcpy(id, f, 4);
            fs = ver == 4 ? synchsafe(f + 4) : be32(f + 4);
        }
        if (fs > left - hl) break;
        const uint8_t *d = f + hl;
        auto is = [&](const char *v2, const char *v34) { return !std::strcmp(id, ver == 2 ? v2 : v34); };
        scmn_text_slot *slot = is("TT2", "TIT2")   ? &t->title
                               : is("TP1", "TPE1") ? &t->artist
                               : is("TAL", "TALB") ? &t->album
                               : is("TCO", "TCON") ? &t->genre
                               : is("TP2", "TPE2") ? &t->album_artist
                               : is("TCM", "TCOM") ? &t->composer
                                                   : nullptr;
        const int32_t covers = t->cover_count;
        if (slot) {
            const bool was = slot->text.data != nullptr;
            frame_text(slot, d, fs);
            any = any || (!was && slot->text.data);
        } else if (is("TYE", "TYER") || (ver == 4 && !std::strcmp(id, "TDRC"))) {
            if (!t->year) t->year = frame_number(d, fs, nullptr);
            any = any || t->year;
        } else if (is("TRK", "TRCK")) {
            if (!t->track_number) t->track_number = frame_number(d, fs, &t->track_total);
            any = any || t->track_number;
        } else if (is("TPA", "TPOS")) {
            if (!t->disc_number) t->disc_number = frame_number(d, fs, nullptr);
            any = any || t->disc_number;
        } else if (is("PIC", "APIC")) {
            frame_picture(t, d, fs, ver);
            any = any || t->cover_count > covers;
        }
        f += hl + fs;
        left -= hl + fs;
    }
    return any ? 1 : 0;
}

void vornff_tags_free(scmn_tags *t)
{
    if (!t) return;
    for (scmn_text_slot *s : {&t->title, &t->artist, &t->album, &t->genre, &t->album_artist, &t->author,
                              &t->composer, &t->writer, &t->date})
        std::free(s->text.data);
    std::memset(t, 0, sizeof *t);
}

} // extern "C"
