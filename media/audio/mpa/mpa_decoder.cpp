// MPEG audio decoder: entry points, frame driver with the Layer III bit
// reservoir, and output packing.
#include <audcodec/mpadec.h>

#include "frame/acodec_frame.h"
#include "mpa_internal.h"
#include "mpa_pack.h"

using namespace mpa;

extern "C" {

int32_t smp123_inited = 0;

int smp123_platform_init(int *err)
{
    acodec_set_err(err, 0);
    return 0;
}

void smp123_platform_deinit(void) {}

int smp123_init(void)
{
    return acodec_family_init(&smp123_inited, smp123_platform_init);
}

void smp123_deinit(void)
{
    acodec_family_deinit(&smp123_inited, smp123_platform_deinit);
}

int smp123d_platform_init(smp123d *h)
{
    if (h->platform != 0)
        return ACODEC_ERR_UNSUPPORTED;
    h->ready = smp123d_ready;
    h->flush = smp123d_flush;
    h->dec = smp123d_dec;
    h->rst = smp123d_rst;
    return 0;
}

void smp123d_platform_deinit(smp123d *h)
{
    h->ready = nullptr;
    h->flush = nullptr;
    h->dec = nullptr;
    h->rst = nullptr;
}

int smp123d_ready(smp123d *h)
{
    h->wk = static_cast<work *>(acodec_zalloc(sizeof(work)));
    h->res = static_cast<uint8_t *>(acodec_zalloc(kReservoirSize + kReservoirPad));
    h->band_exp = static_cast<int16_t *>(acodec_zalloc(kBandExpSize));
    if (!h->wk || !h->res || !h->band_exp) {
        smp123d_flush(h);
        return ACODEC_ERR_NOMEM;
    }
    const uintptr_t a = reinterpret_cast<uintptr_t>(h->wk->synth_area);
    h->wk->synth = reinterpret_cast<synth_state *>((a + 63) & ~static_cast<uintptr_t>(63));
    memset(&h->hd, 0, sizeof(h->hd));
    h->res_held = 0;
    h->res_first = 0;
    h->res_last = 0;
    return 0;
}

int smp123d_flush(smp123d *h)
{
    acodec_free(h->wk);
    acodec_free(h->res);
    acodec_free(h->band_exp);
    h->wk = nullptr;
    h->res = nullptr;
    h->band_exp = nullptr;
    return 0;
}

int smp123d_rst(smp123d *h)
{
    work *wk = h->wk;
    memset(wk->overlap, 0, sizeof(wk->overlap));
    memset(wk->area, 0, sizeof(wk->area));
    memset(wk->synth, 0, sizeof(*wk->synth));
    memset(wk->prev_nlines, 0, sizeof(wk->prev_nlines));
    memset(h->res, 0, kReservoirSize + kReservoirPad);
    h->res_held = 0;
    h->res_last = 0;
    h->res_first = 0;
    return 0;
}

smp123d *smp123d_create(const acodec_cdsc *cdsc, int *err)
{
    if (!smp123_inited) {
        acodec_set_err(err, ACODEC_ERR_NOT_INITED);
        return nullptr;
    }
    if (!cdsc) {
        acodec_set_err(err, ACODEC_ERR_INPUT);
        return nullptr;
    }
    smp123d *h = static_cast<smp123d *>(acodec_zalloc(sizeof(smp123d)));
    if (!h) {
        acodec_set_err(err, ACODEC_ERR_NOMEM);
        return nullptr;
    }
    for (int i = 0; i < 4; i++)
        h->cdsc[i] = cdsc->word[i];
    h->platform = cdsc->word[3];
    int e = smp123d_platform_init(h);
    // Output options the packers cannot honour are refused here rather
    // than reported as delivered samples.
    if (e == 0 && (h->cdsc[1] < 0 || h->cdsc[1] > 2 || h->cdsc[2] < 0 || h->cdsc[2] > 2))
        e = ACODEC_ERR_UNSUPPORTED;
    if (e == 0)
        e = h->ready(h);
    if (e != 0) {
        smp123d_flush(h);
        smp123d_platform_deinit(h);
        acodec_free(h);
        acodec_set_err(err, e);
        return nullptr;
    }
    acodec_seal(h, kTag, reinterpret_cast<void **>(&h->self));
    acodec_set_err(err, 0);
    return h;
}

int smp123d_decode(smp123d *h, const acodec_bs *in, acodec_pcm *out, acodec_stat *stat)
{
    if (!acodec_tag_is(h, kTag))
        return ACODEC_ERR_HANDLE;
    return h->dec(h, in, out, stat);
}

int smp123d_reset(smp123d *h)
{
    if (!acodec_tag_is(h, kTag))
        return ACODEC_ERR_HANDLE;
    h->rst(h);
    return 0;
}

void smp123d_delete(smp123d *h)
{
    if (!acodec_tag_is(h, kTag))
        return;
    if (h->flush)
        h->flush(h);
    smp123d_platform_deinit(h);
    acodec_unseal(h, reinterpret_cast<void **>(&h->self));
    acodec_free(h);
}

}  // extern "C"

