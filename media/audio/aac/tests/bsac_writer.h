// Test-only ER BSAC writer: a range encoder that mirrors the arithmetic
// decoder's definitions, and the unit syntax (header, layered side
// information, bit-sliced spectra) in the decoder's order.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "saacd_bsac.h"
#include "saacd_bsac_tables.h"
#include "saacd_internal.h"
#include "saacd_tables.h"

namespace bsacw {

struct bitw {
    std::vector<uint8_t> b;
    int n = 0;
    void put(uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--, n++) {
            if (!(n & 7))
                b.push_back(0);
            if ((v >> i) & 1)
                b.back() |= uint8_t(0x80 >> (n & 7));
        }
    }
};

// Interval [low, low + range) of the code value; low is a 30-bit window
// over the bits written so far, a carry runs back into them.
struct range_enc {
    std::vector<uint8_t> bits;
    uint64_t low = 0;
    uint32_t range = 0x3fffffff;
    int shift = 0;
    void bring_in()
    {
        for (int i = 0; i < shift; i++) {
            bits.push_back(uint8_t((low >> 29) & 1));
            low = (low << 1) & 0x3fffffff;
        }
        range <<= shift;
        shift = 0;
    }
    void add(uint64_t a)
    {
        low += a;
        if (low >> 30) {
            low &= 0x3fffffff;
            size_t i = bits.size();
            while (i > 0 && bits[i - 1]) bits[--i] = 0;
            if (i > 0) bits[i - 1] = 1;
        }
    }
    void renorm() { shift = range ? __builtin_clz(range) - 2 : 30; }
    void bin(int p, int bit)
    {
        bring_in();
        const uint32_t a = uint32_t(p) * (range >> 14);
        if (bit) {
            add(a);
            range = (range & ~0x3fffu) - a;
        } else {
            range = a;
        }
        renorm();
    }
    void sym(const uint16_t *cum, int k)
    {
        bring_in();
        const uint32_t r = range >> 14;
        const uint32_t hi = k ? cum[k - 1] : 0x4000;
        add(uint64_t(r) * cum[k]);
        range = r * (hi - cum[k]);
        renorm();
    }
    void sym(const saacd::bsac_model &m, int k) { sym(m.cum, k); }
    std::vector<uint8_t> finish()
    {
        for (int i = 29; i >= 0; i--)
            bits.push_back(uint8_t((low >> i) & 1));
        std::vector<uint8_t> out((bits.size() + 7) / 8);
        for (size_t i = 0; i < bits.size(); i++)
            if (bits[i])
                out[i / 8] |= uint8_t(0x80 >> (i & 7));
        return out;
    }
};

struct chan {
    int max_sf = 60, si_type = 31, scf_model[2] = {7, 7}, max_sfb_si_len = 0;
    int tns = 0;                   // one TNS filter of order 2 on a long window
    int32_t q[1024] = {};          // window order
    uint8_t cb[8 * 64] = {};       // 1, BOOK_NOISE, BOOK_INTENSITY(2)
    int sf[8 * 64] = {};           // scalefactor, noise energy or intensity position
    uint8_t ms[8 * 64] = {};       // channel 0: M/S flags
    uint8_t cband_si[32] = {};     // chosen by the writer when 0
};

struct unit {
    int nch = 1, rate = 44100;  // nch 1 or 2
    int header_length = 15, top_layer = 2, snf = 2, base_band = 3;
    int window_sequence = 0, window_shape = 0, max_sfb = 40, grouping = 0;
    int pns_present = 0, pns_start = 0, ms_mask = 0;
    chan ch[2];
    int trim_zeros = 0;            // drop trailing zero bytes (the decoder reads four zeros)
};

inline int bitlen(uint32_t v)
{
    int n = 0;
    while (v) {
        n++;
        v >>= 1;
    }
    return n;
}

struct layout {
    const uint16_t *swb;
    int num_swb = 0, groups = 1, glen[8] = {1};
    int lines = 0, nbands = 0;
    uint16_t pos[1024];
    int band_start[8 * 64 + 1];
    int band_idx[8 * 64];          // g * 64 + k
};

