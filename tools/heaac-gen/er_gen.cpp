// heaac-gen --aot 17|23|39 --seed N --rate HZ --channels 1|2 [--frame 512|480]
//           [--vcb11] [--rvlc] [--hcr] [--ld-sbr] [--frames N] OUT.er
//
// ER AAC streams (ER AAC LC with block switching, ER AAC LD, ER AAC ELD
// without low-delay SBR) of random
// noise-like and tonal spectra in every spectral codebook, TNS in some
// long frames, with the error-resilience tools the flags switch on: virtual codebooks 16-31 for escape bands (--vcb11),
// reversible scalefactor codes with escapes (--rvlc), reordered spectral
// data with priority and non-priority codewords (--hcr). ER streams have no
// self-synchronising transport, so OUT holds: byte 0 (0), byte 1 (rate
// index | channels << 4), byte 2 (1), the AudioSpecificConfig length and
// bytes, then each access unit as a 2-byte big-endian length and its bytes
// (the AAC fuzz targets' input form).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "saacd_ld.h"
#include "saacd_tables.h"

namespace {

using bits = std::vector<uint8_t>;  // one bit per entry

void put(bits &b, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; i--)
        b.push_back(uint8_t((v >> i) & 1));
}

struct tuple_code {
    uint32_t code;
    int len;
};

// codes of every tuple of a spectral book, keyed by the values
std::map<std::vector<int>, tuple_code> g_codes[12];
std::map<int, tuple_code> g_sf_codes;

void walk_spec(int book, int node, uint32_t code, int len)
{
    const int32_t *t = saacd::hcb_spec[book];
    for (int b = 0; b < 2; b++) {
        const int32_t v = t[2 * node + b];
        const uint32_t c = (code << 1) | uint32_t(b);
        if (v >= 0) {
            walk_spec(book, v, c, len + 1);
            continue;
        }
        const uint32_t u = uint32_t(v);
        std::vector<int> k;
        if (book <= 4)
            k = {int8_t(u), int8_t(u >> 8), int8_t(u >> 16), int32_t(int8_t(uint8_t((u >> 24) << 1))) >> 1};
        else
            k = {int8_t(u), int8_t(u >> 8)};
        g_codes[book][k] = {c, len + 1};
    }
}

void walk_sf(int node, uint32_t code, int len)
{
    for (int b = 0; b < 2; b++) {
        const int32_t v = saacd::hcb_sf[2 * node + b];
        const uint32_t c = (code << 1) | uint32_t(b);
        if (v >= 0)
            walk_sf(v, c, len + 1);
        else
            g_sf_codes[v + 124 - 60] = {c, len + 1};
    }
}

// RVLC symbol codes of -7..7 and the escape codes of 0..53
struct vlc {
    int value, len;
    uint32_t code;
};
const vlc kRvlc[] = {{0, 1, 0},    {-1, 3, 5},   {1, 3, 7},    {-2, 4, 9},   {-3, 5, 17},  {2, 5, 27},
                     {-4, 6, 33},  {3, 6, 51},   {-7, 7, 65},  {7, 7, 99},   {4, 7, 107},  {-5, 8, 129},
                     {5, 8, 195},  {-6, 9, 257}, {6, 9, 427}};
const vlc kEsc[] = {
    {1, 2, 0},        {0, 2, 2},        {3, 3, 2},        {2, 3, 6},        {4, 4, 14},       {7, 5, 13},
    {6, 5, 15},       {5, 5, 31},       {11, 6, 24},      {10, 6, 25},      {9, 6, 29},       {8, 6, 61},
    {13, 7, 56},      {12, 7, 120},     {15, 8, 114},     {14, 8, 242},     {17, 9, 230},     {16, 9, 486},
    {19, 10, 463},    {18, 10, 974},    {22, 11, 925},    {20, 11, 1950},   {21, 11, 1951},   {23, 12, 1848},
};

void put_vlc(bits &b, const vlc *t, size_t n, int v)
{
    for (size_t i = 0; i < n; i++)
        if (t[i].value == v) {
            put(b, t[i].code, t[i].len);
            return;
        }
    fprintf(stderr, "no RVLC code for %d\n", v);
    exit(2);
}

