// RVLC scalefactor decoding and HCR spectral decoding for ER AAC
// (ISO/IEC 14496-3 4.6.2.3.x RVLC, 4.6.17 HCR).
#include "saacd_er.h"

#include <string.h>

#include "saacd_internal.h"
#include "saacd_tables.h"

namespace saacd {

namespace {

// Decodes two error-resilient codings of AAC data, bit by bit, from a buffer whose size is given
// in bits. rvlc_decode collects the escape values first, then reads the scalefactor codes forward
// into s->sf and once more from their end into r->bwd. hcr_decode sorts the spectral codewords by
// priority, starts one in each segment, and then fits the remaining ones into the bits left over.
// Both go on after most errors and gather flags in a status word, so a caller has to look at the
// status as well as the output.
inline int bit_at(const uint8_t *d, uint32_t bits, uint32_t p)
{
    // Bits count from the top of each byte: p = 10 is byte 1 shifted by 5. Positions past the end
    // read as 0, which lets a reader run over a truncated buffer without touching memory behind
    // it.
    return p < bits ? (d[p >> 3] >> (7 - (p & 7))) & 1 : 0;
}

// ---- RVLC ----------------------------------------------------------------

struct vlc {
    int8_t value;   // 99: not a valid code
    uint8_t len;
    // Right-aligned, so leading zeros exist only through len.
    uint32_t code;
};

// RVLC scalefactor differences (symmetric codes, -7 and +7 escape)
const vlc kRvlcSf[] = {
    {0, 1, 0},      {-1, 3, 5},     {1, 3, 7},      {-2, 4, 9},     {-3, 5, 17},    {2, 5, 27},
    {-4, 6, 33},    {99, 6, 50},    {3, 6, 51},     {99, 6, 52},    {-7, 7, 65},    {99, 7, 96},
    {99, 7, 98},    {7, 7, 99},     {4, 7, 107},    {-5, 8, 129},   {99, 8, 194},   {5, 8, 195},
    {99, 8, 212},   {99, 9, 256},   {-6, 9, 257},   {99, 9, 426},   {6, 9, 427},
};

// RVLC escape values
const vlc kRvlcEsc[] = {
    {1, 2, 0},          {0, 2, 2},          {3, 3, 2},          {2, 3, 6},          {4, 4, 14},
    {7, 5, 13},         {6, 5, 15},         {5, 5, 31},         {11, 6, 24},        {10, 6, 25},
    {9, 6, 29},         {8, 6, 61},         {13, 7, 56},        {12, 7, 120},       {15, 8, 114},
    {14, 8, 242},       {17, 9, 230},       {16, 9, 486},       {19, 10, 463},      {18, 10, 974},
    {22, 11, 925},      {20, 11, 1950},     {21, 11, 1951},     {23, 12, 1848},     {25, 13, 3698},
    {24, 14, 7399},     {26, 15, 14797},    {49, 19, 236736},   {50, 19, 236737},   {51, 19, 236738},
    {52, 19, 236739},   {53, 19, 236740},   {27, 20, 473482},   {28, 20, 473483},   {29, 20, 473484},
    {30, 20, 473485},   {31, 20, 473486},   {32, 20, 473487},   {33, 20, 473488},   {34, 20, 473489},
    {35, 20, 473490},   {36, 20, 473491},   {37, 20, 473492},   {38, 20, 473493},   {39, 20, 473494},
    {40, 20, 473495},   {41, 20, 473496},   {42, 20, 473497},   {43, 20, 473498},   {44, 20, 473499},
    {45, 20, 473500},   {46, 20, 473501},   {47, 20, 473502},   {48, 20, 473503},
};

// Length and code must both match. In kRvlcEsc the code value 2 is the escape 0 with two bits but
// the escape 3 with three bits.
template <size_t N>
int match(const vlc (&t)[N], int len, uint32_t code)
{
    for (const vlc &e : t)
        if (e.len == len && e.code == code)
            return e.value;
    return -128;  // no code of this length yet
}

// Reads bits from [lo, hi) of d forward (dir > 0, from lo) or backward
// (from hi); counts what it reads.
struct rv_reader {
    const uint8_t *d;
    uint32_t bits;
    uint32_t lo, hi;
    int dir;
    int32_t left;  // bits the length field still allows
    int bit()
    {
        // Goes down without a test, so callers check left before each bit.
        left--;
        if (dir > 0)
            return bit_at(d, bits, lo++);
        // hi is exclusive, hence the decrement before the read: for the range 16 to 24 the first
        // bit read backward is 23.
        return bit_at(d, bits, --hi);
    }
};

// One symbol (s - 7) or an error code: -100 invalid, -101 length.
int rvlc_symbol(rv_reader &r)
{
    // The valid codes are palindromes, so one table serves both directions. The bits 1, 0, 1 match
    // nothing at lengths 1 and 2, then give code 5 at length 3, which is -1.
    uint32_t code = 0;
    for (int len = 1; len <= 9; len++) {
        // Tested before each bit, so a code cut off by the end of its field counts as a length
        // error and not as an invalid code.
        if (r.left <= 0)
            return -101;
        code = (code << 1) | uint32_t(r.bit());
        const int v = match(kRvlcSf, len, code);
        if (v == 99)
            return -100;
        if (v != -128)
            return v;
    }
    return -100;
}

// next is a cursor between entries: the forward pass moves it up from 0, the backward pass down
// from n.
struct esc_list {
    uint8_t v[128];
    int n, next;
};

// A difference with its escape; false on an error (status set).
bool rvlc_diff(rv_reader &r, esc_list &e, bool backward, int *out, uint32_t *status)
{
    // Backward errors are reported as the forward flags moved up by four bits, so the two groups
    // of flags must keep that distance.
    const uint32_t shift = backward ? 4 : 0;
    const int s = rvlc_symbol(r);
    if (s == -101) {
        *status |= RVLC_FWD_LENGTH << shift;
        return false;
    }
    if (s == -100) {
        *status |= RVLC_FWD_CODE << shift;
        return false;
    }
    int v = s;
    // The two extreme symbols are extended by an escape value: 7 with escape 3 gives 10, and -7
    // with escape 3 gives -10.
    if (s == 7 || s == -7) {
        int x;
        if (backward) {
            if (e.next <= 0) {
                *status |= RVLC_FWD_ESC << shift;
                return false;
            }
            x = e.v[--e.next];
        } else {
            if (e.next >= e.n) {
                *status |= RVLC_FWD_ESC << shift;
                return false;
            }
            x = e.v[e.next++];
        }
        v = s > 0 ? s + x : s - x;
    }
    *out = v;
    return true;
}

}  // namespace

// Returns the bit position after both fields, limited to the buffer. Errors are only added to
// r->status; a pass that fails stops early, but the position returned stays the same.
uint32_t rvlc_decode(const uint8_t *d, uint32_t bits, uint32_t pos, saacd_ics *s, er_rvlc *r)
{
    const uint32_t sf_len = r->length_of_rvlc_sf;
    const uint32_t esc_len = r->sf_escapes_present ? r->length_of_rvlc_escapes : 0;
    const uint32_t end = pos + sf_len + esc_len;
    if (end > bits)
        r->status |= RVLC_DATA;
    // escape values from the escape data after the scalefactor codes
    esc_list e{};
    {
        rv_reader er{d, bits, pos + sf_len, pos + sf_len + esc_len, 1, int32_t(esc_len)};
        // The list must be complete before the scalefactor passes, because both take escapes from
        // it. Values beyond 128 are not stored.
        while (er.left > 0 && e.n < 128) {
            uint32_t code = 0;
            int v = -128;
            for (int len = 1; len <= 20 && er.left > 0; len++) {
                code = (code << 1) | uint32_t(er.bit());
                v = match(kRvlcEsc, len, code);
                if (v != -128)
                    break;
            }
            if (v < 0 || v == 99)
                break;  // a cut or invalid code ends the list
            e.v[e.n++] = uint8_t(v);
        }
    }
    // Bands that a failed forward pass does not reach keep 0.
    memset(s->sf, 0, sizeof s->sf);
    // forward pass
    rv_reader fr{d, bits, pos, pos + sf_len, 1, int32_t(sf_len)};
    // Spectral, intensity and noise values run as three separate sums. With a global gain of 120
    // and dpcm_noise_nrg of 300, noise starts at 120 - 346 + 300 = 74.
    int sf = s->global_gain, is = 0, noise = s->global_gain - 90 - 256 + r->dpcm_noise_nrg;
    bool first_noise = true;
    bool ok = true;
    r->intensity_used = 0;
    for (int g = 0; g < s->num_groups && ok; g++) {
        for (int k = 0; k < s->max_sfb && ok; k++) {
            const int i = g * kMaxBands + k;
            const int cb = s->cb[i];
            int dv = 0;
            if (cb == BOOK_ZERO || cb == BOOK_RESERVED)
                continue;
            // The first noise band reads no symbol, because its value is already in the start
            // value; dv stays 0.
            if (cb == BOOK_NOISE && first_noise) {
                first_noise = false;
            } else if (!(ok = rvlc_diff(fr, e, false, &dv, &r->status))) {
                break;
            }
            if (cb == BOOK_NOISE) {
                noise += dv;
                if (noise < -100 || noise > 255) {
                    r->status |= RVLC_FWD_RANGE;
                    ok = false;
                    break;
                }
                s->sf[i] = noise;
            } else if (cb == BOOK_INTENSITY || cb == BOOK_INTENSITY2) {
                // Tells the backward pass that the codes end with one extra symbol for the last
                // intensity position.
                r->intensity_used = 1;
                is += dv;
                if (is < -155 || is > 155) {
                    r->status |= RVLC_FWD_RANGE;
                    ok = false;
                    break;
                }
                s->sf[i] = is;
            } else {
                sf += dv;
                if (sf < 0 || sf > 255) {
                    r->status |= RVLC_FWD_RANGE;
                    ok = false;
                    break;
                }
                s->sf[i] = sf;
            }
        }
    }
    // backward pass: from the end of the scalefactor codes
    memset(r->bwd, 0, sizeof r->bwd);
    rv_reader br{d, bits, pos, pos + sf_len, -1, int32_t(sf_len)};
    // A copy with the cursor at the end, so escapes come out in reverse order, in step with the
    // codes.
    esc_list eb = e;
    eb.next = eb.n;
    // Each sum starts at the value of its last band, and subtracting a difference gives the band
    // before. If the forward values were 100, 103, 101, this pass starts at 101, reads -2 to get
    // 103, then 3 to get 100.
    int bsf = r->rev_global_gain, bis = 0, bnoise = r->dpcm_noise_last_position + s->global_gain - 90 - 256;
    ok = true;
    if (r->intensity_used) {
        int dv;
        ok = rvlc_diff(br, eb, true, &dv, &r->status);
        bis = dv;
    }
    // Counts the noise bands so that the backward pass can recognise the first one, which it meets
    // last.
    int noise_left = 0;
    for (int g = 0; g < s->num_groups; g++)
        for (int k = 0; k < s->max_sfb; k++)
            noise_left += s->cb[g * kMaxBands + k] == BOOK_NOISE;
    for (int g = s->num_groups - 1; g >= 0 && ok; g--) {
        for (int k = s->max_sfb - 1; k >= 0 && ok; k--) {
            const int i = g * kMaxBands + k;
            const int cb = s->cb[i];
            if (cb == BOOK_ZERO || cb == BOOK_RESERVED)
                continue;
            int *cur = cb == BOOK_NOISE ? &bnoise : (cb == BOOK_INTENSITY || cb == BOOK_INTENSITY2) ? &bis : &bsf;
            if (*cur < -512 || *cur > 512) {
                r->status |= RVLC_BWD_RANGE;
                break;
            }
            // Rows here are 64 entries apart, unlike the kMaxBands spacing of cb and sf.
            r->bwd[g * 64 + k] = int16_t(*cur);
            if (cb == BOOK_NOISE && --noise_left == 0)
                continue;  // the first noise band codes no difference
            int dv;
            if (!(ok = rvlc_diff(br, eb, true, &dv, &r->status)))
                break;
            *cur -= dv;
        }
    }
    return end < bits ? end : bits;
}

// ---- HCR -----------------------------------------------------------------

namespace {

// Longest codeword of each book; a priority segment is never wider than this. The zeros belong to
// books that good_cb rejects.
const uint8_t kMaxCwLen[32] = {0,  11, 9,  20, 16, 13, 11, 14, 12, 17, 14, 49, 0,  0,  0,  0,
                               14, 17, 21, 21, 25, 25, 29, 29, 29, 29, 33, 33, 33, 37, 37, 41};
// An entry below 11 stands for a pair of books, so 9 covers 9 and 10. Books 16 to 31 are absent,
// and their lines stay zero when this list is used.
const uint8_t kPrioStd[6] = {11, 9, 7, 5, 3, 1};
const uint8_t kPrioEr[22] = {11, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 9, 7, 5, 3, 1};

bool good_cb(int prio, int cb)
{
    if (!((cb > 0 && cb <= 11) || (cb >= 16 && cb <= 31)))
        return false;
    if (prio < 11)
        return cb == prio || cb == prio + 1;
    return cb == prio;
}

// A codeword moves through these in order; after an escape word it returns to the prefix state for
// the next value.
enum { ST_BODY, ST_SIGN, ST_ESC_PREFIX, ST_ESC_WORD, ST_DONE };

// One codeword decoded a bit at a time.
struct cw_state {
    uint16_t sp;
    uint8_t cb;       // book of the tree (virtual books read book 11)
    uint8_t state;
    int32_t node;
    int32_t v[4];
    uint8_t n;        // values in the tuple
    uint8_t sign_i;   // next value whose sign is read
    uint8_t esc_i;    // next value to check for an escape
    uint8_t esc_n;    // prefix ones
    uint8_t word_left;
    int32_t word;

