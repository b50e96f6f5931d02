// Layer III: scalefactors, Huffman decoding with requantisation, joint
// stereo, short-block reordering, alias reduction and the hybrid IMDCT.
#include "mpa_internal.h"
#include "mpa_kernels.h"
#include "mpa_tables.h"

namespace mpa {

namespace {

constexpr int kBandExpStride = 50;

// Line ranges and exponent indices of the bands of one granule-channel,
// in the order the Huffman data covers them (short bands window by window).
struct band_seg {
    int16_t end;  // one past the last line
    int16_t idx;  // index into scalefactors / exponents
    int8_t win;   // window of a short band, -1 for a long band
};

struct band_map {
    band_seg seg[52];
    int n;
    int short_first;  // first short band (mixed / short blocks)
};

int short_start_band(const int16_t *sfs, int long_end)
{
    int b = 0;
    while (b < 13 && 3 * sfs[b] < long_end)
        b++;
    return b;
}

void build_band_map(const gr_info &g, const int16_t *sfl, const int16_t *sfs, band_map &m)
{
    m.n = 0;
    m.short_first = 13;
    if (g.block_type != 2) {
        for (int b = 0; b < 22; b++)
            m.seg[m.n++] = {sfl[b + 1], (int16_t)b, -1};
        return;
    }
    int idx = 0;
    int long_end = 0;
    if (g.mixed_block_flag) {
        for (int b = 0; b < g.n_long; b++)
            m.seg[m.n++] = {sfl[b + 1], (int16_t)idx++, -1};
        long_end = sfl[g.n_long];
    }
    const int b0 = g.mixed_block_flag ? short_start_band(sfs, long_end) : 0;
    m.short_first = b0;
    for (int b = b0; b < 13; b++) {
        const int w0 = 3 * sfs[b], width = sfs[b + 1] - sfs[b];
        for (int w = 0; w < 3; w++) {
            int end = w0 + (w + 1) * width;
            m.seg[m.n++] = {(int16_t)end, (int16_t)(idx < 39 ? idx : 38), (int8_t)w};
            idx++;
        }
    }
}

// MPEG-1 scalefactors.
void read_scf_mpeg1(smp123d *h, bits &b, int gr, int ch)
{
    work *wk = h->wk;
    const int u = 2 * gr + ch;
    const gr_info &g = wk->si[u];
    int16_t *scf = wk->scf[u];
    const int slen1 = tbl_slen[0][g.scalefac_compress];
    const int slen2 = tbl_slen[1][g.scalefac_compress];
    if (g.block_type == 2) {
        int idx = 0;
        if (g.mixed_block_flag) {
            for (int sb = 0; sb < 8; sb++)
                scf[idx++] = (int16_t)bits_read(b, slen1);
            for (int sb = 3; sb < 6; sb++)
                for (int w = 0; w < 3; w++)
                    scf[idx++] = (int16_t)bits_read(b, slen1);
        } else {
            for (int sb = 0; sb < 6; sb++)
                for (int w = 0; w < 3; w++)
                    scf[idx++] = (int16_t)bits_read(b, slen1);
        }
        for (int sb = 6; sb < 12; sb++)
            for (int w = 0; w < 3; w++)
                scf[idx++] = (int16_t)bits_read(b, slen2);
        while (idx < 39)
            scf[idx++] = 0;
        return;
    }
    static const uint8_t group_start[5] = {0, 6, 11, 16, 21};
    for (int grp = 0; grp < 4; grp++) {
        const int slen = grp < 2 ? slen1 : slen2;
        const bool reuse = gr == 1 && ((h->scfsi[ch] >> (3 - grp)) & 1);
        for (int sb = group_start[grp]; sb < group_start[grp + 1]; sb++)
            scf[sb] = reuse ? wk->scf[ch][sb] : (int16_t)bits_read(b, slen);
    }
    for (int sb = 21; sb < 39; sb++)
        scf[sb] = 0;
}

// MPEG-2 / 2.5 scalefactors; intensity positions for the right channel
// of an intensity-stereo frame.
void read_scf_lsf(smp123d *h, bits &b, int gr, int ch)
{
    work *wk = h->wk;
    const int u = 2 * gr + ch;
    gr_info &g = wk->si[u];
    int16_t *scf = wk->scf[u];
    int16_t *isp = wk->is_pos[u];
    const bool is_right = ch == 1 && h->hd.js_active && h->hd.i_stereo;
    int sfc = g.scalefac_compress;
    int slen[4], tab;
    if (!is_right) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            tab = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            slen[3] = 0;
            tab = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            slen[2] = slen[3] = 0;
            tab = 2;
        }
        wk->gs[u].intensity_scale = 0;
    } else {
        g.preflag = 0;  // never set for the intensity-coded channel
        wk->gs[u].intensity_scale = sfc & 1;
        int isfc = sfc >> 1;
        if (isfc < 180) {
            slen[0] = isfc / 36;
            slen[1] = (isfc % 36) / 6;
            slen[2] = (isfc % 36) % 6;
            slen[3] = 0;
            tab = 3;
        } else if (isfc < 244) {
            isfc -= 180;
            slen[0] = (isfc & 63) >> 4;
            slen[1] = (isfc & 15) >> 2;
            slen[2] = isfc & 3;
            slen[3] = 0;
            tab = 4;
        } else {
            isfc -= 244;
            slen[0] = isfc / 3;
            slen[1] = isfc % 3;
            slen[2] = slen[3] = 0;
            tab = 5;
        }
    }
    const int blk = g.block_type != 2 ? 0 : (g.mixed_block_flag ? 2 : 1);
    int idx = 0;
    for (int p = 0; p < 4; p++) {
        const int n = tbl_lsf_nsfb[tab][blk][p];
        const int sl = slen[p] > 5 ? 5 : slen[p];
        const int vmax = (1 << sl) - 1;
        for (int i = 0; i < n && idx < 39; i++, idx++) {
            const int v = (int)bits_read(b, sl);
            scf[idx] = (int16_t)v;
            isp[idx] = (int16_t)(v == vmax ? -1 : v);
        }
    }
    for (; idx < 39; idx++) {
        scf[idx] = 0;
        isp[idx] = 0;
    }
}

