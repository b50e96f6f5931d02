// Frame header check and Layer III side information.
#include "mpa_internal.h"
#include "mpa_tables.h"

namespace mpa {

int smp123d_vld_fh(smp123d *h, const uint8_t *p)
{
    header &hd = h->hd;
    const uint32_t w = load_be32(p);
    const int sync = (int)(w >> 21);
    const int version = (int)(w >> 19) & 3;
    const int layer = (int)(w >> 17) & 3;
    const int bri = (int)(w >> 12) & 15;
    const int sfi = (int)(w >> 10) & 3;
    if (sync != 0x7FF || version == 1 || layer == 0 || bri == 15 || sfi == 3 || bri == 0 ||
        (version == 0 && layer != 1))
        return -5;
    if (hd.locked_version != 0 && (hd.locked_version != version + 1 || hd.locked_layer != layer))
        return -5;

    hd.word = w;
    hd.sync = sync;
    hd.version = version;
    hd.layer = layer;
    hd.protection = (int)(w >> 16) & 1;
    hd.bitrate_index = bri;
    hd.sf_index = sfi;
    hd.padding = (int)(w >> 9) & 1;
    hd.private_bit = (int)(w >> 8) & 1;
    hd.mode = (int)(w >> 6) & 3;
    hd.mode_ext = (int)(w >> 4) & 3;
    hd.ms_stereo = (hd.mode_ext >> 1) & 1;
    hd.i_stereo = hd.mode_ext & 1;
    hd.copyright = (int)(w >> 3) & 1;
    hd.original = (int)(w >> 2) & 1;
    hd.emphasis = (int)w & 3;
    // version and layer are kept with +1 so that 0 means "not locked"
    hd.locked_version = version + 1;
    hd.locked_layer = layer;

    hd.mono = hd.mode == 3;
    hd.mpeg1 = version == 3;
    hd.crc = hd.protection == 0;
    hd.js_active = hd.mode == 1 && hd.mode_ext != 0;
    const int lay = 4 - layer;  // 1, 2, 3
    hd.samplerate = tbl_samplerate[sfi] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    hd.sfreq = sfi + (version == 3 ? 0 : version == 2 ? 3 : 6);
    hd.bitrate = tbl_bitrate[hd.mpeg1 ? 0 : 1][lay - 1][bri];
    const int br = hd.bitrate * 1000;
    if (lay == 1)
        hd.frame_len = 4 * (12 * br / hd.samplerate) + 4 * hd.padding;
    else if (lay == 2 || hd.mpeg1)
        hd.frame_len = 144 * br / hd.samplerate + hd.padding;
    else
        hd.frame_len = 72 * br / hd.samplerate + hd.padding;
    if (lay == 3)
        hd.side_len = (hd.mpeg1 ? (hd.mono ? 21 : 36) : (hd.mono ? 13 : 21)) + (hd.crc ? 2 : 0);
    else
        hd.side_len = 4;

    h->nch = hd.mono ? 1 : 2;
    h->ngr = (lay == 3 && hd.mpeg1) ? 2 : 1;
    return 0;
}

// Reads the side information with the handle's reader (set past the
// header); returns main_data_begin or -1.
int smp123d_vld_sinfo(smp123d *h)
{
    header &hd = h->hd;
    work *wk = h->wk;
    scmn_bsr *r = &h->bsr;
    const int nch = h->nch;
    int main_data_begin;

    if (hd.crc)
        scmn_bsr_read(r, 16);
    if (hd.mpeg1) {
        main_data_begin = scmn_bsr_read(r, 9);
        scmn_bsr_read(r, nch == 1 ? 5 : 3);
        for (int ch = 0; ch < nch; ch++)
            h->scfsi[ch] = (uint8_t)scmn_bsr_read(r, 4);
    } else {
        main_data_begin = scmn_bsr_read(r, 8);
        scmn_bsr_read(r, nch == 1 ? 1 : 2);
        h->scfsi[0] = h->scfsi[1] = 0;
    }
    if (main_data_begin < 0)
        return -1;

    const int16_t *sfb_long = tbl_sfb_long[hd.sfreq];
    h->main_bits = 0;
    for (int gr = 0; gr < h->ngr; gr++) {
        for (int ch = 0; ch < nch; ch++) {
            gr_info &g = wk->si[2 * gr + ch];
            g.part2_3_length = scmn_bsr_read(r, 12);
            g.big_values = scmn_bsr_read(r, 9);
            g.global_gain = scmn_bsr_read(r, 8);
            g.scalefac_compress = scmn_bsr_read(r, hd.mpeg1 ? 4 : 9);
            const int ws = scmn_bsr_read(r, 1);
            if (g.part2_3_length < 0 || g.big_values < 0 || g.big_values > 288 || ws < 0)
                return -1;
            h->main_bits += g.part2_3_length;
            g.sfb_long = sfb_long;
            if (!ws) {
                g.block_type = 0;
                g.mixed_block_flag = 0;
                for (int i = 0; i < 3; i++)
                    g.table_select[i] = scmn_bsr_read(r, 5);
                g.region_count[0] = scmn_bsr_read(r, 4);
                g.region_count[1] = scmn_bsr_read(r, 3);
                g.region_count[2] = 22 - 2 - g.region_count[0] - g.region_count[1];
                g.subblock_gain[0] = g.subblock_gain[1] = g.subblock_gain[2] = 0;
                g.n_long = 22;
                g.n_short = 0;
            } else {
                g.block_type = scmn_bsr_read(r, 2);
                g.mixed_block_flag = scmn_bsr_read(r, 1);
                if (g.block_type == 0)
                    return -1;
                g.table_select[0] = scmn_bsr_read(r, 5);
                g.table_select[1] = scmn_bsr_read(r, 5);
                g.table_select[2] = 0;
                for (int i = 0; i < 3; i++)
                    g.subblock_gain[i] = scmn_bsr_read(r, 3);
                g.region_count[0] = (g.block_type == 2 && !g.mixed_block_flag) ? 8 : 7;
                g.region_count[1] = 20 - g.region_count[0];
                g.region_count[2] = 0;
                if (g.block_type != 2) {
                    g.n_long = 22;
                    g.n_short = 0;
                } else if (!g.mixed_block_flag) {
                    g.n_long = 0;
                    g.n_short = 39;
                } else {
                    const bool r8k = hd.sfreq == 8;
                    g.n_long = hd.mpeg1 ? 8 : (r8k ? 3 : 6);
                    g.n_short = r8k ? 36 : 30;
                }
            }
            if (hd.mpeg1)
                g.preflag = scmn_bsr_read(r, 1);
            else
                g.preflag = g.scalefac_compress >= 500;
            g.scalefac_scale = scmn_bsr_read(r, 1);
            g.count1table_select = scmn_bsr_read(r, 1);
            if (g.count1table_select < 0)
                return -1;
        }
    }
    return main_data_begin;
}

}  // namespace mpa
