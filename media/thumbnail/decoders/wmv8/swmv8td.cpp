// WMV8 thumbnail decoder: input framing 4 (the stream's 4 configuration
// bytes in front of the units), the sequence and picture headers, the
// ordinary intra pictures over the MS-MPEG4 family's macroblock layer
// (WMV8's choices), the loop filter, and the exported steps.
#include <mediathumb/swmv8td.h>

#include "../msmpeg4/msm4_int.h"
#include "swmv8t_dsp.h"
#include "swmv8td_x8.h"
#include "../h263/s263t_dsp.h"

namespace {

inline int32_t read012(s263t_bits *b)
{
    if (!s263t_read(b, 1)) return 0;
    return s263t_read(b, 1) ? 2 : 1;
}

inline msm4_ctx *ctx_of(void *decoder) { return msm4_handle_of(decoder, SWMV8TD_TAG); }

} // namespace

extern "C" {

// The 4 configuration bytes: 0, or -1 when fewer are given or the slice
// count is 0.
MSM4_API int32_t swmv8td_vld_slh(const uint8_t *cfg, int32_t len, msm4_seq_hdr *seq)
{
    if (!cfg || !seq || len < 4) return -1;
    const uint32_t v = uint32_t(cfg[0]) << 24 | uint32_t(cfg[1]) << 16 | uint32_t(cfg[2]) << 8 | cfg[3];
    seq->frame_rate = uint8_t(v >> 27);
    seq->bit_rate = uint16_t((v >> 16) & 0x7FF);
    seq->flag1 = uint8_t((v >> 15) & 1);
    seq->loop_filter = uint8_t((v >> 14) & 1);
    seq->flag3 = uint8_t((v >> 13) & 1);
    seq->x8_allowed = uint8_t((v >> 12) & 1);
    seq->flag5 = uint8_t((v >> 11) & 1);
    seq->per_mb_allowed = uint8_t((v >> 10) & 1);
    seq->slice_count = uint8_t((v >> 7) & 7);
    seq->have = 1;
    return seq->slice_count ? 0 : -1;
}

// 0, or -1 for a predicted picture, a quantiser of 0 or a sequence
// without slices. Table-set codes follow only a per-macroblock-set flag
// that was sent and is 0.
MSM4_API int32_t swmv8td_vld_plh(s263t_bits *b, const msm4_seq_hdr *seq, msm4_pic_hdr *hdr)
{
    hdr->pic_type = uint8_t(s263t_read(b, 1));
    if (hdr->pic_type) {
        hdr->quant = uint8_t(s263t_read(b, 5));
        return -1;
    }
    hdr->intra_code = uint8_t(s263t_read(b, 7));
    hdr->quant = uint8_t(s263t_read(b, 5));
    if (!hdr->quant || !seq->slice_count) return -1;
    hdr->x8 = seq->x8_allowed ? uint8_t(s263t_read(b, 1)) : 0;
    const bool flag_sent = !hdr->x8 && seq->per_mb_allowed;
    hdr->per_mb_sets = flag_sent ? uint8_t(s263t_read(b, 1)) : 0;
    hdr->chroma_set = hdr->luma_set = 0;
    if (flag_sent && !hdr->per_mb_sets) {
        hdr->chroma_set = uint8_t(read012(b));
        hdr->luma_set = uint8_t(read012(b));
    }
    hdr->dc_set = hdr->x8 ? 0 : uint8_t(s263t_read(b, 1));
    return 0;
}

MSM4_API int32_t swmv8td_dq_dc_scaler(int32_t q, int32_t luma)
{
    return msm4_variant_wmv8.dc_scale[luma ? 0 : 1][q & 31];
}

// The loop filter over the whole picture in the frame buffer, in its
// fixed edge order, with the picture's quantiser.
MSM4_API void swmv8td_df(void *decoder)
{
    msm4_ctx *h = ctx_of(decoder);
    if (!h || !h->fb.origin[0] || !h->mb_cols || !h->mb_rows) return;
    const swmv8t_dsp *k = swmv8t_dsp_best();
    const int32_t q = h->hdr.quant, mbw = h->mb_cols, mbh = h->mb_rows;
    const int32_t ys = h->fb.luma_stride;
    uint8_t *y = h->fb.origin[0];
    for (int32_t r = 0; r < mbh; ++r) {
        const bool last = r == mbh - 1;
        uint8_t *row = y + int64_t(16 * r) * ys;
        auto hor = [&](int32_t c) {
            k->df_hor(row + 7 * ys + 16 * c, q, ys, 16);
            if (!last) k->df_hor(row + 15 * ys + 16 * c, q, ys, 16);
        };
        hor(0);
        for (int32_t c = 1; c < mbw; ++c) {
            k->df_ver(row + 16 * c - 9, q, ys, 16);
            hor(c);
            k->df_ver(row + 16 * c - 1, q, ys, 16);
        }
        k->df_ver(row + 16 * mbw - 9, q, ys, 16);
    }
    const int32_t cs = h->fb.chroma_stride;
    for (int p = 1; p < 3; ++p) {
        uint8_t *c0 = h->fb.origin[p];
        for (int32_t r = 0; r < mbh; ++r) {
            const bool last = r == mbh - 1;
            uint8_t *row = c0 + int64_t(8 * r) * cs;
            if (!last) k->df_hor(row + 7 * cs, q, cs, 8);
            for (int32_t c = 1; c < mbw; ++c) {
                if (!last) k->df_hor(row + 7 * cs + 8 * c, q, cs, 8);
                k->df_ver(row + 8 * c - 1, q, cs, 8);
            }
        }
    }
}

MSM4_API void swmv8t_df_hor(uint8_t *p, int32_t q, int32_t stride, int32_t count)
{
    if (p && (count == 8 || count == 16)) swmv8t_dsp_best()->df_hor(p, q, stride, count);
}

MSM4_API void swmv8t_df_ver(uint8_t *p, int32_t q, int32_t stride, int32_t count)
{
    if (p && (count == 8 || count == 16)) swmv8t_dsp_best()->df_ver(p, q, stride, count);
}

// The X8 mode over the whole picture: 0 or -1.
MSM4_API int32_t swmv8td_dec_frm_x8(void *decoder)
{
    msm4_ctx *h = ctx_of(decoder);
    if (!h || !h->x8 || !h->x8_hist || !h->fb.origin[0]) return -1;
    swmv8_x8 &s = *h->x8;
    s = swmv8_x8{};
    s.q = h->hdr.quant;
    s.loop_filter = h->seq.loop_filter;
    s.mbw = h->mb_cols;
    s.mbh = h->mb_rows;
    s.hist = h->x8_hist;
    for (int p = 0; p < 3; ++p) {
        s.plane[p] = h->fb.origin[p];
        s.stride[p] = p ? h->fb.chroma_stride : h->fb.luma_stride;
    }
    return s.q ? swmv8td_x8_picture(h) : -1;
}

} // extern "C"