void band_exponents(const smp123d *h, int u, const band_map &m, int16_t *ex)
{
    const gr_info &g = h->wk->si[u];
    const int16_t *scf = h->wk->scf[u];
    const int base = g.global_gain - 210 - ((h->hd.js_active && h->hd.ms_stereo) ? 2 : 0);
    const int sh = 1 + g.scalefac_scale;
    for (int i = 0; i < m.n; i++) {
        const band_seg &s = m.seg[i];
        int sf = scf[s.idx];
        int e = base;
        if (s.win < 0) {
            if (g.preflag && s.idx < 22)
                sf += tbl_pretab[s.idx];
        } else {
            e -= 8 * g.subblock_gain[s.win];
        }
        e -= sf << sh;
        ex[i] = (int16_t)e;
    }
}

}  // namespace

namespace {

inline int32_t requant(int v, int t, int32_t frac)
{
    int64_t p;
    if (v < 1024) {
        p = tbl_p43[v];
    } else {
        const int k = v >> 3;
        p = (int64_t)(tbl_p43[k + 1] - tbl_p43[k]) * (v - 8 * k) * 2 + 16 * (int64_t)tbl_p43[k];
    }
    const int s = (t >> 2) - 14;
    if (s >= 0)
        p = s > 31 ? 0 : p >> s;
    else
        p = -s > 31 ? (p ? INT64_MAX : 0) : p << -s;
    const int32_t q = sat32(p);
    return (int32_t)(((int64_t)q * frac) >> 32) * 2;
}

// The same for v < 1024 in a band whose shift (t >> 2) - 14 lies in -4..31,
// given as left shift ls and right shift rs: nothing saturates there.
inline int32_t requant_small(int v, int ls, int rs, int32_t frac)
{
    const int64_t p = ((int64_t)tbl_p43[v] << ls) >> rs;
    return (int32_t)((p * frac) >> 32) * 2;
}

}  // namespace

int32_t smp123d_requant(int v, int t, int32_t frac) { return requant(v, t, frac); }
int32_t smp123d_requant_small(int v, int ls, int rs, int32_t frac) { return requant_small(v, ls, rs, frac); }

