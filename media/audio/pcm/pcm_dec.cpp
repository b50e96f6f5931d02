// PCM-family front end: descriptors, handle, output mapping and the four
// decode functions.
#include <audcodec/pcmdec.h>

#include <cstring>

#include "frame/acodec_frame.h"
#include "pcm_kernels.h"

struct sxpcmd_ctx {
    uint32_t tag;
    int32_t type;
    int32_t channels;
    int32_t block;
    int32_t interleave;
    int32_t out_channels;
    int32_t zero5;
    int32_t zero6;
    sxpcmd_ctx *self;
    const sxpcm_desc *desc;
    sxpcmd_dec_fn dec;
    void *work;
};

namespace {

struct G711Work {
    int32_t first;
    void (*conv)(const uint8_t *, int, int16_t *);
};

struct G726Work {
    int32_t first;
    xpcm::G726State st;
};

struct AdpcmWork {
    int32_t first;
    int32_t block;
    int32_t channels;
};

// Where the samples of one call go.
struct Dest {
    int16_t *d0;  // mono or interleaved (slot 0), or planar channel 0 (slot 1)
    int16_t *d1;  // planar channel 1 (slot 2)
    bool two;
    bool planar;
};

bool dest_for(const sxpcmd_ctx *h, acodec_pcm *out, Dest &d)
{
    d.two = h->out_channels == 2;
    d.planar = d.two && h->interleave == 0;
    if (d.planar) {
        d.d0 = static_cast<int16_t *>(out->buf[1]);
        d.d1 = static_cast<int16_t *>(out->buf[2]);
        return d.d0 && d.d1;
    }
    d.d0 = static_cast<int16_t *>(out->buf[0]);
    d.d1 = nullptr;
    return d.d0 != nullptr;
}

void fill_record(const sxpcmd_ctx *h, acodec_pcm *out, const Dest &d, int n)
{
    if (d.planar) {
        out->samples[1] = out->samples[2] = n;
        out->bytes[1] = out->bytes[2] = 2 * n;
        out->interleaved = 0;
    } else if (d.two) {
        out->samples[0] = 2 * n;
        out->bytes[0] = 4 * n;
        out->interleaved = 1;
    } else {
        out->samples[0] = n;
        out->bytes[0] = 2 * n;
        out->interleaved = h->interleave;
    }
    out->channels = d.two ? 2 : 1;
    out->bits = 16;
}

// Mono samples already in d.d0[0..n-1]: spread them to two channels.
void spread_mono(const Dest &d, int n)
{
    if (!d.two)
        return;
    if (d.planar) {
        std::memcpy(d.d1, d.d0, sizeof(int16_t) * static_cast<size_t>(n));
        return;
    }
    for (int i = n - 1; i >= 0; i--) {
        int16_t v = d.d0[i];
        d.d0[2 * i] = v;
        d.d0[2 * i + 1] = v;
    }
}

int pcm_platform_init_hook(int *err)
{
    if (err)
        *err = 0;
    return sxpcm_platform_init();
}

template <int Bits>
int g726_init_bits(sxpcmd_ctx *h)
{
    if (h->channels != 1)
        return ACODEC_ERR_HANDLE;
    auto *w = static_cast<G726Work *>(h->work);
    w->first = 0;
    xpcm::g726_init(&w->st, Bits);
    h->dec = sxpcmd_g726_dec;
    return 0;
}

int adpcm_init(sxpcmd_ctx *h, sxpcmd_dec_fn dec)
{
    if ((h->channels != 1 && h->channels != 2) || h->block <= 0)
        return ACODEC_ERR_HANDLE;
    auto *w = static_cast<AdpcmWork *>(h->work);
    w->first = 0;
    w->block = h->block;
    w->channels = h->channels;
    h->dec = dec;
    return 0;
}

template <class Block>
int adpcm_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out, int *consumed, Block block)
{
    auto *w = static_cast<AdpcmWork *>(h->work);
    if (!out)
        return ACODEC_ERR_INPUT;
    Dest d;
    if (!dest_for(h, out, d))
        return ACODEC_ERR_INPUT;
    const int len = in->len < w->block ? in->len : w->block;
    const bool stereo = w->channels == 2;
    int n;
    if (d.planar) {
        n = block(in->data, len, w->channels, [&](int i, int16_t l, int16_t r) {
            d.d0[i] = l;
            d.d1[i] = r;
        });
    } else if (d.two) {
        n = block(in->data, len, w->channels, [&](int i, int16_t l, int16_t r) {
            d.d0[2 * i] = l;
            d.d0[2 * i + 1] = r;
        });
    } else if (stereo) {
        n = block(in->data, len, w->channels, [&](int i, int16_t l, int16_t r) {
            d.d0[i] = static_cast<int16_t>((l + r) >> 1);
        });
    } else {
        n = block(in->data, len, w->channels,
                  [&](int i, int16_t l, int16_t) { d.d0[i] = l; });
    }
    if (n < 0)
        return ACODEC_ERR_INPUT;
    fill_record(h, out, d, n);
    if (consumed)
        *consumed = len;
    return 0;
}

}  // namespace

