// External subtitle files: probe, encoding detection, per-format index
// builders, frame reading and seeking.
#include <algorithm>
#include <cstring>

#include <vornff/ssub.h>
#include <vornff/ssub_unicode.h>
#include <vornff/vornff.h>
#include <vornscmn/scmn.h>

#include "ssub_lang.h"

namespace {

// probe() settles on one of these codes, ssub_create() picks the builder from it, and each stream
// keeps a copy so that ssubs_get_frm() knows which text converter to run. kTypeNone has no builder
// and makes creation fail.
constexpr int32_t kTypeSrt = 3000, kTypeSami = 3001, kTypeMdvd = 3002, kTypeMpsub = 3003,
                  kTypeSubviewer = 3004, kTypeTtml = 3009, kTypeNone = 3199;
// Entry tables grow by this fixed step. kMaxEntries is a multiple of it (512 steps), so the
// capacity check in add_entry() meets the limit without overshooting.
constexpr int32_t kGrow = 2048;
constexpr int32_t kMaxEntries = 1 << 20;
constexpr int32_t kMaxText = 1 << 20;   // bytes of one entry's text read back
constexpr int32_t kOpenEnded = 65536;   // length given to a last SAMI/TTML entry
// Stream key for SAMI P tags with no CLASS, or an empty one; they all share one stream.
constexpr int32_t kNoClass = 10001;

// One row of a stream's index. Times are in 100 ns units, pos is a byte offset in the file and len
// counts raw file bytes before any conversion. Only TTML fills end; for the other formats the end
// of an entry is the start of the next one.
struct Entry {
    int64_t start;
    int64_t pos;
    int32_t len;
    int64_t end;
};

} // namespace

// The file handle. It owns every stream in streams[], and those streams keep pointers back into
// it, so none of them may be used once ssub_delete() has run.
struct ssub {
    uint32_t tag;
    ssub *self;
    int32_t type;
    int32_t enc;
    // Copied by value from the caller. The streams and UnitReader point at this copy, so it must
    // stay in place for the life of the handle.
    scmn_mfal table;
    ssubs *streams[SSUB_MAX_STREAMS];
    int32_t stream_count;
    int32_t style_count;
    // style_key and style_lang are parallel arrays filled from a SAMI STYLE block. build_sami()
    // joins them to the streams by key at the very end.
    uint32_t style_key[SSUB_MAX_STREAMS];
    char style_lang[SSUB_MAX_STREAMS][4];
    char root_lang[4];
    // Byte offsets noted by build_ttml(): each start is at the '<' of the opening tag, each end
    // just behind the '>' of the closing tag. Zero means the tag was not met.
    int64_t head_start, head_end, smpte_start, smpte_end;
};

// One subtitle track: its index, its read position and its own file handle. It is allocated with
// the index and lives as long as the parent, while file exists only between ssubs_open() and
// ssubs_close().
struct ssubs {
    uint32_t tag;
    ssubs *self;
    ssub *parent;
    Entry *e;
    int32_t cap, count, unsorted;
    // Index of the entry that ssubs_get_frm() returns next. -1 stands for the empty stretch before
    // a first entry that does not start at zero.
    int32_t cur;
    void *file;
    const scmn_mfal *table;
    // Largest buffer size any entry may need after conversion, kept up to date as lengths become
    // known and reported by ssubs_get_info().
    int32_t max_entry;
    int32_t type;
    // Packed SAMI class name from class_key(), or 0 in formats that have a single stream.
    uint32_t key;
    char lang[4];
    int64_t prev_end, last_start; // build state of line formats
};

