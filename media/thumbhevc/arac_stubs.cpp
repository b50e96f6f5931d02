// Slice data and pixel stages that later work fills in: until then the
// slice function counts a segment's CTUs as done and leaves the samples
// mid-grey, and the loop filters have nothing to do.
#include "arac_ctx.h"

#include <cstring>

namespace {

void grey_fill(arac_picbuf *p)
{
    int bd = p->bit_depth;
    for (int i = 0; i < 3; i++) {
        int w = i ? p->width_chroma : p->width, hh = i ? p->height_chroma : p->height;
        int s = i ? p->stride_chroma : p->stride_luma;
        auto *o = static_cast<uint8_t *>(p->origin[i]);
        for (int y = 0; y < hh; y++) {
            if (bd == 8)
                std::memset(o + static_cast<ptrdiff_t>(y) * s, 128, static_cast<size_t>(w));
            else
                sxqk_mset16(reinterpret_cast<uint16_t *>(o + static_cast<ptrdiff_t>(y) * s),
                            static_cast<uint16_t>(1u << (bd - 1)), static_cast<size_t>(w));
        }
    }
}

} // namespace

extern "C" {

int aracd_dec_slice(aracd_ctx *h, aracd_eco *)
{
    if (!h->pic)
        return ARACD_ERR_STATE;
    if (h->sh.first_slice_segment_in_pic_flag || h->sh.slice_segment_address == 0)
        grey_fill(h->pic);
    h->ctu_remaining = 0;
    h->pic->flags[1] |= ARAC_PP_FINISH;
    return aracd_post_proc(h, h->pic);
}

int aracd_dec_slice_mt_delayed_post(aracd_ctx *h, aracd_eco *eco) { return aracd_dec_slice(h, eco); }

void arac_sync_wake(volatile int32_t *p, int32_t value) { *p = value; }

int aracd_eco_init(aracd_eco *) { return 0; }

void aracd_cabac_deinit(aracd_bsr *r)
{
    if (r)
        r->cabac = nullptr;
}

} // extern "C"
