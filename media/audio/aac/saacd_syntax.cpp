// Raw data block syntax of the AAC decoder (general audio, ISO/IEC 14496-3 4.4.2).
#include <string.h>

#include "saacd_internal.h"
#include "saacd_ld.h"
#include "saacd_tables.h"

namespace saacd {

namespace {

// MSB-first reader over one access unit; bits past the end read as 0 and
// set the overrun mark.
struct bitrd {
    const uint8_t *d;
    uint32_t size;   // bytes
    uint32_t pos;    // bits consumed
    bool over;

    // Loads 40 bits from the byte that holds pos. With pos = 13 it starts at byte 1: the shift
    // drops the 3 lowest bits and the cast drops the 5 already consumed. The tail path supplies
    // zeros, so no byte past size is read.
    uint32_t peek32() const
    {
        const uint32_t i = pos >> 3;
        uint64_t v = 0;
        if (i + 8 <= size) {
            memcpy(&v, d + i, 8);
            v = __builtin_bswap64(v) >> 24;
        } else {
            for (uint32_t k = 0; k < 5; k++)
                v = (v << 8) | (i + k < size ? d[i + k] : 0);
        }
        return uint32_t(v >> (8 - (pos & 7)));
    }
    // n = 0 is handled apart because a shift by 32 is undefined; n may be up to 32.
    uint32_t peek(int n) const { return n ? peek32() >> (32 - n) : 0; }
    void skip(uint32_t n)
    {
        pos += n;
        if (pos > size * 8u) {
            over = true;
            pos = size * 8u;  // clamp so later arithmetic stays bounded
        }
    }
    uint32_t get(int n)
    {
        const uint32_t v = peek(n);
        skip(uint32_t(n));
        return v;
    }
    uint32_t get1() { return get(1); }
    int32_t left() const { return int32_t(size * 8u - pos); }
    void align() { skip((8 - (pos & 7)) & 7); }
};

// Two-level decoding tables of one codebook, made from its tree: the first
// 8 bits index l1; a code of up to 8 bits is a leaf there, a longer one
// continues in the l1 entry's subtable, indexed by the next `sub` bits.
struct huff_entry {
    int32_t v;    // leaf value, or the subtable's offset in the pool
    uint8_t len;  // code length; 0: subtable
    uint8_t sub;  // subtable index bits
};

struct huff_book {
    huff_entry l1[256];
    // Points into the pool of the huff_tables object that built it, so a copy of that object would
    // still refer to the first one.
    const huff_entry *pool;
};

// Up to 11 bits after the first 8 (codes of at most 19 bits); the books
// of the standard need 3206 subtable entries.
constexpr int kPool = 4096;

struct huff_tables {
    huff_book book[12];  // 0: scalefactors, 1..11: spectral books
    huff_entry pool[kPool];
    int used = 0;

    // Number of further bits needed to reach the deepest leaf below node, cut off at lim. A
    // negative child is a leaf, any other child the index of the next node.
    static int depth(const int32_t *tree, int32_t node, int lim)
    {
        if (lim == 0)
            return 0;
        int d = 0;
        for (int bit = 0; bit < 2; bit++) {
            const int32_t v = tree[2 * node + bit];
            const int c = v < 0 ? 1 : 1 + depth(tree, v, lim - 1);
            d = c > d ? c : d;
        }
        return d;
    }

    // lut gives, for each 8-bit prefix, a value and its length, or length 0 and the tree node to
    // continue from. Each prefix of the second kind gets a subtable just deep enough for its
    // longest code, taken from the shared pool.
    void make(huff_book &hb, const int32_t *tree, const int32_t *lut)
    {
        const huff_entry bad = {tree[0] < 0 ? tree[0] : -124, 19, 0};  // not reached with complete trees
        for (int p = 0; p < 256; p++) {
            huff_entry &e = hb.l1[p];
            if (lut[2 * p + 1]) {
                e = {lut[2 * p], uint8_t(lut[2 * p + 1]), 0};
                continue;
            }
            const int32_t node = lut[2 * p];
            const int d = depth(tree, node, 11);
            // A full pool yields the filler entry instead of writing past the end.
            if (used + (1 << d) > kPool) {
                e = bad;
                continue;
            }
            e = {used, 0, uint8_t(d)};
            // Each index is walked through the tree from its highest bit. Codes shorter than d
            // bits fill several entries: with d = 3, a leaf after one bit is stored four times,
            // with length 9, so decoding needs no further search.
            for (int i = 0; i < (1 << d); i++) {
                huff_entry r = bad;
                int32_t nd = node;
                for (int j = 0; j < d; j++) {
                    const int32_t v = tree[2 * nd + ((i >> (d - 1 - j)) & 1)];
                    if (v < 0) {
                        r = {v, uint8_t(9 + j), 0};
                        break;
                    }
                    nd = v;
                }
                pool[used + i] = r;
            }
            used += 1 << d;
        }
        hb.pool = pool;
    }

    huff_tables()
    {
        make(book[0], hcb_sf, hcb_sf_lut);
        for (int b = 1; b < 12; b++)
            make(book[b], hcb_spec[b], hcb_spec_lut[b]);
    }
};

const huff_tables &huff_tab()
{
    // Built on the first call and shared afterwards; initialisation of a local static is
    // thread-safe in C++.
    static const huff_tables t;
    return t;
}

// Peeks the longest possible code, 19 bits, and then skips only the real length. The top 8 bits
// select the first-level entry, and the bits right below them index its subtable.
inline int32_t huff(bitrd &b, const huff_book &hb)
{
    const uint32_t bits = b.peek(19);
    const huff_entry &e = hb.l1[bits >> 11];
    if (e.len) {
        b.skip(e.len);
        return e.v;
    }
    const huff_entry &s = hb.pool[e.v + int((bits >> (11 - e.sub)) & ((1u << e.sub) - 1))];
    b.skip(s.len);
    return s.v;
}

// Leaves must be negative, so index i is stored as i - 124: index 60 is held as -64 and comes back
// as a difference of 0.
inline int huff_sf(bitrd &b) { return huff(b, huff_tab().book[0]) + 64; }  // index - 60

// Reader for spectral_data(): bitrd's bits through a 64-bit window kept in
// a register; bits past the end read as 0. sync() hands the position back
// (clamped, with the overrun mark) to the bitrd.
struct fastrd {
    const uint8_t *d;
    uint32_t size, pos, base;  // base: bit position of the window's first bit (a byte start)
    uint64_t win;