const int kLav[16] = {16, 31, 47, 63, 95, 127, 159, 191, 223, 255, 319, 383, 511, 767, 1023, 2047};
const uint8_t kMaxCwLen[32] = {0,  11, 9,  20, 16, 13, 11, 14, 12, 17, 14, 49, 0,  0,  0,  0,
                               14, 17, 21, 21, 25, 25, 29, 29, 29, 29, 33, 33, 33, 37, 37, 41};

// global gain: peaks stay well inside 16 bits
constexpr int kGain = 144;

struct codeword {
    int book, sp;
    bits b;
};

struct er_gen {
    std::mt19937 rng;
    std::mt19937 trng;  // choices of the tools only: a stream and its tool-free twin carry the same signal
    int aot, sfi, nch, L;
    bool vcb11, rvlc, hcr;
    bool ld_sbr = false;
    const uint16_t *swb;
    int num_swb;
    int tns_lim;
    bool tns_frame = false;

    int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool coin(int pct) { return rnd(0, 99) < pct; }
    int trnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(trng); }
    bool tcoin(int pct) { return trnd(0, 99) < pct; }

    bits codeword_bits(int book, const std::vector<int> &v)
    {
        const int b11 = book >= 16 ? 11 : book;
        const bool uns = b11 == 3 || b11 == 4 || b11 >= 7;
        std::vector<int> key(v.size());
        for (size_t i = 0; i < v.size(); i++) {
            int a = uns ? abs(v[i]) : v[i];
            if (b11 == 11 && a > 16)
                a = 16;
            key[i] = a;
        }
        const auto it = g_codes[b11].find(key);
        if (it == g_codes[b11].end()) {
            fprintf(stderr, "no code in book %d\n", b11);
            exit(2);
        }
        bits out;
        put(out, it->second.code, it->second.len);
        if (uns)
            for (int x : v)
                if (x)
                    out.push_back(x < 0);
        if (b11 == 11)
            for (int x : v) {
                const int a = abs(x);
                if (a < 16)
                    continue;
                int n = 0;
                while ((a >> (n + 5)) != 0)
                    n++;
                for (int i = 0; i < n; i++)
                    out.push_back(1);
                out.push_back(0);
                put(out, uint32_t(a - (1 << (n + 4))), n + 4);
            }
        return out;
    }

    // values of one band for a book; the largest magnitude is returned
    int band_values(int book, int n, int tone, int *v)
    {
        int lim;
        switch (book) {
        case 1: case 2: lim = 1; break;
        case 3: case 4: lim = 2; break;
        case 5: case 6: lim = 4; break;
        case 7: case 8: lim = 7; break;
        case 9: case 10: lim = 12; break;
        default: lim = 6; break;
        }
        int mx = 0;
        for (int i = 0; i < n; i++) {
            v[i] = rnd(-lim, lim);
            if (book == 11 && tone >= 0 && i == tone)
                v[i] = coin(50) ? rnd(17, 90) : -rnd(17, 90);
            mx = std::max(mx, abs(v[i]));
        }
        return mx;
    }

    // one channel's bands: band b = g * max_sfb + k of group g
    struct chan {
        int max_sfb;
        int ngroups = 1;
        int glen[8] = {1};
        bool eight = false;
        std::vector<int> cb, sf;
        std::vector<std::vector<int>> vals;  // per band, glen * width lines
    };

    // window layout of the unit: long, or eight short windows in groups
    struct layout {
        bool eight = false;
        int grouping = 0;  // scale_factor_grouping
        int ngroups = 1, glen[8] = {1};
    };

    layout make_layout(bool eight)
    {
        layout l;
        l.eight = eight;
        if (!eight)
            return l;
        l.grouping = rnd(0, 127);
        l.ngroups = 1;
        l.glen[0] = 1;
        for (int k = 0; k < 7; k++) {
            if (l.grouping & (1 << (6 - k)))
                l.glen[l.ngroups - 1]++;
            else
                l.glen[l.ngroups++] = 1;
        }
        return l;
    }

    const uint16_t *band_offsets(bool eight) const { return eight ? saacd::swb_short[sfi] : swb; }

    chan make_channel(int max_sfb, const layout &l)
    {
        chan c;
        c.max_sfb = max_sfb;
        c.eight = l.eight;
        c.ngroups = l.ngroups;
        memcpy(c.glen, l.glen, sizeof c.glen);
        const uint16_t *o = band_offsets(l.eight);
        const size_t nb = size_t(max_sfb * l.ngroups);
        c.cb.assign(nb, 0);
        c.sf.assign(nb, 0);
        c.vals.resize(nb);
        int sf = kGain;
        for (int g = 0; g < l.ngroups; g++) {
            for (int k = 0; k < max_sfb; k++) {
                const size_t b = size_t(g * max_sfb + k);
                int book = coin(12) ? 0 : rnd(1, 11);
                const int n = l.glen[g] * (o[k + 1] - o[k]);
                std::vector<int> v(size_t(n), 0);
                if (book) {
                    const int mx = band_values(book, n, coin(30) ? rnd(0, n - 1) : -1, v.data());
                    if (mx == 0) {
                        book = 0;
                    } else if (vcb11 && book == 11) {
                        // the smallest virtual book whose largest value holds the band
                        int vb = 0;
                        while (kLav[vb] < mx)
                            vb++;
                        if (vb > 0 || tcoin(50))
                            book = 16 + vb;
                    }
                }
                c.cb[b] = book;
                if (book) {
                    // escapes of the RVLC tables: steps of 7 and more now and then
                    const bool big = coin(10);
                    const int sign = coin(50) ? 1 : -1, mag = rnd(7, 14), small = rnd(-4, 4);
                    int d = big ? sign * mag : small;
                    int nsf = std::clamp(sf + d, kGain - 20, kGain + 12);
                    c.sf[b] = nsf;
                    sf = nsf;
                }
                c.vals[b] = v;
            }
        }
        return c;
    }

    void write_sections(bits &w, const chan &c)
    {
        const int lbits = c.eight ? 3 : 5, esc = (1 << lbits) - 1;
        for (int g = 0; g < c.ngroups; g++) {
            const int *cb = c.cb.data() + g * c.max_sfb;
            for (int k = 0; k < c.max_sfb;) {
                const int book = cb[k];
                put(w, uint32_t(book), vcb11 ? 5 : 4);
                if (vcb11 && (book == 11 || book >= 16)) {
                    k++;
                    continue;
                }
                int e = k;
                while (e < c.max_sfb && cb[e] == book)
                    e++;
                int len = e - k;
                while (len >= esc) {
                    put(w, uint32_t(esc), lbits);
                    len -= esc;
                }
                put(w, uint32_t(len), lbits);
                k = e;
            }
        }
    }

    // scalefactor data (or the RVLC side information) and the RVLC codes
    void write_sf(bits &w, const chan &c, int gg, bits *rvlc_data)
    {
        int sf = gg;
        const size_t nb = c.cb.size();
        if (!rvlc) {
            for (size_t b = 0; b < nb; b++) {
                if (!c.cb[b])
                    continue;
                const tuple_code &t = g_sf_codes.at(c.sf[b] - sf);
                put(w, t.code, t.len);
                sf = c.sf[b];
            }
            return;
        }
        bits codes, esc;
        for (size_t b = 0; b < nb; b++) {
            if (!c.cb[b])
                continue;
            const int d = c.sf[b] - sf;
            sf = c.sf[b];
            if (d >= 7) {
                put_vlc(codes, kRvlc, std::size(kRvlc), 7);
                put_vlc(esc, kEsc, std::size(kEsc), d - 7);
            } else if (d <= -7) {
                put_vlc(codes, kRvlc, std::size(kRvlc), -7);
                put_vlc(esc, kEsc, std::size(kEsc), -7 - d);
            } else {
                put_vlc(codes, kRvlc, std::size(kRvlc), d);
            }
        }
        put(w, 0, 1);                 // sf_concealment
        put(w, uint32_t(sf), 8);      // rev_global_gain: the last scalefactor
        put(w, uint32_t(codes.size()), c.eight ? 11 : 9);
        put(w, !esc.empty(), 1);
        if (!esc.empty())
            put(w, uint32_t(esc.size()), 8);
        *rvlc_data = codes;
        rvlc_data->insert(rvlc_data->end(), esc.begin(), esc.end());
    }

    // codewords of every band in coded order; j: index within the band
    struct cw_ref {
        int g, k, j;
    };

    std::vector<codeword> codewords(const chan &c, std::vector<cw_ref> *refs)
    {
        std::vector<codeword> out;
        const uint16_t *o = band_offsets(c.eight);
        int woff = 0;
        for (int g = 0; g < c.ngroups; g++) {
            for (int k = 0; k < c.max_sfb; k++) {
                const size_t b = size_t(g * c.max_sfb + k);
                const int book = c.cb[b];
                if (!book)
                    continue;
                const int dim = book < 5 ? 4 : 2;
                const std::vector<int> &v = c.vals[b];
                for (size_t i = 0; i < v.size(); i += size_t(dim)) {
                    std::vector<int> t(v.begin() + long(i), v.begin() + long(i) + dim);
                    out.push_back({book, 128 * woff + c.glen[g] * o[k] + int(i), codeword_bits(book, t)});
                    refs->push_back({g, k, int(i) / dim});
                }
            }
            woff += c.glen[g];
        }
        return out;
    }

    // reordered spectral data: codewords in priority order, priority
    // codewords at the segment starts, the others in sets over the
    // segments, alternately backward and forward
    bits reorder(const chan &c, const std::vector<codeword> &cws, const std::vector<cw_ref> &refs, int *longest_out)
    {
        static const int kStd[6] = {11, 9, 7, 5, 3, 1};
        static const int kEr[22] = {11, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 9, 7, 5, 3, 1};
        const int *prio = vcb11 ? kEr : kStd;
        const int np = vcb11 ? 22 : 6;
        const uint16_t *o = band_offsets(c.eight);
        std::vector<const codeword *> ord;
        for (int p = 0; p < np; p++) {
            const int pcb = prio[p];
            for (int k = 0; k < c.max_sfb; k++) {
                // units of four lines of a window, across the groups
                for (int u = 0; 4 * u < o[k + 1] - o[k]; u++) {
                    for (int g = 0; g < c.ngroups; g++) {
                        const int book = c.cb[size_t(g * c.max_sfb + k)];
                        const bool good = book && (pcb < 11 ? (book == pcb || book == pcb + 1) : book == pcb);
                        if (!good)
                            continue;
                        const int gcc = 4 * c.glen[g] / (book < 5 ? 4 : 2);
                        for (size_t i = 0; i < cws.size(); i++)
                            if (refs[i].g == g && refs[i].k == k && refs[i].j >= u * gcc && refs[i].j < (u + 1) * gcc)
                                ord.push_back(&cws[i]);
                    }
                }
            }
        }
        int longest = 0;
        size_t total = 0;
        for (const codeword *cw : ord) {
            longest = std::max(longest, int(cw->b.size()));
            total += cw->b.size();
        }
        *longest_out = longest;
        const int n = int(ord.size());
        if (n == 0)
            return {};
        std::vector<int> width(static_cast<size_t>(n));
        for (int i = 0; i < n; i++)
            width[size_t(i)] = std::min(int(kMaxCwLen[ord[size_t(i)]->book]), longest);
        // the fewest segments (random extra ones now and then) that take every codeword
        const int extra = tcoin(30) ? trnd(0, 8) : 0;
        size_t cap = 0;
        for (int S = 1; S <= n; S++) {
            cap += size_t(width[size_t(S - 1)]);
            if (cap < total || (S < n && extra > 0 && S < extra))
                continue;
            bits out(cap, 0);
            if (place(ord, width, S, &out))
                return out;
        }
        fprintf(stderr, "reordering failed\n");
        exit(2);
    }

    static bool place(const std::vector<const codeword *> &ord, const std::vector<int> &width, int S, bits *out)
    {
        const int n = int(ord.size());
        std::vector<int> lo(static_cast<size_t>(S)), hi(static_cast<size_t>(S));
        int pos = 0;
        for (int s = 0; s < S; s++) {
            lo[size_t(s)] = pos;
            hi[size_t(s)] = pos + width[size_t(s)];
            pos += width[size_t(s)];
            const bits &b = ord[size_t(s)]->b;
            for (size_t i = 0; i < b.size(); i++)
                (*out)[size_t(lo[size_t(s)]++)] = b[i];
        }
        const int rest = n - S, nsets = n / S;
        std::vector<size_t> done(size_t(rest > 0 ? rest : 0), 0);  // bits written
        for (int set = 1; set <= nsets; set++) {
            const bool backward = set & 1;
            for (int trial = 0; trial < S; trial++)
                for (int b = 0; b < S; b++) {
                    const int ci = b + (set - 1) * S;
                    if (ci >= rest)
                        break;
                    const int s = (trial + b) % S;
                    const bits &cb = ord[size_t(S + ci)]->b;
                    size_t &d = done[size_t(ci)];
                    while (d < cb.size() && lo[size_t(s)] < hi[size_t(s)]) {
                        const int p = backward ? --hi[size_t(s)] : lo[size_t(s)]++;
                        (*out)[size_t(p)] = cb[d++];
                    }
                }
        }
        for (int ci = 0; ci < rest; ci++)
            if (done[size_t(ci)] != ord[size_t(S + ci)]->b.size())
                return false;
        return true;
    }

    void write_info(bits &w, int max_sfb, int shape, const layout &l)
    {
        if (aot == 39) {  // ELD: one long window, no other field
            put(w, uint32_t(max_sfb), 6);
            return;
        }
        put(w, 0, 1);
        put(w, uint32_t(l.eight ? 2 : seq), 2);
        put(w, uint32_t(shape), 1);
        if (l.eight) {
            put(w, uint32_t(max_sfb), 4);
            put(w, uint32_t(l.grouping), 7);
        } else {
            put(w, uint32_t(max_sfb), 6);
            put(w, 0, 1);  // no prediction
        }
    }

    void write_ics(bits &w, const chan &c, bool with_info, int shape, const layout &l)
    {
        const int gg = kGain;
        put(w, uint32_t(gg), 8);
        if (with_info)
            write_info(w, c.max_sfb, shape, l);
        write_sections(w, c);
        bits rv;
        write_sf(w, c, gg, &rv);
        // TNS now and then: one filter of a low order over the top bands
        bits tns;
        if (tns_frame && !c.eight && coin(70)) {
            put(tns, 1, 2);  // n_filt
            const int res = coin(50);
            put(tns, uint32_t(res), 1);
            put(tns, uint32_t(rnd(4, 20)), 6);  // length in bands
            const int order = rnd(1, 4);
            put(tns, uint32_t(order), 5);
            put(tns, uint32_t(coin(50)), 1);  // direction
            const int compress = coin(30);
            put(tns, uint32_t(compress), 1);
            const int nb = 3 + res - compress;
            // small reflection coefficients: a filter gain that keeps the
            // output inside 16 bits (two's complement indices)
            for (int i = 0; i < order; i++)
                put(tns, uint32_t(rnd(-2, 2)) & ((1u << nb) - 1), nb);
        }
        if (aot != 39)
            put(w, 0, 1);  // pulse
        put(w, !tns.empty(), 1);
        if (aot != 39) {
            put(w, 0, 1);  // gain control
        } else {
            // ELD: TNS ahead of the reordering lengths and the RVLC data
            w.insert(w.end(), tns.begin(), tns.end());
            tns.clear();
        }
        std::vector<cw_ref> refs;
        std::vector<codeword> cws = codewords(c, &refs);
        if (hcr) {
            int longest = 0;
            const bits r = reorder(c, cws, refs, &longest);
            put(w, uint32_t(r.size()), 14);
            put(w, uint32_t(longest), 6);
            w.insert(w.end(), rv.begin(), rv.end());
            w.insert(w.end(), tns.begin(), tns.end());
            w.insert(w.end(), r.begin(), r.end());
        } else {
            w.insert(w.end(), rv.begin(), rv.end());
            w.insert(w.end(), tns.begin(), tns.end());
            for (const codeword &cw : cws)
                w.insert(w.end(), cw.b.begin(), cw.b.end());
        }
    }

    // ER AAC LC: long windows with short blocks now and then, through the
    // start and stop windows
    int seq = 0;  // window_sequence of this unit

    std::vector<uint8_t> unit()
    {
        bits w;
        if (aot == 17)
            seq = seq == 1 ? 2 : seq == 2 ? (coin(50) ? 2 : 3) : coin(15) ? 1 : 0;
        const layout l = make_layout(seq == 2);
        const int nswb = l.eight ? saacd::num_swb_short[sfi] : num_swb;
        int max_sfb = rnd(nswb * 2 / 3, nswb);
        // TNS frames keep to the bands TNS may filter: libfaad ignores the
        // low-delay limits (it filters up to the AAC-LC ones)
        tns_frame = coin(30);
        if (tns_frame && !l.eight)
            max_sfb = std::min(max_sfb, tns_lim);
        const int shape = aot == 39 ? 0 : coin(50);
        if (aot != 39)
            put(w, 0, 4);  // element_instance_tag
        if (nch == 1) {
            write_ics(w, make_channel(max_sfb, l), true, shape, l);
        } else {
            if (aot != 39)
                put(w, 1, 1);  // common window
            write_info(w, max_sfb, shape, l);
            const int msp = rnd(0, 2);
            put(w, uint32_t(msp), 2);
            if (msp == 1)
                for (int g = 0; g < l.ngroups; g++)
                    for (int k = 0; k < max_sfb; k++)
                        put(w, uint32_t(coin(50)), 1);
            const chan c0 = make_channel(max_sfb, l), c1 = make_channel(max_sfb, l);
            write_ics(w, c0, false, shape, l);
            write_ics(w, c1, false, shape, l);
        }
        if (ld_sbr)
            put(w, 0, 24);  // SBR payload: no header, zero fields (flat envelopes)
        std::vector<uint8_t> out((w.size() + 7) / 8, 0);
        for (size_t i = 0; i < w.size(); i++)
            if (w[i])
                out[i >> 3] |= uint8_t(0x80 >> (i & 7));
        return out;
    }
};