inline void make_layout(const unit &u, layout &L)
{
    const int sfi = saacd::sf_index_of_rate(u.rate);
    if (u.window_sequence == 2) {
        L.swb = saacd::swb_short[sfi];
        L.num_swb = saacd::num_swb_short[sfi];
        L.groups = 1;
        L.glen[0] = 1;
        for (int k = 0; k < 7; k++) {
            if (u.grouping & (1 << (6 - k)))
                L.glen[L.groups - 1]++;
            else
                L.glen[L.groups++] = 1;
        }
    } else {
        L.swb = saacd::swb_long[sfi];
        L.num_swb = saacd::num_swb_long[sfi];
    }
    int n = 0, woff = 0, bi = 0;
    for (int g = 0; g < L.groups; g++) {
        for (int k = 0; k < u.max_sfb; k++) {
            L.band_idx[bi] = g * 64 + k;
            L.band_start[bi++] = n;
            for (int j = 0; j < L.glen[g]; j++)
                for (int i = L.swb[k]; i < L.swb[k + 1]; i++)
                    L.pos[n++] = uint16_t(128 * (woff + j) + i);
        }
        woff += L.glen[g];
    }
    L.band_start[bi] = n;
    L.nbands = bi;
    L.lines = n;
}

struct writer {
    unit &u;
    layout L;
    range_enc ac;
    int coded[2][1024];     // coded order values
    uint8_t si[2][32];
    uint16_t mag[2][1024];
    uint8_t plane[2][1024], stop[2][1024];
    explicit writer(unit &un) : u(un) {}

    bool silent(int c, int n) const
    {
        for (int i = 0; i < L.nbands; i++)
            if (n >= L.band_start[i] && n < L.band_start[i + 1])
                return u.ch[c].cb[L.band_idx[i]] >= 13;
        return false;
    }

    void side(int c, int l, int from, int to)
    {
        const chan &h = u.ch[c];
        const saacd::bsac_si_type &st = saacd::bsac_si_types[h.si_type];
        for (int cb = (from + 31) / 32; cb * 32 < to; cb++)
            ac.sym(cb == 0 ? saacd::bsac_cband0_model : saacd::bsac_cband_model[st.model], si[c][cb]);
        const int model = h.scf_model[l ? 1 : 0];
        for (int i = 0; i < L.nbands; i++) {
            if (L.band_start[i] < from || L.band_start[i] >= to)
                continue;
            const int idx = L.band_idx[i], k = idx % 64;
            if (c == 1 && u.ms_mask == 1)
                ac.sym(saacd::bsac_ms_used_model, u.ch[0].ms[idx]);
            if (c == 1 && u.ms_mask == 3) {
                const int isb = h.cb[idx] == 15 ? 2 : h.cb[idx] == 14 ? 3 : 0;
                ac.sym(saacd::bsac_stereo_info_model, isb ? isb : u.ch[0].ms[idx]);
                if (isb) {
                    const int p = h.sf[idx];
                    if (model)
                        ac.sym(saacd::bsac_scf_model[model], p < 0 ? -2 * p - 1 : 2 * p);
                    continue;
                }
            }
            if (u.pns_present && k >= u.pns_start)
                ac.sym(saacd::bsac_noise_flag_model, h.cb[idx] == 13);
            if (model)
                ac.sym(saacd::bsac_scf_model[model], h.max_sf - h.sf[idx]);
        }
    }

    void slice(int c, int n, int p)
    {
        const int z = si[c][n / 32];
        const int v = mag[c][n] >> p;
        int pos = 0;
        if (!v) {
            const int a = n & 3, base = n - a;
            auto bit = [&](int m) { return m >= base && m < n ? (mag[c][m] >> (p - 1)) & 1 : 0; };
            auto hi = [&](int m) { return m < L.lines ? int((mag[c][m] >> p) != 0) : 0; };
            pos = saacd::bsac_context(a, bit(n - 3), bit(n - 2), bit(n - 1), hi(base + 3), hi(base + 2),
                                      hi(base + 1), hi(base));
        }
        const int a = coded[c][n] < 0 ? -coded[c][n] : coded[c][n];
        const int b = (a >> (p - 1)) & 1;
        ac.bin(saacd::bsac_bit_p0(z, p, v, pos), b);
        mag[c][n] = uint16_t(mag[c][n] | (b << (p - 1)));
        if (b && !v)
            ac.bin(0x2000, coded[c][n] < 0);
        plane[c][n] = uint8_t(p - 1);
    }