namespace {

bool valid(const ssub *h)
{
    return h && h->tag == VORNFF_TAG_SSUB;
}

// A stream counts as valid only together with its parent, because reading needs the parent's
// encoding and I/O table.
bool valid(const ssubs *s)
{
    return s && s->tag == VORNFF_TAG_SSUBS && valid(s->parent);
}

bool is_utf16(int32_t enc)
{
    return enc == SCMN_TEXT_UTF16LE || enc == SCMN_TEXT_UTF16BE;
}

uint32_t upper(uint32_t c)
{
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

bool is_digit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

// Code-unit reader over a file handle (bytes, or 16-bit units of UTF-16
// text), with byte positions and look-ahead.
struct UnitReader {
    const scmn_mfal *t = nullptr;
    void *f = nullptr;
    int usz = 1;
    bool be = false;
    uint8_t buf[8192];
    int32_t len = 0, off = 0;
    int64_t base = 0;
    bool eof = false;

    // Makes at least n bytes available unless the file ends first. Unread bytes move to the front
    // and base grows by the amount dropped, so pos() does not change. n must not exceed the buffer
    // size. A failed read latches eof just like a real end of file.
    void ensure(int32_t n)
    {
        if (len - off >= n || eof)
            return;
        std::memmove(buf, buf + off, len - off);
        base += off;
        len -= off;
        off = 0;
        while (len < n && !eof) {
            const int32_t got = t->read(f, buf + len, static_cast<int32_t>(sizeof(buf)) - len);
            if (got <= 0) {
                eof = true;
                break;
            }
            len += got;
        }
    }
    // Looks k units ahead without consuming. When it fails u is left untouched, and an odd last
    // byte of UTF-16 text is never delivered.
    bool peek(int32_t k, uint32_t &u)
    {
        const int32_t need = (k + 1) * usz;
        ensure(need);
        if (len - off < need)
            return false;
        const uint8_t *p = buf + off + k * usz;
        u = usz == 1 ? p[0] : be ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
        return true;
    }
    bool get(uint32_t &u)
    {
        if (!peek(0, u))
            return false;
        off += usz;
        return true;
    }
    // Byte offset in the file of the next unread unit. The index stores these offsets, so it must
    // count bytes and not units.
    int64_t pos() const { return base + off; }
};

// pos, text_end and next are file offsets of the line's first unit, the end of its text and the
// start of the following line. Only the first 512 units are kept in u; the offsets still cover the
// whole line.
struct Line {
    int64_t pos = 0, text_end = 0, next = 0;
    uint32_t u[512];
    int n = 0;
};

// Reads one line and returns false only when nothing was left to read. With "ab", CR, LF starting
// at byte 10 of an 8-bit file, pos is 10, text_end 12, next 14 and n is 2.
bool next_line(UnitReader &r, Line &l)
{
    l.pos = r.pos();
    l.n = 0;
    uint32_t c;
    bool any = false;
    int64_t end = l.pos;
    while (r.get(c)) {
        any = true;
        if (c == '\n') {
            l.text_end = end;
            l.next = r.pos();
            if (l.n > 0 && l.u[l.n - 1] == '\r') {
                l.n--;
            }
            return true;
        }
        // A CR does not move the text end past itself, so a CR LF pair stays outside text_end.
        if (c != '\r')
            end = r.pos();
        else
            end = r.pos() - r.usz;
        if (l.n < 512)
            l.u[l.n++] = c;
    }
    if (l.n > 0 && l.u[l.n - 1] == '\r')
        l.n--;
    l.text_end = r.pos();
    l.next = r.pos();
    return any;
}

// Returns -1 when there is no digit at *i, which lets callers tell a missing number from zero. *i
// ends behind the digits, and *digits counts leading zeros too, as a decimal fraction needs.
int64_t parse_uint(const uint32_t *u, int n, int *i, int *digits = nullptr)
{
    int64_t v = 0;
    int d = 0;
    while (*i < n && is_digit(u[*i])) {
        // Beyond this size further digits are still consumed but no longer added, so the value
        // stays below 10^12 and cannot overflow.
        if (v < 100000000000LL)
            v = v * 10 + (u[*i] - '0');
        (*i)++;
        d++;
    }
    if (digits)
        *digits = d;
    return d ? v : -1;
}

void skip_spaces(const uint32_t *u, int n, int *i)
{
    while (*i < n && (u[*i] == ' ' || u[*i] == '\t'))
        (*i)++;
}

// h:m:s<sep>f, the fraction as a decimal fraction of a second when
// frac_decimal, else milliseconds; 100 ns units or -1.
int64_t parse_hms(const uint32_t *u, int n, int *i, bool frac_decimal)
{
    // Hours, minutes and seconds are all required; the fraction is optional. On success *i stands
    // behind the last digit read, which callers use to check what follows. "00:01:02,500" gives
    // 62500 ms, returned as 625000000.
    skip_spaces(u, n, i);
    const int64_t h = parse_uint(u, n, i);
    if (h < 0 || *i >= n || u[*i] != ':')
        return -1;
    (*i)++;
    const int64_t m = parse_uint(u, n, i);
    if (m < 0 || *i >= n || u[*i] != ':')
        return -1;
    (*i)++;
    const int64_t s = parse_uint(u, n, i);
    if (s < 0)
        return -1;
    int64_t ms = 0;
    if (*i < n && (u[*i] == ',' || u[*i] == '.' || u[*i] == ':')) {
        (*i)++;
        int d = 0;
        int64_t f = parse_uint(u, n, i, &d);
        if (f < 0)
            f = 0;
        // Scales the digits to three places: "5" becomes 500 and "1234" becomes 123. Without
        // frac_decimal, "5" stays 5 ms.
        if (frac_decimal) {
            while (d > 3) {
                f /= 10;
                d--;
            }
            while (d < 3) {
                f *= 10;
                d++;
            }
        }
        ms = f;
    }
    // Bounding each part keeps the sum within int64: ten million hours is 3.6 * 10^17 units.
    if (h > 10000000 || m > 10000000 || s > 10000000 || ms > 10000000)
        return -1;
    return (h * 3600000 + m * 60000 + s * 1000 + ms) * 10000;
}

// Accepts "5", "5." and ".5" after optional blanks. There is no sign handling, so "-1" yields ok =
// false; the return value means nothing unless ok is true.
double parse_decimal(const uint32_t *u, int n, int *i, bool *ok)
{
    skip_spaces(u, n, i);
    double v = 0;
    bool any = false;
    while (*i < n && is_digit(u[*i])) {
        v = v * 10 + (u[*i] - '0');
        (*i)++;
        any = true;
    }
    if (*i < n && u[*i] == '.') {
        (*i)++;
        double scale = 0.1;
        while (*i < n && is_digit(u[*i])) {
            v += (u[*i] - '0') * scale;
            scale /= 10;
            (*i)++;
            any = true;
        }
    }
    *ok = any;
    return v;
}

// Seconds-derived times, kept inside what int64 holds.
int64_t clamp_time(double t)
{
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(t > 0.0))
        return 0;
    // Converting a double outside the int64 range is undefined, so large values stop at 10^17
    // units, roughly 317 years.
    return t > 1e17 ? static_cast<int64_t>(1e17) : static_cast<int64_t>(t);
}

// ---- streams and entries ----

ssubs *new_stream(ssub *h, uint32_t key)
{
    // Returns NULL at the stream limit as well as on failed allocation. A stream that is returned
    // already belongs to the handle, so builders can bail out without freeing it.
    if (h->stream_count >= SSUB_MAX_STREAMS)
        return nullptr;
    auto *s = static_cast<ssubs *>(scmn_malloc_align32(sizeof(ssubs)));
    if (!s)
        return nullptr;
    // The zeroed fields matter: a NULL table with cap 0 makes the first add_entry() allocate, and
    // a NULL file marks the stream as not opened.
    std::memset(s, 0, sizeof(*s));
    s->tag = VORNFF_TAG_SSUBS;
    s->self = s;
    s->parent = h;
    s->table = &h->table;
    // h->type has to be set before any builder runs, since it is copied here.
    s->type = h->type;
    s->key = key;
    s->cur = 0;
    std::memcpy(s->lang, "und", 4);
    h->streams[h->stream_count++] = s;
    return s;
}

bool add_entry(ssubs *s, int64_t start, int64_t pos, int32_t len, int64_t end = 0)
{
    // Growing copies into a new block, so pointers and references into s->e do not survive a call
    // that grows the table. If allocation fails the old table stays intact and the entry is not
    // added.
    if (s->count == s->cap) {
        if (s->cap >= kMaxEntries)
            return false;
        const int32_t nc = s->cap + kGrow;
        auto *ne = static_cast<Entry *>(scmn_malloc_align32(static_cast<int>(nc * sizeof(Entry))));
        if (!ne)
            return false;
        if (s->e) {
            std::memcpy(ne, s->e, s->count * sizeof(Entry));
            scmn_mfree_align32(s->e);
        }
        s->e = ne;
        s->cap = nc;
    }
    // Records that the starts went backwards, so ssub_create() sorts only the tables that need it.
    if (s->count > 0 && start < s->e[s->count - 1].start)
        s->unsorted = 1;
    s->e[s->count++] = Entry{start, pos, len, end};
    // The caller's buffer must hold the text after every expansion
    // (UTF-16 to UTF-8, "|" or LF to CR LF), hence twice the raw length.
    const int64_t need = 2 * static_cast<int64_t>(len) + 2;
    // An entry of 40 raw bytes asks for 82: 80 for expanded text and 2 spare.
    if (need > s->max_entry)
        s->max_entry = need > (1 << 30) ? (1 << 30) : static_cast<int32_t>(need);
    return true;
}

// A cue of the line formats: an empty entry fills any gap before it.
bool add_cue(ssubs *s, int64_t start, int64_t end, int64_t pos, int32_t len)
{
    // Ends are not stored for these formats, so a gap needs its own entry. If one cue ends at 3 s
    // and the next starts at 5 s, an empty entry at 3 s makes the first one end on time. prev_end
    // begins at 0, so a late first cue gets a filler as well. Overlapping cues get none, and the
    // earlier one ends where the next starts.
    if (start > s->prev_end && !add_entry(s, s->prev_end, 0, 0))
        return false;
    if (!add_entry(s, start, pos, len))
        return false;
    s->prev_end = end;
    s->last_start = start;
    return true;
}

// Adds the closing empty entry whose start serves as the end of the last cue: for a cue from 10 s
// to 12 s it sits at 12 s. The larger of the two times is taken so that a cue whose end lies
// before its start cannot put the closing entry ahead of it.
void close_table(ssubs *s)
{
    add_entry(s, std::max(s->prev_end, s->last_start), 0, 0);
}

// Opens a fresh handle at the start of the file, separate from those used for reading text. h->enc
// must already be set by probe(), as it decides the unit size and byte order.
bool open_reader(ssub *h, UnitReader &r)
{
    r.t = &h->table;
    r.f = h->table.open(&h->table, 0);
    if (!r.f)
        return false;
    r.usz = is_utf16(h->enc) ? 2 : 1;
    r.be = h->enc == SCMN_TEXT_UTF16BE;
    uint32_t c;
    if (r.usz == 2) {
        // With the right byte order the mark reads as 0xFEFF in both UTF-16 forms. It is consumed
        // so that it does not become part of the first line, but pos() still counts its bytes.
        if (r.peek(0, c) && c == 0xFEFF)
            r.get(c);
    } else {
        uint32_t a, b;
        if (r.peek(0, a) && r.peek(1, b) && r.peek(2, c) && a == 0xEF && b == 0xBB && c == 0xBF) {
            r.get(c), r.get(c), r.get(c);
        }
    }
    return true;
}

void close_reader(UnitReader &r)
{
    if (r.f)
        r.t->close(r.f);
    r.f = nullptr;
}

int find_arrow(const Line &l)
{
    for (int i = 0; i + 2 < l.n; i++)
        if (l.u[i] == '-' && l.u[i + 1] == '-' && l.u[i + 2] == '>')
            return i;
    return -1;
}

// Text lines up to a blank line: their length with their line breaks.
int32_t text_block(UnitReader &r, int64_t pos)
{
    // The blank line itself is consumed but not counted. A line holding only spaces has n > 0 and
    // therefore counts as text.
    Line t;
    int64_t end = pos;
    while (next_line(r, t)) {
        if (t.n == 0)
            break;
        end = t.next;
    }
    return static_cast<int32_t>(std::min<int64_t>(end - pos, kMaxText));
}

// A SubRip timing line: "start --> end".
bool srt_timing(const Line &l, int64_t *start, int64_t *end)
{
    // The start is parsed with the arrow as its limit, so it cannot run into the end time.
    // Anything behind the end time is ignored, so trailing text on the line does not disqualify
    // it.
    const int a = find_arrow(l);
    if (a < 0)
        return false;
    int i = 0;
    *start = parse_hms(l.u, a, &i, false);
    i = a + 3;
    *end = parse_hms(l.u, l.n, &i, false);
    return *start >= 0 && *end >= 0;
}

// Tells whether a line could be a cue number. Blanks around the digits are allowed, but a line
// with no digits does not qualify.
bool digits_only(const Line &l)
{
    int i = 0, n = l.n;
    while (i < n && (l.u[i] == ' ' || l.u[i] == '\t'))
        i++;
    while (n > i && (l.u[n - 1] == ' ' || l.u[n - 1] == '\t'))
        n--;
    if (i == n)
        return false;
    for (; i < n; i++)
        if (l.u[i] < '0' || l.u[i] > '9')
            return false;
    return true;
}

// Text lines up to a blank line, or up to the number and timing lines of
// a next cue written without the blank line before it: their length with
// their line breaks. That timing line is left in *next.
int32_t srt_text_block(UnitReader &r, int64_t pos, Line *next, bool *have_next)
{
    Line t, u;
    int64_t end = pos;
    bool have = next_line(r, t);
    while (have && t.n != 0) {
        // A line of digits may be spoken text or the number of the next cue, and only the line
        // after it can tell. For "Hello", "2" and then a timing line, the block ends after "Hello"
        // because end is not moved past the "2".
        if (digits_only(t)) {
            if (!next_line(r, u)) {
                // A number on the last line of the file has no timing line after it, so it belongs
                // to the text.
                end = t.next;
                break;
            }
            int64_t a, b;
            if (srt_timing(u, &a, &b)) {
                *next = u;
                *have_next = true;
                break;
            }
            // The number was text after all. The line read ahead becomes the current one and is
            // tested afresh, since it may be a cue number itself.
            end = t.next;
            t = u;
            continue;
        }
        end = t.next;
        have = next_line(r, t);
    }
    return static_cast<int32_t>(std::min<int64_t>(end - pos, kMaxText));
}

void build_srt(ssub *h)
{
    ssubs *s = new_stream(h, 0);
    UnitReader r;
    if (!s || !open_reader(h, r))
        return;
    Line l, carried;
    bool have_carried = false;
    for (;;) {
        if (have_carried) {
            // srt_text_block() had to read this timing line to recognise it, so the reader is
            // already past it. It must be handled before the next read or that cue would be lost.
            l = carried;
            have_carried = false;
        } else if (!next_line(r, l)) {
            break;
        }
        int64_t start, end;
        // Cue numbers, blank lines and stray text simply fail the timing test and are passed over;
        // the numbers are never used.
        if (!srt_timing(l, &start, &end))
            continue;
        const int64_t pos = l.next;
        const int32_t len = srt_text_block(r, pos, &carried, &have_carried);
        if (!add_cue(s, start, end, pos, len))
            break;
    }
    close_table(s);
    close_reader(r);
}

void build_subviewer(ssub *h)
{
    ssubs *s = new_stream(h, 0);
    UnitReader r;
    if (!s || !open_reader(h, r))
        return;
    Line l, t;
    while (next_line(r, l)) {
        int i = 0;
        // A timing line is "start,end" with decimal fractions, so ".50" is half a second.
        const int64_t start = parse_hms(l.u, l.n, &i, true);
        if (start < 0 || i >= l.n || l.u[i] != ',')
            continue;
        i++;
        const int64_t end = parse_hms(l.u, l.n, &i, true);
        if (end < 0)
            continue;
        int64_t pos = l.next;
        int32_t len = 0;
        // The text is the single line that follows, without its line break. Breaks inside it are
        // written as [br] and are expanded by line_text() when the entry is read. At the end of
        // the file the cue keeps length 0.
        if (next_line(r, t))
            len = static_cast<int32_t>(std::min<int64_t>(t.text_end - t.pos, kMaxText));
        if (!add_cue(s, start, end, pos, len))
            break;
    }
    close_table(s);
    close_reader(r);
}

void build_microdvd(ssub *h, const float *fps)
{
    ssubs *s = new_stream(h, 0);
    UnitReader r;
    if (!s || !open_reader(h, r))
        return;
    // Without a usable rate from the caller or the file: 23.976.
    float rate = (fps && *fps > 0.0f && *fps < 1000.0f) ? *fps : 23.976f;
    Line l;
    while (next_line(r, l)) {
        int i = 0;
        skip_spaces(l.u, l.n, &i);
        if (i >= l.n || l.u[i] != '{')
            continue;
        i++;
        const int64_t f1 = parse_uint(l.u, l.n, &i);
        // The start frame is mandatory and must be followed directly by the second brace pair. The
        // end frame may be empty, as in "{100}{}", and then equals the start.
        if (f1 < 0 || i + 1 >= l.n || l.u[i] != '}' || l.u[i + 1] != '{')
            continue;
        i += 2;
        int64_t f2 = parse_uint(l.u, l.n, &i);
        if (i >= l.n || l.u[i] != '}')
            continue;
        i++;
        if (f2 < 0)
            f2 = f1;
        // "{1}{1}25" is a rate declaration, not a cue. It replaces the rate for the lines after it
        // when the number is usable, and it never enters the index.
        if (f1 == 1 && f2 == 1) {
            bool ok = false;
            int j = i;
            const double v = parse_decimal(l.u, l.n, &j, &ok);
            if (ok && v > 0.0 && v < 1000.0)
                rate = static_cast<float>(v);
            continue;
        }
        // Frame number over rate gives seconds, then 100 ns units: frame 250 at 25 fps is 10 s, or
        // 100000000.
        const int64_t start = clamp_time(static_cast<float>(f1) / rate * 1000.0f * 10000.0f);
        const int64_t end = clamp_time(static_cast<float>(f2) / rate * 1000.0f * 10000.0f);
        // The text shares the line with the braces, so its offset is the number of units parsed
        // times the unit size. In "{0}{25}Hi" the text begins 7 bytes into the line, or 14 in
        // UTF-16.
        const int64_t pos = l.pos + static_cast<int64_t>(i) * r.usz;
        const int32_t len = static_cast<int32_t>(std::min<int64_t>(l.text_end - pos, kMaxText));
        if (!add_cue(s, start, end, pos, len < 0 ? 0 : len))
            break;
    }
    close_table(s);
    close_reader(r);
}

void build_mpsub(ssub *h)
{
    ssubs *s = new_stream(h, 0);
    UnitReader r;
    if (!s || !open_reader(h, r))
        return;
    Line l;
    next_line(r, l); // first line
    // End of the previous cue in seconds. Times in this format are relative: with t at 10, a line
    // "2 3" gives a cue from 12 s to 15 s and leaves t at 15.
    double t = 0;
    while (next_line(r, l)) {
        int i = 0;
        bool ok1 = false, ok2 = false;
        const double delay = parse_decimal(l.u, l.n, &i, &ok1);
        if (!ok1 || i >= l.n || l.u[i] != ' ')
            continue;
        const double dur = parse_decimal(l.u, l.n, &i, &ok2);
        skip_spaces(l.u, l.n, &i);
        // A timing line holds two numbers and nothing else but blanks; any other line is skipped
        // without moving t.
        if (!ok2 || i != l.n)
            continue;
        const double st = t + delay;
        t = st + dur;
        const int64_t start = clamp_time(st * 1000.0 * 10000.0);
        const int64_t end = clamp_time(t * 1000.0 * 10000.0);
        const int64_t pos = l.next;
        const int32_t len = text_block(r, pos);
        if (!add_cue(s, start, end, pos, len))
            break;
    }
    close_table(s);
    close_reader(r);
}

// Reads a tag's attribute text up to '>' (at most n units kept).
int read_attrs(UnitReader &r, uint32_t *a, int cap)
{
    // Reading goes on to '>' even when the array is full, so the reader always ends up behind the
    // tag and extra text is merely dropped.
    int n = 0;
    uint32_t c;
    while (r.get(c)) {
        if (c == '>')
            break;
        if (n < cap)
            a[n++] = c;
    }
    return n;
}

// Value of attribute name (matched case-insensitively unless cs) in a.
int attr_value(const uint32_t *a, int n, const char *name, bool cs, uint32_t *v, int cap)
{
    // Returns the number of units copied to v, 0 for an empty value and -1 when the attribute is
    // absent, so callers test for > 0.
    const int nl = static_cast<int>(std::strlen(name));
    for (int i = 0; i + nl <= n; i++) {
        bool m = true;
        for (int k = 0; k < nl && m; k++)
            m = cs ? a[i + k] == static_cast<uint8_t>(name[k])
                   : upper(a[i + k]) == upper(static_cast<uint8_t>(name[k]));
        if (!m)
            continue;
        // The name must start the text or follow a blank or a colon. That stops "class" from
        // matching inside "subclass" and lets "lang" find "xml:lang".
        if (i > 0 && a[i - 1] != ' ' && a[i - 1] != '\t' && a[i - 1] != ':' && a[i - 1] != '\n' &&
            a[i - 1] != '\r')
            continue;
        int j = i + nl;
        skip_spaces(a, n, &j);
        if (j >= n || a[j] != '=')
            continue;
        j++;
        skip_spaces(a, n, &j);
        // A quoted value runs to the same quote character and may contain blanks; an unquoted one
        // stops at the first space or tab.
        uint32_t q = 0;
        if (j < n && (a[j] == '"' || a[j] == '\''))
            q = a[j++];
        int vn = 0;
        while (j < n && vn < cap) {
            if (q ? a[j] == q : (a[j] == ' ' || a[j] == '\t'))
                break;
            v[vn++] = a[j++];
        }
        return vn;
    }
    return -1;
}

// Packs the name, upper-cased, into 32 bits, eight per character. Older characters shift out, so
// only the last four count: "ENUSCC" and "FRUSCC" give the same key. "encc" and "ENCC" also match.
uint32_t class_key(const uint32_t *v, int n)
{
    uint32_t k = 0;
    for (int i = 0; i < n; i++)
        k = (k << 8) | (upper(v[i]) & 0xFF);
    return k;
}

// Only two letters decide the language; they are lowered first. The table lookup has to yield four
// readable bytes.
void set_lang(char *dst, uint32_t a, uint32_t b)
{
    auto lower = [](uint32_t c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c); };
    std::memcpy(dst, ssub_lang::lookup(lower(a), lower(b)), 4);
}