int er_usage()
{
    fprintf(stderr, "usage: heaac-gen --aot 17|23|39 --seed N --rate HZ --channels 1|2 [--frame 512|480] "
                    "[--vcb11] [--rvlc] [--hcr] [--ld-sbr] [--frames N] OUT.er\n");
    return 2;
}

}  // namespace

int er_main(int argc, char **argv)
{
    long seed = -1, rate = 0, ch = 0, aot = 0, frame = 0, frames = 0;
    bool vcb11 = false, rvlc = false, hcr = false, ld_sbr = false;
    const char *out = nullptr;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc)
            seed = strtol(argv[++i], nullptr, 10);
        else if (a == "--rate" && i + 1 < argc)
            rate = strtol(argv[++i], nullptr, 10);
        else if (a == "--channels" && i + 1 < argc)
            ch = strtol(argv[++i], nullptr, 10);
        else if (a == "--aot" && i + 1 < argc)
            aot = strtol(argv[++i], nullptr, 10);
        else if (a == "--frame" && i + 1 < argc)
            frame = strtol(argv[++i], nullptr, 10);
        else if (a == "--frames" && i + 1 < argc)
            frames = strtol(argv[++i], nullptr, 10);
        else if (a == "--vcb11")
            vcb11 = true;
        else if (a == "--rvlc")
            rvlc = true;
        else if (a == "--hcr")
            hcr = true;
        else if (a == "--ld-sbr")
            ld_sbr = true;
        else if (!out && a[0] != '-')
            out = argv[i];
        else
            return er_usage();
    }
    static const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    int sfi = -1;
    for (int i = 0; i < 12; i++)
        if (kRates[i] == rate)
            sfi = i;
    if (frame == 0)
        frame = aot == 17 ? 1024 : 512;
    const bool ld = aot == 23 || aot == 39;
    const bool ok = (aot == 17 && frame == 1024) || (ld && (frame == 512 || frame == 480));
    // low-delay band tables exist for 22.05 to 48 kHz
    if (seed < 0 || sfi < 0 || (ch != 1 && ch != 2) || !out || !ok || (ld && (sfi < 3 || sfi > 7)) ||
        (ld_sbr && aot != 39))
        return er_usage();
    for (int b = 1; b < 12; b++)
        walk_spec(b, 0, 0, 0);
    walk_sf(0, 0, 0);
    er_gen g;
    g.rng.seed(uint32_t(seed));
    g.trng.seed(uint32_t(seed) ^ 0x5bd1e995u);
    g.aot = int(aot);
    g.sfi = sfi;
    g.nch = int(ch);
    g.L = int(frame);
    g.vcb11 = vcb11;
    g.rvlc = rvlc;
    g.hcr = hcr;
    g.ld_sbr = ld_sbr;
    uint8_t nb = 0;
    if (ld) {
        g.swb = saacd::ld_swb(g.L, sfi, &nb);
    } else {
        g.swb = saacd::swb_long[sfi];
        nb = saacd::num_swb_long[sfi];
    }
    g.num_swb = nb;
    g.tns_lim = ld ? saacd::ld_tns_max(g.L, sfi) : saacd::tns_max_long[sfi];
    // AudioSpecificConfig: object type, rate index, channels, GASpecificConfig
    // with the resilience flags, epConfig 0
    bits a;
    if (aot >= 32) {  // escaped object type
        put(a, 31, 5);
        put(a, uint32_t(aot - 32), 6);
    } else {
        put(a, uint32_t(aot), 5);
    }
    put(a, uint32_t(sfi), 4);
    put(a, uint32_t(ch), 4);
    put(a, frame == 480, 1);
    if (aot == 39) {
        // ELDSpecificConfig: the resilience flags, low-delay SBR, ELDEXT_TERM
        put(a, vcb11, 1);
        put(a, rvlc, 1);
        put(a, hcr, 1);
        put(a, ld_sbr, 1);
        if (ld_sbr) {
            put(a, 0, 2);  // ldSbrSamplingRate, ldSbrCrcFlag
            // ld_sbr_header: 1.5 dB steps, start 5, stop 9, no extras
            put(a, 0, 1);
            put(a, 5, 4);
            put(a, 9, 4);
            put(a, 0, 7);
        }
        put(a, 0, 4);
    } else {
        put(a, 0, 1);  // dependsOnCoreCoder
        put(a, 1, 1);  // extensionFlag
        put(a, vcb11, 1);
        put(a, rvlc, 1);
        put(a, hcr, 1);
        put(a, 0, 1);  // extensionFlag3
    }
    put(a, 0, 2);  // epConfig
    std::vector<uint8_t> asc((a.size() + 7) / 8, 0);
    for (size_t i = 0; i < a.size(); i++)
        if (a[i])
            asc[i >> 3] |= uint8_t(0x80 >> (i & 7));
    FILE *f = fopen(out, "wb");
    if (!f) {
        perror(out);
        return 1;
    }
    const uint8_t head[4] = {0, uint8_t(((sfi & 15) | (ch << 4)) & 0xff), 1, uint8_t(asc.size())};
    fwrite(head, 1, 4, f);
    fwrite(asc.data(), 1, asc.size(), f);
    const long n = frames > 0 ? frames : 2 * rate / frame;
    for (long i = 0; i < n; i++) {
        const std::vector<uint8_t> u = g.unit();
        const uint8_t len[2] = {uint8_t(u.size() >> 8), uint8_t(u.size())};
        fwrite(len, 1, 2, f);
        fwrite(u.data(), 1, u.size(), f);
    }
    fclose(f);
    return 0;
}