extern "C" {

int32_t sxpcm_inited = 0;

int sxpcm_platform_init(void)
{
    return 0;
}

void sxpcm_platform_deinit(void) {}

int sxpcm_init(void)
{
    return acodec_family_init(&sxpcm_inited, pcm_platform_init_hook);
}

void sxpcm_deinit(void)
{
    acodec_family_deinit(&sxpcm_inited, sxpcm_platform_deinit);
}

// ---- G.711 ----

int sxpcmd_g711_platform_init(sxpcmd_ctx *h)
{
    auto *w = static_cast<G711Work *>(h->work);
    w->first = 0;
    w->conv = h->type == SXPCM_TYPE_G711_ALAW ? xpcm::alaw_expand : xpcm::mulaw_expand;
    h->dec = sxpcmd_g711_dec;
    return 0;
}

void sxpcmd_g711_platform_deinit(sxpcmd_ctx *h)
{
    h->dec = nullptr;
}

int sxpcmd_g711_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out, int *consumed)
{
    auto *w = static_cast<G711Work *>(h->work);
    Dest d;
    if (!out || !dest_for(h, out, d))
        return ACODEC_ERR_INPUT;
    const int n = in->len;
    w->conv(in->data, n, d.d0);
    spread_mono(d, n);
    fill_record(h, out, d, n);
    if (consumed)
        *consumed = n;
    return 0;
}

// ---- G.726 ----

int sxpcmd_g726_platform_init(sxpcmd_ctx *h)
{
    switch (h->type) {
    case SXPCM_TYPE_G726_16K:
        return g726_init_bits<2>(h);
    case SXPCM_TYPE_G726_24K:
        return g726_init_bits<3>(h);
    case SXPCM_TYPE_G726_32K:
        return g726_init_bits<4>(h);
    case SXPCM_TYPE_G726_40K:
        return g726_init_bits<5>(h);
    default:
        return ACODEC_ERR_UNSUPPORTED;
    }
}

void sxpcmd_g726_platform_deinit(sxpcmd_ctx *h)
{
    h->dec = nullptr;
}

int sxpcmd_g726_platform_reset(sxpcmd_ctx *h)
{
    auto *w = static_cast<G726Work *>(h->work);
    xpcm::g726_reset(&w->st);
    return 0;
}

int sxpcmd_g726_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out, int *consumed)
{
    auto *w = static_cast<G726Work *>(h->work);
    Dest d;
    if (!out || !dest_for(h, out, d))
        return ACODEC_ERR_INPUT;
    const int n = xpcm::g726_decode_buf(&w->st, in->data, in->len, d.d0);
    spread_mono(d, n);
    fill_record(h, out, d, n);
    if (consumed)
        *consumed = in->len;
    return 0;
}

// ---- IMA and MS ADPCM ----

int sxpcmd_ima_platform_init(sxpcmd_ctx *h)
{
    return adpcm_init(h, sxpcmd_ima_dec);
}

void sxpcmd_ima_platform_deinit(sxpcmd_ctx *h)
{
    h->dec = nullptr;
}

int sxpcmd_ms_platform_init(sxpcmd_ctx *h)
{
    return adpcm_init(h, sxpcmd_ms_dec);
}

void sxpcmd_ms_platform_deinit(sxpcmd_ctx *h)
{
    h->dec = nullptr;
}

int sxpcmd_ima_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out, int *consumed)
{
    return adpcm_dec(h, in, out, consumed, [](const uint8_t *p, int len, int ch, auto &&sink) {
        return xpcm::ima_block_t(p, len, ch, sink);
    });
}

int sxpcmd_ms_dec(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out, int *consumed)
{
    return adpcm_dec(h, in, out, consumed, [](const uint8_t *p, int len, int ch, auto &&sink) {
        return xpcm::ms_block_t(p, len, ch, sink);
    });
}

// ---- descriptors and front end ----

const sxpcm_desc sxpcm_g711_alaw_decoder = {SXPCM_TYPE_G711_ALAW, sizeof(G711Work),
                                            sxpcmd_g711_platform_init,
                                            sxpcmd_g711_platform_deinit, nullptr};
const sxpcm_desc sxpcm_g711_mlaw_decoder = {SXPCM_TYPE_G711_MLAW, sizeof(G711Work),
                                            sxpcmd_g711_platform_init,
                                            sxpcmd_g711_platform_deinit, nullptr};
const sxpcm_desc sxpcm_g726_16k_decoder = {SXPCM_TYPE_G726_16K, sizeof(G726Work),
                                           sxpcmd_g726_platform_init,
                                           sxpcmd_g726_platform_deinit,
                                           sxpcmd_g726_platform_reset};
const sxpcm_desc sxpcm_g726_24k_decoder = {SXPCM_TYPE_G726_24K, sizeof(G726Work),
                                           sxpcmd_g726_platform_init,
                                           sxpcmd_g726_platform_deinit,
                                           sxpcmd_g726_platform_reset};