void parse_styles(ssub *h, UnitReader &r)
{
    uint32_t txt[8192];
    int n = 0;
    uint32_t c;
    uint32_t nx;
    // The block runs to its closing tag (a comment may wrap it).
    while (r.peek(0, c)) {
        // Stops in front of "</" without consuming it, so the main loop of build_sami() sees the
        // closing tag as usual.
        if (c == '<' && r.peek(1, nx) && nx == '/')
            break;
        r.get(c);
        if (n < 8192)
            txt[n++] = c;
    }
    int i = 0;
    while (i < n && h->style_count < SSUB_MAX_STREAMS) {
        while (i < n && txt[i] != '.')
            i++;
        if (i >= n)
            break;
        i++;
        const int s = i;
        while (i < n && txt[i] != '{' && txt[i] != ' ' && txt[i] != '\t' && txt[i] != '\r' && txt[i] != '\n')
            i++;
        // Uses the same packing as the CLASS attribute of P tags, which is what allows the two to
        // be matched later.
        const uint32_t key = class_key(txt + s, i - s);
        while (i < n && txt[i] != '{')
            i++;
        const int b = i;
        while (i < n && txt[i] != '}')
            i++;
        char lang[4] = "und";
        // Looks for "lang:" in any case within this rule's braces and takes the first two letters
        // of its value, so "lang:en-US" is looked up as "en". Without it the class keeps "und".
        for (int k = b; k + 5 < i; k++) {
            if (upper(txt[k]) == 'L' && upper(txt[k + 1]) == 'A' && upper(txt[k + 2]) == 'N' &&
                upper(txt[k + 3]) == 'G' && txt[k + 4] == ':') {
                int j = k + 5;
                skip_spaces(txt, i, &j);
                if (j + 1 < i)
                    set_lang(lang, txt[j], txt[j + 1]);
                break;
            }
        }
        const int idx = h->style_count++;
        h->style_key[idx] = key;
        std::memcpy(h->style_lang[idx], lang, 4);
    }
}

