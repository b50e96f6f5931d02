// FLAC decoder handle, stream driver and entry points.
#include <audcodec/flacdec.h>

#include <cstring>

#include <vornscmn/scmn.h>

#include "flac_internal.h"
#include "frame/acodec_frame.h"

using flacdec::FrameHeader;
using flacdec::StreamInfo;

struct sflacd_ctx {
    uint32_t tag;
    scmn_bsr bsr;
    FrameHeader *fh;
    int32_t *ch[flacdec::kMaxChannels];
    int32_t ch_len;
    int32_t ch_count;
    StreamInfo si;
    acodec_cdsc_flcd cdsc;
    sflacd_ctx *self;
    int (*ready)(sflacd_ctx *);
    void (*flush)(sflacd_ctx *);
    int (*dec)(sflacd_ctx *, const acodec_bs *, acodec_pcm *, acodec_stat *);
    int (*dec_frm)(sflacd_ctx *, const uint8_t *, int, acodec_pcm *, int *);
    uint32_t frames;
    uint32_t last_frame_no;
};

extern "C" {

int32_t sflac_inited = 0;

int sflac_platform_init(int *err)
{
    if (err)
        *err = 0;
    return 0;
}

void sflac_platform_deinit(void) {}

int sflac_init(void)
{
    return acodec_family_init(&sflac_inited, sflac_platform_init);
}

void sflac_deinit(void)
{
    acodec_family_deinit(&sflac_inited, sflac_platform_deinit);
}

}  // extern "C"

namespace {

// Slack after each channel buffer for the output kernels' whole steps.
constexpr int kChanPad = 16;

void free_channels(sflacd_ctx *h)
{
    for (auto &c : h->ch) {
        acodec_free(c);
        c = nullptr;
    }
    h->ch_len = 0;
    h->ch_count = 0;
}

int ensure_channels(sflacd_ctx *h, int len, int count)
{
    if (len <= h->ch_len && count <= h->ch_count)
        return 0;
    if (len < h->ch_len)
        len = h->ch_len;
    if (count < h->ch_count)
        count = h->ch_count;
    free_channels(h);
    for (int i = 0; i < count; i++) {
        h->ch[i] = static_cast<int32_t *>(
            acodec_zalloc(static_cast<int>(sizeof(int32_t)) * (len + kChanPad)));
        if (!h->ch[i]) {
            free_channels(h);
            return ACODEC_ERR_NOMEM;
        }
    }
    h->ch_len = len;
    h->ch_count = count;
    return 0;
}

void put_status(acodec_stat *st, int frame_out, int consumed, uint32_t frame_no, int kind,
                const acodec_pcm *pcm)
{
    if (!st)
        return;
    std::memset(st, 0, sizeof(*st));
    st->frame_out = frame_out;
    st->consumed = consumed;
    st->frame_no = static_cast<int32_t>(frame_no);
    st->u.f.kind = kind;
    if (pcm) {
        st->u.f.channels = pcm->channels;
        st->u.f.bits = pcm->bits;
        st->u.f.rate = pcm->rate;
    }
}

}  // namespace