int32_t smp123d_requant1(int t, int32_t frac)
{
    const int s = 27 - (t >> 2);
    int32_t base;
    if (s < 0)
        base = 0;
    else if (s >= 31)
        base = INT32_MAX;
    else
        base = (int32_t)(1u << s);
    return (int32_t)(((int64_t)base * frac) >> 32) * 2;
}

namespace {

inline int32_t negate_if(int32_t v, bool neg)
{
    const uint32_t m = 0u - (uint32_t)neg;
    return (int32_t)(((uint32_t)v ^ m) - m);
}

inline uint64_t load_be64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// One big-values pair from a 64-bit window when at least 64 bits of data
// remain (a pair with its linbits and signs takes at most 47): no end checks
// per read. Same result as the checked path.
inline void pair_fast(bits &b, const int16_t *lut, int lb, int &x, int &y, bool &sx, bool &sy)
{
    const uint64_t w = load_be64(b.buf + (b.pos >> 3)) << (b.pos & 7);  // 57 bits or more
    int c = 0, used = kHuffRootBits;
    int e = lut[w >> (64 - kHuffRootBits)];
    for (int level = 0; e >= 0 && level < 5; level++) {
        c += used;
        used = e & 7;
        e = lut[(e >> 3) + (int)((w << c) >> (64 - used))];
    }
    if (e >= 0) {  // cannot happen with complete tables
        x = y = 0;
        sx = sy = false;
        b.pos += (uint32_t)c;
        return;
    }
    c += e & 7;
    const int xy = (e >> 3) & 0xFF;
    x = xy & 15;
    y = xy >> 4;
    // the sign bits without branches (zero or not is hard to predict)
    if (x == 15 && lb) {
        x += (int)((w << c) >> (64 - lb));
        c += lb;
    }
    const int nx = x != 0;
    sx = ((w << c) >> 63) & (unsigned)nx;
    c += nx;
    if (y == 15 && lb) {
        y += (int)((w << c) >> (64 - lb));
        c += lb;
    }
    const int ny = y != 0;
    sy = ((w << c) >> 63) & (unsigned)ny;
    c += ny;
    b.pos += (uint32_t)c;
}

inline int huff_pair(bits &b, const int16_t *lut)
{
    int used = kHuffRootBits;
    int e = lut[bits_peek(b, kHuffRootBits)];
    for (int level = 0; e >= 0 && level < 5; level++) {
        b.pos += used;
        used = e & 7;
        e = lut[(e >> 3) + bits_peek(b, used)];
    }
    if (e >= 0)
        return 0;  // cannot happen with complete tables
    b.pos += e & 7;
    return (e >> 3) & 0xFF;
}

// Huffman decoding of one granule-channel with the requantisation folded
// in. Returns the count of decoded lines or -1 when it exceeds 576.
int huffman_requant(smp123d *h, bits &b, int u, uint32_t gend, const band_map &m,
                    const int16_t *ex)
{
    const gr_info &g = h->wk->si[u];
    int32_t *xr = h->wk->spec[u];
    const int sfreq = h->hd.sfreq;
    int r1, r2;
    if (g.block_type == 2) {
        r1 = (sfreq == 8 && !g.mixed_block_flag) ? 72 : 36;
        r2 = 576;
    } else if (g.block_type != 0) {
        r1 = g.sfb_long[8];
        r2 = 576;
    } else {
        const int a = g.region_count[0] + 1;
        const int c = g.region_count[0] + g.region_count[1] + 2;
        r1 = g.sfb_long[a > 22 ? 22 : a];
        r2 = g.sfb_long[c > 22 ? 22 : c];
    }
    const int bv = 2 * g.big_values;
    if (r1 > bv)
        r1 = bv;
    if (r2 > bv)
        r2 = bv;
    if (r2 < r1)
        r2 = r1;

    int seg = 0;
    int t = -ex[0];
    int32_t frac = tbl_requant_frac[t & 3];
    int ls = 0, rs = 0;
    bool small_ok = false;  // requant_small applies to v < 1024
    auto band_shift = [&] {
        const int sh = (t >> 2) - 14;
        small_ok = sh >= -4 && sh <= 31;
        ls = sh < 0 ? -sh : 0;
        rs = sh > 0 ? sh : 0;
    };
    band_shift();
    auto enter_band = [&](int line) {
        while (seg < m.n - 1 && line >= m.seg[seg].end)
            seg++;
        t = -ex[seg];
        frac = tbl_requant_frac[t & 3];
        band_shift();
    };
    auto rq = [&](int v) { return small_ok && v < 1024 ? requant_small(v, ls, rs, frac) : requant(v, t, frac); };

    int i = 0;
    const int region_end[3] = {r1, r2, bv};
    for (int r = 0; r < 3; r++) {
        const huff_table &ht = tbl_huff[g.table_select[r]];
        const int lim = region_end[r];
        if (!ht.lut) {
            for (; i < lim; i++)
                xr[i] = 0;
            continue;
        }
        const int lb = ht.linbits;
        for (; i < lim; i += 2) {
            if (i >= m.seg[seg].end)
                enter_band(i);
            int32_t vx = 0, vy = 0;
            if (b.pos + 64 <= b.end) {
                int x, y;
                bool sx, sy;
                pair_fast(b, ht.lut, lb, x, y, sx, sy);
                // zero requantises to zero
                vx = negate_if(rq(x), sx);
                if (y && i + 1 >= m.seg[seg].end)
                    enter_band(i + 1);
                vy = negate_if(rq(y), sy);
            } else {
                int xy = huff_pair(b, ht.lut);
                int x = xy & 15, y = xy >> 4;
                if (x) {
                    if (x == 15 && lb)
                        x += (int)bits_read(b, lb);
                    vx = requant(x, t, frac);
                    if (bits_read(b, 1))
                        vx = -vx;
                }
                if (y) {
                    if (y == 15 && lb)
                        y += (int)bits_read(b, lb);
                    if (i + 1 >= m.seg[seg].end)
                        enter_band(i + 1);
                    vy = requant(y, t, frac);
                    if (bits_read(b, 1))
                        vy = -vy;
                }
            }
            xr[i] = vx;
            xr[i + 1] = vy;
            if (b.pos > gend) {  // ran past its data: the pair is not trusted
                xr[i] = xr[i + 1] = 0;
                i += 2;
                goto done;
            }
        }
    }

    // count1 quadruples
    {
        const int16_t *qa = g.count1table_select ? nullptr : huff_quad_a;
        while (b.pos < gend && i + 4 <= 576) {
            const uint32_t start = b.pos;
            int32_t q[4] = {0, 0, 0, 0};
            // A quadruple takes at most 10 bits: with 32 left, read them from
            // one word without end checks.
            int v = -1, c = 0;
            uint32_t w = 0;
            if (b.pos + 32 <= b.end) {
                w = load_be32(b.buf + (b.pos >> 3)) << (b.pos & 7);  // 25 bits or more
                if (!qa) {
                    v = (int)(~(w >> 28) & 15);
                    c = 4;
                } else if (const int e = qa[w >> (32 - kHuffRootBits)]; e < 0) {
                    v = (e >> 3) & 0xFF;
                    c = e & 7;
                }
            }
            if (v >= 0 && i + 4 <= m.seg[seg].end) {  // within one band: no branches
                const int32_t r = smp123d_requant1(t, frac);
                for (int k = 0; k < 4; k++) {
                    const int nz = (v >> (3 - k)) & 1;
                    q[k] = negate_if(r & -nz, ((w << c) >> 31) & (unsigned)nz);
                    c += nz;
                }
                b.pos += (uint32_t)c;
            } else if (v >= 0) {
                for (int k = 0; k < 4; k++) {
                    if (!((v >> (3 - k)) & 1))
                        continue;
                    if (i + k >= m.seg[seg].end)
                        enter_band(i + k);
                    q[k] = smp123d_requant1(t, frac);
                    if ((w << c) >> 31)
                        q[k] = -q[k];
                    c++;
                }
                b.pos += (uint32_t)c;
            } else {
                v = qa ? huff_pair(b, qa) : (int)(~bits_read(b, 4) & 15);
                for (int k = 0; k < 4; k++) {
                    if (!((v >> (3 - k)) & 1))
                        continue;
                    if (i + k >= m.seg[seg].end)
                        enter_band(i + k);
                    q[k] = smp123d_requant1(t, frac);
                    if (bits_read(b, 1))
                        q[k] = -q[k];
                }
            }
            if (b.pos > gend) {
                b.pos = start;
                break;
            }
            for (int k = 0; k < 4; k++)
                xr[i + k] = q[k];
            i += 4;
        }
    }
done:
    if (i > 576)
        return -1;
    for (int k = i; k < 576; k++)
        xr[k] = 0;
    return i;
}

}  // namespace

