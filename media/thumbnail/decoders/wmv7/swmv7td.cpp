// WMV7 thumbnail decoder: the picture header (with the rate fields and
// the per-macroblock table sets) and the exported triple over the shared
// intra macroblock layer.
#include <mediathumb/swmv7td.h>

#include "../msmpeg4/msm4_int.h"

namespace {

inline int32_t read012(s263t_bits *b)
{
    if (!s263t_read(b, 1)) return 0;
    return s263t_read(b, 1) ? 2 : 1;
}

} // namespace

extern "C" {

// 0, or -1 for a predicted picture or one without a quantiser. Types 2
// and 3 pass here and fail at their first macroblock.
MSM4_API int32_t swmv7td_vld_head_pic(s263t_bits *b, msm4_pic_hdr *hdr)
{
    hdr->pic_type = uint8_t(s263t_read(b, 2));
    if (hdr->pic_type == 1) return -1;
    hdr->quant = uint8_t(s263t_read(b, 5));
    hdr->slice_code = uint8_t(s263t_read(b, 5));
    hdr->frame_rate = s263t_read(b, 5);
    hdr->bit_rate = s263t_read(b, 11);
    hdr->rounding = uint8_t(s263t_read(b, 1));
    hdr->per_mb_sets = hdr->bit_rate > 50 ? uint8_t(s263t_read(b, 1)) : 0;
    if (!hdr->per_mb_sets) {
        hdr->chroma_set = uint8_t(read012(b));
        hdr->luma_set = uint8_t(read012(b));
    } else {
        hdr->chroma_set = hdr->luma_set = 0;
    }
    hdr->dc_set = uint8_t(s263t_read(b, 1));
    return hdr->quant ? 0 : -1;
}

MSM4_API int32_t swmv7td_dq_dc_scaler(int32_t q, int32_t luma)
{
    return msm4_variant_wmv7.dc_scale[luma ? 0 : 1][q & 31];
}

MSM4_API int32_t swmv7td_bs(void *handle, const uint8_t *unit, int32_t len, msm4_unit_status *st)
{
    msm4_ctx *h = msm4_handle_of(handle, SWMV7TD_TAG);
    if (!h || !unit || len <= 0 || !st) return STHMBC_ERR_ARG;
    *st = msm4_unit_status{};
    s263t_bits_init(&h->bits, unit, len);
    if (swmv7td_vld_head_pic(&h->bits, &h->hdr) < 0) return STHMBC_ERR_DATA;
    if (h->hdr.pic_type != 0) return STHMBC_ERR_DATA; // not intra: refused at its first macroblock
    h->dc_scale[0] = uint8_t(swmv7td_dq_dc_scaler(h->hdr.quant, 1));
    h->dc_scale[1] = uint8_t(swmv7td_dq_dc_scaler(h->hdr.quant, 0));
    h->slice_height = 0; // read and not used: prediction crosses slices
    if (msm4_dec_frm(h) < 0) return STHMBC_ERR_DATA;
    st->complete = 1;
    st->width = h->width;
    st->height = h->height;
    const int64_t used = s263t_bit_pos(&h->bits) / 8;
    st->consumed = int32_t(used < len ? used : len);
    st->pic_count = int32_t(h->pic_count);
    st->pic_type = h->hdr.pic_type;
    ++h->pic_count;
    return 0;
}

static int32_t unit_fn(msm4_ctx *h, const uint8_t *unit, int32_t len, msm4_unit_status *st)
{
    return swmv7td_bs(h, unit, len, st);
}

void *swmv7td_create(int32_t option, int32_t *err)
{
    return msm4_create(SWMV7TD_TAG, &msm4_variant_wmv7, option, err);
}

int32_t swmv7td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    return msm4_decode(handle, SWMV7TD_TAG, unit_fn, in, opt, out, info);
}

void swmv7td_delete(void *handle) { msm4_delete(handle, SWMV7TD_TAG); }

} // extern "C"
