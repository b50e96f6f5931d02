// ER BSAC decoding: header, layered side information and bit-sliced
// spectra through the arithmetic decoder.
#include "saacd_bsac.h"

#include <string.h>

#include "saacd_bsac_tables.h"
#include "saacd_internal.h"
#include "saacd_tables.h"

using namespace saacd;

// Turns one BSAC unit into scaled spectra. saacd_bsac restores the carried channel records,
// read_headers fixes the band layout, and only then does the arithmetic decoder start on the same
// bit reader. decode_channels goes through the layers, reading side information before the bit
// planes that depend on it, and writes signed values to the work buffers in window order; bsac_iq
// scales them afterwards. Passes share the frame record and a scratch area, and read errors stick
// until a caller tests them.
extern "C" int saacd_decode_symbol2(int p, uint32_t *value, uint32_t *range, int *shift)
{
    // p is the share of a zero bit out of 0x4000. With range 0x3fffffff and p 0x2000, a is 0x2000
    // * 0xffff = 0x1fffe000; values below it mean 0. Either outcome leaves a range of 0x1fffe000
    // and a shift of 1, which brings the top bit back to bit 29.
    const uint32_t a = uint32_t(p) * (*range >> 14);
    int bit;
    if (*value >= a) {
        *value -= a;
        *range = (*range & ~0x3fffu) - a;
        bit = 1;
    } else {
        *range = a;
        bit = 0;
    }
    *shift = *range ? __builtin_clz(*range) - 2 : 30;
    return bit;
}