int smp123d_l3_main(smp123d *h, bits &b)
{
    work *wk = h->wk;
    const int nch = h->nch;
    uint32_t gstart = b.pos;
    for (int gr = 0; gr < h->ngr; gr++) {
        for (int ch = 0; ch < nch; ch++) {
            const int u = 2 * gr + ch;
            gr_info &g = wk->si[u];
            gr_state &gs = wk->gs[u];
            const int16_t *sfl = tbl_sfb_long[h->hd.sfreq];
            const int16_t *sfs = tbl_sfb_short[h->hd.sfreq];
            gs.sfb_long = sfl;
            gs.sfb_short = sfs;
            uint32_t gend = gstart + (uint32_t)g.part2_3_length;
            if (gend > b.end)
                gend = b.end;
            b.pos = gstart;
            const uint32_t saved_end = b.end;
            b.end = gend;
            if (h->hd.mpeg1)
                read_scf_mpeg1(h, b, gr, ch);
            else
                read_scf_lsf(h, b, gr, ch);
            g.part2_bits = (int32_t)(b.pos - gstart);
            g.huff_bits = g.part2_3_length - g.part2_bits;
            band_map m;
            build_band_map(g, sfl, sfs, m);
            int16_t *ex = h->band_exp + u * kBandExpStride;
            band_exponents(h, u, m, ex);
            int n = 0;
            if (b.pos < gend)
                n = huffman_requant(h, b, u, gend, m, ex);
            else
                memset(wk->spec[u], 0, sizeof(wk->spec[u]));
            b.end = saved_end;
            if (n < 0)
                return -5;
            gs.nlines = n;
            gstart += (uint32_t)g.part2_3_length;
        }
    }
    b.pos = gstart < b.end ? gstart : b.end;
    return 0;
}

