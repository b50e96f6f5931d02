/* H.264 thumbnail decoder: the first complete intra picture (I slices,
 * CAVLC or CABAC, 4x4 and 8x8 transforms, scaling matrices, slice groups, slices
 * in any order) of progressive 8-bit 4:2:0 streams.
 * Option 0: Annex B start codes; 1 and 2: 4-byte big-endian lengths
 * (rewritten in place to 00 00 00 01).
 *
 * Besides the decoder triple the stages are exported: the unit reader and
 * parameter sets, the slice header and slice groups, the CAVLC macroblock
 * layer, dequantisation, transforms, intra prediction, reconstruction and
 * deblocking, with the records they work on kept opaque. */
#ifndef MEDIATHUMB_S264TD_H
#define MEDIATHUMB_S264TD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

struct s264td_ctx;       /* decoder handle */
struct s264td_bs;        /* bit reader over one NAL unit */
struct s264td_nal_hdr;   /* nal_unit_type, nal_ref_idc, forbidden_zero_bit */
struct s264td_sps;       /* sequence parameter set, linked into the handle's list */
struct s264td_pps;       /* picture parameter set, linked into the handle's list */
struct s264td_slice_hdr; /* slice header */
struct s264td_mbrec;     /* macroblock work record */

/* Status after one NAL unit: picture complete, picture width and height,
 * bytes of the unit consumed, index of the completed picture, the NAL unit
 * type with the frame-packing mode in bits 8-15, nal_ref_idc. */
typedef struct s264td_unit_stat {
    int32_t complete;
    int32_t width;
    int32_t height;
    int32_t consumed;
    int32_t index;
    int32_t type;
    int32_t ref_idc;
} s264td_unit_stat;

STHMBC_API void *s264td_create(int32_t option, int32_t *err);
STHMBC_API int32_t s264td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info);
STHMBC_API void s264td_delete(void *handle);

/* ---- NAL units and the bit reader ---- */

/* Moves the reader to the byte after the first 00 00 01 within the unit's
 * first size - 3 bytes and ends the unit at the next start code or at its
 * end, trailing zero bytes removed: 0, or -1 without a start code. */
STHMBC_API int32_t s264td_bs_annexb_to_ebsp(struct s264td_bs *b);
/* The refill: at least `bytes` more bytes (at most 4 asked) of the unit
 * into the cache, emulation-prevention bytes dropped; zero bits past the
 * unit's end. 0, or -1 when the unit had nothing left. */
STHMBC_API int32_t s264td_bs_flush(struct s264td_bs *b, int32_t bytes);
/* Drops the unit's trailing zero bytes and counts them: 0. */
STHMBC_API int32_t s264td_bs_remove_trailing_zero_byte(struct s264td_bs *b);
/* NAL header: 0, or -1 for a type outside 1..12, an IDR slice with
 * nal_ref_idc 0 or types 6, 9-12 with nal_ref_idc other than 0. */
STHMBC_API int32_t s264td_vld_head_nal(struct s264td_bs *b, struct s264td_nal_hdr *nal);
/* ue(v) (0xFFFFFFFF for a code longer than 32 bits or past the end),
 * se(v) (INT32_MIN then), te(v) with its range. */
STHMBC_API uint32_t s264td_bs_read_ue(struct s264td_bs *b);
STHMBC_API int32_t s264td_bs_read_se(struct s264td_bs *b);
STHMBC_API uint32_t s264td_bs_read_te(struct s264td_bs *b, int32_t range);
STHMBC_API int32_t s264td_bs_is_more_rbsp_data(const struct s264td_bs *b);
/* rbsp_trailing_bits: 0, or -1 when the next bit is not the stop bit or
 * a bit up to the byte boundary is not 0. */
STHMBC_API int32_t s264td_bs_read_rbsp_trailing_bits(struct s264td_bs *b);

/* ---- Parameter sets (doubly linked lists, newest first) ---- */

