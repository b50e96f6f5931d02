// MS-MPEG4 version 3 thumbnail decoder: the picture header, slices, the
// end-of-picture extension and the exported triple over the shared
// intra macroblock layer.
#include <mediathumb/smp43td.h>

#include "../msmpeg4/msm4_int.h"

namespace {

inline int32_t read012(s263t_bits *b)
{
    if (!s263t_read(b, 1)) return 0;
    return s263t_read(b, 1) ? 2 : 1;
}

} // namespace

extern "C" {

// 0, or -1 for a picture that is not intra or has no quantiser.
MSM4_API int32_t smp43td_vld_head_pic(s263t_bits *b, msm4_pic_hdr *hdr)
{
    hdr->pic_type = uint8_t(s263t_read(b, 2));
    if (hdr->pic_type != 0) return -1;
    hdr->quant = uint8_t(s263t_read(b, 5));
    hdr->slice_code = uint8_t(s263t_read(b, 5));
    hdr->chroma_set = uint8_t(read012(b));
    hdr->luma_set = uint8_t(read012(b));
    hdr->dc_set = uint8_t(s263t_read(b, 1));
    hdr->per_mb_sets = 0;
    // A quantiser of 0 has no DC scaler (its default predictor would
    // divide by zero).
    return hdr->quant ? 0 : -1;
}

// Slice height in macroblock rows for a slice code: codes of 22 and
// below have no height (their divisor is not positive) and, like codes
// that give 0, make the picture one slice.
MSM4_API int32_t smp43td_slice_height(int32_t code, int32_t mb_rows)
{
    return code > 22 ? mb_rows / (code - 22) : 0;
}

MSM4_API int32_t smp43td_dq_dc_scaler(int32_t q, int32_t luma)
{
    return msm4_variant_mp43.dc_scale[luma ? 0 : 1][q & 31];
}

MSM4_API void smp43td_vld_end_frm(msm4_ctx *h)
{
    if (s263t_used_up(&h->bits)) {
        h->rounding_toggle = 0;
        return;
    }
    h->hdr.frame_rate = s263t_read(&h->bits, 5);
    h->hdr.bit_rate = s263t_read(&h->bits, 11);
    h->rounding_toggle = uint8_t(s263t_read(&h->bits, 1));
}

MSM4_API int32_t smp43td_bs(void *handle, const uint8_t *unit, int32_t len, msm4_unit_status *st)
{
    msm4_ctx *h = msm4_handle_of(handle, SMP43TD_TAG);
    if (!h || !unit || len <= 0 || !st) return STHMBC_ERR_ARG;
    *st = msm4_unit_status{};
    s263t_bits_init(&h->bits, unit, len);
    if (smp43td_vld_head_pic(&h->bits, &h->hdr) < 0) return STHMBC_ERR_DATA;
    h->dc_scale[0] = uint8_t(smp43td_dq_dc_scaler(h->hdr.quant, 1));
    h->dc_scale[1] = uint8_t(smp43td_dq_dc_scaler(h->hdr.quant, 0));
    h->slice_height = uint8_t(smp43td_slice_height(h->hdr.slice_code, h->mb_rows));
    if (msm4_dec_frm(h) < 0) return STHMBC_ERR_DATA;
    smp43td_vld_end_frm(h);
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
    return smp43td_bs(h, unit, len, st);
}

void *smp43td_create(int32_t option, int32_t *err)
{
    return msm4_create(SMP43TD_TAG, &msm4_variant_mp43, option, err);
}

int32_t smp43td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    return msm4_decode(handle, SMP43TD_TAG, unit_fn, in, opt, out, info);
}

void smp43td_delete(void *handle) { msm4_delete(handle, SMP43TD_TAG); }

} // extern "C"