// Tag name after '<' (optional '/' kept), upper-cased unless cs.
int tag_name(UnitReader &r, uint32_t *nm, int cap, bool cs)
{
    // The character that ends the name stays unread, so that read_attrs() can still find the '>'
    // of a tag without attributes.
    int n = 0;
    uint32_t c;
    while (n < cap && r.peek(0, c)) {
        if (c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            break;
        r.get(c);
        nm[n++] = cs ? c : upper(c);
        // Stops right after "!--" even when text follows without a space; otherwise the comment's
        // first word would become part of the name.
        if (n == 3 && nm[0] == '!' && nm[1] == '-' && nm[2] == '-')
            break;
    }
    return n;
}

// Compares whole names, so "P" does not match "PRE". Names read without cs are upper-cased, so s
// must be given in upper case for them.
bool name_is(const uint32_t *nm, int n, const char *s)
{
    const int l = static_cast<int>(std::strlen(s));
    if (n != l)
        return false;
    for (int i = 0; i < l; i++)
        if (nm[i] != static_cast<uint8_t>(s[i]))
            return false;
    return true;
}

void skip_comment(UnitReader &r)
{
    // a and b hold the last two units read. They start at 0, so the dashes that opened the comment
    // cannot help to close it.
    uint32_t a = 0, b = 0, c;
    while (r.get(c)) {
        if (a == '-' && b == '-' && c == '>')
            return;
        a = b;
        b = c;
    }
}

void finish_open_ended(ssub *h, int64_t file_end)
{
    for (int i = 0; i < h->stream_count; i++) {
        ssubs *s = h->streams[i];
        if (s->count > 0) {
            Entry &e = s->e[s->count - 1];
            // The last entry has no later tag to bound it. Its text is taken to run to the end of
            // the file, within the limit; the script converters stop at the closing or structural
            // tags they know.
            const int64_t len = std::min<int64_t>(file_end - e.pos, kOpenEnded);
            e.len = len < 0 ? 0 : static_cast<int32_t>(len);
            add_entry(s, e.start, e.pos, 0, e.end); // only to update max_entry
            s->count--;
            const int64_t need = 2 * static_cast<int64_t>(e.len) + 2;
            if (need > s->max_entry)
                s->max_entry = static_cast<int32_t>(need);
        }
    }
}

// Gives the stream's latest entry its length once the next tag of the same stream is found at pos.
// add_entry() saw that entry with length 0, so max_entry has to be raised here. Entries must still
// be in file order, which is why sorting waits until the builders are done.
void set_prev_len(ssubs *s, int64_t pos)
{
    if (s->count == 0)
        return;
    Entry &p = s->e[s->count - 1];
    const int64_t len = std::min<int64_t>(pos - p.pos, kMaxText);
    p.len = len < 0 ? 0 : static_cast<int32_t>(len);
    const int64_t need = 2 * static_cast<int64_t>(p.len) + 2;
    if (need > s->max_entry)
        s->max_entry = static_cast<int32_t>(need);
}

void build_sami(ssub *h)
{
    UnitReader r;
    if (!open_reader(h, r))
        return;
    // Time of the latest SYNC tag; it applies to every P tag up to the next one. A SYNC without a
    // readable START leaves it unchanged.
    int64_t time = 0;
    uint32_t nm[16];
    uint32_t attrs[512];
    uint32_t v[64];
    uint32_t c;
    while (r.get(c)) {
        if (c != '<')
            continue;
        const int64_t lt = r.pos() - r.usz;
        const int n = tag_name(r, nm, 16, false);
        if (name_is(nm, n, "!--")) {
            skip_comment(r);
            continue;
        }
        const int an = read_attrs(r, attrs, 512);
        if (name_is(nm, n, "SYNC")) {
            const int vn = attr_value(attrs, an, "START", false, v, 64);
            int i = 0;
            const int64_t ms = vn > 0 ? parse_uint(v, vn, &i) : -1;
            if (ms >= 0)
                time = ms * 10000;
        } else if (name_is(nm, n, "P")) {
            const int vn = attr_value(attrs, an, "CLASS", false, v, 64);
            const uint32_t key = vn > 0 ? class_key(v, vn) : kNoClass;
            ssubs *s = nullptr;
            // Streams come into being as new classes turn up, so their order is that of first
            // appearance in the file. Once the limit is reached, P tags of further classes are
            // ignored.
            for (int i = 0; i < h->stream_count; i++)
                if (h->streams[i]->key == key)
                    s = h->streams[i];
            if (!s)
                s = new_stream(h, key);
            if (!s)
                continue;
            // This entry's text starts after its P tag; the previous one of
            // the stream ends at this tag.
            set_prev_len(s, lt);
            int64_t t = time;
            // A second P of the same class under one SYNC would share its start time. Moving it by
            // 10 ms gives the first one a nonzero length.
            if (s->count > 0 && s->e[s->count - 1].start == t)
                t += 100000;
            // The length is unknown until the next P of this class. The range can therefore span
            // SYNC tags and the text of other classes, which sami_script() cuts off when reading.
            add_entry(s, t, r.pos(), 0);
        } else if (name_is(nm, n, "STYLE")) {
            parse_styles(h, r);
        }
    }
    finish_open_ended(h, r.pos());
    // Done after the whole file is read, so it does not matter whether a class was declared before
    // or after its first use. Streams with no matching style keep "und".
    for (int i = 0; i < h->stream_count; i++)
        for (int k = 0; k < h->style_count; k++)
            if (h->style_key[k] == h->streams[i]->key)
                std::memcpy(h->streams[i]->lang, h->style_lang[k], 4);
    close_reader(r);
}

void build_ttml(ssub *h)
{
    UnitReader r;
    if (!open_reader(h, r))
        return;
    uint32_t nm[16];
    uint32_t attrs[512];
    uint32_t v[64];
    uint32_t c;
    ssubs *s = nullptr;
    bool in_head = false;
    while (r.get(c)) {
        if (c != '<')
            continue;
        const int64_t lt = r.pos() - r.usz;
        // Names and attributes are matched with case here, as XML requires, unlike in SAMI.
        const int n = tag_name(r, nm, 16, true);
        if (n >= 3 && nm[0] == '!' && nm[1] == '-' && nm[2] == '-') {
            skip_comment(r);
            continue;
        }
        const int an = read_attrs(r, attrs, 512);
        if (name_is(nm, n, "?xml")) {
            const int vn = attr_value(attrs, an, "encoding", true, v, 64);
            // An XML declaration of UTF-8 overrides an 8-bit guess made by probe(). UTF-16 is left
            // alone, since the reader is already decoding two-byte units.
            if (vn == 5 && upper(v[0]) == 'U' && upper(v[1]) == 'T' && upper(v[2]) == 'F' && v[3] == '-' &&
                v[4] == '8' && !is_utf16(h->enc))
                h->enc = SCMN_TEXT_UTF8;
        } else if (name_is(nm, n, "tt")) {
            const int vn = attr_value(attrs, an, "lang", true, v, 64);
            if (vn >= 2)
                set_lang(h->root_lang, v[0], v[1]);
        } else if (name_is(nm, n, "head")) {
            h->head_start = lt;
            in_head = true;
        } else if (in_head && name_is(nm, n, "smpte:data")) {
            h->smpte_start = lt;
        } else if (in_head && name_is(nm, n, "/smpte:data")) {
            h->smpte_end = r.pos();
        } else if (in_head && name_is(nm, n, "/head")) {
            h->head_end = r.pos();
            in_head = false;
        } else if (name_is(nm, n, "p")) {
            // The single stream is created at the first p, by which time the tt element that
            // carries the language has normally been read.
            if (!s) {
                s = new_stream(h, 0);
                if (!s)
                    break;
                std::memcpy(s->lang, h->root_lang, 4);
            }
            int i = 0;
            int vn = attr_value(attrs, an, "begin", true, v, 64);
            int64_t b = vn > 0 ? parse_hms(v, vn, &i, true) : -1;
            i = 0;
            vn = attr_value(attrs, an, "end", true, v, 64);
            int64_t e = vn > 0 ? parse_hms(v, vn, &i, true) : -1;
            set_prev_len(s, lt);
            // The entry starts at the '<' of the p tag, not behind it as in SAMI, because the
            // returned text keeps its markup. A missing or unreadable time becomes 0.
            add_entry(s, b < 0 ? 0 : b, lt, 0, e < 0 ? 0 : e);
        }
    }
    finish_open_ended(h, r.pos());
    close_reader(r);
}

// ---- probe ----

int32_t probe(ssub *h)
{
    void *f = h->table.open(&h->table, 0);
    if (!f)
        return SSUB_ERR_OPEN;
    uint8_t b[2048];
    int32_t n = 0;
    // read() may deliver less than asked for, so it is repeated until the sample is full or the
    // file ends.
    while (n < 2048) {
        const int32_t got = h->table.read(f, b + n, 2048 - n);
        if (got <= 0)
            break;
        n += got;
    }
    h->table.close(f);
    h->enc = findout_enctype(b, n);
    uint8_t a[2048];
    int32_t m = 0;
    // Keeps only the low byte of each UTF-16 unit, so the ASCII signatures below can be compared
    // the same way for all encodings. The low byte comes first in little-endian and second in
    // big-endian text.
    if (is_utf16(h->enc)) {
        for (int32_t i = (h->enc == SCMN_TEXT_UTF16LE ? 0 : 1); i < n; i += 2)
            a[m++] = b[i];
    } else {
        std::memcpy(a, b, n);
        m = n;
    }
    // WebVTT has to be ruled out first: its timing lines also contain "-->" and would be taken for
    // SubRip.
    for (int32_t i = 0; i < 10 && i + 6 <= m; i++)
        if (!std::memcmp(a + i, "WEBVTT", 6))
            return kTypeNone;
    bool xml = false;
    // The signature that occurs earliest in the sample decides the type, so the order of the tests
    // matters only within one position.
    for (int32_t i = 0; i < m; i++) {
        auto at = [&](int32_t k) -> uint8_t { return i + k < m ? a[i + k] : 0; };
        if (at(0) == '-' && at(1) == '-' && at(2) == '>')
            return kTypeSrt;
        if (at(0) == '{' && (is_digit(at(1)) || at(1) == '}'))
            return kTypeMdvd;
        if (at(0) == 'x' && at(1) == 'm' && at(2) == 'l')
            xml = true;
        // "<tt" counts only after "xml" has been seen earlier in the sample.
        if (xml && at(0) == '<' && at(1) == 't' && at(2) == 't')
            return kTypeTtml;
        if (at(0) == '<' && (at(1) == 'S' || at(1) == 's') &&
            (at(2) == 'A' || at(2) == 'a' || at(2) == 'Y' || at(2) == 'y'))
            return kTypeSami;
        if (at(0) == '[' && at(1) == 'I' && at(2) == 'N')
            return kTypeSubviewer;
        if (at(0) == 'F' && at(1) == 'O' && at(2) == 'R')
            return kTypeMpsub;
    }
    return kTypeNone;
}

// Uses the I/O table inside the parent, so it must run before the parent is freed. The tag is
// cleared first so that the block no longer carries a valid mark.
void free_stream(ssubs *s)
{
    if (s->file)
        s->table->close(s->file);
    if (s->e)
        scmn_mfree_align32(s->e);
    s->tag = 0;
    scmn_mfree_align32(s);
}

// ---- reading ----

// Raw bytes of [pos, pos + len) through the stream's handle; UTF-16 text
// comes back as UTF-8. Heap result (NUL-terminated) or NULL.
uint8_t *read_text(ssubs *s, int64_t pos, int32_t len, int32_t *out_len)
{
    *out_len = 0;
    if (len > kMaxText)
        len = kMaxText;
    auto *raw = static_cast<uint8_t *>(scmn_malloc_align32(len + 2));
    if (!raw)
        return nullptr;
    int32_t n = 0;
    // A failed seek or a short read is not an error here: the caller gets whatever was read,
    // possibly an empty string. NULL means only that memory ran out.
    if (len > 0 && s->table->seek(s->file, &pos) == 0) {
        while (n < len) {
            const int32_t got = s->table->read(s->file, raw + n, len - n);
            if (got <= 0)
                break;
            n += got;
        }
    }
    raw[n] = 0;
    const int32_t enc = s->parent->enc;
    if (!is_utf16(enc)) {
        *out_len = n;
        return raw;
    }
    const int32_t units = n / 2;
    auto *u = static_cast<uint16_t *>(scmn_malloc_align32(units * 2 + 2));
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for two
    // units, so this is enough with the NUL.
    auto *out = static_cast<uint8_t *>(scmn_malloc_align32(units * 3 + 1));
    if (!u || !out) {
        if (u)
            scmn_mfree_align32(u);
        if (out)
            scmn_mfree_align32(out);
        scmn_mfree_align32(raw);
        return nullptr;
    }
    const bool be = enc == SCMN_TEXT_UTF16BE;
    for (int32_t i = 0; i < units; i++)
        u[i] = be ? static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1])
                  : static_cast<uint16_t>(raw[2 * i + 1] << 8 | raw[2 * i]);
    // The length is measured with strlen(), so the buffer needs a NUL even when there is nothing
    // to convert.
    out[0] = 0;
    if (units > 0)
        utf16_to_utf8(u, units, out, 0);
    *out_len = static_cast<int32_t>(std::strlen(reinterpret_cast<char *>(out)));
    scmn_mfree_align32(u);
    scmn_mfree_align32(raw);
    return out;
}

