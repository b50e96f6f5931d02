// HEVC thumbnail wrapper over the thumbnail HEVC decoder.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <mediathumb/sthmbc.h>
#include <vornscmn/scmn.h>

#include "arac.h"

namespace {

constexpr uint32_t kTag = 0x36355444u;

struct Hevc {
    uint32_t tag;
    Hevc *self;
    aracd_ctx *decoder;
    sxqk_bitb in;
    sxqk_imgb *picture;
    aracd_cdsc desc;
    aracd_stat stat;
    int32_t option;
};

Hevc *handle(void *h)
{
    auto *v = static_cast<Hevc *>(h);
    return v && v->tag == kTag && v->self == v ? v : nullptr;
}

bool decoder_present()
{
    return arac_init && arac_deinit && aracd_create && aracd_config && aracd_decode && aracd_pull && aracd_delete;
}

// The decoder library's set-up is process-wide: it is made by the first
// live wrapper and undone by the last one, so one handle's delete never
// pulls it from under another thread's decode.
std::mutex g_init_lock;
int32_t g_init_users = 0;

bool library_acquire()
{
    std::lock_guard<std::mutex> lock(g_init_lock);
    if (g_init_users == 0 && arac_init() != 0) return false;
    ++g_init_users;
    return true;
}

void library_release()
{
    std::lock_guard<std::mutex> lock(g_init_lock);
    if (g_init_users > 0 && --g_init_users == 0) arac_deinit();
}

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

extern "C" void *s265td_create(int32_t option, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (option < 0 || option > 2) {
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    auto *v = static_cast<Hevc *>(scmn_malloc_align32(sizeof(Hevc)));
    if (!v) {
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    std::memset(v, 0, sizeof *v);
    if (!decoder_present() || !library_acquire()) {
        scmn_mfree_align32(v);
        *err = STHMBC_ERR_FORMAT;
        return nullptr;
    }
    v->desc.kind = 1;
    v->desc.workers = nullptr;
    int32_t derr = 0;
    v->decoder = aracd_create(&v->desc, &derr);
    if (!v->decoder) {
        library_release();
        scmn_mfree_align32(v);
        *err = STHMBC_ERR_FORMAT;
        return nullptr;
    }
    int32_t one = 1, size = 4;
    aracd_config(v->decoder, ARACD_CFG_THUMBNAIL, &one, &size);
    v->option = option;
    v->self = v;
    v->tag = kTag;
    *err = 0;
    return v;
}

extern "C" int32_t s265td_decode(void *h, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    Hevc *v = handle(h);
    if (!v || !in || !in->addr || int32_t(in->data_size) <= 0 || !opt) return STHMBC_ERR_ARG;
    uint8_t *p = in->addr;
    int64_t left = int32_t(in->data_size);
    while (!v->picture) {
        if (left < 5) return STHMBC_ERR_ENDED;
        int64_t unit;
        if (v->option != 0) {
            const uint32_t len = be32(p);
            // A unit must lie inside what is left of the input.
            if (len == 0 || (len & 0x80000000u) || int64_t(len) > left - 4) return STHMBC_ERR_FORMAT;
            p[0] = p[1] = p[2] = 0;
            p[3] = 1;
            unit = 4 + int64_t(len);
        } else {
            unit = left;
        }
        std::memset(&v->in, 0, sizeof v->in);
        v->in.addr = p;
        v->in.data_size = unit;
        v->in.mt = 120;
        std::memset(&v->stat, 0, sizeof v->stat);
        v->stat.out_index = -1;
        if (aracd_decode(v->decoder, &v->in, &v->stat) < 0) return STHMBC_ERR_DATA;
        if (v->option == 0) {
            // The decoder's count, kept within the unit so that it always
            // moves on.
            unit = v->stat.consumed > 0 && v->stat.consumed <= unit ? v->stat.consumed : unit;
        }
        p += unit;
        left -= unit;
        if (v->stat.out_index >= 0) {
            int32_t one = 1, size = 4;
            aracd_config(v->decoder, ARACD_CFG_PULL_NOW, &one, &size);
            sxqk_imgb *img = nullptr;
            if (aracd_pull(v->decoder, &img) == 0 && img) v->picture = img;
        }
    }
    sxqk_imgb *img = v->picture;
    simgp_img pic{};
    pic.width[0] = img->width[0];
    pic.height[0] = img->height[0];
    for (int k = 1; k < 3; ++k) {
        pic.width[k] = (pic.width[0] + 1) / 2;
        pic.height[k] = (pic.height[0] + 1) / 2;
    }
    for (int k = 0; k < 3; ++k) {
        pic.stride[k] = img->stride[k];
        pic.buf_height[k] = pic.height[k];
        pic.plane[k] = img->plane[k];
    }
    pic.fmt = img->cs - 10;
    const int32_t rc = pic.fmt == SIMGP_FMT_YUV420 ? sthmbcd_rsz(&pic, opt, out, info) : STHMBC_ERR_FEATURE;
    if (rc == 0 && info) {
        info->decoded_width = pic.width[0];
        info->decoded_height = pic.height[0];
        info->picture = 1;
    }
    if (img->rc.release) img->rc.release(img);
    v->picture = nullptr;
    return rc;
}

extern "C" void s265td_delete(void *h)
{
    Hevc *v = handle(h);
    if (!v) return;
    aracd_delete(v->decoder);
    library_release();
    v->tag = 0;
    scmn_mfree_align32(v);
}