    void planes(int nc, int from, int to)
    {
        for (int p = 15; p >= 1; p--)
            for (int n = from; n < to; n++)
                for (int c = 0; c < nc; c++)
                    if (plane[c][n] == p && p >= stop[c][n])
                        slice(c, n, p);
    }

    void pass(int c0, int nc)
    {
        memset(mag, 0, sizeof mag);
        memset(plane, 0, sizeof plane);
        memset(stop, 0, sizeof stop);
        int prev = 0;
        for (int l = 0; l <= u.top_layer; l++) {
            int lim = l == u.top_layer ? L.lines : 32 * (u.base_band + 1 + l);
            if (lim > L.lines)
                lim = L.lines;
            if (lim <= prev && l != u.top_layer)
                continue;
            for (int q = 0; q < nc; q++) {
                side(c0 + q, l, prev, lim);
                for (int n = prev; n < lim; n++) {
                    const int msb = saacd::bsac_msb_plane[si[c0 + q][n / 32]];
                    plane[q][n] = uint8_t(silent(c0 + q, n) ? 0 : msb);
                    const int s = msb - u.snf + 1;
                    stop[q][n] = uint8_t(s < 1 ? 1 : s);
                }
            }
            planes(nc, prev, lim);
            prev = lim;
        }
        for (int q = 0; q < nc; q++)
            for (int n = 0; n < L.lines; n++)
                stop[q][n] = 1;
        planes(nc, 0, L.lines);
    }

    // Coding band side information: the smallest cband_si whose MSB plane
    // holds the band's largest value, unless the unit gives one.
    void choose_si(std::mt19937 *rng)
    {
        for (int c = 0; c < u.nch; c++) {
            const saacd::bsac_si_type &st = saacd::bsac_si_types[u.ch[c].si_type];
            for (int cb = 0; cb * 32 < L.lines; cb++) {
                int m = 0;
                for (int n = cb * 32; n < cb * 32 + 32 && n < L.lines; n++)
                    m = std::max(m, bitlen(uint32_t(std::abs(coded[c][n]))));
                int z = u.ch[c].cband_si[cb];
                if (!z || saacd::bsac_msb_plane[z] < m) {
                    z = 0;
                    while (saacd::bsac_msb_plane[z] < m)
                        z++;
                    // same plane, the other probability table now and then
                    if (rng && z && z < 14 && saacd::bsac_msb_plane[z + 1] == m && ((*rng)() & 1))
                        z++;
                }
                const int lim = cb == 0 ? st.largest0 : st.largest;
                u.ch[c].cband_si[cb] = uint8_t(z > lim ? lim : z);
                si[c][cb] = u.ch[c].cband_si[cb];
            }
        }
    }