namespace {

int32_t finish(msm4_ctx *h, int32_t len, msm4_unit_status *st)
{
    st->complete = 1;
    st->width = h->width;
    st->height = h->height;
    const int64_t used = (s263t_bit_pos(&h->bits) + 7) / 8;
    st->consumed = int32_t(used < len ? used : len);
    st->pic_count = int32_t(h->pic_count);
    st->pic_type = h->hdr.pic_type;
    ++h->pic_count;
    return 0;
}

} // namespace

extern "C" {

// The first unit is the sequence header, every later one a picture: 0,
// -103 or -105.
MSM4_API int32_t swmv8td_bs(void *handle, const uint8_t *unit, int32_t len, msm4_unit_status *st)
{
    msm4_ctx *h = ctx_of(handle);
    if (!h || !unit || len <= 0 || !st) return STHMBC_ERR_ARG;
    *st = msm4_unit_status{};
    if (!h->seq.have) return swmv8td_vld_slh(unit, len, &h->seq) < 0 ? STHMBC_ERR_DATA : 0;
    s263t_bits_init(&h->bits, unit, len);
    if (swmv8td_vld_plh(&h->bits, &h->seq, &h->hdr) < 0) return STHMBC_ERR_DATA;
    if (h->hdr.x8) {
        if (swmv8td_dec_frm_x8(h) < 0) return STHMBC_ERR_DATA;
        return finish(h, len, st);
    }
    h->dc_scale[0] = uint8_t(swmv8td_dq_dc_scaler(h->hdr.quant, 1));
    h->dc_scale[1] = uint8_t(swmv8td_dq_dc_scaler(h->hdr.quant, 0));
    h->slice_height = uint8_t(h->mb_rows / h->seq.slice_count);
    if (msm4_dec_frm(h) < 0) return STHMBC_ERR_DATA;
    if (h->seq.loop_filter) swmv8td_df(h);
    return finish(h, len, st);
}

static int32_t unit_fn(msm4_ctx *h, const uint8_t *unit, int32_t len, msm4_unit_status *st)
{
    return swmv8td_bs(h, unit, len, st);
}

void *swmv8td_create(int32_t option, int32_t *err)
{
    return msm4_create_opt(SWMV8TD_TAG, &msm4_variant_wmv8, 4, option, err);
}

int32_t swmv8td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    // One decode call reads its own sequence header.
    if (msm4_ctx *h = ctx_of(handle)) h->seq = msm4_seq_hdr{};
    return msm4_decode_cfg(handle, SWMV8TD_TAG, unit_fn, 4, in, opt, out, info);
}

