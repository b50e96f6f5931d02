// Test-only stand-in of the thumbnail HEVC decoder's calls over
// libde265, so that the HEVC wrapper runs before that decoder exists.
// The library flag is process-wide, as the real decoder's: a decode or
// create without it fails with -104.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <libde265/de265.h>

#include "arac.h"

namespace {

std::atomic<int> g_initialised{0};

struct Picture {
    sxqk_imgb img;
    uint8_t *mem;
};

int32_t release_picture(void *obj)
{
    auto *p = static_cast<Picture *>(obj);
    std::free(p->mem);
    std::free(p);
    return 0;
}

bool has_vcl(const uint8_t *p, int64_t n)
{
    for (int64_t i = 0; i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && ((p[i + 3] >> 1) & 0x3F) < 32) return true;
    return false;
}

} // namespace

struct aracd_ctx {
    uint32_t tag;
    de265_decoder_context *dec;
    int32_t thumbnail;
    int32_t pull_now;
    bool flushed;
};

extern "C" int32_t arac_init(void)
{
    de265_init();
    g_initialised = 1;
    return 0;
}

extern "C" void arac_deinit(void)
{
    g_initialised = 0;
    de265_free();
}

extern "C" aracd_ctx *aracd_create(const aracd_cdsc *desc, int32_t *err)
{
    if (!g_initialised) {
        *err = -104;
        return nullptr;
    }
    if (!desc || desc->kind != 1) {
        *err = -103;
        return nullptr;
    }
    auto *d = static_cast<aracd_ctx *>(std::calloc(1, sizeof(aracd_ctx)));
    if (!d || !(d->dec = de265_new_decoder())) {
        std::free(d);
        *err = -102;
        return nullptr;
    }
    de265_set_verbosity(0);
    d->tag = 0x41524144u; // "ARAD"
    *err = 0;
    return d;
}

extern "C" int32_t aracd_config(aracd_ctx *d, int32_t id, int32_t *value, int32_t *size)
{
    if (!d || d->tag != 0x41524144u || !value || !size || *size != 4) return -105;
    if (id == ARACD_CFG_THUMBNAIL) d->thumbnail = *value ? 1 : 0;
    else if (id == ARACD_CFG_PULL_NOW) d->pull_now = *value ? 1 : 0;
    else return -103;
    return 0;
}

extern "C" int32_t aracd_decode(aracd_ctx *d, sxqk_bitb *in, aracd_stat *stat)
{
    if (!d || d->tag != 0x41524144u || !in || !stat) return -105;
    if (!g_initialised) return -104;
    stat->consumed = int32_t(in->data_size);
    stat->out_index = -1;
    if (d->flushed) return 0;
    if (de265_push_data(d->dec, in->addr, int(in->data_size), 0, nullptr) != DE265_OK) return -105;
    // In thumbnail mode the first picture is all that is wanted: once a
    // slice has come, the stream is ended so that it is output.
    if (d->thumbnail && has_vcl(in->addr, in->data_size)) {
        de265_flush_data(d->dec);
        d->flushed = true;
    }
    int more = 1;
    while (more) {
        const de265_error e = de265_decode(d->dec, &more);
        if (e == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
        if (!de265_isOK(e)) return -105;
        if (de265_peek_next_picture(d->dec)) break;
    }
    if (de265_peek_next_picture(d->dec)) stat->out_index = 0;
    return 0;
}

extern "C" int32_t aracd_pull(aracd_ctx *d, sxqk_imgb **out)
{
    if (!d || d->tag != 0x41524144u || !out) return -105;
    *out = nullptr;
    const de265_image *img = de265_get_next_picture(d->dec);
    if (!img) return 0;
    if (de265_get_chroma_format(img) != de265_chroma_420 || de265_get_bits_per_pixel(img, 0) != 8) return -102;
    auto *p = static_cast<Picture *>(std::calloc(1, sizeof(Picture)));
    const int w = de265_get_image_width(img, 0), h = de265_get_image_height(img, 0);
    const int cw = de265_get_image_width(img, 1), ch = de265_get_image_height(img, 1);
    p->mem = static_cast<uint8_t *>(std::malloc(size_t(w) * h + 2 * size_t(cw) * ch));
    if (!p->mem) {
        std::free(p);
        return -102;
    }
    uint8_t *dst = p->mem;
    for (int c = 0; c < 3; ++c) {
        int stride;
        const uint8_t *src = de265_get_image_plane(img, c, &stride);
        const int pw = c ? cw : w, ph = c ? ch : h;
        for (int y = 0; y < ph; ++y) std::memcpy(dst + size_t(y) * pw, src + size_t(y) * stride, size_t(pw));
        p->img.width[c] = pw;
        p->img.height[c] = ph;
        p->img.stride[c] = pw;
        p->img.plane[c] = dst;
        dst += size_t(pw) * ph;
    }
    p->img.cs = 11;
    p->img.rc.release = release_picture;
    *out = &p->img;
    return 0;
}

extern "C" void aracd_delete(aracd_ctx *d)
{
    if (!d || d->tag != 0x41524144u) return;
    de265_free_decoder(d->dec);
    d->tag = 0;
    std::free(d);
}