    std::vector<uint8_t> write(std::mt19937 *rng = nullptr)
    {
        make_layout(u, L);
        for (int c = 0; c < u.nch; c++)
            for (int n = 0; n < L.lines; n++)
                coded[c][n] = u.ch[c].q[L.pos[n]];
        choose_si(rng);
        bitw h;
        h.put(0, 11);  // frame length, set below
        h.put(uint32_t(u.header_length), 4);
        h.put(0, 1);
        h.put(uint32_t(u.top_layer), 6);
        h.put(uint32_t(u.snf - 1), 2);
        for (int c = 0; c < u.nch; c++)
            h.put(uint32_t(u.ch[c].max_sf), 8);
        h.put(uint32_t(u.base_band), 5);
        for (int c = 0; c < u.nch; c++) {
            h.put(uint32_t(u.ch[c].si_type), 5);
            h.put(uint32_t(u.ch[c].scf_model[0]), 3);
            h.put(uint32_t(u.ch[c].scf_model[1]), 3);
            h.put(uint32_t(u.ch[c].max_sfb_si_len), 4);
        }
        h.put(0, 1);
        h.put(uint32_t(u.window_sequence), 2);
        h.put(uint32_t(u.window_shape), 1);
        if (u.window_sequence == 2) {
            h.put(uint32_t(u.max_sfb), 4);
            h.put(uint32_t(u.grouping), 7);
        } else {
            h.put(uint32_t(u.max_sfb), 6);
        }
        h.put(uint32_t(u.pns_present), 1);
        if (u.pns_present)
            h.put(uint32_t(u.pns_start), 6);
        if (u.nch == 2)
            h.put(uint32_t(u.ms_mask), 2);
        for (int c = 0; c < u.nch; c++) {
            h.put(uint32_t(u.ch[c].tns), 1);
            if (u.ch[c].tns) {
                // n_filt 1, coef_res 1, length 20, order 2, up, no compression, coefficients 3 and -2
                h.put(1, 2);
                h.put(1, 1);
                h.put(20, 6);
                h.put(2, 5);
                h.put(0, 1);
                h.put(0, 1);
                h.put(3, 4);
                h.put(0xe, 4);
            }
        }
        const int hb = 8 * u.header_length + 56;
        while (h.n < hb)
            h.put(0, 1);
        if (u.nch == 2)
            pass(0, 2);
        else
            pass(0, 1);
        std::vector<uint8_t> out = h.b;
        std::vector<uint8_t> a = ac.finish();
        out.insert(out.end(), a.begin(), a.end());
        if (u.trim_zeros)
            while (out.size() > size_t(hb / 8) && out.back() == 0)
                out.pop_back();
        const uint32_t fl = uint32_t(out.size());
        out[0] = uint8_t(fl >> 3);
        out[1] = uint8_t((out[1] & 0x1f) | ((fl & 7) << 5));
        return out;
    }
};

// Random quantised spectra for the bands of a unit: each band below the
// unit's limit gets values of up to `bits` bits, some bands stay zero.
inline void fill(unit &u, std::mt19937 &rng, int bits)
{
    layout L;
    make_layout(u, L);
    for (int c = 0; c < u.nch; c++) {
        chan &h = u.ch[c];
        const int largest = h.scf_model[0] ? saacd::bsac_scf_model[h.scf_model[0]].n - 1 : 0;
        const int largest1 = h.scf_model[1] ? saacd::bsac_scf_model[h.scf_model[1]].n - 1 : 0;
        const int lg = std::min(largest, largest1);
        for (int i = 0; i < L.nbands; i++) {
            const int idx = L.band_idx[i], k = idx % 64;
            h.cb[idx] = 1;
            h.sf[idx] = std::max(0, h.max_sf - (lg ? int(rng() % uint32_t(lg + 1)) : 0));
            if (c == 1 && u.ms_mask == 1)
                u.ch[0].ms[idx] = uint8_t(rng() & 1);
            if (c == 1 && u.ms_mask == 2)
                u.ch[0].ms[idx] = 1;
            if (c == 1 && u.ms_mask == 3) {
                const int si = int(rng() % 4);
                u.ch[0].ms[idx] = uint8_t(si == 1);
                if (si >= 2) {
                    h.cb[idx] = uint8_t(si == 2 ? 15 : 14);
                    // a position the model can carry (zigzag symbol up to its largest)
                    const int z = lg ? int(rng() % uint32_t(lg + 1)) : 0;
                    h.sf[idx] = (z & 1) ? -((z + 1) >> 1) : z >> 1;
                    continue;
                }
            }
            if (u.pns_present && k >= u.pns_start && (rng() & 1)) {
                h.cb[idx] = 13;
                continue;
            }
            const int lim = bits > 0 ? int(1 + rng() % uint32_t(bits)) : 0;
            const bool zero = rng() % 5 == 0;
            for (int n = L.band_start[i]; n < L.band_start[i + 1]; n++) {
                int v = zero ? 0 : int(rng() % (1u << lim));
                if (rng() % 3 == 0)
                    v = 0;
                h.q[L.pos[n]] = (rng() & 1) ? -v : v;
            }
        }
    }
}

}  // namespace bsacw
