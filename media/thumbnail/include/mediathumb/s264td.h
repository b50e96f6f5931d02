/* H.264 thumbnail decoder: the first complete intra picture (I slices,
 * CAVLC or CABAC, 4x4 and 8x8 transforms, scaling matrices, slice groups, slices
 * in any order) of progressive 8-bit 4:2:0 streams.
 * Option 0: Annex B start codes; 1 and 2: 4-byte big-endian lengths
 * (rewritten in place to 00 00 00 01). */
#ifndef MEDIATHUMB_S264TD_H
#define MEDIATHUMB_S264TD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *s264td_create(int32_t option, int32_t *err);
STHMBC_API int32_t s264td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info);
STHMBC_API void s264td_delete(void *handle);

/* Standard tables (ITU-T H.264), exported as data. */
STHMBC_API extern const uint8_t s264t_tbl_qp_scale_c_w_clip51[80];
STHMBC_API extern const uint8_t s264t_tbl_df_alpha_w_clip51[80];
STHMBC_API extern const uint8_t s264t_tbl_df_beta_w_clip51[80];
STHMBC_API extern const uint8_t s264t_tbl_df_tc0_w_clip51[80][5];
STHMBC_API extern const uint8_t s264t_tbl_blk_zig_to_ras[16];
STHMBC_API extern const uint8_t s264t_tbl_qp_div_6[52];
STHMBC_API extern const uint8_t s264td_tbl_qp_delta_to_qp[104];
STHMBC_API extern const uint8_t s264td_tbl_mb_type_s2m_i[26];
STHMBC_API extern const uint8_t s264td_tbl_sig_coeff_flag_cat_5[63];
STHMBC_API extern const uint8_t s264td_tbl_last_coeff_flag_cat_5[63];
STHMBC_API extern const uint8_t s264t_tbl_nc_to_vlc_num[17];
STHMBC_API extern const uint16_t s264t_tbl_vlc_lev_thd[7];
STHMBC_API extern const uint8_t s264t_tbl_dq_intra_default[16];
STHMBC_API extern const uint8_t s264t_tbl_dq_inter_default[16];
STHMBC_API extern const uint8_t s264t_tbl_dq8x8_intra_default[64];
STHMBC_API extern const uint8_t s264t_tbl_dq8x8_inter_default[64];
STHMBC_API extern const uint16_t s264t_tbl_dq_matrix[6][16];
STHMBC_API extern const uint16_t s264t_tbl_dq_matrix8x8[6][64];

#ifdef __cplusplus
}
#endif

#endif