namespace {

// Moves the reservoir so that the frame's main data starts at next;
// returns 1 when the frame can be decoded, 0 when it gives no PCM, or an
// error code.
int reservoir_position(smp123d *h, int next, int end)
{
    uint8_t *res = h->res;
    if (next < 0) {
        // the frame refers back past what is held: pad in front with zeros
        const int gap = -next;
        if (end + gap > kReservoirSize)
            return ACODEC_ERR_NOMEM;
        memmove(res + gap, res, (size_t)end);
        memset(res, 0, (size_t)gap);
        h->res_held = end + gap;
        h->res_first += gap;
        if (h->res_first > h->res_held)
            h->res_first = h->res_held;
        return 0;
    }
    if (next < h->res_first) {
        memmove(res, res + next, (size_t)(end - next));
        h->res_held = end - next;
        h->res_first -= next;
        return 0;
    }
    h->res_first = 0;
    return 1;
}

int decode_frame(smp123d *h, const uint8_t *data, int len, acodec_pcm *out, acodec_stat *stat)
{
    header &hd = h->hd;
    const int e = smp123d_vld_fh(h, data);
    if (e) {
        stat->consumed = hd.frame_len;  // of the last accepted header
        return e;
    }
    if (len < hd.frame_len)
        return ACODEC_ERR_INPUT;
    const bool l3 = hd.layer == 1;
    int hdr_len = 4;
    int main_data_begin = 0;
    if (l3) {
        hdr_len = hd.side_len;
        if (hdr_len > kSideBufSize)
            return ACODEC_ERR_NOMEM;
        memcpy(h->side, data, (size_t)hdr_len);
        memset(h->side + hdr_len, 0, sizeof(h->side) - (size_t)hdr_len);
        scmn_bsr_init(&h->bsr, h->side, hdr_len, nullptr);
        scmn_bsr_skip(&h->bsr, 32);
        main_data_begin = smp123d_vld_sinfo(h);
        if (main_data_begin < 0)
            return SMP123_ERR_SIDE_INFO;
    }
    const int n = hd.frame_len - hdr_len;
    if (n < 0)
        return ACODEC_ERR_INPUT;
    if (h->res_held + n > kReservoirSize) {
        stat->consumed = hd.frame_len;
        return ACODEC_ERR_NOMEM;
    }
    // from here on: the frame length, also with -2 from the reservoir
    const int frame_len = hd.frame_len;
    memcpy(h->res + h->res_held, data + hdr_len, (size_t)n);
    const int end = h->res_held + n;
    const int next = h->res_held - main_data_begin;
    const int64_t main_bits = l3 ? h->main_bits : 0;
    const bool incomplete = main_bits > 0 && next + (main_bits - 1) / 8 >= end;

    const int pos = reservoir_position(h, next, end);
    if (pos < 0) {
        stat->consumed = frame_len;
        return pos;
    }
    bool pcm = false;
    if (pos == 1 && !incomplete) {
        memset(h->res + end, 0, kReservoirPad);
        bits b{h->res, (uint32_t)next * 8, (uint32_t)end * 8};
        int r;
        if (l3)
            r = smp123d_l3_main(h, b);
        else if (hd.layer == 2)
            r = smp123d_l2_main(h, b);
        else
            r = smp123d_l1_main(h, b);
        if (r < 0)
            return r;  // the reservoir keeps what it held before the call
        const int cur = (int)(b.pos >> 3) < end ? (int)(b.pos >> 3) : end;
        const int keep = end - cur;
        if (keep < 0)
            return ACODEC_ERR_INPUT;
        if (keep > kReservoirSize) {
            stat->consumed = frame_len;
            return ACODEC_ERR_NOMEM;
        }
        memmove(h->res, h->res + cur, (size_t)keep);
        h->res_held = keep;
        pcm = true;
    }
    h->res_last = h->res_held;
    if (!pcm) {
        stat->consumed = frame_len;
        h->frame_count++;
        return 0;
    }

    work *wk = h->wk;
    const int nch = h->nch;
    int parts, slots;
    if (l3) {
        for (int gr = 0; gr < h->ngr; gr++) {
            if (hd.js_active && nch == 2) {
                const smp123d_js_fn js = smp123d_js[hd.version];
                if (!js)
                    return ACODEC_ERR_INPUT;
                js(h, gr);
            }
            for (int ch = 0; ch < nch; ch++) {
                const int u = 2 * gr + ch;
                smp123d_ro(h, u);
                smp123d_l3_limits(h, gr, ch);
                smp123d_ar(h, u);
                smp123d_imdct(h, gr, ch);
            }
        }
        parts = h->ngr;
        slots = 18;
    } else {
        parts = hd.layer == 2 ? 3 : 1;
        slots = 12;
    }
    smp123d_sf(h, parts, slots);

    const int kind = l3 ? (h->ngr == 2 ? 1 : 0) : (hd.layer == 2 ? 2 : 3);
    const int out_ch = h->cdsc[1] == 0 ? nch : h->cdsc[1];
    const int bits = h->cdsc[2] == 0 ? 16 : 8 * h->cdsc[2];
    const int spc = parts * slots * 32;
    const bool inter = h->cdsc[0] == 1;
    if (inter ? !out->buf[0] : (!out->buf[1] || (out_ch == 2 && !out->buf[2])))
        return ACODEC_ERR_INPUT;
    const int idx = nch + 2 * kind - 1;
    (inter ? smp123d_tbl_fn_mux_pck : smp123d_tbl_fn_mux_unpck)[idx](&wk->area[0][0][0], out_ch,
                                                                    bits, out->buf);
    const int bps = bits / 8;
    if (inter) {
        out->samples[0] = spc * out_ch;
        out->bytes[0] = spc * out_ch * bps;
    } else {
        for (int c = 0; c < out_ch; c++) {
            out->samples[1 + c] = spc;
            out->bytes[1 + c] = spc * bps;
        }
    }
    out->channels = out_ch;
    out->bits = bits;
    out->rate = hd.samplerate;
    out->interleaved = inter ? 1 : 0;
    stat->frame_out = 1;
    stat->consumed = frame_len;
    stat->u.a.channels = out_ch;
    stat->u.a.bits = bits;
    stat->u.a.rate = hd.samplerate;
    h->frame_count++;
    return 0;
}

}  // namespace

extern "C" int smp123d_dec(smp123d *h, const acodec_bs *in, acodec_pcm *out, acodec_stat *stat)
{
    if (!in || !in->data || in->len <= 0 || !out || !stat)
        return ACODEC_ERR_INPUT;
    memset(stat, 0, sizeof(*stat));
    stat->frame_no = (int32_t)h->frame_count;
    if (in->len < 4)
        return ACODEC_ERR_INPUT;
    return decode_frame(h, in->data, in->len, out, stat);
}