// ---- joint stereo ----

namespace {

inline int32_t add_sat(int32_t a, int32_t b) { return sat32((int64_t)a + b); }
inline int32_t sub_sat(int32_t a, int32_t b) { return sat32((int64_t)a - b); }

inline void ms_lines(int32_t *l, int32_t *r, int from, int to)
{
    if (to - from >= 16 &&
        (smp123d_mag_bound(l + from, to - from) | smp123d_mag_bound(r + from, to - from)) < (1u << 30)) {
        for (int i = from; i < to; i++) {  // no sum leaves 32 bits
            const int32_t m = l[i], s = r[i];
            l[i] = m + s;
            r[i] = m - s;
        }
        return;
    }
    for (int i = from; i < to; i++) {
        const int32_t m = l[i], s = r[i];
        l[i] = add_sat(m, s);
        r[i] = sub_sat(m, s);
    }
}

inline int32_t mul_q30x4(int32_t x, int32_t k)  // hi(x * k) * 4
{
    return (int32_t)(((int64_t)x * k) >> 32) * 4;
}

// Intensity factors (Q30) of a band, or false when the position is illegal.
bool is_factors(const smp123d *h, int pos, int iscale, int32_t &kl, int32_t &kr)
{
    const bool ms = h->hd.ms_stereo;
    if (h->hd.mpeg1) {
        if (pos < 0 || pos > 6)
            return false;
        kl = tbl_is_mpeg1[pos][0];
        kr = tbl_is_mpeg1[pos][1];
        if (ms) {
            kl = (int32_t)(((int64_t)kl * tbl_is_lsf[0]) >> 30);
            kr = (int32_t)(((int64_t)kr * tbl_is_lsf[0]) >> 30);
        }
        return true;
    }
    if (pos < 0)
        return false;
    // quarter steps of attenuation of the attenuated side
    const int n = pos == 0 ? 0 : (pos & 1) ? (pos + 1) / 2 : pos / 2;
    int q = n * (1 + iscale);
    auto factor = [&](int qe) -> int32_t {
        if (ms)
            qe -= 2;
        if (qe < 0)
            return tbl_is_lsf[qe + 2];  // sqrt2 or 2^(1/4)
        const int32_t f = tbl_requant_frac[qe & 3] >> 1;
        return (qe >> 2) > 30 ? 0 : f >> (qe >> 2);
    };
    if (pos == 0) {
        kl = kr = factor(0);
    } else if (pos & 1) {
        kl = factor(q);
        kr = factor(0);
    } else {
        kl = factor(0);
        kr = factor(q);
    }
    return true;
}

void band_stereo(const smp123d *h, int32_t *l, int32_t *r, int from, int to, bool is_band,
                 int pos, int iscale)
{
    int32_t kl, kr;
    if (is_band && is_factors(h, pos, iscale, kl, kr)) {
        for (int i = from; i < to; i++) {
            const int32_t x = l[i];
            l[i] = mul_q30x4(x, kl);
            r[i] = mul_q30x4(x, kr);
        }
    } else if (h->hd.ms_stereo) {
        ms_lines(l, r, from, to);
    }
}

int last_nonzero(const int32_t *x, int from, int to)  // -1 when none
{
    for (int i = to - 1; i >= from; i--)
        if (x[i])
            return i;
    return -1;
}

}  // namespace