const sxpcm_desc sxpcm_g726_32k_decoder = {SXPCM_TYPE_G726_32K, sizeof(G726Work),
                                           sxpcmd_g726_platform_init,
                                           sxpcmd_g726_platform_deinit,
                                           sxpcmd_g726_platform_reset};
const sxpcm_desc sxpcm_g726_40k_decoder = {SXPCM_TYPE_G726_40K, sizeof(G726Work),
                                           sxpcmd_g726_platform_init,
                                           sxpcmd_g726_platform_deinit,
                                           sxpcmd_g726_platform_reset};
const sxpcm_desc sxpcm_adpcm_ima_decoder = {SXPCM_TYPE_ADPCM_IMA, sizeof(AdpcmWork),
                                            sxpcmd_ima_platform_init,
                                            sxpcmd_ima_platform_deinit, nullptr};
const sxpcm_desc sxpcm_adpcm_ms_decoder = {SXPCM_TYPE_ADPCM_MS, sizeof(AdpcmWork),
                                           sxpcmd_ms_platform_init, sxpcmd_ms_platform_deinit,
                                           nullptr};

const sxpcm_desc *sxpcmd_search_decoders(int type)
{
    static const sxpcm_desc *const all[] = {
        &sxpcm_g711_alaw_decoder, &sxpcm_g711_mlaw_decoder, &sxpcm_g726_16k_decoder,
        &sxpcm_g726_24k_decoder,  &sxpcm_g726_32k_decoder,  &sxpcm_g726_40k_decoder,
        &sxpcm_adpcm_ima_decoder, &sxpcm_adpcm_ms_decoder};
    for (const sxpcm_desc *d : all)
        if (d->type == type)
            return d;
    return nullptr;
}

sxpcmd_ctx *sxpcmd_create(const acodec_cdsc *cdsc, int *err)
{
    if (!sxpcm_inited) {
        acodec_set_err(err, ACODEC_ERR_NOT_INITED);
        return nullptr;
    }
    if (!cdsc) {
        acodec_set_err(err, ACODEC_ERR_HANDLE);
        return nullptr;
    }
    const acodec_cdsc_pcmd &w = cdsc->pcmd;
    if (w.interleave < 0 || w.interleave >= 2 || w.out_channels < 0 || w.out_channels >= 3) {
        acodec_set_err(err, ACODEC_ERR_HANDLE);
        return nullptr;
    }
    const sxpcm_desc *desc = sxpcmd_search_decoders(w.type);
    if (!desc) {
        acodec_set_err(err, ACODEC_ERR_UNSUPPORTED);
        return nullptr;
    }
    if (desc->work_size < 1) {
        acodec_set_err(err, ACODEC_ERR_HANDLE);
        return nullptr;
    }
    if (!desc->init) {
        acodec_set_err(err, ACODEC_ERR_NOT_INITED);
        return nullptr;
    }
    if (w.zero5 != 0 || w.zero6 != 0) {
        acodec_set_err(err, ACODEC_ERR_UNSUPPORTED);
        return nullptr;
    }
    auto *h = static_cast<sxpcmd_ctx *>(acodec_zalloc(sizeof(sxpcmd_ctx)));
    void *work = h ? acodec_zalloc(desc->work_size) : nullptr;
    if (!h || !work) {
        acodec_free(work);
        acodec_free(h);
        acodec_set_err(err, ACODEC_ERR_NOMEM);
        return nullptr;
    }
    h->type = w.type;
    h->channels = w.channels;
    h->block = w.block_size;
    h->interleave = w.interleave;
    h->out_channels = w.out_channels;
    h->zero5 = w.zero5;
    h->zero6 = w.zero6;
    h->desc = desc;
    h->work = work;
    int r = desc->init(h);
    if (r == 0 && !h->dec)
        r = ACODEC_ERR_NOT_INITED;
    if (r != 0) {
        if (desc->deinit)
            desc->deinit(h);
        acodec_free(work);
        acodec_free(h);
        acodec_set_err(err, r);
        return nullptr;
    }
    acodec_seal(h, ACODEC_TAG_PCMD, reinterpret_cast<void **>(&h->self));
    acodec_set_err(err, 0);
    return h;
}

int sxpcmd_decode(sxpcmd_ctx *h, const acodec_bs *in, acodec_pcm *out, int *consumed)
{
    int e = acodec_check_call(h, ACODEC_TAG_PCMD, in);
    if (e)
        return e;
    return h->dec(h, in, out, consumed);
}

int sxpcmd_reset(sxpcmd_ctx *h)
{
    if (!acodec_tag_is(h, ACODEC_TAG_PCMD))
        return ACODEC_ERR_HANDLE;
    return h->desc->reset ? h->desc->reset(h) : 0;
}

void sxpcmd_delete(sxpcmd_ctx *h)
{
    if (!acodec_tag_is(h, ACODEC_TAG_PCMD))
        return;
    if (h->desc->deinit)
        h->desc->deinit(h);
    acodec_free(h->work);
    acodec_unseal(h, reinterpret_cast<void **>(&h->self));
    acodec_free(h);
}

}  // extern "C"