STHMBC_API struct s264td_sps *s264td_sps_alloc(struct s264td_sps **head);
STHMBC_API struct s264td_sps *s264td_sps_get(struct s264td_sps *list, int32_t id);
STHMBC_API void s264td_sps_free(struct s264td_sps **head, struct s264td_sps *sps);
STHMBC_API void s264td_sps_free_all(struct s264td_sps **head);
/* seq_parameter_set_id (0-31) or -1; the reader does not move. */
STHMBC_API int32_t s264td_sps_peek_paramset_id(const struct s264td_bs *b);
STHMBC_API int32_t s264td_sps_dec(struct s264td_bs *b, struct s264td_sps *sps);
STHMBC_API struct s264td_pps *s264td_pps_alloc(struct s264td_pps **head);
STHMBC_API struct s264td_pps *s264td_pps_get(struct s264td_pps *list, int32_t id);
STHMBC_API void s264td_pps_free(struct s264td_pps **head, struct s264td_pps *pps);
STHMBC_API void s264td_pps_free_all(struct s264td_pps **head);
STHMBC_API int32_t s264td_pps_peek_paramset_id(const struct s264td_bs *b); /* 0-255 or -1 */
STHMBC_API int32_t s264td_pps_dec(struct s264td_bs *b, struct s264td_pps *pps);
/* One scaling list of size 16 or 64, stored in raster order. */
STHMBC_API void s264td_scaling_list(struct s264td_bs *b, uint8_t *list, int32_t size, uint8_t *use_default);
STHMBC_API void s264td_sps_skip_hrd(struct s264td_bs *b);

/* ---- Other units and the decode call's helpers ---- */

STHMBC_API int32_t s264td_vld_sei_data(struct s264td_bs *b, struct s264td_ctx *h);
STHMBC_API int32_t s264td_vld_aud_data(struct s264td_bs *b);
STHMBC_API int32_t s264td_vld_filler_data(struct s264td_bs *b);
STHMBC_API void s264td_unit_status(struct s264td_ctx *h, const sthmbc_frmbuf *fb, int32_t index,
                                   s264td_unit_stat *st);
STHMBC_API void s264td_free_frame_memory(struct s264td_ctx *h);

/* ---- Slice header and slice groups ---- */

STHMBC_API int32_t s264td_vld_head_slice_beg(struct s264td_bs *b, struct s264td_slice_hdr *sh);
STHMBC_API int32_t s264td_vld_head_slice_mid(struct s264td_ctx *h, struct s264td_bs *b, const struct s264td_sps *sps,
                                             const struct s264td_pps *pps, const struct s264td_nal_hdr *nal,
                                             struct s264td_slice_hdr *sh);
/* slice_group_change_cycle from the handle's reader: 0, or -1 when out of range. */
STHMBC_API int32_t s264td_vld_head_slice_end(struct s264td_ctx *h, const struct s264td_sps *sps,
                                             const struct s264td_pps *pps, struct s264td_slice_hdr *sh);
/* The slice-group map of the current slice: 0 or -1. */
STHMBC_API int32_t s264td_fmo_init(struct s264td_ctx *h, const struct s264td_pps *pps);
/* Counts the work record's macroblock as decoded and moves it to the next
 * macroblock of its slice group (address 65535 when there is none). */
STHMBC_API void s264td_fmo_next_mb(struct s264td_ctx *h, struct s264td_mbrec *mb);
STHMBC_API int32_t s264td_fmo_map_interleaved(struct s264td_ctx *h, const struct s264td_pps *pps);
STHMBC_API int32_t s264td_fmo_map_dispersed(struct s264td_ctx *h, const struct s264td_pps *pps);
STHMBC_API int32_t s264td_fmo_map_foreground(struct s264td_ctx *h, const struct s264td_pps *pps);
STHMBC_API int32_t s264td_fmo_map_box_out(struct s264td_ctx *h, const struct s264td_pps *pps);
STHMBC_API int32_t s264td_fmo_map_raster(struct s264td_ctx *h, const struct s264td_pps *pps);
STHMBC_API int32_t s264td_fmo_map_wipe(struct s264td_ctx *h, const struct s264td_pps *pps);
STHMBC_API int32_t s264td_fmo_map_explicit(struct s264td_ctx *h, const struct s264td_pps *pps);
/* The seven builders in slice_group_map_type order. */
STHMBC_API extern int32_t (*const s264t_tbl_gen_slice_grp_map_unit[7])(struct s264td_ctx *h,
                                                                        const struct s264td_pps *pps);

/* ---- CAVLC macroblock layer ---- */