namespace {

void joint_stereo(smp123d *h, int gr)
{
    work *wk = h->wk;
    const int u0 = 2 * gr, u1 = 2 * gr + 1;
    int32_t *l = wk->spec[u0];
    int32_t *r = wk->spec[u1];
    gr_state &g0 = wk->gs[u0];
    gr_state &g1 = wk->gs[u1];
    const int nmax = g0.nlines > g1.nlines ? g0.nlines : g1.nlines;
    if (!h->hd.i_stereo) {
        ms_lines(l, r, 0, nmax);
        g0.nlines = g1.nlines = nmax;
        return;
    }
    const gr_info &gi = wk->si[u1];
    const int16_t *sfl = g1.sfb_long;
    const int16_t *sfs = g1.sfb_short;
    const bool mpeg1 = h->hd.mpeg1;
    const int16_t *posv = mpeg1 ? wk->scf[u1] : wk->is_pos[u1];
    const int iscale = g1.intensity_scale;
    // position of a band; the last band takes the one before it
    auto pos_of = [&](int idx, int prev_idx, bool last, bool first) -> int {
        if (!last)
            return posv[idx];
        if (first && !mpeg1)
            return 0;
        return posv[prev_idx];
    };

    if (gi.block_type != 2) {
        const int lnz = last_nonzero(r, 0, 576);
        int is_start = 0;  // first band wholly above the last non-zero line
        while (is_start < 22 && sfl[is_start] <= lnz)
            is_start++;
        for (int b = 0; b < 22; b++) {
            const bool isb = b >= is_start;
            band_stereo(h, l, r, sfl[b], sfl[b + 1], isb, pos_of(b, b - 1, b == 21, b == is_start),
                        iscale);
        }
    } else {
        int long_end = 0, idx0 = 0;
        if (gi.mixed_block_flag) {
            long_end = sfl[gi.n_long];
            idx0 = gi.n_long;
        }
        const int b0 = gi.mixed_block_flag ? short_start_band(sfs, long_end) : 0;
        int wstart[3];
        bool any_short_nz = false;
        for (int w = 0; w < 3; w++) {
            int sb = 13;
            while (sb > b0) {
                const int width = sfs[sb] - sfs[sb - 1];
                const int from = 3 * sfs[sb - 1] + w * width;
                if (last_nonzero(r, from, from + width) >= 0)
                    break;
                sb--;
            }
            wstart[w] = sb;
            if (sb > b0)
                any_short_nz = true;
        }
        if (gi.mixed_block_flag) {
            int is_start = gi.n_long;
            if (!any_short_nz) {
                const int lnz = last_nonzero(r, 0, long_end);
                is_start = 0;
                while (is_start < gi.n_long && sfl[is_start] <= lnz)
                    is_start++;
            }
            for (int b = 0; b < gi.n_long; b++)
                band_stereo(h, l, r, sfl[b], sfl[b + 1], b >= is_start, posv[b], iscale);
            if (long_end < 3 * sfs[b0])  // lines between the two parts
                band_stereo(h, l, r, long_end, 3 * sfs[b0], false, 0, iscale);
        }
        for (int b = b0; b < 13; b++) {
            const int width = sfs[b + 1] - sfs[b];
            for (int w = 0; w < 3; w++) {
                const int from = 3 * sfs[b] + w * width;
                int idx = idx0 + 3 * (b - b0) + w;
                if (idx > 38)
                    idx = 38;
                const int pidx = idx >= 3 ? idx - 3 : idx;
                band_stereo(h, l, r, from, from + width, b >= wstart[w],
                            pos_of(idx, pidx, b == 12, b == wstart[w]), iscale);
            }
        }
    }
    const int n0 = last_nonzero(l, 0, 576) + 1, n1 = last_nonzero(r, 0, 576) + 1;
    g0.nlines = g1.nlines = n0 > n1 ? n0 : n1;
}

}  // namespace

