// Layers I and II: allocations, scalefactors and dequantised samples.
#include "mpa_internal.h"
#include "mpa_tables.h"

namespace mpa {

namespace {

inline int32_t dequant(int s, int dq_idx, int shift)
{
    return (int32_t)(((int64_t)s * tbl_dq[dq_idx]) >> (shift + 3));
}

int js_bound(const header &hd, int sblimit)
{
    int bound = hd.mode == 1 ? 4 * hd.mode_ext + 4 : (hd.mono ? 0 : sblimit);
    return bound > sblimit ? sblimit : bound;
}

void clear_slots(int32_t *area, int slots)
{
    for (int sb = 0; sb < 32; sb++)
        for (int i = 0; i < slots; i++)
            area[i + 18 * sb] = 0;
}

}  // namespace

int smp123d_l1_main(smp123d *h, bits &b)
{
    work *wk = h->wk;
    const header &hd = h->hd;
    const int nch = h->nch;
    const int bound = js_bound(hd, 32);
    if (hd.crc)
        bits_read(b, 16);
    for (int sb = 0; sb < 32; sb++) {
        if (sb < bound) {
            for (int ch = 0; ch < nch; ch++)
                wk->alloc[ch][sb] = (uint8_t)bits_read(b, 4);
        } else {
            const uint8_t a = (uint8_t)bits_read(b, 4);
            wk->alloc[0][sb] = wk->alloc[1][sb] = a;
        }
    }
    for (int sb = 0; sb < 32; sb++)
        for (int ch = 0; ch < nch; ch++)
            if (wk->alloc[ch][sb]) {
                const int scf = (int)bits_read(b, 6);
                const int c = wk->alloc[ch][sb] + 1;
                wk->scf_shift[ch][0][sb] = (uint8_t)(scf / 3);
                wk->scf_dq[ch][0][sb] = (uint8_t)(3 * (c - 2) + scf % 3);
            }
    for (int ch = 0; ch < nch; ch++)
        clear_slots(wk->area[0][ch], 12);
    for (int i = 0; i < 12; i++) {
        for (int sb = 0; sb < 32; sb++) {
            const int nread = sb < bound ? nch : 1;
            for (int k = 0; k < nread; k++) {
                const int c = wk->alloc[k][sb] ? wk->alloc[k][sb] + 1 : 0;
                if (!c)
                    continue;
                const int s = (int)bits_read(b, c) - (1 << (c - 1)) + 1;
                const int ch_end = sb < bound ? k + 1 : nch;
                for (int ch = k; ch < ch_end; ch++)
                    wk->area[0][ch][i + 18 * sb] =
                        dequant(s, wk->scf_dq[ch][0][sb], wk->scf_shift[ch][0][sb]);
            }
        }
    }
    return 0;
}

void smp123d_l2_grouped(int32_t out[3], bits &b, int cls)
{
    if (cls >= 17) {
        static const uint8_t nbits[3] = {5, 7, 10};
        static const uint8_t levels[3] = {3, 5, 9};
        const int n = levels[cls - 17];
        int code = (int)bits_read(b, nbits[cls - 17]);
        for (int k = 0; k < 3; k++) {
            out[k] = code % n - (n - 1) / 2;
            code /= n;
        }
        return;
    }
    for (int k = 0; k < 3; k++)
        out[k] = (int32_t)bits_read(b, cls) - ((1 << (cls - 1)) - 1);
}

namespace {

const l2_alloc &select_l2_table(const header &hd)
{
    if (!hd.mpeg1)
        return tbl_l2_alloc[4];
    const int br = hd.mono ? hd.bitrate : hd.bitrate / 2;
    if ((hd.sf_index == 1 && br >= 56) || (br >= 56 && br <= 80))
        return tbl_l2_alloc[0];
    if (br >= 96)
        return tbl_l2_alloc[1];  // rates above 192 per channel take this table too
    return hd.sf_index == 2 ? tbl_l2_alloc[3] : tbl_l2_alloc[2];
}

}  // namespace

int smp123d_l2_main(smp123d *h, bits &b)
{
    work *wk = h->wk;
    const header &hd = h->hd;
    const int nch = h->nch;
    const l2_alloc &at = select_l2_table(hd);
    const int sblimit = at.sblimit;
    const int bound = js_bound(hd, sblimit);
    if (hd.crc)
        bits_read(b, 16);
    for (int sb = 0; sb < 32; sb++)
        wk->alloc[0][sb] = wk->alloc[1][sb] = 0;
    for (int sb = 0; sb < sblimit; sb++) {
        const int nb = at.nbal[sb];
        if (sb < bound) {
            for (int ch = 0; ch < nch; ch++)
                wk->alloc[ch][sb] = at.cls[sb][bits_read(b, nb)];
        } else {
            const uint8_t c = at.cls[sb][bits_read(b, nb)];
            wk->alloc[0][sb] = wk->alloc[1][sb] = c;
        }
    }
    uint8_t scfsi[2][32];
    for (int sb = 0; sb < sblimit; sb++)
        for (int ch = 0; ch < nch; ch++)
            if (wk->alloc[ch][sb])
                scfsi[ch][sb] = (uint8_t)bits_read(b, 2);
    for (int sb = 0; sb < sblimit; sb++)
        for (int ch = 0; ch < nch; ch++) {
            const int c = wk->alloc[ch][sb];
            if (!c)
                continue;
            int s[3];
            switch (scfsi[ch][sb]) {
            case 0:
                s[0] = (int)bits_read(b, 6);
                s[1] = (int)bits_read(b, 6);
                s[2] = (int)bits_read(b, 6);
                break;
            case 1:
                s[0] = s[1] = (int)bits_read(b, 6);
                s[2] = (int)bits_read(b, 6);
                break;
            case 2:
                s[0] = s[1] = s[2] = (int)bits_read(b, 6);
                break;
            default:
                s[0] = (int)bits_read(b, 6);
                s[1] = s[2] = (int)bits_read(b, 6);
                break;
            }
            for (int p = 0; p < 3; p++) {
                wk->scf_shift[ch][p][sb] = (uint8_t)(s[p] / 3);
                wk->scf_dq[ch][p][sb] = (uint8_t)(3 * (c - 2) + s[p] % 3);
            }
        }
    for (int p = 0; p < 3; p++) {
        for (int ch = 0; ch < nch; ch++)
            clear_slots(wk->area[p][ch], 12);
        for (int grp = 0; grp < 4; grp++) {
            for (int sb = 0; sb < sblimit; sb++) {
                const int nread = sb < bound ? nch : 1;
                for (int k = 0; k < nread; k++) {
                    const int c = wk->alloc[k][sb];
                    if (!c)
                        continue;
                    int32_t v[3];
                    smp123d_l2_grouped(v, b, c);
                    const int ch_end = sb < bound ? k + 1 : nch;
                    for (int ch = k; ch < ch_end; ch++) {
                        const int dq = wk->scf_dq[ch][p][sb], sh = wk->scf_shift[ch][p][sb];
                        int32_t *dst = wk->area[p][ch] + 3 * grp + 18 * sb;
                        for (int j = 0; j < 3; j++)
                            dst[j] = dequant(v[j], dq, sh);
                    }
                }
            }
        }
    }
    return 0;
}

}  // namespace mpa