/* Neighbour availability of the work record's macroblock from the slice
 * number of every macroblock (0: not decoded) and the picture width. */
STHMBC_API void s264td_vld_get_avail_mb(struct s264td_mbrec *mb, const uint16_t *mb_slice, int32_t width,
                                        int32_t constrained_intra_pred);
/* Availability bytes of the 4x4 and 8x8 luma blocks from the macroblock's. */
STHMBC_API void s264td_vld_get_avail_blk_i4x4(struct s264td_mbrec *mb);
STHMBC_API void s264td_vld_get_avail_blk_i8x8(struct s264td_mbrec *mb);
/* One macroblock: 1 more data follows, 0 end of the slice data, -1 error. */
STHMBC_API int32_t s264td_vld_mb(struct s264td_ctx *h, struct s264td_mbrec *mb, int32_t *skip_run);
/* Kind handlers: -1, 0 (I_PCM), coded_block_pattern * 256 + 16 (Intra
 * 4x4, 8x8) or (luma pattern | chroma pattern << 12) * 256 + 15 (Intra 16x16). */
STHMBC_API int32_t s264td_vld_mb_i4x4(struct s264td_ctx *h, struct s264td_mbrec *mb, int32_t w4, int32_t mb_type);
STHMBC_API int32_t s264td_vld_mb_i8x8(struct s264td_ctx *h, struct s264td_mbrec *mb, int32_t w4, int32_t mb_type);
STHMBC_API int32_t s264td_vld_mb_i16x16(struct s264td_ctx *h, struct s264td_mbrec *mb, int32_t w4, int32_t mb_type);
STHMBC_API int32_t s264td_vld_mb_ipcm(struct s264td_ctx *h, struct s264td_mbrec *mb, int32_t w4, int32_t mb_type);
STHMBC_API int32_t s264td_vld_mb_coef(struct s264td_ctx *h, struct s264td_mbrec *mb);
/* One residual block: TotalCoeff, with the levels and the run_before of
 * each coefficient in coding order (the last takes the zeros left), or -1.
 * table: coeff_token table 0-3 (s264t_tbl_nc_to_vlc_num), -1 chroma DC. */
STHMBC_API int32_t s264td_vld_cavlc(struct s264td_bs *b, int32_t max_coeff, int32_t table, int32_t *level,
                                    int32_t *run);

/* ---- CABAC (the slice set-up and the macroblock layer) ---- */

struct s264td_cabac;
/* The CABAC record with n context-neighbour words, zero-filled, or NULL. */
STHMBC_API struct s264td_cabac *s264td_cabac_alloc(int32_t n);
/* Starts the arithmetic decoder at the reader's next byte boundary. */
STHMBC_API void s264td_cabac_set(struct s264td_bs *b, struct s264td_cabac *c);
STHMBC_API void s264td_cabac_state_init(struct s264td_cabac *c, int32_t slice_type, int32_t slice_qp,
                                        int32_t cabac_init_idc);
/* One macroblock: 1 the slice goes on, 0 end_of_slice_flag 1, -1 error. */
STHMBC_API int32_t s264td_cabac_mb(struct s264td_ctx *h, struct s264td_mbrec *mb, int32_t *skip_run);

/* ---- Dequantisation, transforms, prediction, reconstruction ---- */

/* The macroblock's dequantisation and inverse transforms with flat or
 * scaling-matrix level scales; the decoder picks one per parameter sets. */
STHMBC_API void s264td_dqit_flat(struct s264td_ctx *h, struct s264td_mbrec *mb, int32_t addr2);
STHMBC_API void s264td_dqit_matrix(struct s264td_ctx *h, struct s264td_mbrec *mb, int32_t addr2);
/* Coefficients are the work record's 16x16 luma array (row pitch 16) or
 * 8x8 chroma arrays (row pitch 8); masks name raster 4x4 (or 8x8) blocks.
 * Flat scales: s264t_tbl_dq_scale[QP % 6] and s264t_tbl_dq_scale_blk8[QP % 6];
 * matrix scales: LevelScale in raster order (16 or 64 per QP % 6). */
