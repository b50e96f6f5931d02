// The per-decoder names of the shared layer's steps, kernels and scans:
// smp43td_/smp43t_ (MS-MPEG4 version 3), swmv7td_/swmv7t_ (WMV7) and
// swmv8td_/swmv8t_ (WMV8, ordinary intra pictures) call
// the same code with their decoder's choices.
#include "msm4_int.h"

namespace {

const uint8_t *const kMp43Scans[3] = {msm4_variant_mp43.scan[0], msm4_variant_mp43.scan[1],
                                      msm4_variant_mp43.scan[2]};

// A macroblock record that lies inside the handle's current picture.
bool placed(const msm4_ctx *h, const msm4_mb *mb)
{
    return mb && h->cbp_map && mb->mb_col < h->mb_cols && mb->mb_row < h->mb_rows && mb->luma_set < 3 &&
           mb->chroma_set < 3;
}

void idct_blk(int16_t *blk) { s263t_idct_blk_in_mb(blk); }

void idct_mb(int16_t *coef)
{
    // Every block through the full transform (a DC-only block gives the
    // same samples as the shortcut the decoder takes).
    for (int b = 0; b < 6; ++b) idct_blk(coef + s263t_tbl_blk_off_pel[b]);
}

} // namespace

#define MSM4_STEPS(td, t, tag)                                                                                        \
    MSM4_API int32_t td##_vld_mb(void *decoder, msm4_mb *mb)                                                     \
    {                                                                                                            \
        msm4_ctx *h = msm4_handle_of(decoder, tag);                                                              \
        return h && placed(h, mb) ? msm4_vld_mb(h, mb) : -1;                                                      \
    }                                                                                                            \
    MSM4_API void td##_dq_mb(msm4_mb *mb, int32_t q) { msm4_dq_mb(mb, q); }                                      \
    MSM4_API void td##_idct_mb(msm4_mb *mb) { s263t_idct_mb(mb->coef, mb->dc_only); }                           \
    MSM4_API void td##_recon_mb(void *decoder, msm4_mb *mb)                                                      \
    {                                                                                                            \
        msm4_ctx *h = msm4_handle_of(decoder, tag);                                                              \
        if (h && placed(h, mb)) msm4_recon_mb(h, mb);                                                             \
    }                                                                                                            \
    MSM4_API int32_t td##_dec_frm(void *decoder)                                                                 \
    {                                                                                                            \
        msm4_ctx *h = msm4_handle_of(decoder, tag);                                                              \
        return h && h->cbp_map ? msm4_dec_frm(h) : -1;                                                         \
    }                                                                                                            \
    MSM4_API void td##_acdc_default_frm(void *decoder)                                                           \
    {                                                                                                            \
        msm4_ctx *h = msm4_handle_of(decoder, tag);                                                              \
        if (h && h->cbp_map) msm4_acdc_default_frm(h);                                           \
    }                                                                                                            \
    MSM4_API void t##_idct_mb(int16_t *coef) { idct_mb(coef); }                                                  \
    MSM4_API void t##_idct_blk(int16_t *blk) { idct_blk(blk); }                                                  \
    MSM4_API void t##_recon_mb_cpy16x16_coef(uint8_t *dst, int32_t stride, const int16_t *coef)                 \
    {                                                                                                            \
        s263t_recon_mb_cpy16x16_coef(dst, stride, coef);                                                         \
    }                                                                                                            \
    MSM4_API void t##_recon_mb_cpy8x8_coef(uint8_t *dst, int32_t stride, const int16_t *coef)                   \
    {                                                                                                            \
        s263t_recon_mb_cpy8x8_coef(dst, stride, coef);                                                           \
    }

extern "C" {

MSM4_STEPS(smp43td, smp43t, SMP43TD_TAG)
MSM4_STEPS(swmv7td, swmv7t, SWMV7TD_TAG)
MSM4_STEPS(swmv8td, swmv8t, SWMV8TD_TAG)

// Scans as raster positions in coding order.
MSM4_API const uint8_t *smp43t_tbl_scan_zig(void) { return kMp43Scans[0]; }
MSM4_API const uint8_t *smp43t_tbl_scan_ver(void) { return kMp43Scans[1]; }
MSM4_API const uint8_t *smp43t_tbl_scan_hor(void) { return kMp43Scans[2]; }
MSM4_API const uint8_t *swmv7t_tbl_scan_zig_new_i(void) { return msm4_variant_wmv7.scan[0]; }
MSM4_API const uint8_t *swmv7t_tbl_scan_ver_new(void) { return msm4_variant_wmv7.scan[1]; }
MSM4_API const uint8_t *swmv7t_tbl_scan_hor_new(void) { return msm4_variant_wmv7.scan[2]; }

} // extern "C"