// MPEG-1 and MPEG-2/2.5 joint stereo differ in the intensity rule, which
// joint_stereo picks from the header.
void smp123d_js_mpeg1(smp123d *h, int gr) { joint_stereo(h, gr); }
void smp123d_js_mpeg2(smp123d *h, int gr) { joint_stereo(h, gr); }

const smp123d_js_fn smp123d_js[4] = {smp123d_js_mpeg2, nullptr, smp123d_js_mpeg2, smp123d_js_mpeg1};

// ---- limits, reorder, alias reduction, IMDCT ----

void smp123d_l3_limits(smp123d *h, int gr, int ch)
{
    work *wk = h->wk;
    const int u = 2 * gr + ch;
    const gr_info &g = wk->si[u];
    gr_state &gs = wk->gs[u];
    if (g.block_type != 2) {
        gs.long_sb = 0;
        gs.alias_sb = 31;
    } else if (!g.mixed_block_flag) {
        gs.long_sb = 0;
        gs.alias_sb = -1;
    } else {
        gs.long_sb = 2;
        gs.alias_sb = 1;
    }
    int c = gs.nlines > wk->prev_nlines[ch] ? gs.nlines : wk->prev_nlines[ch];
    int n = (c * 3641 + 61897) >> 16;
    if (gs.alias_sb > n)
        gs.alias_sb = n;
    if (n <= 31)
        n++;
    if (n < gs.long_sb + 1)
        n = gs.long_sb + 1;
    gs.nsb = n;
    wk->prev_nlines[ch] = gs.nlines;
}

void smp123d_ro(smp123d *h, int u)
{
    work *wk = h->wk;
    const gr_info &g = wk->si[u];
    gr_state &gs = wk->gs[u];
    if (g.block_type != 2)
        return;
    const int16_t *sfs = gs.sfb_short;
    int32_t *xr = wk->spec[u];
    const int long_end = g.mixed_block_flag ? gs.sfb_long[g.n_long] : 0;
    const int b0 = g.mixed_block_flag ? short_start_band(sfs, long_end) : 0;
    int32_t tmp[576];
    int end = long_end;
    for (int b = b0; b < 13 && 3 * sfs[b] < gs.nlines; b++) {
        const int start = sfs[b], width = sfs[b + 1] - sfs[b];
        const int32_t *src = xr + 3 * start;
        for (int w = 0; w < 3; w++)
            for (int j = 0; j < width; j++)
                tmp[3 * j + w] = src[w * width + j];
        memcpy(xr + 3 * start, tmp, sizeof(int32_t) * 3 * width);
        end = 3 * sfs[b + 1];
    }
    if (end > gs.nlines)
        gs.nlines = end;
}

namespace {

// Sat: saturate; without it every input is below 2^30, where each product
// is below 2^30 and no sum leaves 32 bits (the same values).
template <bool Sat>
void alias_reduce(int32_t *xr, int nb)
{
    for (int sb = 1; sb <= nb; sb++) {
        int32_t *a = xr + 18 * sb;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            const int32_t bu = a[-1 - i], bd = a[i];
            const int32_t cs = smp123d_tbl_ar_csca[2 * i], ca = smp123d_tbl_ar_csca[2 * i + 1];
            const int64_t up = (((int64_t)bu * cs) >> 31) - (((int64_t)bd * ca) >> 31);
            const int64_t dn = (((int64_t)bd * cs) >> 31) + (((int64_t)bu * ca) >> 31);
            a[-1 - i] = Sat ? sat32(up) : (int32_t)up;
            a[i] = Sat ? sat32(dn) : (int32_t)dn;
        }
    }
}

}  // namespace