STHMBC_API void s264t_dq_l(int16_t *coef, uint32_t mask, int32_t qp_div6, const uint16_t *scale);
STHMBC_API void s264t_dq_l_i16(int16_t *coef, uint32_t mask, int32_t qp_div6, const uint16_t *scale);
STHMBC_API void s264t_dq_l_i8(int16_t *coef, uint32_t mask8, int32_t qp_div6, const uint16_t *scale);
STHMBC_API void s264t_dq_c(int16_t *cb, int16_t *cr, int32_t cb_qp_div6, int32_t cr_qp_div6, const uint16_t *cb_scale,
                           const uint16_t *cr_scale, int32_t ac);
STHMBC_API void s264t_dq_l_matrix(int16_t *coef, uint32_t mask, int32_t qp_div6, const uint16_t *ls);
STHMBC_API void s264t_dq_l_i16_matrix(int16_t *coef, uint32_t mask, int32_t qp_div6, const uint16_t *ls);
STHMBC_API void s264t_dq_l_i8_matrix(int16_t *coef, uint32_t mask8, int32_t qp_div6, const uint16_t *ls);
STHMBC_API void s264t_dq_c_matrix(int16_t *cb, int16_t *cr, int32_t cb_qp_div6, int32_t cr_qp_div6,
                                  const uint16_t *cb_ls, const uint16_t *cr_ls, int32_t ac);
/* Inverse transforms in place: the masked 4x4 blocks (dc_spread: every
 * other block takes its DC value), the masked 8x8 blocks, and the chroma
 * blocks (ac: all four of each, else each block its DC value). */
STHMBC_API void s264t_it_l(int16_t *coef, uint32_t mask, int32_t dc_spread);
STHMBC_API void s264t_it_l_i8(int16_t *coef, uint32_t mask8);
STHMBC_API void s264t_it_c(int16_t *cb, int16_t *cr, int32_t ac);
STHMBC_API int32_t s264td_pred_intra(struct s264td_ctx *h, struct s264td_mbrec *mb);
/* Predictors: the column left of the block (stepping by stride), the row
 * above, the top-left sample, all in the frame; the prediction goes to
 * scratch with its pitch. avail: 0x01 top, 0x02 left, 0x20 top-left, 0x40
 * top-right. -1 when the mode needs a missing neighbour. */
STHMBC_API int32_t s264t_ipred_4x4_l(const uint8_t *left, const uint8_t *top, const uint8_t *top_left, uint8_t *scratch,
                                     int32_t stride, int32_t pitch, int32_t mode, int32_t avail);
STHMBC_API int32_t s264t_ipred_8x8_l(const uint8_t *left, const uint8_t *top, const uint8_t *top_left, uint8_t *scratch,
                                     int32_t stride, int32_t pitch, int32_t mode, int32_t avail);
STHMBC_API int32_t s264t_ipred_16x16_l(const uint8_t *left, const uint8_t *top, const uint8_t *top_left,
                                       uint8_t *scratch, int32_t stride, int32_t pitch, int32_t mode, int32_t avail);
STHMBC_API int32_t s264t_ipred_8x8_c(const uint8_t *left, const uint8_t *top, const uint8_t *top_left, uint8_t *scratch,
                                     int32_t stride, int32_t pitch, int32_t mode, int32_t avail);
/* 16x16 fills: the row above repeated, each row its left sample, one value. */
STHMBC_API void s264t_ipred_16x16_v(const uint8_t *top, uint8_t *dst, int32_t pitch);
STHMBC_API void s264t_ipred_16x16_h(const uint8_t *left, int32_t stride, uint8_t *dst, int32_t pitch);
STHMBC_API void s264t_ipred_16x16_dc(int32_t value, uint8_t *dst, int32_t pitch);
/* dst = Clip1(prediction + ((residual + 32) >> 6)) over a size x size
 * block (4, 8 or 16); with nonzero 0 the prediction is copied. The
 * residual's pitch in 16-bit elements is the prediction's in bytes. */
STHMBC_API void s264t_recon(const int16_t *residual, const uint8_t *prediction, int32_t nonzero, int32_t size,
                            int32_t pitch, int32_t stride, uint8_t *dst);

/* ---- Deblocking ---- */

/* Boundary strengths of an intra macroblock's four vertical or horizontal
 * edges, 4 per edge: 4 on the macroblock edge when it is filtered (else
 * 0), 3 inside, 0 at the 4x4-only edges of an 8x8-transform macroblock. */