// Bounded output: bytes that do not fit are dropped without notice. n never exceeds cap, so with
// cap one below the buffer size there is always room for the final NUL.
struct Out {
    uint8_t *d;
    int32_t cap; // bytes for text, the NUL excluded
    int32_t n = 0;
    void put(uint8_t c)
    {
        if (n < cap)
            d[n++] = c;
    }
    void crlf()
    {
        put('\r');
        put('\n');
    }
};

bool starts_ci(const uint8_t *p, int32_t left, const char *s)
{
    const int32_t l = static_cast<int32_t>(std::strlen(s));
    if (left < l)
        return false;
    for (int32_t i = 0; i < l; i++)
        if (upper(p[i]) != upper(static_cast<uint8_t>(s[i])))
            return false;
    return true;
}

bool tag_starts(const uint8_t *p, int32_t left, const char *name, bool cs)
{
    const int32_t l = static_cast<int32_t>(std::strlen(name));
    // One byte more than the name is needed, because the delimiter behind it is checked too. It
    // keeps "P" from matching "PRE", while '/' allows "BR/". Without cs only the text is
    // upper-cased, so name must already be in upper case.
    if (left < l + 1)
        return false;
    for (int32_t i = 0; i < l; i++)
        if (cs ? p[i] != static_cast<uint8_t>(name[i]) : upper(p[i]) != static_cast<uint8_t>(name[i]))
            return false;
    const uint8_t c = p[l];
    return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/';
}