void smp123d_ar(smp123d *h, int u)
{
    gr_state &gs = h->wk->gs[u];
    int32_t *xr = h->wk->spec[u];
    const int nb = gs.alias_sb < 31 ? gs.alias_sb : 31;
    if (nb < 1)
        return;
    if (smp123d_mag_bound(xr, 18 * (nb + 1)) < (1u << 30))
        alias_reduce<false>(xr, nb);
    else
        alias_reduce<true>(xr, nb);
}


namespace {

// Level: as for smp123d_imdct36_wo.
template <int Level>
void imdct_granule(smp123d *h, int gr, int ch)
{
    work *wk = h->wk;
    const int u = 2 * gr + ch;
    const gr_info &g = wk->si[u];
    const gr_state &gs = wk->gs[u];
    const int32_t *xr = wk->spec[u];
    int32_t *ov = wk->overlap[ch];
    int32_t *out = wk->area[gr][ch];
    const int wrow = g.block_type == 1 ? 1 : g.block_type == 3 ? 2 : 0;
    int sb = 0;
#if defined(__ARM_NEON) || defined(__SSE2__)
    if (Level > 0) {
        // long blocks four subbands at a time (the vector core)
        int nlong = g.block_type != 2 ? gs.nsb : (gs.long_sb < gs.nsb ? gs.long_sb : gs.nsb);
        nlong = nlong < 32 ? nlong : 32;
        const int32_t *win = smp123d_tbl_imdct_win + 36 * (g.block_type != 2 ? wrow : 0);
        for (; sb + 4 <= nlong; sb += 4) {
            int32_t y[18][4];
#if defined(__ARM_NEON)
            smp123d_imdct36_core_x4_neon(xr + 18 * sb, y);
#else
            smp123d_imdct36_core_x4_sse2(xr + 18 * sb, y);
#endif
            for (int l = 0; l < 4; l++) {
                int32_t *o = out + 18 * (sb + l);
                smp123d_imdct36_wo_y(Level, &y[0][l], 4, win, o, ov + 18 * (sb + l));
                if (l & 1)
                    for (int i = 1; i < 18; i += 2)
                        o[i] = -o[i];
            }
        }
    }
#endif
    for (; sb < 32; sb++) {
        int32_t *o = out + 18 * sb;
        int32_t *s = ov + 18 * sb;
        if (sb >= gs.nsb) {
            for (int i = 0; i < 18; i++) {
                o[i] = s[i];
                s[i] = 0;
            }
        } else {
            if (g.block_type != 2) {
                smp123d_imdct36_wo(Level, xr + 18 * sb, smp123d_tbl_imdct_win + 36 * wrow, o, s);
            } else if (sb < gs.long_sb) {
                smp123d_imdct36_wo(Level, xr + 18 * sb, smp123d_tbl_imdct_win, o, s);
            } else {
                int32_t z[36];
                if (Level > 0)
                    smp123d_imdct12_small(xr + 18 * sb, z);
                else
                    smp123d_imdct12(xr + 18 * sb, z);
                for (int i = 0; i < 18; i++) {
                    o[i] = add_sat(z[i], s[i]);
                    s[i] = z[18 + i];
                }
            }
        }
        if (sb & 1)
            for (int i = 1; i < 18; i += 2)
                o[i] = -o[i];
    }
}

}  // namespace

void smp123d_imdct(smp123d *h, int gr, int ch)
{
    const int u = 2 * gr + ch;
    const int nsb = h->wk->gs[u].nsb;
    // one look at the granule instead of one per subband
    const uint32_t m = smp123d_mag_bound(h->wk->spec[u], 18 * (nsb < 32 ? nsb : 32));
    if (m < (1u << 26) && smp123d_mag_bound(h->wk->overlap[ch], 576) < (1u << 30))
        imdct_granule<2>(h, gr, ch);
    else if (m < (1u << 27))
        imdct_granule<1>(h, gr, ch);
    else
        imdct_granule<0>(h, gr, ch);
}

}  // namespace mpa