namespace saacd {

namespace {

constexpr int kErrRange = ACODEC_ERR_INPUT;
constexpr int kErrEnd = ACODEC_ERR_OVERRUN;

// Bit position from the start of the data: 4 bytes loaded with 5 bits unread gives 27.
int position(const scmn_bsr *b) { return int(8 * (b->cur - b->start)) - b->bits_left; }

// n bits (n <= 24); a read past the data sets *err.
uint32_t get(scmn_bsr *b, int n, int *err)
{
    // An empty read leaves *err alone. The error is set here but never cleared, so callers can do
    // a run of reads and test once at the end.
    if (n <= 0)
        return 0;
    const int v = scmn_bsr_read(b, n);
    if (v < 0 || b->bits_left < 0) {
        *err = kErrEnd;
        return 0;
    }
    return uint32_t(v);
}

// Applies the shift left by the previous symbol just before the next one is decoded, so the last
// symbol of a unit pulls in no bits of its own.
void bring_in(bsac_ac *ac)
{
    if (ac->shift > 0) {
        ac->value = (ac->value << ac->shift) | get(ac->b, ac->shift, &ac->err);
        ac->range <<= ac->shift;
        ac->shift = 0;
    }
    // Below 0x4000, range >> 14 would be 0 and bsac_ac_multi would divide by it.
    if (ac->range < 0x4000 && !ac->err)
        ac->err = kErrRange;
}

}  // namespace

void bsac_ac_init(bsac_ac *ac, scmn_bsr *b)
{
    ac->b = b;
    ac->err = 0;
    // The 30-bit start value is read in two halves because get handles at most 24 bits at once.
    ac->value = get(b, 15, &ac->err) << 15;
    ac->value |= get(b, 15, &ac->err);
    ac->range = 0x3fffffff;
    ac->shift = 0;
}

// Returns 0 after an error as well as for a zero bit, so the caller has to look at ac->err.
// bsac_ac_multi can signal failure with -1 instead.
int bsac_ac_bin(bsac_ac *ac, int p)
{
    bring_in(ac);
    if (ac->err)
        return 0;
    return saacd_decode_symbol2(p, &ac->value, &ac->range, &ac->shift);
}

int bsac_ac_multi(bsac_ac *ac, const uint16_t *cum, int n)
{
    bring_in(ac);
    if (ac->err)
        return -1;
    // cum falls from symbol to symbol, and the first entry not above d wins. With entries 0x2000
    // and 0, d = 0x2500 gives symbol 0 and d = 0x1000 gives symbol 1, each with a range of r *
    // 0x2000. The last symbol needs no comparison, which bounds k.
    const uint32_t r = ac->range >> 14;
    const uint32_t d = ac->value / r;
    int k = 0;
    while (k < n - 1 && cum[k] > d)
        k++;
    const uint32_t hi = k ? cum[k - 1] : 0x4000;
    ac->value -= r * cum[k];
    ac->range = r * (hi - cum[k]);
    ac->shift = ac->range ? __builtin_clz(ac->range) - 2 : 30;
    return k;
}

// Table 4.A.34: a = line position in its group of four; b, c, d: this
// plane's bits of the three lines before it in the group; e, f, g, h:
// higher bits non-zero for lines i-a+3, i-a+2, i-a+1 and i-a.
int bsac_context(int a, int b, int c, int d, int e, int f, int g, int h)
{
    static const uint8_t k0[8] = {0, 15, 22, 29, 32, 39, 42, 45};
    static const uint8_t k1[2][2][4] = {{{1, 16, 23, 30}, {46, 53, 56, 59}}, {{2, 17, 24, 31}, {46, 53, 56, 59}}};
    static const uint8_t k2[4][8] = {{3, 18, 33, 40, 47, 54, 60, 63},
                                     {4, 19, 33, 40, 48, 55, 60, 63},
                                     {5, 20, 34, 41, 47, 54, 60, 63},
                                     {6, 21, 34, 41, 48, 55, 60, 63}};
    static const uint8_t k3[8][8] = {{7, 25, 35, 43, 49, 57, 61, 64},  {8, 25, 36, 43, 50, 57, 62, 64},
                                     {9, 26, 35, 43, 51, 58, 61, 64},  {10, 26, 36, 43, 52, 58, 62, 64},
                                     {11, 27, 37, 44, 49, 57, 61, 64}, {12, 27, 38, 44, 50, 57, 62, 64},
                                     {13, 28, 37, 44, 51, 58, 61, 64}, {14, 28, 38, 44, 52, 58, 62, 64}};
    // Each case leaves out the flag of the line being decoded, whose higher bits are zero whenever
    // a context is needed. For a = 0 that is h; with g = 1, f = 0 and e = 1 the index is 5 and the
    // context 39.
    switch (a & 3) {
    case 0:
        return k0[(g << 2) | (f << 1) | e];
    case 1:
        return k1[d][h][(f << 1) | e];
    case 2:
        return k2[(c << 1) | d][(h << 2) | (g << 1) | e];
    default:
        return k3[(b << 2) | (c << 1) | d][(h << 2) | (g << 1) | f];
    }
}

// Looks up the probability of a zero bit for plane w of a line whose coding band has type z, which
// must be at least 1. v holds the line's higher bits, and pos matters only while v is zero.
int bsac_bit_p0(int z, int w, int v, int pos)
{
    // Types 1 to 10 have their own tables. Types 12 and 14 share the table of 10, and the others
    // above 10 share that of 9.
    const int t = z <= 10 ? z - 1 : (z == 12 || z == 14) ? 9 : 8;
    const bsac_prob_table &pt = bsac_prob[t];
    const int dd = bsac_msb_plane[z] - w;
    if (v) {
        // Two planes below the top, v can be 1 to 3, so the column runs from 0 to 2 and lim is (1
        // << 2) - 2 = 2. Deeper planes reuse the last row.
        const int row = dd < pt.nnz ? dd : pt.nnz;
        const int lim = row < 4 ? (1 << row) - 2 : 15;
        return pt.nz[row - 1][v - 1 < lim ? v - 1 : lim];
    }
    // In the top plane no line of the group has higher bits yet, which restricts bsac_context to
    // results 0 to 14.
    if (dd <= 0)
        return pt.msb[pos < 15 ? pos : 14];
    return pt.zero[(dd < pt.nzero ? dd : pt.nzero) - 1][pos];
}

namespace {

constexpr int kLinesPerCband = 32;

// State of one unit while it is decoded. The header values hold for all passes, while c0 and npass
// say which channels currently occupy the slots of the scratch area.
struct frame {
    saacd_ctx *h;
    scmn_bsr *b;
    bsac_ac ac;
    bsac_scratch *s;
    int nch, err;
    int c0, npass;             // channels of the pass: first, count
    int top_layer, snf, base_band;
    int max_sf[kMaxCh], si_type[kMaxCh], scf_model[2][kMaxCh], max_sfb_si_len[kMaxCh];
    int pns_present, pns_start, ms_mask;
    int lines;                 // coded lines per channel
    // The extra entry holds the end of the last band, so band i always spans band_start[i] to
    // band_start[i + 1].
    int band_start[kMaxGroups * kMaxBands + 1];  // coded-order start of each band (g, k)
    int nbands;
};

// Short windows use narrower fields for filter count, length and order. A filter of order 0 has no
// direction, compression or coefficient bits.
int read_tns(frame &fr, saacd_ics *s)
{
    tns_data &t = s->tns;
    scmn_bsr *b = fr.b;
    const bool shrt = s->window_sequence == SEQ_EIGHT_SHORT;
    for (int w = 0; w < s->num_windows; w++) {
        t.n_filt[w] = uint8_t(get(b, shrt ? 1 : 2, &fr.err));
        if (!t.n_filt[w])
            continue;
        t.coef_res[w] = uint8_t(get(b, 1, &fr.err));
        for (int f = 0; f < t.n_filt[w]; f++) {
            tns_filter &fl = t.filt[w][f];
            fl.length = uint8_t(get(b, shrt ? 4 : 6, &fr.err));
            fl.order = uint8_t(get(b, shrt ? 3 : 5, &fr.err));
            if (!fl.order)
                continue;
            fl.direction = uint8_t(get(b, 1, &fr.err));
            fl.compress = uint8_t(get(b, 1, &fr.err));
            // Coefficients take 2 to 4 bits: a resolution bit of 1 with compression on gives 3 + 1
            // - 1 = 3.
            const int nb = 3 + t.coef_res[w] - fl.compress;
            for (int i = 0; i < fl.order; i++)
                fl.coef[i] = int8_t(get(b, nb, &fr.err));
        }
    }
    return fr.err;
}

// Band layout of the first channel's general header, copied to the others;
// the coded order (groups, bands, windows of the group, lines) mapped to
// window order.
int layout(frame &fr, int sfi)
{
    saacd_work *w = fr.h->work;
    saacd_ics *s = &w->ics[0];
    if (s->window_sequence == SEQ_EIGHT_SHORT) {
        s->num_windows = 8;
        s->num_groups = 1;
        s->group_len[0] = 1;
        // A set bit joins the next window to the current group, starting at bit 6. The pattern
        // 1100011 gives groups of 3, 1, 1 and 3 windows.
        for (int k = 0; k < 7; k++) {
            if (s->sf_grouping & (1 << (6 - k)))
                s->group_len[s->num_groups - 1]++;
            else
                s->group_len[s->num_groups++] = 1;
        }
        s->swb = swb_short[sfi];
        s->num_swb = num_swb_short[sfi];
        s->tns_max = tns_max_short[sfi];
    } else {
        s->num_windows = 1;
        s->num_groups = 1;
        s->group_len[0] = 1;
        s->swb = swb_long[sfi];
        s->num_swb = num_swb_long[sfi];
        s->tns_max = tns_max_long[sfi];
    }
    // This bound keeps the loops below inside the band table.
    if (s->max_sfb > s->num_swb)
        return ACODEC_ERR_INPUT;
    int n = 0, woff = 0, bi = 0;
    for (int g = 0; g < s->num_groups; g++) {
        const int glen = s->group_len[g];
        for (int k = 0; k < s->max_sfb; k++) {
            fr.band_start[bi++] = n;
            for (int j = 0; j < glen; j++)
                for (int i = s->swb[k]; i < s->swb[k + 1]; i++)
                    fr.s->pos[n++] = uint16_t(128 * (woff + j) + i);
        }
        woff += glen;
    }
    fr.band_start[bi] = n;
    fr.nbands = bi;
    fr.lines = n;
    return 0;
}

int read_headers(frame &fr, int size)
{
    saacd_ctx *h = fr.h;
    saacd_work *w = h->work;
    scmn_bsr *b = fr.b;
    int &e = fr.err;
    const int frame_length = int(get(b, 11, &e));
    // The header is at least 7 bytes long; a field value of 3 makes it 3 * 8 + 56 = 80 bits.
    const int header_bits = 8 * int(get(b, 4, &e)) + 56;
    get(b, 1, &e);  // sba_mode: segments are not re-initialised here
    fr.top_layer = int(get(b, 6, &e));
    fr.snf = int(get(b, 2, &e)) + 1;
    for (int c = 0; c < fr.nch; c++)
        fr.max_sf[c] = int(get(b, 8, &e));
    fr.base_band = int(get(b, 5, &e));
    for (int c = 0; c < fr.nch; c++) {
        fr.si_type[c] = int(get(b, 5, &e));
        fr.scf_model[0][c] = int(get(b, 3, &e));
        fr.scf_model[1][c] = int(get(b, 3, &e));
        fr.max_sfb_si_len[c] = int(get(b, 4, &e));
    }
    // general header
    saacd_ics *s = &w->ics[0];
    for (int c = 0; c < fr.nch; c++) {
        // the carried head of the record holds last unit's bands
        memset(w->ics[c].cb, 0, sizeof w->ics[c].cb);
        memset(w->ics[c].sf, 0, sizeof w->ics[c].sf);
    }
    get(b, 1, &e);
    s->window_sequence = uint8_t(get(b, 2, &e));
    s->window_shape = uint8_t(get(b, 1, &e));
    const int sfi = sf_index_of_rate(h->cdsc.aacd.rate);
    if (s->window_sequence == SEQ_EIGHT_SHORT) {
        s->max_sfb = uint8_t(get(b, 4, &e));
        s->sf_grouping = uint8_t(get(b, 7, &e));
    } else {
        s->max_sfb = uint8_t(get(b, 6, &e));
    }
    fr.pns_present = int(get(b, 1, &e));
    // Bands within a group stay below 64, as max_sfb has 6 bits, so this start lies beyond them
    // all.
    fr.pns_start = fr.pns_present ? int(get(b, 6, &e)) : 64;
    fr.ms_mask = fr.nch == 2 ? int(get(b, 2, &e)) : 0;
    if (e)
        return e;
    if (layout(fr, sfi))
        return ACODEC_ERR_INPUT;
    // The other channels take over the whole first record apart from their own tool flags.
    // ms_present is set after the copy and so changes channel 0 alone.
    for (int c = 1; c < fr.nch; c++) {
        saacd_ics *t = &w->ics[c];
        const int32_t tf = t->tool_flags;
        memcpy(t, s, sizeof *t);
        t->tool_flags = tf;
    }
    s->ms_present = uint8_t(fr.ms_mask);
    for (int c = 0; c < fr.nch; c++) {
        saacd_ics *t = &w->ics[c];
        t->pair = uint8_t(fr.nch == 2 && c == 1);
        t->tns.present = uint8_t(get(b, 1, &e));
        if (t->tns.present && read_tns(fr, t))
            return e;
    }
    if (e)
        return e;
    // The declared length has to fit the unit as received, without the zero bytes behind it, and
    // has to cover its own header.
    if (frame_length > size || frame_length * 8 < header_bits)
        return ACODEC_ERR_INPUT;
    const int at = position(b);
    if (at > header_bits)
        return ACODEC_ERR_INPUT;
    // Steps over the rest of the header so that the arithmetic data starts at header_bits. With 26
    // bits left, it reads 16 and then 10.
    for (int left = header_bits - at; left > 0; left -= 16)
        get(b, left < 16 ? left : 16, &e);
    return e;
}

inline int sym(frame &fr, const bsac_model &m)
{
    const int v = bsac_ac_multi(&fr.ac, m.cum, m.n);
    if (v < 0)
        fr.err = fr.ac.err;
    return v < 0 ? 0 : v;
}

// Side information of the coding bands and scalefactor bands that layer l
// adds to channel c: lines [from, to).
int side_info(frame &fr, int c, int l, int from, int to)
{
    saacd_work *w = fr.h->work;
    saacd_ics *s = &w->ics[c];
    saacd_ics *s0 = &w->ics[0];
    const bsac_si_type &st = bsac_si_types[fr.si_type[c]];
    for (int cb = (from + kLinesPerCband - 1) / kLinesPerCband; cb * kLinesPerCband < to; cb++) {
        const bool first = cb == 0;
        const int v = sym(fr, first ? bsac_cband0_model : bsac_cband_model[st.model]);
        if (fr.err)
            return fr.err;
        if (v > (first ? st.largest0 : st.largest))
            return ACODEC_ERR_INPUT;
        fr.s->cband_si[c - fr.c0][cb] = uint8_t(v);
    }
    // Layer 0 and the later layers each have a model number. Number 0 means that no scalefactors
    // are coded, so u is 0 and a band takes the channel's maximum.
    const int model = fr.scf_model[l ? 1 : 0][c];
    for (int i = 0; i < fr.nbands; i++) {
        const int st0 = fr.band_start[i];
        // A band belongs to the layer that contains its first line, even if it runs on into the
        // next one.
        if (st0 < from || st0 >= to)
            continue;
        int gi = 0, k = i;  // bands are numbered over the groups
        // With 4 bands per group, band 10 becomes group 2, band 2. A max_sfb of 0 cannot loop
        // here, since there are then no bands at all.
        while (k >= s->max_sfb) {
            k -= s->max_sfb;
            gi++;
        }
        const int idx = gi * kMaxBands + k;
        s->cb[idx] = 1;
        // Mode 1 codes a flag for each band, mode 2 switches all of them on, and mode 3 reads a
        // symbol in which 1 is mid/side and 2 or 3 intensity. The flags are kept in channel 0's
        // record.
        if (c == 1 && fr.ms_mask == 1) {
            s0->ms[idx] = uint8_t(sym(fr, bsac_ms_used_model));
        } else if (c == 1 && fr.ms_mask == 2) {
            s0->ms[idx] = 1;
        } else if (c == 1 && fr.ms_mask == 3) {
            const int si = sym(fr, bsac_stereo_info_model);
            s0->ms[idx] = uint8_t(si == 1);
            if (si >= 2) {
                s->cb[idx] = uint8_t(si == 2 ? BOOK_INTENSITY : BOOK_INTENSITY2);
                const int u = model ? sym(fr, bsac_scf_model[model]) : 0;
                // Intensity positions alternate in sign: u = 1, 2, 3, 4 gives -1, 1, -2, 2. They
                // do not depend on max_sf, and the noise flag is not read for such a band.
                s->sf[idx] = (u & 1) ? -((u + 1) >> 1) : (u >> 1);
                continue;
            }
        }
        if (fr.pns_present && k >= fr.pns_start && sym(fr, bsac_noise_flag_model))
            s->cb[idx] = BOOK_NOISE;
        const int u = model ? sym(fr, bsac_scf_model[model]) : 0;
        if (fr.err)
            return fr.err;
        // Scalefactors are coded as a distance down from the maximum: 120 with u = 7 gives 113. A
        // negative result rejects the unit.
        const int sf = fr.max_sf[c] - u;
        if (sf < 0)
            return ACODEC_ERR_INPUT;
        s->sf[idx] = sf;
    }
    return fr.err;
}

// Lines [from, to) of channel c that carry no sliced bits: those of noise
// and intensity bands, whose side information came with this layer or an
// earlier one.
void mark_silent(frame &fr, int c, int from, int to)
{
    // Must run after set_planes, which would overwrite the zeros. Plane 0 is never selected by
    // planes, whose loop ends at 1.
    const saacd_ics *s = &fr.h->work->ics[c];
    for (int i = 0; i < fr.nbands; i++) {
        const int a = fr.band_start[i], z = fr.band_start[i + 1];
        if (a >= to || z <= from)
            continue;
        const int idx = (i / s->max_sfb) * kMaxBands + i % s->max_sfb;
        if (s->cb[idx] >= BOOK_NOISE)
            for (int n = a < from ? from : a; n < z && n < to; n++)
                fr.s->plane[c - fr.c0][n] = 0;
    }
}

void set_planes(frame &fr, int c, int from, int to, int layered)
{
    for (int n = from; n < to; n++) {
        const int q = c - fr.c0;
        const int msb = bsac_msb_plane[fr.s->cband_si[q][n / kLinesPerCband]];
        fr.s->plane[q][n] = uint8_t(msb);
        // A layer takes snf planes from the top: with msb 6 and snf 2 it stops at 5, leaving
        // planes 4 to 1 for the residual pass.
        const int stop = layered ? msb - fr.snf + 1 : 1;
        fr.s->stop[q][n] = uint8_t(stop < 1 ? 1 : stop);
    }
}

// One sliced bit of line n of the pass's channel slot c at plane p.
void slice(frame &fr, int c, int n, int p)
{
    bsac_scratch *s = fr.s;
    const int z = s->cband_si[c][n / kLinesPerCband];
    const int v = s->mag[c][n] >> p;
    int pos = 0;
    // The neighbours matter only until the line has its first set bit; after that its own higher
    // bits choose the probability.
    if (!v) {
        const int a = n & 3, base = n - a;
        // Lines before n in the group have already had this plane decoded, because planes moves
        // upwards through the lines.
        auto bit = [&](int m) { return m >= base && m < n ? (s->mag[c][m] >> (p - 1)) & 1 : 0; };
        auto hi = [&](int m) { return m < fr.lines ? int((s->mag[c][m] >> p) != 0) : 0; };
        pos = bsac_context(a, bit(n - 3), bit(n - 2), bit(n - 1), hi(base + 3), hi(base + 2), hi(base + 1),
                           hi(base));
    }
    const int b = bsac_ac_bin(&fr.ac, bsac_bit_p0(z, p, v, pos));
    // Planes count from 1, so plane p sets bit p - 1; a one in plane 3 adds 4. The sign follows
    // straight after the first one bit, at even odds.
    s->mag[c][n] = uint16_t(s->mag[c][n] | (b << (p - 1)));
    if (b && !v)
        s->neg[c][n] = uint8_t(bsac_ac_bin(&fr.ac, 0x2000));
    // Records where to resume, so the residual pass carries on below the planes already taken.
    s->plane[c][n] = uint8_t(p - 1);
}

// Bit planes from the top down over lines [from, to) of every channel,
// down to each line's stop plane; two channels alternate line by line.
void planes(frame &fr, int from, int to)
{
    const int nc = fr.npass;
    // A line joins in when p has come down to its own next plane, so lines with different top
    // planes share the loop.
    for (int p = 15; p >= 1 && !fr.ac.err; p--)
        for (int n = from; n < to; n++)
            for (int c = 0; c < nc; c++)
                if (fr.s->plane[c][n] == p && p >= fr.s->stop[c][n])
                    slice(fr, c, n, p);
}

int decode_channels(frame &fr, int c0, int nc)
{
    saacd_work *w = fr.h->work;
    int prev = 0;
    for (int l = 0; l <= fr.top_layer; l++) {
        int lim = l == fr.top_layer ? fr.lines : kLinesPerCband * (fr.base_band + 1 + l);
        if (lim > fr.lines)
            lim = fr.lines;
        if (lim <= prev && l != fr.top_layer)
            continue;
        // Side information of every channel in the pass precedes the layer's bit planes, as that
        // is the order of the symbols in the stream.
        for (int c = c0; c < c0 + nc; c++) {
            const int r = side_info(fr, c, l, prev, lim);
            if (r)
                return r;
            set_planes(fr, c, prev, lim, 1);
            mark_silent(fr, c, prev, lim);
        }
        planes(fr, prev, lim);
        if (fr.ac.err)
            return fr.ac.err;
        prev = lim;
    }
    // residual planes of all lines
    for (int q = 0; q < nc; q++)
        for (int n = 0; n < fr.lines; n++)
            fr.s->stop[q][n] = 1;
    planes(fr, 0, fr.lines);
    if (fr.ac.err)
        return fr.ac.err;
    for (int c = c0; c < c0 + nc; c++) {
        int32_t *x = w->buf[c];
        const int q = c - c0;
        // Only coded lines are written. The rest of the buffer stays zero because decode_bsac
        // clears the work memory before each unit.
        for (int n = 0; n < fr.lines; n++) {
            const int m = fr.s->mag[q][n];
            x[fr.s->pos[n]] = fr.s->neg[q][n] ? -m : m;
        }
    }
    return 0;
}

}  // namespace

void bsac_iq(int nch, saacd_ctx *h)
{
    static const int32_t kGain[4] = {268435456, 319225354, 379625062, 451452825};  // 2^(k/4) Q28
    saacd_work *w = h->work;
    for (int c = 0; c < nch; c++) {
        const saacd_ics *s = &w->ics[c];
        int32_t *x = w->buf[c];
        int win = 0;
        for (int g = 0; g < s->num_groups; g++) {
            for (int j = 0; j < s->group_len[g]; j++, win++) {
                for (int k = 0; k < s->max_sfb; k++) {
                    const int i = g * kMaxBands + k;
                    if (s->cb[i] == BOOK_ZERO || s->cb[i] >= BOOK_NOISE)
                        continue;
                    const int sf = s->sf[i];
                    // The lower two bits of the scalefactor pick the fractional gain and the rest
                    // a power of two around 44. For sf = 46 the gain is 2^(2/4) with f = 0; for sf
                    // = 100 it is 1 with f = 14.
                    const int64_t gain = kGain[sf & 3];
                    const int f = (sf >> 2) - 11;
                    for (int n = 128 * win + s->swb[k]; n < 128 * win + s->swb[k + 1]; n++) {
                        if (!x[n])
                            continue;
                        const int32_t q = x[n];
                        int32_t a = q < 0 ? -q : q;
                        if (a > 8191)
                            a = 8191;
                        int64_t v;
                        if (a < 1024) {
                            v = tbl_iq[a];
                        } else {
                            // Larger values interpolate the table at an eighth of the size, where
                            // 16 is 8^(4/3). For 1029, m is 128 and fr 5, five eighths of the way
                            // to entry 129. The clamp to 8191 keeps m + 1 within 1024.
                            const int m = a >> 3, fr = a & 7;
                            v = 16 * tbl_iq[m] + ((fr * (16 * tbl_iq[m + 1] - 16 * tbl_iq[m])) >> 3);
                        }
                        // gain * v < 2^58; (gain * (v << f)) >> 28 without the overflow
                        int64_t y;
                        if (f <= 0)
                            y = ((gain * v) >> 28) >> (-f > 62 ? 62 : -f);
                        else if (f <= 28)
                            y = (gain * v) >> (28 - f);
                        else
                            y = INT32_MAX;
                        if (y > INT32_MAX)
                            y = INT32_MAX;
                        x[n] = q < 0 ? -int32_t(y) : int32_t(y);
                    }
                }
            }
        }
    }
}

}  // namespace saacd