    explicit fastrd(const bitrd &b) : d(b.d), size(b.size), pos(b.pos), base(0), win(0) { refill(); }
    // Restarts the window at the byte that holds pos, so at most 7 bits of it are already used.
    // pos may lie past the end here; the window is then all zeros.
    void refill()
    {
        const uint32_t i = pos >> 3;
        base = i * 8;
        if (i + 8 <= size) {
            memcpy(&win, d + i, 8);
            win = __builtin_bswap64(win);
        } else {
            win = 0;
            for (uint32_t k = 0; k < 8; k++)
                win = (win << 8) | (i + k < size ? d[i + k] : 0);
        }
    }
    // n <= 25
    uint32_t peek(int n)
    {
        // At an offset of 39, 25 of the 64 bits are left, which is where the limit on n comes
        // from. n must be at least 1, since the last shift would otherwise be by 32.
        if (pos - base > 39)
            refill();
        return uint32_t((win << (pos - base)) >> 32) >> (32 - n);
    }
    void skip(uint32_t n) { pos += n; }
    uint32_t get(int n)
    {
        if (!n)
            return 0;
        const uint32_t v = peek(n);
        pos += uint32_t(n);
        return v;
    }
    uint32_t get1() { return get(1); }
    bool over() const { return pos > size * 8u; }
    // pos is not clamped while reading, so an overrun becomes visible to the bitrd only through
    // this call.
    void sync(bitrd &b) const
    {
        if (over()) {
            b.over = true;
            b.pos = size * 8u;
        } else {
            b.pos = pos;
        }
    }
};

inline int32_t huff(fastrd &b, const huff_book &hb)
{
    const uint32_t bits = b.peek(19);
    const huff_entry &e = hb.l1[bits >> 11];
    if (e.len) {
        b.skip(e.len);
        return e.v;
    }
    const huff_entry &s = hb.pool[e.v + int((bits >> (11 - e.sub)) & ((1u << e.sub) - 1))];
    b.skip(s.len);
    return s.v;
}

struct unit {
    saacd_ctx *h;
    saacd_work *w;
    bitrd b;
    int sfi;
    int nelem;          // elements seen in this unit (list position)
    int last_id;        // previous element id
    int last_first;     // its first channel
    // Set when a section uses the reserved book. It is reported after the scalefactor stage and
    // cleared by vld before each element.
    bool reserved_book;
    int8_t *sbr_seen;
    int8_t *ps_seen;
    bool parse_sbr;
    bool er;            // ER syntax (object types 17, 23 and 39)
    bool eld;           // ER AAC ELD: no tags, pulses, gain control or window fields
    int ld_len;         // 512 or 480 for low-delay frames, else 0
    // Bit 0 turns on virtual codebooks in the sections, bit 1 RVLC scalefactors, bit 2 reordered
    // spectral data.
    int tools;          // tool-flag word
    int hcr_limit;      // reordered bits a channel may have
};

// Maps an element to its first output channel. While the map is still being recorded, the element
// is appended with the next free channel; later units must match an entry by id and tag, and an
// unknown element is an error.
int channel_number(unit &u, int id, int tag, int *out)
{
    saacd_ctx *h = u.h;
    const int pos = u.nelem++;
    if (h->record_allowed && !h->map_made) {
        // Leaves one entry of the list free for the end mark that vld writes.
        if (pos >= kMaxCh + 1)
            return ACODEC_ERR_INPUT;
        saacd_elem &e = h->elems[pos];
        e.id = uint8_t(id);
        e.tag = uint8_t(tag);
        // The counts grow only after an element has been parsed in full, so they give the first
        // channel not yet taken.
        e.first = uint8_t(id == ID_CCE ? u.w->ncce : u.w->nch);
        e.group = 0;
        *out = e.first;
        return 0;
    }
    for (int i = 0; i < kMaxCh + 2; i++) {
        const saacd_elem &e = h->elems[i];
        if (e.id == kElemEnd)
            break;
        if (e.id == id && e.tag == tag) {
            *out = e.first;
            return 0;
        }
    }
    return ACODEC_ERR_INPUT;
}

// Derives window groups and picks the band tables. window_sequence and sf_grouping must be set
// before the call, and max_sfb is checked by ics_info against num_swb from here.
void band_layout(unit &u, saacd_ics *s)
{
    if (s->window_sequence == SEQ_EIGHT_SHORT) {
        s->num_windows = 8;
        s->num_groups = 1;
        s->group_len[0] = 1;
        for (int k = 0; k < 7; k++) {
            // The highest bit belongs to the second window, and a set bit joins a window to the
            // group before it. 1100101 gives groups of 3, 1, 2 and 2; the lengths always add up to
            // 8.
            if (s->sf_grouping & (1 << (6 - k))) {
                s->group_len[s->num_groups - 1]++;
            } else {
                s->group_len[s->num_groups++] = 1;
            }
        }
        s->swb = swb_short[u.sfi];
        s->num_swb = num_swb_short[u.sfi];
        s->tns_max = tns_max_short[u.sfi];
    } else {
        s->num_windows = 1;
        s->num_groups = 1;
        s->group_len[0] = 1;
        if (u.ld_len) {
            s->swb = ld_swb(u.ld_len, u.sfi, &s->num_swb);
            const uint8_t t = ld_tns_max(u.ld_len, u.sfi);
            // The smaller value keeps the TNS limit from indexing past the band offsets of this
            // layout.
            s->tns_max = t < s->num_swb ? t : s->num_swb;
        } else {
            s->swb = swb_long[u.sfi];
            s->num_swb = num_swb_long[u.sfi];
            s->tns_max = tns_max_long[u.sfi];
        }
    }
}

int ltp_read(unit &u, saacd_ics *s)
{
    bitrd &b = u.b;
    ltp_data &l = s->ltp;
    l.present = uint8_t(b.get1());
    if (!l.present)
        return 0;
    l.lag = uint16_t(b.get(11));
    l.coef = uint8_t(b.get(3));
    memset(l.used, 0, sizeof l.used);
    if (s->window_sequence != SEQ_EIGHT_SHORT) {
        // The limit of 40 must match the one in ltp, which looks at no more flags than are read
        // here.
        const int n = s->max_sfb < 40 ? s->max_sfb : 40;
        for (int i = 0; i < n; i++)
            l.used[i] = uint8_t(b.get1());
    }
    // A lag beyond the history cannot come from a conformant encoder.
    if (l.lag > 2047)
        return ACODEC_ERR_INPUT;
    return 0;
}

// ics_info() without the LTP data; band layout included.
int ics_info(unit &u, saacd_ics *s)
{
    bitrd &b = u.b;
    s->predictor = 0;
    s->ltp.present = 0;
    if (u.eld) {
        // one long window of the low-delay filterbank, no prediction
        s->window_sequence = SEQ_ONLY_LONG;
        s->window_shape = 0;
        s->max_sfb = uint8_t(b.get(6));
        s->sf_grouping = 0;
        band_layout(u, s);
        return s->max_sfb > s->num_swb ? ACODEC_ERR_INPUT : 0;
    }
    b.skip(1);
    s->window_sequence = uint8_t(b.get(2));
    s->window_shape = uint8_t(b.get1());
    if (s->window_sequence == SEQ_EIGHT_SHORT) {
        s->max_sfb = uint8_t(b.get(4));
        s->sf_grouping = uint8_t(b.get(7));
    } else {
        s->max_sfb = uint8_t(b.get(6));
        s->sf_grouping = 0;
        s->predictor = uint8_t(b.get1());
    }
    // low-delay frames have long windows only
    if (u.ld_len && s->window_sequence == SEQ_EIGHT_SHORT)
        return ACODEC_ERR_INPUT;
    // ER AAC LC has no prediction; ER AAC LD's long-term prediction is not decoded
    if (u.er && s->predictor)
        return u.ld_len ? ACODEC_ERR_UNSUPPORTED : ACODEC_ERR_INPUT;
    band_layout(u, s);
    // Bands beyond the rate's table have no offsets to index.
    if (s->max_sfb > s->num_swb)
        return ACODEC_ERR_INPUT;
    return 0;
}

// Reads runs of bands that share a codebook until max_sfb is reached in each group. A run may not
// be empty or pass max_sfb, so the loop always advances and the memset stays inside the group.
int section_data(unit &u, saacd_ics *s)
{
    bitrd &b = u.b;
    const bool shrt = s->window_sequence == SEQ_EIGHT_SHORT;
    const int lbits = shrt ? 3 : 5;
    const int esc = (1 << lbits) - 1;
    const bool vcb11 = u.tools & 0x1;
    for (int g = 0; g < s->num_groups; g++) {
        uint8_t *cb = s->cb + g * kMaxBands;
        int k = 0, nsect = 0;
        while (k < s->max_sfb) {
            if (++nsect > kMaxBands || b.over)
                return b.over ? ACODEC_ERR_OVERRUN : ACODEC_ERR_INPUT;
            const int book = int(b.get(vcb11 ? 5 : 4));
            int len = 0, incr;
            if (vcb11 && (book == BOOK_ESC || book >= 16)) {
                // one band, no length field
                len = 1;
            } else {
                // The all-ones value means that more length follows. For short windows 9 is coded
                // as 7, 2, and exactly 7 as 7, 0. The bound is checked at each step, so a long
                // chain cannot overflow len.
                do {
                    incr = int(b.get(lbits));
                    len += incr;
                    if (k + len > s->max_sfb)
                        return ACODEC_ERR_INPUT;
                } while (incr == esc && !b.over);
            }
            if (len == 0)
                return b.over ? ACODEC_ERR_OVERRUN : ACODEC_ERR_INPUT;
            if (book == BOOK_RESERVED)
                u.reserved_book = true;
            memset(cb + k, book, size_t(len));
            k += len;
        }
        // Marks the bands above max_sfb as empty, so nothing from an earlier frame stays in the
        // table.
        memset(cb + s->max_sfb, 0, size_t(kMaxBands - s->max_sfb));
    }
    return 0;
}

// Decodes differences into three separate running values: gains start from global_gain, intensity
// positions from 0 and noise energies from global_gain - 90. The book of a band decides which one
// moves, so section_data must have run before.
int scale_factors(unit &u, saacd_ics *s)
{
    bitrd &b = u.b;
    int sf = s->global_gain, is = 0, noise = s->global_gain - 90;
    bool first_noise = true;
    for (int g = 0; g < s->num_groups; g++) {
        for (int k = 0; k < s->max_sfb; k++) {
            const int i = g * kMaxBands + k;
            switch (s->cb[i]) {
            case BOOK_ZERO:
            case BOOK_RESERVED:
                s->sf[i] = 0;
                break;
            case BOOK_NOISE:
                if (first_noise) {
                    // The first noise band carries a plain 9-bit value instead of a Huffman code.
                    // With global_gain 140 and a code of 266, the energy becomes 50 + 10 = 60.
                    noise += int(b.get(9)) - 256;
                    first_noise = false;
                } else {
                    noise += huff_sf(b);
                }
                // Keeps the noise scaling's shifts inside 64 bits.
                if (noise < -100 || noise > 255)
                    return ACODEC_ERR_INPUT;
                s->sf[i] = noise;
                break;
            case BOOK_INTENSITY:
            case BOOK_INTENSITY2:
                is += huff_sf(b);
                if (is < -155 || is > 155)
                    return ACODEC_ERR_INPUT;
                s->sf[i] = is;
                break;
            default:
                sf += huff_sf(b);
                // With this range the exponent in iq_apply_sf lies between -36 and 27.
                if (sf < 0 || sf > 255)
                    return ACODEC_ERR_INPUT;
                s->sf[i] = sf;
                break;
            }
        }
    }
    if (u.reserved_book)
        return ACODEC_ERR_RESERVED_BOOK;
    return 0;
}

struct pulse_data {
    int n, start, offset[4], amp[4];
};

// The field widths depend on the window type, and several fields are present only when an earlier
// one is nonzero, so the order of reads is fixed by the syntax.
int tns_read(unit &u, saacd_ics *s)
{
    bitrd &b = u.b;
    tns_data &t = s->tns;
    const bool shrt = s->window_sequence == SEQ_EIGHT_SHORT;
    for (int w = 0; w < s->num_windows; w++) {
        t.n_filt[w] = uint8_t(b.get(shrt ? 1 : 2));
        if (!t.n_filt[w])
            continue;
        t.coef_res[w] = uint8_t(b.get1());
        for (int f = 0; f < t.n_filt[w]; f++) {
            tns_filter &fl = t.filt[w][f];
            fl.length = uint8_t(b.get(shrt ? 4 : 6));
            fl.order = uint8_t(b.get(shrt ? 3 : 5));
            if (!fl.order)
                continue;
            fl.direction = uint8_t(b.get1());
            fl.compress = uint8_t(b.get1());
            // 2 to 4 bits a coefficient. They are stored without sign extension; tns_lpc uses the
            // raw bits as a table index.
            const int nb = 3 + t.coef_res[w] - fl.compress;
            for (int i = 0; i < fl.order; i++)
                fl.coef[i] = int8_t(b.get(nb));
        }
    }
    return 0;
}

// The gain control data is not applied, but its length depends on its contents, so it has to be
// walked to find the spectral data after it.
void gain_control_skip(unit &u, int seq)
{
    bitrd &b = u.b;
    const int max_band = int(b.get(2));
    for (int bd = 1; bd <= max_band; bd++) {
        const int nwd = seq == SEQ_ONLY_LONG ? 1 : seq == SEQ_EIGHT_SHORT ? 8 : 2;
        for (int wd = 0; wd < nwd; wd++) {
            const int adj = int(b.get(3));
            int locbits;
            switch (seq) {
            case SEQ_ONLY_LONG: locbits = 5; break;
            case SEQ_LONG_START: locbits = wd == 0 ? 4 : 2; break;
            case SEQ_EIGHT_SHORT: locbits = 2; break;
            default: locbits = wd == 0 ? 4 : 5; break;
            }
            for (int a = 0; a < adj; a++)
                b.skip(uint32_t(4 + locbits));
        }
    }
}

// Decodes the quantised lines in coded order, where a group's band holds all its windows one after
// another; deinterleave restores window order later. Zero, noise and intensity bands have no coded
// lines and keep the zeros written by spectral_data.
int spectral_values(fastrd &b, saacd_ics *s, int32_t *spec)
{
    const huff_tables &ht = huff_tab();
    int woff = 0;
    for (int g = 0; g < s->num_groups; g++) {
        const int glen = s->group_len[g];
        int32_t *gs = spec + 128 * woff;
        for (int k = 0; k < s->max_sfb; k++) {
            int book = s->cb[g * kMaxBands + k];
            if (book >= 16)
                book = BOOK_ESC;  // virtual codebooks read book 11
            else if (book == BOOK_ZERO || book >= BOOK_RESERVED)
                continue;
            const huff_book &hb = ht.book[book];
            int32_t *p = gs + glen * s->swb[k];
            int32_t *end = gs + glen * s->swb[k + 1];
            if (book <= 4) {
                const bool uns = book >= 3;
                for (; p < end; p += 4) {
                    const uint32_t v = uint32_t(huff(b, hb));
                    // Four values are packed in one leaf. Bit 31 is the leaf mark, so the last
                    // value has 7 bits: shifting left drops the mark, and shifting back extends
                    // the sign. A byte of 0xFF becomes -1, and 0x81 becomes 1.
                    int32_t q[4] = {int8_t(v), int8_t(v >> 8), int8_t(v >> 16),
                                    int32_t(int8_t(uint8_t((v >> 24) << 1))) >> 1};
                    if (uns) {
                        // the sign bits of the nonzero values, in order, read at
                        // once and applied without branches (the last is lowest)
                        const int nz = (q[0] != 0) + (q[1] != 0) + (q[2] != 0) + (q[3] != 0);
                        // With values 1, 0, 2, 0 two bits are read. If they are 01, the loop gives
                        // the low bit to the 2 and the high bit to the 1, so the result is 1, 0,
                        // -2, 0.
                        uint32_t sb = b.get(nz);
                        for (int i = 3; i >= 0; i--) {
                            const uint32_t has = q[i] != 0;
                            const int32_t neg = -int32_t(sb & has);
                            sb >>= has;
                            q[i] = (q[i] ^ neg) - neg;
                        }
                    }
                    p[0] = q[0];
                    p[1] = q[1];
                    p[2] = q[2];
                    p[3] = q[3];
                }
            } else {
                const bool uns = book >= 7;
                for (; p < end; p += 2) {
                    const uint32_t v = uint32_t(huff(b, hb));
                    int32_t q[2] = {int8_t(v), int8_t(v >> 8)};
                    if (uns) {
                        const int nz = (q[0] != 0) + (q[1] != 0);
                        const uint32_t sb = b.get(nz);
                        const uint32_t h1 = q[1] != 0;
                        // The sign bits stand before any escape data in the stream, so the masks
                        // are worked out now and applied once the magnitudes are complete.
                        const int32_t n1 = -int32_t(sb & h1);
                        const int32_t n0 = -int32_t((sb >> h1) & (q[0] != 0));
                        if (book == BOOK_ESC) {
                            for (int i = 0; i < 2; i++) {
                                // 16 is the escape mark: the real magnitude follows in the stream,
                                // first for q[0] and then for q[1].
                                if (q[i] != 16)
                                    continue;
                                int n = 0;
                                while (b.get1()) {
                                    // At most 8 prefix ones give magnitudes
                                    // up to 8191.
                                    if (++n > 8 || b.over())
                                        return b.over() ? ACODEC_ERR_OVERRUN : ACODEC_ERR_INPUT;
                                }
                                // n prefix ones are followed by n + 4 bits. One prefix one and the
                                // bits 00110 give 32 + 6 = 38; n = 8 with all bits set gives 4096
                                // + 4095 = 8191.
                                q[i] = (1 << (n + 4)) + int32_t(b.get(n + 4));
                            }
                        }
                        q[0] = (q[0] ^ n0) - n0;
                        q[1] = (q[1] ^ n1) - n1;
                    }
                    p[0] = q[0];
                    p[1] = q[1];
                }
            }
        }
        woff += glen;
    }
    return 0;
}

int spectral_data(unit &u, saacd_ics *s, int32_t *spec)
{
    memset(spec, 0, 1024 * sizeof(int32_t));
    fastrd b(u.b);
    const int r = spectral_values(b, s, spec);
    // Done before the result is looked at, so the position and overrun mark are right after a
    // failure too.
    b.sync(u.b);
    return r;
}

// rvlc_scale_factor_data(): the side information in the scalefactor
// data's place.
int rvlc_side(unit &u, saacd_ics *s)
{
    bitrd &b = u.b;
    er_rvlc &r = s->rvlc;
    r.status = 0;
    r.noise_used = 0;
    for (int g = 0; g < s->num_groups; g++)
        for (int k = 0; k < s->max_sfb; k++) {
            // The noise fields below are coded only if some band uses noise, so the books have to
            // be scanned before those bits can be read.
            const int cb = s->cb[g * kMaxBands + k];
            r.noise_used |= cb == BOOK_NOISE;
            if (cb == BOOK_RESERVED)
                u.reserved_book = true;
        }
    r.sf_concealment = uint8_t(b.get1());
    r.rev_global_gain = uint8_t(b.get(8));
    // Length in bits of the coded scalefactors; ics passes this record to rvlc_decode once the
    // reader has reached them.
    int len = int(b.get(s->window_sequence == SEQ_EIGHT_SHORT ? 11 : 9));
    r.dpcm_noise_nrg = 0;
    if (r.noise_used) {
        r.dpcm_noise_nrg = uint16_t(b.get(9));
        // the 9 bits of dpcm_noise_nrg are counted in the length
        if (len < 9) {
            r.status |= RVLC_FWD_LENGTH | RVLC_BWD_LENGTH;
            len = 0;
        } else {
            len -= 9;
        }
    }
    r.length_of_rvlc_sf = uint16_t(len);
    r.sf_escapes_present = uint8_t(b.get1());
    r.length_of_rvlc_escapes = r.sf_escapes_present ? uint16_t(b.get(8)) : 0;
    r.dpcm_noise_last_position = r.noise_used ? uint16_t(b.get(9)) : 0;
    return u.reserved_book ? ACODEC_ERR_RESERVED_BOOK : 0;
}

// individual_channel_stream(); s already holds the shared ics_info with a
// common window.
int ics(unit &u, saacd_ics *s, int32_t *spec, bool common)
{
    bitrd &b = u.b;
    if (b.left() < 1)
        return ACODEC_ERR_OVERRUN;
    s->global_gain = uint8_t(b.get(8));
    int r;
    if (!common) {
        if ((r = ics_info(u, s)) != 0)
            return r;
        if (s->predictor && (r = ltp_read(u, s)) != 0)
            return r;
    }
    if ((r = section_data(u, s)) != 0)
        return r;
    const bool rvlc = u.er && (u.tools & 0x2);
    const bool hcr = u.er && (u.tools & 0x4);
    if ((r = rvlc ? rvlc_side(u, s) : scale_factors(u, s)) != 0)
        return r;
    pulse_data pd{};
    if (!u.eld && b.get1()) {
        if (s->window_sequence == SEQ_EIGHT_SHORT)
            return ACODEC_ERR_INPUT;  // pulses exist for long windows only
        pd.n = int(b.get(2)) + 1;
        pd.start = int(b.get(6));
        for (int i = 0; i < pd.n; i++) {
            pd.offset[i] = int(b.get(5));
            pd.amp[i] = int(b.get(4));
        }
        // start indexes the band offsets further down.
        if (pd.start >= s->num_swb)
            return ACODEC_ERR_INPUT;
    }
    s->tns.present = uint8_t(b.get1());
    if (!u.er) {
        if (s->tns.present)
            tns_read(u, s);
        if (b.get1())
            gain_control_skip(u, s->window_sequence);
        if ((r = spectral_data(u, s, spec)) != 0)
            return r;
    } else {
        // ER order: the flags, the reordering lengths, the RVLC data, TNS
        // (ELD: TNS first and no gain control)
        const bool gc = !u.eld && b.get1() != 0;
        if (u.eld && s->tns.present)
            tns_read(u, s);
        s->hcr_status = 0;
        if (hcr) {
            uint32_t len = b.get(14);
            uint32_t longest = b.get(6);
            // Bad lengths are clipped and recorded in hcr_status rather than ending the parse, so
            // decoding goes on with bounded values.
            if (len > uint32_t(u.hcr_limit)) {
                len = uint32_t(u.hcr_limit);
                s->hcr_status |= HCR_LENGTH;
            }
            if (longest > 49) {
                longest = 49;
                s->hcr_status |= HCR_LONGEST;
            }
            s->hcr_length = uint16_t(len);
            s->hcr_longest = uint8_t(longest);
        }
        if (rvlc)
            b.pos = rvlc_decode(b.d, b.size * 8u, b.pos, s, &s->rvlc);
        if (!u.eld && s->tns.present)
            tns_read(u, s);
        if (gc)
            gain_control_skip(u, s->window_sequence);
        if (b.over)
            return ACODEC_ERR_OVERRUN;
        if (hcr) {
            // the reordered data cannot reach past the unit
            uint32_t len = s->hcr_length;
            if (len > uint32_t(b.left())) {
                len = uint32_t(b.left());
                s->hcr_status |= HCR_LENGTH;
            }
            s->hcr_status |= hcr_decode(b.d, b.size * 8u, b.pos, len, s->hcr_longest, s, u.tools & 0x1, spec);
            // Moves by the coded length, however many bits hcr_decode made use of.
            b.skip(len);
        } else if ((r = spectral_data(u, s, spec)) != 0) {
            return r;
        }
        // virtual codebooks are book 11 from here on
        for (int i = 0; i < kMaxGroups * kMaxBands; i++)
            if (s->cb[i] >= 16)
                s->cb[i] = BOOK_ESC;
    }
    if (pd.n) {
        int k = s->swb[pd.start];
        for (int i = 0; i < pd.n; i++) {
            k += pd.offset[i];
            if (k >= 1024)
                return ACODEC_ERR_INPUT;
            // Pulses enlarge the quantised magnitude before inverse quantisation: with an
            // amplitude of 2, 3 becomes 5, -3 becomes -5 and 0 becomes -2.
            if (spec[k] > 0)
                spec[k] += pd.amp[i];
            else
                spec[k] -= pd.amp[i];
        }
    }
    return 0;
}

// Parses a mono or LFE element into the channel that the map assigns to it.
int single(unit &u, int id)
{
    saacd_work *w = u.w;
    if (w->nch > kMaxCh - 1)
        return ACODEC_ERR_UNSUPPORTED;
    // ELD codes no tags: the element's position stands for one
    const int tag = u.eld ? u.nelem : int(u.b.get(4));
    int ch, r;
    if ((r = channel_number(u, id, tag, &ch)) != 0)
        return r;
    // ch comes from the recorded map and not from nch, so it needs a bound of its own.
    if (ch > kMaxCh - 1)
        return ACODEC_ERR_INPUT;
    saacd_ics *s = &w->ics[ch];
    s->tag = uint8_t(tag);
    s->pair = 0;
    s->ms_present = 0;
    w->sbr_kind[ch] = id == ID_LFE ? 3 : 0;
    if ((r = ics(u, s, w->buf[ch], false)) != 0)
        return r;
    w->nch++;
    u.last_first = ch;
    return 0;
}

// Parses a channel pair into two neighbouring channels. With a common window the window data is
// read once, copied to the second channel, and skipped by both calls of ics.
int pair(unit &u)
{
    saacd_work *w = u.w;
    bitrd &b = u.b;
    if (w->nch > kMaxCh - 2)
        return ACODEC_ERR_UNSUPPORTED;
    const int tag = u.eld ? u.nelem : int(b.get(4));
    int ch, r;
    if ((r = channel_number(u, ID_CPE, tag, &ch)) != 0)
        return r;
    if (ch > kMaxCh - 2)
        return ACODEC_ERR_INPUT;
    saacd_ics *s0 = &w->ics[ch], *s1 = &w->ics[ch + 1];
    w->sbr_kind[ch] = 1;
    w->common_window = uint8_t(u.eld ? 1 : b.get1());
    s0->ms_present = 0;
    if (w->common_window) {
        if ((r = ics_info(u, s0)) != 0)
            return r;
        // Copies the whole record, so tag and pair of the second channel have to be set after this
        // point.
        memcpy(s1, s0, sizeof *s1);
        if (s0->predictor) {
            if ((r = ltp_read(u, s0)) != 0)
                return r;
            if ((r = ltp_read(u, s1)) != 0)
                return r;
        }
        const int msp = int(b.get(2));
        if (msp == 3)
            return ACODEC_ERR_UNSUPPORTED;
        s0->ms_present = uint8_t(msp);
        // Mode 1 reads one flag for each band below max_sfb, mode 2 sets all flags without
        // reading, and mode 0 clears them.
        for (int g = 0; g < s0->num_groups; g++)
            for (int k = 0; k < kMaxBands; k++)
                s0->ms[g * kMaxBands + k] =
                    uint8_t(msp == 2 ? 1 : (msp == 1 && k < s0->max_sfb) ? b.get1() : 0);
    }
    s0->tag = s1->tag = uint8_t(tag);
    s0->pair = 0;
    s1->pair = 1;
    if ((r = ics(u, s0, w->buf[ch], w->common_window)) != 0)
        return r;
    if ((r = ics(u, s1, w->buf[ch + 1], w->common_window)) != 0)
        return r;
    s1->ms_present = 0;
    w->nch += 2;
    u.last_first = ch;
    return 0;
}

// 2^(k/8) in Q29, k = 0..8.
const int32_t kCceT[9] = {536870912, 585451604, 638429700, 696187612, 759250125,
                          827967482, 902917582, 984619813, 1073741824};

// Returns 2^(-v / 2^(3 - scale)) in Q10, negated when sign is set and the lowest bit of v is 1.
// With scale = 2, v = -3 gives 1024 * 2^1.5 = 2896 and v = 3 gives 362. Very large gains stop at
// 0x7FFFFFFF.
int32_t cce_factor(int v, int sign, int scale)
{
    int32_t s = 1;
    if (sign) {
        if (v & 1)
            s = -1;
        v >>= 1;
    }
    const int m = 3 - scale;
    const int u = v < 0 ? -v : v;
    const int q = u >> m, rr = u & ((1 << m) - 1);
    int32_t f;
    if (v <= 0) {
        if (q > 30)
            f = 0x7FFFFFFF;
        else
            f = int32_t((int64_t(1) << q) * kCceT[rr << scale] >> 19 > 0x7FFFFFFF
                            ? 0x7FFFFFFF
                            : (int64_t(1) << q) * kCceT[rr << scale] >> 19);
    } else {
        // A negative exponent is written as a table power between 0 and 1 and one extra halving; a
        // remainder of 0 therefore uses the last table entry, 2. From q = 11 on the result is 0.
        f = q + 20 > 30 ? 0 : kCceT[((1 << m) - rr) << scale] >> (q + 20);
    }
    return s * f;
}

int coupling(unit &u)
{
    saacd_work *w = u.w;
    bitrd &b = u.b;
    cce_data &c = w->cce;
    // Only peeked, so the element is matched against the map before anything in c is changed.
    const int tag = int(b.peek(4));
    int num, r;
    if ((r = channel_number(u, ID_CCE, tag, &num)) != 0)
        return r;
    // One coupling element in a unit is accepted.
    if (num != 0 || w->ncce != 0)
        return ACODEC_ERR_INPUT;
    c.tag = uint8_t(b.get(4));
    c.ind_sw = uint8_t(b.get1());
    c.num_coupled = uint8_t(b.get(3));
    int lists = 0;
    for (int i = 0; i <= c.num_coupled; i++) {
        c.is_cpe[i] = uint8_t(b.get1());
        c.target_tag[i] = uint8_t(b.get(4));
        c.lr[i] = 255;
        if (c.is_cpe[i]) {
            const int l = int(b.get1()), rr = int(b.get1());
            c.lr[i] = uint8_t(l + 2 * rr);
            // A pair needs two lists only if both bits are set, which is how mix_cc counts them
            // when it walks the targets.
            lists += (l && rr) ? 2 : 1;
        } else {
            lists += 1;
        }
        if (lists > 6)
            return ACODEC_ERR_INPUT;
    }
    c.num_lists = uint8_t(lists);
    c.domain = uint8_t(b.get1());
    c.sign = uint8_t(b.get1());
    c.scale = uint8_t(b.get(2));
    saacd_ics *s = &w->cce_ics;
    s->pair = 0;
    s->ms_present = 0;
    if ((r = ics(u, s, w->cce_spec, false)) != 0)
        return r;
    int li = 0;
    const int first_lists = (c.is_cpe[0] && c.lr[0] == 0) ? 2 : 1;
    for (; li < first_lists && li < lists; li++)
        for (int i = 0; i < kMaxGroups * kMaxBands; i++)
            c.gain[li][i] = 1024;
    for (; li < lists; li++) {
        // With ind_sw set there is no flag in the stream, and the list always has a single gain.
        const bool common = c.ind_sw ? true : b.get1() != 0;
        if (common) {
            const int32_t f = cce_factor(huff_sf(b), c.sign, c.scale);
            for (int i = 0; i < kMaxGroups * kMaxBands; i++)
                c.gain[li][i] = f;
            continue;
        }
        // Gains are coded as differences, with a running sum for each kind of band. A zero band
        // reads nothing and takes the last gain of an ordinary band.
        int ordv = 0, noisev = 0, isv = 0;
        int32_t last = cce_factor(0, c.sign, c.scale);
        for (int g = 0; g < s->num_groups; g++) {
            for (int k = 0; k < s->max_sfb; k++) {
                const int i = g * kMaxBands + k;
                int v;
                switch (s->cb[i]) {
                case BOOK_ZERO:
                    c.gain[li][i] = last;
                    continue;
                case BOOK_RESERVED:
                    return ACODEC_ERR_RESERVED_BOOK;
                case BOOK_NOISE:
                    v = (noisev += huff_sf(b));
                    break;
                case BOOK_INTENSITY:
                case BOOK_INTENSITY2:
                    v = (isv += huff_sf(b));
                    break;
                default:
                    v = (ordv += huff_sf(b));
                    break;
                }
                if (v < -1024 || v > 1024)
                    return ACODEC_ERR_INPUT;
                c.gain[li][i] = cce_factor(v, c.sign, c.scale);
                if (s->cb[i] < BOOK_RESERVED)
                    last = c.gain[li][i];
            }
        }
    }
    // Set last, so mix_cc ignores an element that failed half way.
    c.present = 1;
    w->ncce++;
    return 0;
}

// Reads a program configuration and replaces the element map with the layout it describes. From
// then on the map is not recorded from the order of elements, unless the configuration is refused.
int pce(unit &u)
{
    saacd_ctx *h = u.h;
    bitrd &b = u.b;
    pce_info &p = *h->pce;
    h->record_allowed = 0;
    p.tag = uint8_t(b.get(4));
    p.object_type = uint8_t(b.get(2));
    p.sf_index = uint8_t(b.get(4));
    p.num_front = uint8_t(b.get(4));
    p.num_side = uint8_t(b.get(4));
    p.num_back = uint8_t(b.get(4));
    p.num_lfe = uint8_t(b.get(2));
    p.num_assoc = uint8_t(b.get(3));
    p.num_cc = uint8_t(b.get(4));
    if ((p.mono_mix = uint8_t(b.get1())) != 0)
        p.mono_tag = uint8_t(b.get(4));
    if ((p.stereo_mix = uint8_t(b.get1())) != 0)
        p.stereo_tag = uint8_t(b.get(4));
    if ((p.matrix_mix = uint8_t(b.get1())) != 0) {
        p.matrix_idx = uint8_t(b.get(2));
        p.pseudo_surround = uint8_t(b.get1());
    }
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
    // sf_index is tested before it indexes kRates, and the order of the conditions has to stay
    // that way.
    const bool bad = p.object_type == 0 || p.object_type == 2 || p.sf_index > 12 ||
                     kRates[p.sf_index] != h->cdsc.aacd.rate || p.num_cc >= 2 ||
                     p.num_front + p.num_side + p.num_back + p.num_lfe >= 7;
    if (bad) {
        h->record_allowed = 1;
        return ACODEC_ERR_INPUT;
    }
    int ne = 0, nch = 0;
    // The pair flag is stored directly as the element id, which works because ID_SCE is 0 and
    // ID_CPE is 1.
    auto add = [&](int cpe, int tag, int group) {
        if (ne < kMaxCh + 1)
            h->elems[ne++] = {uint8_t(cpe), uint8_t(tag), uint8_t(nch), uint8_t(group)};
        nch += cpe ? 2 : 1;
    };
    for (int i = 0; i < p.num_front; i++) {
        p.front_cpe[i] = uint8_t(b.get1());
        p.front_tag[i] = uint8_t(b.get(4));
        add(p.front_cpe[i], p.front_tag[i], 1);
    }
    for (int i = 0; i < p.num_side; i++) {
        p.side_cpe[i] = uint8_t(b.get1());
        p.side_tag[i] = uint8_t(b.get(4));
        add(p.side_cpe[i], p.side_tag[i], 2);
    }
    for (int i = 0; i < p.num_back; i++) {
        p.back_cpe[i] = uint8_t(b.get1());
        p.back_tag[i] = uint8_t(b.get(4));
        add(p.back_cpe[i], p.back_tag[i], 3);
    }
    for (int i = 0; i < p.num_lfe; i++) {
        p.lfe_tag[i] = uint8_t(b.get(4));
        if (ne < kMaxCh + 1)
            h->elems[ne++] = {ID_LFE, p.lfe_tag[i], uint8_t(nch), 4};
        nch++;
    }
    for (int i = 0; i < p.num_assoc; i++)
        p.assoc_tag[i] = uint8_t(b.get(4));
    for (int i = 0; i < p.num_cc; i++) {
        p.cc_ind[i] = uint8_t(b.get1());
        p.cc_tag[i] = uint8_t(b.get(4));
        if (ne < kMaxCh + 1)
            h->elems[ne++] = {ID_CCE, p.cc_tag[i], uint8_t(i), 255};
    }
    if (ne < kMaxCh + 2)
        h->elems[ne].id = kElemEnd;
    if (b.over)
        return ACODEC_ERR_OVERRUN;
    // The comment field starts at a byte boundary; its length byte is read and that many bytes are
    // skipped.
    b.align();
    b.skip(8 * b.get(8));
    if (nch > kMaxCh)
        return ACODEC_ERR_INPUT;
    h->nch_latched = uint8_t(nch);
    return 0;
}

// Skips the dynamic range data and returns its size in bytes. The count starts at 1 for the type
// nibble and the four presence flags; with no flag set, one band of 8 bits follows and the result
// is 2.
int drc_info(bitrd &b)
{
    int n = 1, bands = 1;
    if (b.get1()) {
        b.skip(8);
        n++;
    }
    if (b.get1()) {  // excluded channels
        int k = 0;
        do {
            b.skip(7);
            n++;
        } while (++k < 8 && b.get1());
    }
    if (b.get1()) {
        bands += int(b.get(4));
        b.skip(4);
        n++;
        for (int i = 0; i < bands; i++) {
            b.skip(8);
            n++;
        }
    }
    if (b.get1()) {
        b.skip(8);
        n++;
    }
    for (int i = 0; i < bands; i++) {
        b.skip(8);
        n++;
    }
    return n;
}

int fill(unit &u)
{
    bitrd &b = u.b;
    int cnt = int(b.get(4));
    // 15 is the escape value: a following byte of 10 gives 15 + 10 - 1 = 24 bytes.
    if (cnt == 15)
        cnt += int(b.get(8)) - 1;
    while (cnt > 0 && !b.over) {
        const int type = int(b.peek(4));
        if (type == 13 || type == 14) {
            // SBR data belongs to the element right before it, so it is refused after anything but
            // a single channel or a pair.
            if ((u.last_id != ID_SCE && u.last_id != ID_CPE) || u.last_first > 5)
                return ACODEC_ERR_INPUT;
            *u.sbr_seen = 1;
            // The payload starts after the type nibble. end is checked below against the unit, so
            // the SBR parser is never given a range beyond the data.
            const uint32_t start = b.pos + 4, end = b.pos + uint32_t(8 * cnt);
            if (u.parse_sbr && end <= b.size * 8u) {
                saacd_sbr *s = u.h->sbr;
                memcpy(s->kind, u.w->sbr_kind, sizeof s->kind);
                s->rate_index = uint8_t(sf_index_of_rate(2 * u.h->cdsc.aacd.rate));
                saacd_sbr_extension_data(u.last_first, type, b.d, start, end, s, &u.w->sbrf, u.ps_seen);
            }
            b.skip(uint32_t(8 * cnt));
            cnt = 0;
        } else if (type == 11) {
            b.skip(4);
            // The loop goes on with the bytes left, as another extension can follow in the same
            // element.
            cnt -= drc_info(b);
        } else {
            b.skip(uint32_t(8 * cnt));
            cnt = 0;
        }
    }
    return 0;
}

}  // namespace

int vld(saacd_ctx *h, const uint8_t *data, int size, int *consumed_bits, int8_t *sbr_seen, int8_t *ps_seen,
        bool parse_sbr)
{
    unit u{};
    u.h = h;
    u.w = h->work;
    // A negative size is read as an empty unit.
    u.b = bitrd{data, uint32_t(size > 0 ? size : 0), 0, false};
    u.sfi = sf_index_of_rate(h->cdsc.aacd.rate);
    u.last_id = -1;
    u.last_first = 0;
    u.sbr_seen = sbr_seen;
    u.ps_seen = ps_seen;
    u.parse_sbr = parse_sbr;
    u.w->nch = 0;
    u.w->ncce = 0;
    u.w->cce.present = 0;
    *sbr_seen = 0;
    *ps_seen = 0;
    int r = 0;
    u.er = h->object_type == 17 || h->object_type == 23 || h->object_type == 39;
    u.eld = h->object_type == 39;
    u.ld_len = (h->object_type == 23 || u.eld) ? h->frame_len : 0;
    u.tools = h->tool_flags;
    if (u.er) {
        // er_raw_data_block(): the elements of the channel configuration
        // in their fixed order, without element ids
        static const char *const kOrder[7] = {"", "S", "P", "SP", "SPS", "SPP", "SPPL"};
        const int cfg = h->cdsc.aacd.chcfg;
        if (cfg < 1 || cfg > 6) {
            r = ACODEC_ERR_UNSUPPORTED;
        } else {
            // The loop stops at the first element that fails; the elements carry no ids, so there
            // is no way to find the next one.
            for (const char *e = kOrder[cfg]; *e && r == 0; e++) {
                const int id = *e == 'S' ? ID_SCE : *e == 'P' ? ID_CPE : ID_LFE;
                u.reserved_book = false;
                u.hcr_limit = id == ID_CPE ? 12288 : 6144;
                r = id == ID_CPE ? pair(u) : single(u, id);
                u.last_id = id;
            }
        }
        if (r == 0 && u.eld && h->sbr_present) {
            // the low-delay SBR data of the unit fills the rest of it
            saacd_sbr *s = h->sbr;
            memcpy(s->kind, u.w->sbr_kind, sizeof s->kind);
            s->rate_index = uint8_t(sf_index_of_rate(2 * h->cdsc.aacd.rate));
            if (u.parse_sbr)
                saac_eld_sbr_parse(0, 0, u.b.d, u.b.pos, u.b.size * 8u, s, &u.w->sbrf, u.ps_seen);
            *u.sbr_seen = 1;
            // Counts the rest of the unit as consumed, since nothing else can follow the SBR data.
            u.b.pos = u.b.size * 8u;
        }
    }
    for (; !u.er;) {
        // An overrun inside an element leaves the position clamped to the end, so it is reported
        // here if the element itself did not return an error.
        if (u.b.left() < 3) {
            r = ACODEC_ERR_OVERRUN;
            break;
        }
        const int id = int(u.b.get(3));
        if (id == ID_END)
            break;
        u.reserved_book = false;
        switch (id) {
        case ID_SCE:
        case ID_LFE: r = single(u, id); break;
        case ID_CPE: r = pair(u); break;
        case ID_CCE: r = coupling(u); break;
        case ID_DSE: {
            u.b.skip(4);
            const bool align = u.b.get1() != 0;
            int cnt = int(u.b.get(8));
            // 255 means that a second length byte follows: 255 and 5 give 260 bytes to skip.
            if (cnt == 255)
                cnt += int(u.b.get(8));
            if (align)
                u.b.align();
            u.b.skip(uint32_t(8 * cnt));
            break;
        }
        case ID_PCE: r = pce(u); break;
        case ID_FIL: r = fill(u); break;
        }
        if (r != 0)
            break;
        // fill needs the id of the element directly before it, so this is updated after the
        // element has been handled.
        u.last_id = id;
    }
    *consumed_bits = int(u.b.pos);
    if (r != 0)
        return r;
    // A unit can end without an error and still hold no audio channel.
    if (u.w->nch == 0)
        return ACODEC_ERR_INPUT;
    // Ends the list recorded from this unit; find_target and channel_number stop at this mark.
    if (h->record_allowed && !h->map_made && u.nelem < kMaxCh + 2)
        h->elems[u.nelem].id = kElemEnd;
    return 0;
}

// Maps a rate to the index of the nearest range, so rates between the standard ones work too:
// 44100 is below 46009 but not below 37566 and gives 4. Rates under 9391 give 11.
int sf_index_of_rate(int rate)
{
    static const int kMin[11] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
    for (int i = 0; i < 11; i++)
        if (rate >= kMin[i])
            return i;
    return 11;
}

}  // namespace saacd