extern "C" {

int sflacd_ready(sflacd_ctx *h)
{
    h->fh = static_cast<FrameHeader *>(acodec_zalloc(sizeof(FrameHeader)));
    return h->fh ? 0 : ACODEC_ERR_NOMEM;
}

void sflacd_flush(sflacd_ctx *h)
{
    acodec_free(h->fh);
    h->fh = nullptr;
}

int sflacd_platform_init(sflacd_ctx *h)
{
    if (h->cdsc.platform != 0)
        return ACODEC_ERR_UNSUPPORTED;
    h->ready = sflacd_ready;
    h->flush = sflacd_flush;
    h->dec = sflacd_dec;
    h->dec_frm = sflacd_dec_frm;
    return 0;
}

void sflacd_platform_deinit(sflacd_ctx *h)
{
    h->ready = nullptr;
    h->flush = nullptr;
    h->dec = nullptr;
    h->dec_frm = nullptr;
}

sflacd_ctx *sflacd_create(const acodec_cdsc *cdsc, int *err)
{
    if (!sflac_inited) {
        acodec_set_err(err, ACODEC_ERR_NOT_INITED);
        return nullptr;
    }
    if (!cdsc) {
        acodec_set_err(err, ACODEC_ERR_INPUT);
        return nullptr;
    }
    auto *h = static_cast<sflacd_ctx *>(acodec_zalloc(sizeof(sflacd_ctx)));
    if (!h) {
        acodec_set_err(err, ACODEC_ERR_NOMEM);
        return nullptr;
    }
    h->cdsc = cdsc->flcd;
    int r = sflacd_platform_init(h);
    if (r == 0)
        r = h->ready(h);
    if (r != 0) {
        if (h->flush)
            h->flush(h);
        sflacd_platform_deinit(h);
        acodec_free(h);
        acodec_set_err(err, r);
        return nullptr;
    }
    acodec_seal(h, ACODEC_TAG_FLCD, reinterpret_cast<void **>(&h->self));
    acodec_set_err(err, 0);
    return h;
}

int sflacd_decode(sflacd_ctx *h, const acodec_bs *in, acodec_pcm *out, acodec_stat *stat)
{
    int e = acodec_check_call(h, ACODEC_TAG_FLCD, in);
    if (e)
        return e;
    return h->dec(h, in, out, stat);
}

int sflacd_reset(sflacd_ctx *h)
{
    (void)h;
    return 0;
}

void sflacd_delete(sflacd_ctx *h)
{
    if (!acodec_tag_is(h, ACODEC_TAG_FLCD))
        return;
    free_channels(h);
    if (h->flush)
        h->flush(h);
    sflacd_platform_deinit(h);
    acodec_unseal(h, reinterpret_cast<void **>(&h->self));
    acodec_free(h);
}

int sflacd_info(sflacd_ctx *h, const acodec_bs *in, acodec_info *info)
{
    (void)h;
    if (!info)
        return ACODEC_ERR_INPUT;
    std::memset(info, 0, sizeof(*info));
    if (!in || !in->data || in->len <= 0) {
        info->flac.kind = SFLACD_KIND_NONE;
        return ACODEC_ERR_INPUT;
    }
    const uint8_t *d = in->data;
    const int n = in->len;
    StreamInfo si{};
    int r;
    if (flacdec::is_metadata(d, n)) {
        int used = 0;
        r = flacdec::parse_metadata(d, n, &si, &used);
        if (r == 0) {
            info->flac.kind = SFLACD_KIND_META;
            info->flac.channels = static_cast<int32_t>(si.channels);
            info->flac.bits = static_cast<int32_t>(si.bps);
            info->flac.rate = static_cast<int32_t>(si.rate);
            return 0;
        }
    } else {
        int at = flacdec::find_sync(d, n);
        if (at < 0) {
            r = SFLACD_ERR_NOSYNC;
        } else {
            FrameHeader fh{};
            int hl = 0;
            r = flacdec::parse_frame_header(d + at, n - at, &si, &fh, &hl);
            if (r == 0) {
                info->flac.kind = SFLACD_KIND_FRAME;
                info->flac.channels = static_cast<int32_t>(fh.channels);
                info->flac.bits = static_cast<int32_t>(fh.bps);
                info->flac.rate = static_cast<int32_t>(fh.rate);
                return 0;
            }
        }
    }
    info->flac.kind = SFLACD_KIND_NONE;
    return r;
}

int sflacd_dec_frm(sflacd_ctx *h, const uint8_t *data, int size, acodec_pcm *out, int *consumed)
{
    if (!data || size <= 0 || !out || !consumed)
        return ACODEC_ERR_INPUT;
    scmn_bsr_init(&h->bsr, data, size, nullptr);
    int at = flacdec::find_sync(data, size);
    if (at < 0)
        return SFLACD_ERR_NOSYNC;
    FrameHeader &fh = *h->fh;
    int hdr_len = 0;
    int r = flacdec::parse_frame_header(data + at, size - at, &h->si, &fh, &hdr_len);
    if (r != 0)
        return r;
    const int nch = static_cast<int>(fh.channels);
    const int block = static_cast<int>(fh.block);

    // The caller sized its buffers from STREAMINFO: a frame that is longer,
    // has more channels or wider samples would run past them.
    if (h->si.have) {
        if ((h->si.max_block != 0 && fh.block > h->si.max_block) || fh.channels > h->si.channels ||
            (fh.bps + 7) / 8 > (h->si.bps + 7) / 8)
            return ACODEC_ERR_INPUT;
    }

    // Output variant for the create words and the coded channel count.
    const int w1 = h->cdsc.out_channels, w2 = h->cdsc.out_bytes;
    if (w1 < 0 || w1 > 2 || w2 < 0 || w2 > 2)
        return ACODEC_ERR_UNSUPPORTED;
    const bool pck = h->cdsc.interleave != 0;
    const int idx = w2 + 3 * w1 + 9 * (nch - 1);
    sflacd_mux_fn fn = (pck ? sflacd_tbl_fn_mux_pck : sflacd_tbl_fn_mux_unpck)[idx];
    if (!fn)
        return ACODEC_ERR_UNSUPPORTED;
    // Six planar buffers are written for two requested channels; report
    // all six.
    const int out_ch = (!pck && nch == 6) ? 6 : (w1 ? w1 : nch);
    const int out_bits = w2 ? w2 * 8 : static_cast<int>(fh.bps);
    for (int k = 0; k < (pck ? 1 : out_ch); k++)
        if (!out->buf[k])
            return ACODEC_ERR_INPUT;

    // A 33-bit side channel is decoded as int64: twice the room.
    const bool wide_side = fh.bps == 32 && fh.assign >= 8;
    r = ensure_channels(h, wide_side ? 2 * block : block, nch);
    if (r != 0)
        return r;
    int frame_len = 0;
    r = flacdec::decode_subframes(data + at, size - at, hdr_len, &fh, h->ch, &frame_len);
    if (r != 0)
        return r;
    r = fn(h->ch, block, nch, static_cast<int>(fh.bps), out->buf);
    if (r != 0)
        return r;

    const int bytes_per = (out_bits + 7) / 8;
    out->rate = static_cast<int32_t>(fh.rate);
    out->channels = out_ch;
    out->bits = out_bits;
    if (pck) {
        out->samples[0] = block * out_ch;
        out->bytes[0] = block * out_ch * bytes_per;
        out->interleaved = 1;
    } else {
        for (int k = 0; k < out_ch; k++) {
            out->samples[k] = block;
            out->bytes[k] = block * bytes_per;
        }
        out->interleaved = 0;
    }
    if (!fh.variable && !(h->si.have && !h->si.fixed))
        h->last_frame_no = fh.frame_no;
    h->frames++;
    *consumed = at + frame_len;
    return 0;
}

int sflacd_dec(sflacd_ctx *h, const acodec_bs *in, acodec_pcm *out, acodec_stat *stat)
{
    if (!in || !in->data || in->len <= 0)
        return ACODEC_ERR_INPUT;
    const uint8_t *d = in->data;
    const int n = in->len;
    int used = 0;
    bool meta = false;
    if (flacdec::is_metadata(d, n)) {
        StreamInfo si{};
        int r = flacdec::parse_metadata(d, n, &si, &used);
        if (r == 0) {
            h->si = si;
            int cap = si.max_block > 0 ? static_cast<int>(si.max_block) : 0;
            if (cap > 0)
                r = ensure_channels(h, cap, static_cast<int>(si.channels));
        }
        if (r != 0) {
            put_status(stat, 0, 0, h->last_frame_no, SFLACD_KIND_NONE, nullptr);
            return r;
        }
        meta = true;
    }
    const int idle_kind = meta ? SFLACD_KIND_META : SFLACD_KIND_NONE;
    if (used >= n || !out) {
        put_status(stat, 0, used, h->last_frame_no, idle_kind, nullptr);
        return 0;
    }
    int frm = 0;
    int r = h->dec_frm(h, d + used, n - used, out, &frm);
    if (r == SFLACD_ERR_NOSYNC) {
        put_status(stat, 0, n, h->last_frame_no, idle_kind, out);
        return 0;
    }
    if (r != 0) {
        put_status(stat, 0, 0, h->last_frame_no, SFLACD_KIND_NONE, nullptr);
        return r;
    }
    // The frame is in the buffers also when metadata came first.
    put_status(stat, 1, used + frm, h->last_frame_no,
               meta ? SFLACD_KIND_META_FRAME : SFLACD_KIND_FRAME, out);
    return 0;
}

}  // extern "C"