STHMBC_API void s264t_df_get_bs_ver(uint8_t bs[16], int32_t mb_edge, int32_t transform_8x8);
STHMBC_API void s264t_df_get_bs_hor(uint8_t bs[16], int32_t mb_edge, int32_t transform_8x8);
/* alpha and beta of the macroblock edge (ab[0], ab[1]) from the average
 * of qp and the neighbour's qp_nb, and of the internal edges (ab[2],
 * ab[3]) from qp; tc0 of every segment, -1 where bS is 0. */
STHMBC_API void s264t_df_get_tc0_alpha_beta(const uint8_t bs[16], int32_t qp, int32_t qp_nb, int32_t offset_a,
                                            int32_t offset_b, uint8_t ab[4], int8_t tc0[16]);
/* The four luma edges of a macroblock (p: its top-left sample), or the
 * two edges of both chroma blocks, in one direction. */
STHMBC_API void s264t_df_ver_l(uint8_t *p, int32_t stride, const uint8_t bs[16], const uint8_t ab[4],
                               const int8_t tc0[16]);
STHMBC_API void s264t_df_hor_l(uint8_t *p, int32_t stride, const uint8_t bs[16], const uint8_t ab[4],
                               const int8_t tc0[16]);
STHMBC_API void s264t_df_ver_c(uint8_t *cb, uint8_t *cr, int32_t stride, const uint8_t bs[16], const uint8_t ab_cb[4],
                               const int8_t tc0_cb[16], const uint8_t ab_cr[4], const int8_t tc0_cr[16]);
STHMBC_API void s264t_df_hor_c(uint8_t *cb, uint8_t *cr, int32_t stride, const uint8_t bs[16], const uint8_t ab_cb[4],
                               const int8_t tc0_cb[16], const uint8_t ab_cr[4], const int8_t tc0_cr[16]);
/* Sample filters at an edge before p (a vertical edge at column p, a
 * horizontal one at row p): luma bS below 4 over 4 lines, bS 4 over 16;
 * chroma bS below 4 over 2 lines, bS 4 over 8. */
STHMBC_API void s264t_filt_ver_l(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta, int32_t tc0);
STHMBC_API void s264t_filt_hor_l(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta, int32_t tc0);
STHMBC_API void s264t_filt_ver_l4(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta);
STHMBC_API void s264t_filt_hor_l4(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta);
STHMBC_API void s264t_filt_ver_c(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta, int32_t tc0);
STHMBC_API void s264t_filt_hor_c(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta, int32_t tc0);
STHMBC_API void s264t_filt_ver_c4(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta);
STHMBC_API void s264t_filt_hor_c4(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta);

/* ---- Tables (ITU-T H.264 data) ---- */

STHMBC_API extern const uint8_t s264t_tbl_qp_scale_c_w_clip51[80];
STHMBC_API extern const uint8_t s264t_tbl_df_alpha_w_clip51[80];
STHMBC_API extern const uint8_t s264t_tbl_df_beta_w_clip51[80];
STHMBC_API extern const uint8_t s264t_tbl_df_tc0_w_clip51[80][5];
STHMBC_API extern const uint8_t s264t_tbl_blk_zig_to_ras[16];
STHMBC_API extern const uint8_t s264t_tbl_qp_div_6[52];
STHMBC_API extern const uint8_t s264td_tbl_qp_delta_to_qp[104];
STHMBC_API extern const uint8_t s264td_tbl_mb_type_s2m_i[26];
/* P and B mb_type to kind (kinds 4-15; intra types map as for I slices),
 * and per B mb_type the prediction of its partitions (part 0 in bits 0-1,
 * part 1 in bits 2-3: 0 direct, 1 list 0, 2 list 1, 3 both). */