// SAMI text: tags dropped, BR as CR LF; 1 when a structural tag ended it.
int32_t sami_script(const uint8_t *t, int32_t n, Out &o)
{
    for (int32_t i = 0; i < n;) {
        if (t[i] == '<') {
            const uint8_t *p = t + i + 1;
            const int32_t left = n - i - 1;
            if (left >= 3 && p[0] == '!' && p[1] == '-' && p[2] == '-') {
                int32_t j = i + 4;
                // An unterminated comment pushes i past n, which ends the loop and drops the rest
                // of the text.
                while (j + 2 < n && !(t[j] == '-' && t[j + 1] == '-' && t[j + 2] == '>'))
                    j++;
                i = j + 3;
                continue;
            }
            if (tag_starts(p, left, "BR", false)) {
                o.crlf();
            } else if (tag_starts(p, left, "SYNC", false) || tag_starts(p, left, "P", false)) {
                // The raw range runs on to the next P of the same class, so the text of this entry
                // ends at whichever SYNC or P comes first.
                return 0;
            } else if (tag_starts(p, left, "SAMI", false) || tag_starts(p, left, "/SAMI", false) ||
                       tag_starts(p, left, "HEAD", false) || tag_starts(p, left, "BODY", false) ||
                       tag_starts(p, left, "/BODY", false)) {
                return 1;
            }
            while (i < n && t[i] != '>')
                i++;
            i++;
            continue;
        }
        // The semicolon is optional. Other entities are copied as they stand.
        if (t[i] == '&' && starts_ci(t + i, n - i, "&nbsp")) {
            o.put(' ');
            i += 5;
            if (i < n && t[i] == ';')
                i++;
            continue;
        }
        // Line breaks in the source carry no meaning in SAMI; only BR produces one in the output.
        if (t[i] != '\r' && t[i] != '\n')
            o.put(t[i]);
        i++;
    }
    return 0;
}