    // v is not cleared here, which holds because it is read only after the body has filled it.
    void start(uint16_t p, int book)
    {
        sp = p;
        cb = uint8_t(book >= 16 ? 11 : book);
        state = ST_BODY;
        node = 0;
        n = cb <= 4 ? 4 : 2;
        sign_i = esc_i = esc_n = word_left = 0;
        word = 0;
    }
    bool is_unsigned() const { return cb == 3 || cb == 4 || cb >= 7; }

    // moves past values that need nothing more; true when the codeword is done
    bool settle()
    {
        // The two blocks run in sequence on purpose: once no sign is left, the same call can go on
        // to the escape check and to the end. A tuple of zeros thus finishes without using any
        // sign bits.
        if (state == ST_SIGN) {
            while (sign_i < n && v[sign_i] == 0)
                sign_i++;
            if (sign_i < n)
                return false;
            state = cb == 11 ? ST_ESC_PREFIX : ST_DONE;
        }
        if (state == ST_ESC_PREFIX) {
            while (esc_i < n && v[esc_i] != 16 && v[esc_i] != -16)
                esc_i++;
            if (esc_i < n)
                return false;
            state = ST_DONE;
        }
        return state == ST_DONE;
    }

    // one bit; returns 1 when done, 0 to go on, -1 on a bad code
    int feed(int bit)
    {
        switch (state) {
        case ST_BODY: {
            // A node has two entries, one per bit value. A non-negative entry is the next node, a
            // negative one a leaf with the values packed into its bytes.
            const int32_t c = hcb_spec[cb][2 * node + bit];
            if (c >= 0) {
                node = c;
                return 0;
            }
            const uint32_t t = uint32_t(c);
            if (n == 4) {
                v[0] = int8_t(t);
                v[1] = int8_t(t >> 8);
                v[2] = int8_t(t >> 16);
                // The top bit marks the leaf, so the fourth value has only seven bits. Shifting
                // left drops the mark and the arithmetic shift back restores the sign: 0xFF
                // becomes 0xFE, then -1.
                v[3] = int32_t(int8_t(uint8_t((t >> 24) << 1))) >> 1;
            } else {
                v[0] = int8_t(t);
                v[1] = int8_t(t >> 8);
            }
            state = is_unsigned() ? ST_SIGN : ST_DONE;
            return settle() ? 1 : 0;
        }
        case ST_SIGN:
            if (bit)
                v[sign_i] = -v[sign_i];
            sign_i++;
            return settle() ? 1 : 0;
        case ST_ESC_PREFIX:
            if (bit) {
                // Eight ones are the limit; they lead to a 12-bit word and a magnitude of at most
                // 8191.
                if (++esc_n > 8)
                    return -1;
                return 0;
            }
            word_left = uint8_t(esc_n + 4);
            word = 0;
            state = ST_ESC_WORD;
            return 0;
        case ST_ESC_WORD: {
            word = (word << 1) | bit;
            if (--word_left)
                return 0;
            // One prefix one means a 5-bit word, so the word 3 gives 32 + 3 = 35.
            const int32_t mag = (1 << (esc_n + 4)) + word;
            v[esc_i] = v[esc_i] < 0 ? -mag : mag;
            // Advances before settle runs, since an escape may itself decode to 16 and would
            // otherwise be taken for a new marker.
            esc_i++;
            esc_n = 0;
            state = ST_ESC_PREFIX;
            return settle() ? 1 : 0;
        }
        }
        return 1;
    }
};

struct segment {
    uint32_t lo, hi;  // the unread bits
};

uint32_t stop_status(const cw_state &c)
{
    switch (c.state) {
    case ST_BODY: return HCR_BODY;
    case ST_SIGN: return HCR_SIGN;
    case ST_ESC_PREFIX: return HCR_ESC_PREFIX;
    default: return HCR_ESC_WORD;
    }
}

struct hcr_work {
    cw_state cw[512];
    // 0 is open, 1 decoded, 2 given up after a bad code.
    uint8_t done[512];
    segment seg[kHcrMaxSegments];
};

}  // namespace

uint32_t hcr_decode(const uint8_t *d, uint32_t bits, uint32_t pos, uint32_t length, int longest,
                    const saacd_ics *s, bool vcb11, int32_t *spec)
{
    // Cleared first, so early returns and unfinished codewords leave zeros in the spectrum.
    memset(spec, 0, 1024 * sizeof *spec);
    if (length == 0)
        return 0;
    uint32_t status = 0;
    if (longest <= 0 || length < uint32_t(longest))
        return HCR_LONGEST;
    hcr_work w;  // about 23 KiB of stack
    const uint8_t *prio = vcb11 ? kPrioEr : kPrioStd;
    const int nprio = vcb11 ? 22 : 6;
    // codewords in priority order, with their books and positions
    int ncw = 0;
    // First line of each group, at 128 lines per window: group lengths 2 and 3 give offsets 0 and
    // 256.
    uint16_t goff[kMaxGroups];
    {
        int woff = 0;
        for (int g = 0; g < s->num_groups; g++) {
            goff[g] = uint16_t(128 * woff);
            woff += s->group_len[g];
        }
    }
    // Keeps the real book, because cw_state reduces 16 to 31 to 11 while the segment width depends
    // on the original number.
    uint8_t cw_book[512];
    for (int pi = 0; pi < nprio; pi++) {
        const int pcb = prio[pi];
        for (int k = 0; k < s->max_sfb; k++) {
            const int width = s->swb[k + 1] - s->swb[k];
            for (int u = 0; 4 * u < width; u++) {
                // The nesting fixes the codeword order: priority, band, unit of four lines, group,
                // then codeword. Changing it would assign codewords to the wrong segments.
                for (int g = 0; g < s->num_groups; g++) {
                    const int book = s->cb[g * kMaxBands + k];
                    if (!good_cb(pcb, book))
                        continue;
                    const int inc = book < 5 ? 4 : 2;
                    const int glen = s->group_len[g];
                    // Codewords in one unit across the windows of the group. Three windows with a
                    // pair book give 6, so the second unit starts 12 lines after the first.
                    const int gcc = 4 * glen / inc;
                    const int base = goff[g] + glen * s->swb[k];
                    for (int c = 0; c < gcc; c++) {
                        const int sp = base + inc * (c + u * gcc);
                        if (ncw >= 512 || sp + inc > 1024)
                            continue;
                        w.cw[ncw].start(uint16_t(sp), book);
                        cw_book[ncw] = uint8_t(book);
                        ncw++;
                    }
                }
            }
        }
    }
    if (ncw == 0)
        return 0;
    // segments and priority codewords
    int nseg = 0;
    uint32_t used = 0;
    const uint32_t end = pos + length;
    while (nseg < ncw && nseg < kHcrMaxSegments) {
        // The width is the smaller of the book's maximum and the longest codeword announced for
        // the frame. Segments are cut until the next one no longer fits.
        const uint32_t width = uint32_t(kMaxCwLen[cw_book[nseg]] < longest ? kMaxCwLen[cw_book[nseg]] : longest);
        if (used + width > length)
            break;
        segment &sg = w.seg[nseg];
        sg.lo = pos + used;
        sg.hi = sg.lo + width;
        used += width;
        cw_state &c = w.cw[nseg];
        int r = 0;
        while (r == 0 && sg.lo < sg.hi)
            r = c.feed(bit_at(d, bits, sg.lo++));
        // Bits left after a finished codeword stay in the segment for the sets that follow.
        if (r == 1) {
            for (int i = 0; i < c.n; i++)
                spec[c.sp + i] = c.v[i];
        } else {
            status |= HCR_PCW;
        }
        nseg++;
    }
    if (nseg == 0)
        return status | HCR_SEGMENTS;
    // bits after the last whole segment belong to it
    w.seg[nseg - 1].hi = end;
    const int npcw = nseg;
    const int rest = ncw - npcw;
    // Counts the priority set too, so the rest is always covered. With 10 codewords and 4 segments
    // the remaining 6 take two sets; with 8 codewords the second set is empty and ends at once.
    const int nsets = ncw / nseg;
    if (nsets > kHcrMaxSets) {
        status |= HCR_SETS;
    } else if (rest > 0) {
        cw_state *cw = w.cw + npcw;
        memset(w.done, 0, size_t(rest));
        for (int set = 1; set <= nsets; set++) {
            // Odd sets read from the end of a segment and even sets from the start, so both ends
            // of the unread range move inwards.
            const bool backward = set & 1;
            for (int trial = 0; trial < nseg; trial++) {
                for (int b = 0; b < nseg; b++) {
                    const int ci = b + (set - 1) * nseg;
                    if (ci >= rest)
                        break;
                    // Each trial moves every codeword on by one segment: with 4 segments, codeword
                    // 3 is in segment 0 on trial 1. After all trials it has visited each segment
                    // once.
                    segment &sg = w.seg[(trial + b) % nseg];
                    if (w.done[ci] || sg.lo >= sg.hi)
                        continue;
                    // The state is kept between trials, so a codeword that runs out of bits
                    // continues in its next segment where it stopped.
                    cw_state &c = cw[ci];
                    int r = 0;
                    while (r == 0 && sg.lo < sg.hi)
                        r = c.feed(bit_at(d, bits, backward ? --sg.hi : sg.lo++));
                    if (r == 1) {
                        w.done[ci] = 1;
                        for (int i = 0; i < c.n; i++)
                            spec[c.sp + i] = c.v[i];
                    } else if (r < 0) {
                        // Marked so that it takes no more bits and is not counted again as
                        // unfinished below. An overlong prefix is the only case in which feed
                        // returns -1, hence this flag.
                        w.done[ci] = 2;
                        status |= HCR_ESC_PREFIX;
                    }
                }
            }
        }
        // A codeword still open after all the sets is reported by the part it stopped in.
        for (int ci = 0; ci < rest; ci++)
            if (!w.done[ci])
                status |= stop_status(cw[ci]);
    }
    return status;
}

}  // namespace saacd
