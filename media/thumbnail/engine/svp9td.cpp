// VP9 thumbnail wrapper over libvpx. A build without libvpx keeps the
// three calls, and create refuses.
#include <cstdlib>
#include <cstring>

#include <mediathumb/sthmbc.h>
#include <vornscmn/scmn.h>

#ifdef STHMB_HAVE_VPX

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

namespace {

// Walks a run of records, each a 12-byte header that starts with a little-endian length and is
// followed by that many bytes of VP9 data, and stops at the first picture libvpx returns. That
// picture is described as a simgp_img without copying and goes through sthmbcd_rsz into the
// output. The codec state lives in the handle from create to delete, and both decode and delete
// check its tag and self pointer first.
constexpr uint32_t kTag = 0x50395444u;

struct Vp9 {
    uint32_t tag;
    Vp9 *self;
    vpx_codec_ctx_t codec;
    vpx_codec_iter_t iter;
    vpx_image_t *last;
    int32_t option;
};

Vp9 *handle(void *h)
{
    auto *v = static_cast<Vp9 *>(h);
    return v && v->tag == kTag && v->self == v ? v : nullptr;
}

// Each byte is widened before shifting, since a byte of 128 or more shifted left by 24 would not
// fit an int.
uint32_t le32(const uint8_t *p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

} // namespace

extern "C" void *svp9td_create(int32_t option, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (option != 2) {
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    auto *v = static_cast<Vp9 *>(scmn_malloc_align32(sizeof(Vp9)));
    if (!v) {
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    std::memset(v, 0, sizeof *v);
    // The macro passes the ABI version of the installed headers.
    if (vpx_codec_dec_init(&v->codec, vpx_codec_vp9_dx(), nullptr, 0) != VPX_CODEC_OK) {
        scmn_mfree_align32(v);
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    v->option = option;
    v->self = v;
    v->tag = kTag;
    *err = 0;
    return v;
}

extern "C" int32_t svp9td_decode(void *h, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    Vp9 *v = handle(h);
    // opt is required here, although sthmbcd_rsz accepts null.
    if (!v || !in || !in->addr || int32_t(in->data_size) <= 0 || !opt) return STHMBC_ERR_ARG;
    const uint8_t *p = in->addr;
    int64_t left = int32_t(in->data_size);
    // Up to 4 bytes left over end the loop, and 5 to 11 are too short for a header; both report
    // STHMBC_ERR_ENDED.
    while (left >= 5) {
        if (left < 12) return STHMBC_ERR_ENDED;
        const uint32_t len = le32(p);
        if (len == 0 || (len & 0x80000000u)) return STHMBC_ERR_FORMAT;
        // The frame must lie inside what is left of the input.
        if (int64_t(len) > left - 12) return STHMBC_ERR_FORMAT;
        if (vpx_codec_decode(&v->codec, p + 12, len, nullptr, 0) != VPX_CODEC_OK) return STHMBC_ERR_DATA;
        p += 12 + len;
        left -= 12 + int64_t(len);
        // A null iterator makes libvpx start from the first picture of the data just decoded.
        v->iter = nullptr;
        vpx_image_t *img = vpx_codec_get_frame(&v->codec, &v->iter);
        // A VP9 frame can be a hidden reference that yields no picture, so the next record is
        // tried.
        if (!img) continue;
        v->last = img;
        if (img->fmt != VPX_IMG_FMT_I420) return STHMBC_ERR_FEATURE;
        simgp_img pic{};
        pic.width[0] = int32_t(img->d_w);
        pic.height[0] = int32_t(img->d_h);
        for (int k = 1; k < 3; ++k) {
            pic.width[k] = (pic.width[0] + 1) / 2;
            pic.height[k] = (pic.height[0] + 1) / 2;
        }
        for (int k = 0; k < 3; ++k) {
            pic.stride[k] = img->stride[k];
            pic.buf_height[k] = pic.height[k];
            // The planes stay libvpx's memory, valid until the next decode call, so they are
            // scaled at once and not freed here.
            pic.plane[k] = img->planes[k];
        }
        pic.fmt = SIMGP_FMT_YUV420;
        const int32_t rc = sthmbcd_rsz(&pic, opt, out, info);
        if (rc != 0) return rc;
        if (info) {
            info->decoded_width = pic.width[0];
            info->decoded_height = pic.height[0];
            info->picture = 1;
        }
        return 0;
    }
    return STHMBC_ERR_ENDED;
}

extern "C" void svp9td_delete(void *h)
{
    Vp9 *v = handle(h);
    if (!v) return;
    // The codec context lies inside the handle, so it is destroyed before the memory goes.
    vpx_codec_destroy(&v->codec);
    v->tag = 0;
    scmn_mfree_align32(v);
}

#else

extern "C" void *svp9td_create(int32_t, int32_t *err)
{
    // The code is set along with the null return, so a caller that passes err learns of the
    // refusal both ways.
    if (err) *err = STHMBC_ERR_ARG;
    return nullptr;
}

extern "C" int32_t svp9td_decode(void *, const sthmb_bitb *, sthmbc_opt *, simgp_img *, sthmbc_info *)
{
    return STHMBC_ERR_ARG;
}

extern "C" void svp9td_delete(void *) {}

#endif