extern "C" int saacd_bsac(saacd_ctx *h)
{
    saacd_work *w = h->work;
    const int nch = h->cdsc.aacd.chcfg;
    // Checked before the count is used to index the channel records.
    if (nch > kMaxCh || nch < 0)
        return ACODEC_ERR_UNSUPPORTED;
    w->nch = uint8_t(nch);
    for (int c = 0; c < nch; c++)
        memcpy(&w->ics[c], h->bsac_state[c], sizeof h->bsac_state[c]);
    int r = 0;
    if (nch > 0) {
        frame fr;
        memset(&fr, 0, sizeof fr);
        fr.h = h;
        fr.b = &h->bsr;
        fr.s = &w->bsac;
        fr.nch = nch;
        r = read_headers(fr, w->bsac_len);
        if (r == 0) {
            bsac_ac_init(&fr.ac, fr.b);
            r = fr.ac.err;
        }
        // two channels share one bit-plane pass; more are decoded one by one
        for (int c = 0; r == 0 && c < nch; c += (nch == 2 ? 2 : 1)) {
            // Clears the scratch area from mag to its end but keeps pos, the line map that layout
            // built for all passes. This relies on pos being the first member and mag the one
            // right behind it.
            memset(fr.s->mag, 0, sizeof *fr.s - sizeof fr.s->pos);
            fr.c0 = c;
            fr.npass = nch == 2 ? 2 : 1;
            r = decode_channels(fr, c, nch == 2 ? 2 : 1);
        }
        if (r == 0) {
            scmn_bsr_skip_to_align8(fr.b);
            if (fr.b->bits_left < 0)
                r = -9;
        }
    }
    // The records are saved for the next unit, after a failed one too, because decode_bsac wipes
    // the work memory in between.
    for (int c = 0; c < nch; c++)
        memcpy(h->bsac_state[c], &w->ics[c], sizeof h->bsac_state[c]);
    return r;
}
