// AAC-LC encoder: noiseless coding, one routine for counting and writing.
#include "aac/saacd_tables.h"
#include "saace_internal.h"

namespace saace {

namespace {

// Turns quantised lines, codebook choices and gains into AAC bits, or just adds up what they would
// cost. The section, scalefactor and spectral routines take a mode that picks one of two put
// functions, so counting during the gain search and the final write run the same code. Their code
// tables are inverted from the decoder's trees on first use and then shared. vlc_frame drives the
// writing: an element header, a stream per channel, an end marker and zero padding to a whole
// byte.
int calc_bits(scmn_bsw *, uint32_t, int bits) { return bits; }
int write_bits(scmn_bsw *w, uint32_t value, int bits)
{
    scmn_bsw_write(w, value, bits);
    return bits;
}
typedef int (*bit_fn)(scmn_bsw *, uint32_t, int);
const bit_fn kBitFunc[2] = {calc_bits, write_bits};

// Walks a decoder tree and records the path to every leaf.
void walk(const int32_t *tree, int node, uint32_t code, int len, int book, codebooks *cb)
{
    // A node owns two consecutive entries, one per bit value. An entry of zero or more is the
    // index of a child node; a negative entry is a leaf that carries its own payload.
    for (int bit = 0; bit < 2; bit++) {
        const int32_t v = tree[2 * node + bit];
        const uint32_t c = (code << 1) | uint32_t(bit);
        if (v >= 0) {
            walk(tree, v, c, len + 1, book, cb);
            continue;
        }
        int idx;
        if (book == 0) {
            // Leaf -124 becomes index 0 and leaf -64 becomes index 60, the entry for a difference
            // of zero.
            idx = v + 124;
            cb->sf[idx] = vlc{uint8_t(len + 1), c};
            continue;
        }
        const uint32_t u = uint32_t(v);
        if (book <= 4) {
            const int a = int8_t(u), b = int8_t(u >> 8), cc = int8_t(u >> 16);
            // The fourth value has seven bits, because bit 31 marks the leaf. The left shift drops
            // that marker and the shift back extends the sign: a top byte of 0xFF becomes 0xFE,
            // then -1.
            const int d = int32_t(int8_t(uint8_t((u >> 24) << 1))) >> 1;
            // Books 1 and 2 hold values from -1 to 1, so adding 40 moves the lowest sum, -27 - 9 -
            // 3 - 1, to index 0. These index formulas must stay equal to the ones in spec_data,
            // which looks the codes up.
            idx = book <= 2 ? 27 * a + 9 * b + 3 * cc + d + 40 : 27 * a + 9 * b + 3 * cc + d;
        } else {
            const int a = int8_t(u), b = int8_t(u >> 8);
            const int mul = book <= 6 ? 9 : book <= 8 ? 8 : book <= 10 ? 13 : 17;
            idx = mul * a + b + (book <= 6 ? 40 : 0);
        }
        cb->spec[book][idx] = vlc{uint8_t(len + 1), c};
    }
}

codebooks build()
{
    codebooks cb{};
    walk(saacd::hcb_sf, 0, 0, 0, 0, &cb);
    for (int b = 1; b < 12; b++)
        walk(saacd::hcb_spec[b], 0, 0, 0, b, &cb);
    return cb;
}

inline int iabs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

const codebooks &books()
{
    static const codebooks cb = build();
    return cb;
}

uint32_t calc_bit_esc(int32_t value, int *length)
{
    // Needs a value of at least 16, or n goes negative. The word is n ones, a zero, then the n + 4
    // bits below the leading one. For 40, n is 1, the length is 7 and the code is 64 + 40 - 32 =
    // 72, binary 1 0 01000.
    int n = 31 - __builtin_clz(uint32_t(value)) - 4;
    *length = 2 * n + 5;
    return ((uint32_t(1) << n) - 1) * (uint32_t(1) << (n + 5)) + uint32_t(value) - (uint32_t(1) << (n + 4));
}

int spec_data(state *s, int book, const int32_t *v, int count, int mode)
{
    // Book 0 marks a band of zeros, which has no spectral bits.
    if (book < 1 || book > 11)
        return 0;
    const vlc *t = books().spec[book];
    const bit_fn put = kBitFunc[mode];
    scmn_bsw *w = &s->h->bsw;
    int bits = 0;
    if (book <= 4) {
        for (int i = 0; i < count; i += 4) {
            const int32_t a = v[i], b = v[i + 1], c = v[i + 2], d = v[i + 3];
            if (book <= 2) {
                const vlc &e = t[27 * a + 9 * b + 3 * c + d + 40];
                bits += put(w, e.code, e.len);
                continue;
            }
            const vlc &e = t[27 * iabs(a) + 9 * iabs(b) + 3 * iabs(c) + iabs(d)];
            bits += put(w, e.code, e.len);
            // Books 3 and 4 code magnitudes, so each non-zero value adds one sign bit after the
            // codeword. It costs the same for either sign.
            for (int k = 0; k < 4; k++)
                if (v[i + k])
                    bits += put(w, v[i + k] < 0, 1);
        }
        return bits;
    }
    for (int i = 0; i < count; i += 2) {
        const int32_t a = v[i], b = v[i + 1];
        if (book <= 6) {
            const vlc &e = t[9 * a + b + 40];
            bits += put(w, e.code, e.len);
            continue;
        }
        int ma = iabs(a), mb = iabs(b);
        if (book == 11) {
            // Entry 16 means "16 or more, escape follows". The pair (-20, 3) uses index 17 * 16 +
            // 3 = 275, then sign bits 1 and 0, then five bits holding 4 for the 20. Both signs go
            // before the escapes, as a decoder expects.
            const vlc &e = t[17 * (ma < 16 ? ma : 16) + (mb < 16 ? mb : 16)];
            bits += put(w, e.code, e.len);
        } else {
            const vlc &e = t[(book <= 8 ? 8 : 13) * ma + mb];
            bits += put(w, e.code, e.len);
        }
        if (a)
            bits += put(w, a < 0, 1);
        if (b)
            bits += put(w, b < 0, 1);
        if (book == 11) {
            int len;
            if (ma >= 16) {
                const uint32_t c = calc_bit_esc(ma, &len);
                bits += put(w, c, len);
            }
            if (mb >= 16) {
                const uint32_t c = calc_bit_esc(mb, &len);
                bits += put(w, c, len);
            }
        }
    }
    return bits;
}

int section_data(state *s, int ch, int mode)
{
    const ics &c = s->ch_ics[ch];
    const bit_fn put = kBitFunc[mode];
    scmn_bsw *w = &s->h->bsw;
    const int lbits = c.window_sequence == 2 ? 3 : 5;
    const int esc = (1 << lbits) - 1;
    // coded_bands counts the bands of all groups together, so num_groups must not be zero.
    const int per = c.coded_bands / c.num_groups;
    const int32_t *book = s->book[ch];
    int bits = 0;
    for (int g = 0; g < c.num_groups; g++) {
        const int32_t *bk = book + g * per;
        if (per == 0)
            continue;
        bits += put(w, uint32_t(bk[0]), 4);
        int run = 1;
        for (int b = 1; b < per; b++) {
            if (bk[b] == bk[b - 1]) {
                // A full length field tells the decoder that the section continues, so this band
                // opens the next field. Forty equal bands of a long window give 31, then 9.
                if (run == esc) {
                    bits += put(w, uint32_t(esc), lbits);
                    run = 1;
                } else {
                    run++;
                }
                continue;
            }
            bits += put(w, uint32_t(run), lbits);
            // A run that ends exactly on the full value needs a closing zero, or the decoder would
            // read the following bits as more length.
            if (run == esc)
                bits += put(w, 0, lbits);
            bits += put(w, uint32_t(bk[b]), 4);
            run = 1;
        }
        bits += put(w, uint32_t(run), lbits);
        if (run == esc)
            bits += put(w, 0, lbits);
    }
    return bits;
}

int scf_data(state *s, int ch, int mode)
{
    const ics &c = s->ch_ics[ch];
    const bit_fn put = kBitFunc[mode];
    scmn_bsw *w = &s->h->bsw;
    const vlc *t = books().sf;
    int run = c.global_gain, bits = 0;
    for (int b = 0; b < c.coded_bands; b++) {
        // A zero band sends nothing and leaves run alone, so the next difference is taken from the
        // last band sent, or from global_gain if there was none.
        if (!s->book[ch][b])
            continue;
        const int diff = s->sf[ch][b] - run + 60;
        const vlc &e = t[diff < 0 ? 0 : diff > 120 ? 120 : diff];
        bits += put(w, e.code, e.len);
        run = s->sf[ch][b];
    }
    return bits;
}

namespace {

void vlc_ics(state *s, int ch, const int32_t *q)
{
    const ics &c = s->ch_ics[ch];
    scmn_bsw *w = &s->h->bsw;
    scmn_bsw_write(w, c.global_gain, 8);
    scmn_bsw_write(w, 0, 1);
    scmn_bsw_write(w, uint32_t(c.window_sequence), 2);
    scmn_bsw_write(w, uint32_t(c.window_shape), 1);
    if (c.window_sequence == 2) {
        scmn_bsw_write(w, uint32_t(c.max_sfb), 4);
        scmn_bsw_write(w, uint32_t(c.grouping), 7);
    } else {
        scmn_bsw_write(w, uint32_t(c.max_sfb), 6);
        scmn_bsw_write(w, 0, 1);
    }
    section_data(s, ch, 1);
    scf_data(s, ch, 1);
    // Three flags left off: pulse data, temporal noise shaping and gain control.
    scmn_bsw_write(w, 0, 3);
    const int32_t *v = q + 1024 * ch;
    for (int b = 0; b < c.coded_bands; b++)
        spec_data(s, s->book[ch][b], v + s->offset[b], s->offset[b + 1] - s->offset[b], 1);
}

}  // namespace

void vlc_frame(state *s, const int32_t *q, int channels)
{
    scmn_bsw *w = &s->h->bsw;
    if (channels == 1) {
        scmn_bsw_write(w, 0, 3);
        scmn_bsw_write(w, 0, 4);
        vlc_ics(s, 0, q);
    } else {
        scmn_bsw_write(w, 1, 3);
        scmn_bsw_write(w, 0, 4);
        // No common window: both channels carry their own window information, which vlc_ics writes
        // each time.
        scmn_bsw_write(w, 0, 1);
        vlc_ics(s, 0, q);
        vlc_ics(s, 1, q);
    }
    scmn_bsw_write(w, 7, 3);
    // With eight bits free the current byte is still empty and needs no padding.
    if (w->cur <= w->last && w->bits_free != 8)
        scmn_bsw_write(w, 0, w->bits_free);
}

}  // namespace saace