int32_t ttml_script(const uint8_t *t, int32_t n, Out &o)
{
    for (int32_t i = 0; i < n;) {
        if (t[i] == '<') {
            // Copies the closing "</p>" and stops, so the result is a p element from its opening
            // tag on, with inner tags kept.
            if (i + 2 < n && t[i + 1] == '/' && t[i + 2] == 'p') {
                for (int32_t k = 0; k < 4 && i + k < n; k++)
                    o.put(t[i + k]);
                return 0;
            }
            if (i > 0 && (tag_starts(t + i + 1, n - i - 1, "div", true) ||
                          tag_starts(t + i + 1, n - i - 1, "body", true) ||
                          tag_starts(t + i + 1, n - i - 1, "tt", true)))
                return 1;
        }
        if (t[i] == '\n') {
            o.crlf();
            i++;
            continue;
        }
        if (t[i] == '&' && starts_ci(t + i, n - i, "&nbsp")) {
            o.put(' ');
            i += 5;
            if (i < n && t[i] == ';')
                i++;
            continue;
        }
        o.put(t[i++]);
    }
    return 0;
}

void line_text(int32_t type, const uint8_t *t, int32_t n, Out &o)
{
    // MicroDVD control codes are recognised only at the start of a line. The flag stays set after
    // a code is dropped, so several in a row all disappear.
    bool line_start = true;
    for (int32_t i = 0; i < n;) {
        if (type == kTypeSubviewer && starts_ci(t + i, n - i, "[br]")) {
            o.crlf();
            i += 4;
            continue;
        }
        if (type == kTypeMdvd) {
            if (line_start && n - i >= 5 && t[i] == '{' && (t[i + 1] == 'y' || t[i + 1] == 'Y') && t[i + 2] == ':') {
                i += 5;
                continue;
            }
            // A colour code has a fixed width: "{C:$0000FF}" is 11 bytes.
            if (line_start && n - i >= 11 && t[i] == '{' && (t[i + 1] == 'C' || t[i + 1] == 'c') && t[i + 2] == ':') {
                i += 11;
                continue;
            }
            if (t[i] == '|') {
                o.crlf();
                i++;
                line_start = true;
                continue;
            }
        }
        line_start = t[i] == '\n';
        o.put(t[i++]);
    }
}

} // namespace