void swmv8td_delete(void *handle) { msm4_delete(handle, SWMV8TD_TAG); }

// Predictor reset of a picture.
MSM4_API void swmv8td_acdc_flush(void *decoder)
{
    msm4_ctx *h = ctx_of(decoder);
    if (h && h->cbp_map) msm4_acdc_default_frm(h);
}

// X8 kernels under their step names: the twelve predictors from the
// 41-byte edge array, the transform of 64 coefficients in place (row
// pitch 8), the clamped add, and the block filter of the top or left edge.
#define SWMV8T_SC(k)                                                                                             \
    MSM4_API void swmv8t_x8_sc_##k(const uint8_t *edge, uint8_t *dst, int32_t stride)                            \
    {                                                                                                            \
        if (edge && dst) swmv8t_x8_sc(k, edge, dst, stride);                                                     \
    }
SWMV8T_SC(0)
SWMV8T_SC(1)
SWMV8T_SC(2)
SWMV8T_SC(3)
SWMV8T_SC(4)
SWMV8T_SC(5)
SWMV8T_SC(6)
SWMV8T_SC(7)
SWMV8T_SC(8)
SWMV8T_SC(9)
SWMV8T_SC(10)
SWMV8T_SC(11)
#undef SWMV8T_SC

MSM4_API void swmv8t_x8_idct(int16_t *coef)
{
    if (coef) s263t_dsp_best()->idct(coef, 8);
}

MSM4_API void swmv8t_x8_recon_blk(uint8_t *dst, const int16_t *coef, int32_t stride)
{
    if (dst && coef) swmv8t_dsp_best()->x8_add(dst, stride, coef);
}

MSM4_API void swmv8t_x8_df_hor(uint8_t *origin, int32_t stride, int32_t q)
{
    if (origin) swmv8t_x8_df(origin, stride, q, false);
}

MSM4_API void swmv8t_x8_df_ver(uint8_t *origin, int32_t stride, int32_t q)
{
    if (origin) swmv8t_x8_df(origin, stride, q, true);
}

MSM4_API const uint8_t *swmv8t_tbl_iscan_x8_normal(void) { return swmv8td_x8_scans[0]; }
MSM4_API const uint8_t *swmv8t_tbl_iscan_x8_hor(void) { return swmv8td_x8_scans[1]; }
MSM4_API const uint8_t *swmv8t_tbl_iscan_x8_ver(void) { return swmv8td_x8_scans[2]; }

// Scans as raster positions in coding order.
MSM4_API const uint8_t *swmv8t_tbl_iscan_intra_normal(void) { return msm4_variant_wmv8.scan[0]; }
MSM4_API const uint8_t *swmv8t_tbl_iscan_intra_ver(void) { return msm4_variant_wmv8.scan[1]; }
MSM4_API const uint8_t *swmv8t_tbl_iscan_intra_hor(void) { return msm4_variant_wmv8.scan[2]; }

} // extern "C"