STHMBC_API extern const uint8_t s264td_tbl_mb_type_s2m_p[31];
STHMBC_API extern const uint8_t s264td_tbl_mb_type_s2m_b[49];
STHMBC_API extern const uint8_t s264td_tbl_mb_type_b2mb_h[23];
STHMBC_API extern const uint8_t s264td_tbl_sig_coeff_flag_cat_5[63];
STHMBC_API extern const uint8_t s264td_tbl_last_coeff_flag_cat_5[63];
STHMBC_API extern const uint8_t s264t_tbl_nc_to_vlc_num[17];
STHMBC_API extern const uint16_t s264t_tbl_vlc_lev_thd[7];
/* CAVLC: coeff_token by table * 120 + leading zeros * 8 + the 3 bits after
 * the first 1, and chroma DC by leading zeros (at most 7) * 4 + 2 bits,
 * packing length (bits 0-4), TotalCoeff (5-9), TrailingOnes (10-11);
 * total_zeros by [TotalCoeff - 1][leading zeros][2 bits] as (length,
 * value), leading zeros capped by or-ing in the mask of the TotalCoeff;
 * chroma DC total_zeros and run_before (zerosLeft 1-6) by 3 bits as
 * length << 4 | value. */
STHMBC_API extern const uint16_t s264td_tbl_coeff_token[360];
STHMBC_API extern const uint16_t s264td_tbl_coeff_token_dc_c[32];
STHMBC_API extern const uint8_t s264td_tbl_total_zeros[15][9][4][2];
STHMBC_API extern const uint32_t s264d_tbl_total_zero_clz_mask_l[15];
STHMBC_API extern const uint8_t s264td_tbl_total_zeros_len_dc_c[3][8];
STHMBC_API extern const uint8_t s264td_tbl_run_before[6][8];
/* Block positions: first coefficient of each luma 4x4 block (luma4x4BlkIdx
 * order) in the 16x16 array; scan position to array offset for 4x4 and
 * 8x8 luma blocks (row pitch 16) and 4x4 chroma blocks (row pitch 8); the
 * Intra 16x16 DC values by scan position to their blocks' first positions. */
STHMBC_API extern const uint8_t s264t_tbl_blk4_to_pel_zig_l[16];
STHMBC_API extern const uint8_t s264t_tbl_pel_zig_to_ras_blk4_l[16];
STHMBC_API extern const uint8_t s264t_tbl_pel_zig_to_ras_blk8_l[64];
STHMBC_API extern const uint8_t s264t_tbl_pel_zig_to_ras_blk4_c[16];
STHMBC_API extern const uint8_t s264t_tbl_pel_dc_to_mb_l[16];
/* Neighbours of the blocks of a macroblock, by raster block index: bit 0
 * the left, bit 1 the upper neighbour lies inside the macroblock; and the
 * neighbour's raster index in its own macroblock. 4x4 luma blocks (also
 * the 4x4 entries the 8x8 blocks read) and 4x4 chroma blocks. */
STHMBC_API extern const uint8_t s264t_tbl_blk_avail_ab[16];
STHMBC_API extern const uint8_t s264t_tbl_blk_idx_le[16];
STHMBC_API extern const uint8_t s264t_tbl_blk_idx_up[16];
STHMBC_API extern const uint8_t s264t_tbl_8x8blk_avail_ab[4];
STHMBC_API extern const uint8_t s264t_tbl_8x8blk_idx_le[4];
STHMBC_API extern const uint8_t s264t_tbl_8x8blk_idx_up[4];
STHMBC_API extern const uint8_t s264t_tbl_blk_idx_le_c[4];
STHMBC_API extern const uint8_t s264t_tbl_blk_idx_up_c[4];
STHMBC_API extern const uint8_t s264t_tbl_dq_intra_default[16];
STHMBC_API extern const uint8_t s264t_tbl_dq_inter_default[16];
STHMBC_API extern const uint8_t s264t_tbl_dq8x8_intra_default[64];
STHMBC_API extern const uint8_t s264t_tbl_dq8x8_inter_default[64];
STHMBC_API extern const uint16_t s264t_tbl_dq_matrix[6][16];
STHMBC_API extern const uint16_t s264t_tbl_dq_matrix8x8[6][64];
/* Flat level scales (16 x normAdjust) per QP % 6: 4x4 positions (0,0),
 * (0,1), (1,0), (1,1) of the period-2 pattern; 8x8 rows 0-3 of the period-4
 * pattern, each row of 4 stored twice. */
STHMBC_API extern const uint16_t s264t_tbl_dq_scale[6][4];
STHMBC_API extern const uint16_t s264t_tbl_dq_scale_blk8[6][32];

#ifdef __cplusplus
}
#endif

#endif