extern "C" {

int32_t check_utf8(const uint8_t *b, int32_t length)
{
    if (!b)
        return 0;
    int32_t i = length / 10;
    // No sequence is started in the last five bytes, so a character cut off by the end of the
    // sample does not count against UTF-8.
    const int32_t end = length - 5;
    while (i < end) {
        const uint8_t c = b[i];
        if (c < 0x80) {
            i++;
        } else if ((c >= 0x80 && c <= 0xBF) || c >= 0xF0) {
            return 0;
        } else {
            // Lead bytes up to 0xDF take one continuation byte, those from 0xE0 to 0xEF take two.
            const int k = c <= 0xDF ? 1 : 2;
            for (int j = 1; j <= k; j++)
                if (i + j >= length || b[i + j] < 0x80 || b[i + j] > 0xBF)
                    return 0;
            i += 1 + k;
        }
    }
    return 1;
}

int32_t findout_enctype(const uint8_t *b, int32_t length)
{
    // A byte order mark settles the question; only text without one is judged by its content. NULL
    // input falls through to 8-bit.
    if (b && length >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return SCMN_TEXT_UTF16LE;
    if (b && length >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return SCMN_TEXT_UTF16BE;
    if (b && length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return SCMN_TEXT_UTF8;
    return check_utf8(b, length) ? SCMN_TEXT_UTF8 : SCMN_TEXT_8BIT;
}

void ssub_delete(ssub *h)
{
    if (!valid(h))
        return;
    // The streams go first because closing their files needs h->table.
    for (int i = 0; i < h->stream_count; i++)
        free_stream(h->streams[i]);
    h->tag = 0;
    scmn_mfree_align32(h);
}

ssub *ssub_create(const scmn_mfal *table, const float *frame_rate, ssub_info *out, int32_t *error)
{
    int32_t dummy;
    int32_t *err = error ? error : &dummy;
    if (!table || !table->open) {
        *err = SSUB_ERR_HANDLE;
        return nullptr;
    }
    auto *h = static_cast<ssub *>(scmn_malloc_align32(sizeof(ssub)));
    if (!h) {
        *err = SSUB_ERR_NOMEM;
        return nullptr;
    }
    std::memset(h, 0, sizeof(*h));
    h->table = *table;
    std::memcpy(h->root_lang, "und", 4);
    const int32_t type = probe(h);
    if (type < 0) {
        *err = type;
        // Freed directly because the tag is not set yet, and ssub_delete() ignores a handle
        // without it.
        scmn_mfree_align32(h);
        return nullptr;
    }
    // The tag must be in place before the switch, or the ssub_delete() in the default branch would
    // do nothing.
    h->tag = VORNFF_TAG_SSUB;
    h->self = h;
    h->type = type;
    switch (type) {
    case kTypeSrt: build_srt(h); break;
    case kTypeSami: build_sami(h); break;
    case kTypeMdvd: build_microdvd(h, frame_rate); break;
    case kTypeMpsub: build_mpsub(h); break;
    case kTypeSubviewer: build_subviewer(h); break;
    case kTypeTtml: build_ttml(h); break;
    default:
        *err = SSUB_ERR_FORMAT;
        ssub_delete(h);
        return nullptr;
    }
    int64_t duration = 0;
    for (int i = 0; i < h->stream_count; i++) {
        ssubs *s = h->streams[i];
        // ssubs_seek() does a binary search and ends are taken from the next start, so the order
        // must be right. The stable sort keeps entries with equal starts in file order.
        if (s->unsorted)
            std::stable_sort(s->e, s->e + s->count,
                             [](const Entry &a, const Entry &b) { return a.start < b.start; });
        if (s->count > 0)
            duration = std::max(duration, s->e[s->count - 1].start);
    }
    if (out) {
        out->type = type;
        // Describes the text handed out rather than the file: read_text() turns UTF-16 into UTF-8.
        out->encoding = is_utf16(h->enc) ? SCMN_TEXT_UTF8 : h->enc;
        out->stream_count = h->stream_count;
        out->duration = duration;
    }
    *err = duration > 0 ? 0 : SSUB_ERR_FORMAT;
    // The handle is returned even when the duration is zero and *error is set, so the caller has
    // to delete it in that case too.
    return h;
}

int32_t ssubs_get_info(ssubs *s, ssubs_info *out)
{
    if (!valid(s) || !out)
        return SSUB_ERR_HANDLE;
    std::memset(out, 0, sizeof(*out));
    out->max_entry = s->max_entry < 2 ? 2 : s->max_entry;
    out->last_start = s->count > 0 ? s->e[s->count - 1].start : 0;
    std::memcpy(out->language, s->lang, 4);
    return 0;
}

int32_t ssub_get_info(ssub *h, int32_t stream, ssubs_info *out)
{
    if (!valid(h) || stream < 0 || stream >= h->stream_count)
        return SSUB_ERR_HANDLE;
    return ssubs_get_info(h->streams[stream], out);
}

int32_t ssubs_seek(ssubs *s, int64_t *time)
{
    if (!valid(s) || !time)
        return SSUB_ERR_HANDLE;
    if (*time <= 0) {
        // If the first entry starts later than zero, -1 makes the next read return the empty
        // stretch before it. *time is not changed on this path.
        s->cur = (s->count > 0 && s->e[0].start == 0) ? 0 : -1;
        return 0;
    }
    // Finds the last entry that starts at or before *time and reports its start back. With starts
    // at 0, 3 and 5 s, a request for 4 s selects the second entry and sets *time to 3 s. A time
    // before the first entry selects the first.
    int32_t lo = 0, hi = s->count - 1, pick = 0;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        if (s->e[mid].start == *time) {
            s->cur = mid;
            return 0;
        }
        if (s->e[mid].start < *time) {
            pick = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    s->cur = pick;
    if (s->count > 0)
        *time = s->e[pick].start;
    return 0;
}

ssubs *ssubs_open(ssub *h, int32_t stream)
{
    if (!valid(h) || stream < 0 || stream >= h->stream_count)
        return nullptr;
    ssubs *s = h->streams[stream];
    // Opening again reuses the file handle and returns the same object, so all users of a stream
    // share one position, and each call rewinds it.
    if (!s->file) {
        s->file = h->table.open(&h->table, 0);
        if (!s->file)
            return nullptr;
    }
    int64_t zero = 0;
    ssubs_seek(s, &zero);
    return s;
}

// Closes only the file. The index stays with the parent, so the stream can be opened again.
void ssubs_close(ssubs *s)
{
    if (!s || !s->file)
        return;
    s->table->close(s->file);
    s->file = nullptr;
}

int32_t ssubs_get_frm(ssubs *s, uint8_t *buf, int32_t buf_len, int32_t *text_len, int64_t *start, int64_t *end)
{
    if (!valid(s) || !s->file || !buf || buf_len < 1)
        return SSUB_ERR_HANDLE;
    // Returns 0 with an entry, 1 at the end of the stream, or an error code. The whole buffer is
    // cleared first, so it holds an empty string on every path below.
    std::memset(buf, 0, buf_len);
    int32_t dummy;
    if (!text_len)
        text_len = &dummy;
    *text_len = 0;
    const int32_t type = s->type;
    const bool tagged = type == kTypeSami || type == kTypeTtml;
    if (type != kTypeSrt && type != kTypeSami && type != kTypeMdvd && type != kTypeMpsub &&
        type != kTypeSubviewer && type != kTypeTtml)
        return SSUB_ERR_FORMAT;
    // Reports the stretch from zero to the first entry as an empty text, then goes on with entry
    // 0.
    if (s->cur < 0) {
        if (start && end) {
            *start = 0;
            *end = s->count > 0 ? s->e[0].start : 0;
        }
        s->cur = 0;
        return 0;
    }
    if (s->cur >= s->count)
        return 1;
    const Entry e = s->e[s->cur];
    const bool last = s->cur == s->count - 1;
    // The closing empty entry of the line formats marks the end.
    if (!tagged && last && e.len == 0) {
        s->cur++;
        return 1;
    }
    Out o{buf, buf_len - 1};
    // A filler between cues yields a bare line break, so it replaces the previous text on display
    // instead of looking like missing data.
    if (e.len == 0 && !tagged) {
        o.crlf();
    } else if (e.len > 0) {
        int32_t n = 0;
        uint8_t *t = read_text(s, e.pos, e.len, &n);
        // If the text cannot be read for lack of memory, the entry is still returned with its
        // times and an empty text.
        if (t) {
            if (type == kTypeSami)
                sami_script(t, n, o);
            else if (type == kTypeTtml)
                ttml_script(t, n, o);
            else
                line_text(type, t, n, o);
            scmn_mfree_align32(t);
        }
    }
    buf[o.n] = 0;
    *text_len = o.n;
    // Both pointers are needed; with only one given, neither is written. Outside TTML the end is
    // the next entry's start, so a last SAMI entry reports an end equal to its start.
    if (start && end) {
        *start = e.start;
        if (type == kTypeTtml)
            *end = e.end;
        else
            *end = last ? e.start : s->e[s->cur + 1].start;
    }
    s->cur++;
    return 0;
}

int32_t ssub_get_head(ssub *h, uint8_t *buf, int32_t *length)
{
    if (!valid(h) || !buf)
        return SSUB_ERR_HANDLE;
    // Also covers files with no head element or with one that is never closed, since head_end is
    // then still 0.
    if (h->type != kTypeTtml || h->head_end <= h->head_start)
        return SSUB_ERR_FORMAT;
    void *f = h->table.open(&h->table, 0);
    if (!f)
        return SSUB_ERR_OPEN;
    // The caller's buffer must hold SSUB_HEAD_SIZE bytes; longer heads are cut to fit with the
    // NUL.
    std::memset(buf, 0, SSUB_HEAD_SIZE);
    // A stream on the stack with just the fields read_text() uses. It has its own file handle, so
    // the position of an open stream is not disturbed.
    ssubs tmp{};
    tmp.tag = VORNFF_TAG_SSUBS;
    tmp.parent = h;
    tmp.table = &h->table;
    tmp.file = f;
    Out o{buf, SSUB_HEAD_SIZE - 1};
    auto copy = [&](int64_t a, int64_t b) {
        if (b <= a)
            return;
        int32_t n = 0;
        uint8_t *t = read_text(&tmp, a, static_cast<int32_t>(std::min<int64_t>(b - a, kMaxText)), &n);
        if (t) {
            for (int32_t i = 0; i < n; i++)
                o.put(t[i]);
            scmn_mfree_align32(t);
        }
    };
    // When an smpte:data block lies wholly inside the head, it is left out and the parts before
    // and after it are joined.
    if (h->smpte_end > h->smpte_start && h->smpte_start > h->head_start && h->smpte_end <= h->head_end) {
        copy(h->head_start, h->smpte_start);
        copy(h->smpte_end, h->head_end);
    } else {
        copy(h->head_start, h->head_end);
    }
    h->table.close(f);
    buf[o.n] = 0;
    if (length)
        *length = o.n;
    return 0;
}

} // extern "C"
