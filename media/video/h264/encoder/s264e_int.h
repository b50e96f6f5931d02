// Internal records of the H.264 encoder: the bit writer, rate control,
// the macroblock work record, the motion-search record and the handle,
// with the functions the stages call in each other.
//
// The per-macroblock arrays keep the decoder's layouts (s264d_int.h) and
// a decoder context (`dview`) points at them, so the encoder predicts
// vectors, derives nC, reconstructs and deblocks with the decoder's own
// code: what the encoder reconstructs is what a decoder decodes.
#ifndef VIDCODEC_H264_S264E_INT_H
#define VIDCODEC_H264_S264E_INT_H

#include <stdint.h>

#include <vidcodec/s264e.h>

#include "../decoder/s264d_int.h"

// ---- bit writer ----

struct s264e_bs {
    uint8_t *cur;       // next byte of the buffer
    int32_t bits_left;  // free bits of `byte`, 8 when empty
    int32_t capacity;
    uint8_t *start;
    int32_t zero_run;   // 0x00 bytes just completed
    uint32_t byte;      // the byte being filled, bits entering from the low end
    uint8_t *end;
    int32_t overflow;   // a byte did not fit: nothing past `end` was written
};

void s264e_bs_init(s264e_bs *bs, uint8_t *buf, int capacity);
void s264e_bs_write1(s264e_bs *bs, uint32_t bit);
void s264e_bs_write(s264e_bs *bs, uint32_t value, int n);
void s264e_bs_write_ue(s264e_bs *bs, uint32_t v);
void s264e_bs_write_se(s264e_bs *bs, int32_t v);
void s264e_bs_write_te(s264e_bs *bs, int v, int range);
void s264e_bs_write_annexb(s264e_bs *bs);
void s264e_bs_write_rbsp_trailing_bits(s264e_bs *bs);
inline int s264e_bs_bytes(const s264e_bs *bs) { return static_cast<int>(bs->cur - bs->start); }
inline int s264e_bs_bitpos(const s264e_bs *bs) { return 8 * s264e_bs_bytes(bs) + 8 - bs->bits_left; }
int s264e_bs_size_ue(uint32_t v);
int s264e_bs_size_se(int32_t v);

// ---- parameter sets ----

struct s264e_sps {
    int32_t profile_idc, constraint_set_flag[4], reserved_zero_4bits, level_idc, seq_parameter_set_id;
    int32_t log2_max_frame_num_minus4, pic_order_cnt_type, num_ref_frames, gaps_in_frame_num_value_allowed_flag;
    int32_t pic_width_in_mbs_minus1, pic_height_in_map_units_minus1, frame_mbs_only_flag, direct_8x8_inference_flag;
    int32_t frame_cropping_flag, crop_left, crop_right, crop_top, crop_bottom, vui_parameters_present_flag;
};

struct s264e_pps {
    int32_t pic_parameter_set_id, seq_parameter_set_id, entropy_coding_mode_flag, pic_order_present_flag;
    int32_t num_slice_groups_minus1, num_ref_idx_l0_active_minus1, num_ref_idx_l1_active_minus1;
    int32_t weighted_pred_flag, weighted_bipred_idc, pic_init_qp_minus26, pic_init_qs_minus26;
    int32_t chroma_qp_index_offset, deblocking_filter_control_present_flag, constrained_intra_pred_flag;
    int32_t redundant_pic_cnt_present_flag;
};

struct s264e_nal {
    int32_t nal_unit_type, nal_ref_idc, forbidden_zero_bit;
};

// ---- rate control ----

struct s264e_rc {
    int32_t p_total, p_left, bitrate, bits_per_pic, framerate, gop_bits, gop_count;
    int32_t qp_min, qp_max, qp_init, qp_last_i, qp_sum_p, qp_prev, qp_bump, qp_cur;
    uint32_t act_ratio;
    double bits_per_mad;
    uint32_t act_sum;
    int32_t buf_size, buf_level, buf_target, buf_step, hdr_prev;
    uint32_t mad_sum;
    uint32_t activity;
    int32_t buf_violations;
    int32_t mad_hist[21];
    int32_t win;
    double mad_slope, mad_icpt;
    int32_t create_qp, idr_period;
    int64_t mbs_skipped, mbs_coded;  // P macroblocks of the GOP: skipped, all
};

s264e_rc *s264e_rc_create(const vcodec_cdsc *cdsc);
void s264e_rc_delete(s264e_rc *rc);
void s264e_rc_compute_fc(s264e_rc *rc, uint32_t activity);
int s264e_rc_get_qp(s264e_rc *rc, int slice_type, uint32_t activity, int hdr_bits_prev);
void s264e_rc_compute_mad(s264e_rc *rc, const int16_t *res, int stride);
void s264e_rc_update(s264e_rc *rc, int slice_type, int bits, int hdr_bits);
void s264e_rc_fit_mad(s264e_rc *rc, int window, const int32_t reject[20]);
void s264e_rc_set_rate(s264e_rc *rc, int bitrate, int framerate);
void s264e_rc_first_qp(s264e_rc *rc, double complexity);

// ---- macroblock work record ----

enum { S264E_COST_MAX = 1 << 28 };

struct s264e_mb {
    uint8_t pred_y[256];  // stride 16
    uint8_t pred_cb[64];  // stride 8
    uint8_t pred_cr[64];
    int16_t res_y[256];   // source - prediction, stride 16
    int16_t res_cb[64];
    int16_t res_cr[64];
    int16_t res_i4[256];  // Intra 4x4 residual kept for rate control
    // Levels in scan order: luma blocks in coding order (Intra 16x16: AC
    // at 1..15), the Intra 16x16 DC, chroma DC and AC per plane.
    int16_t lev_y[16][16];
    int16_t lev_dc[16];
    int16_t lev_cdc[2][4];
    int16_t lev_cac[2][4][16];
    // Counts: 0 Intra 16x16 DC, 1..16 luma blocks in coding order, 17 Cb DC,
    // 18 Cr DC, 19..22 Cb AC, 23..26 Cr AC.
    uint8_t nz_count[27];
    int32_t mb_addr, mb_x, mb_y;
    int32_t mb_type;
    int32_t cbp_luma, cbp_chroma;
    int32_t qp, qp_c;
    int32_t ipred_c, ipred_16;
    int32_t avail, avail_intra;
    uint8_t blk_avail[16];
    int16_t skip_mv[2];
    int32_t skip_pred;  // pred_y, pred_cb, pred_cr hold the P_Skip prediction
    int32_t intra_only;
    int32_t hdr_bits;
    int32_t cost_intra, cost_inter;
    int32_t mode_intra, mode_inter;
    int32_t i4_threshold;
    uint8_t try_i4, try_p16x8, try_p8x16, try_p8x8, try_skip;
    int32_t lambda;
    s264d_mb dmb;  // the decoder's record: coefficients for reconstruction, address, availability
};

// ---- motion search ----

struct s264e_me {
    int32_t lambda;
    int32_t best_sad;  // SAD of the latest integer search's best position
    const uint8_t *src;  // luma origin of the input picture
    int32_t src_stride;
    const s264_picbuf *ref;
    // Half-sample planes of the reference (horizontal, vertical, centre),
    // S264E_HPEL_MARGIN samples beyond every edge.
    uint8_t *hpel_alloc[3];
    uint8_t *hpel[3];
    int32_t hpel_stride;
    int16_t *vtap;  // one row of vertical 6-tap sums
};

#define S264E_HPEL_MARGIN 24
void s264e_me_prepare_ref(s264e_ctx *c);

// ---- the handle ----

// The routine table, filled at create (s264e_platform_init) and cleared
// at delete or when create fails; the entry points call through it.
struct s264e_routines {
    int (*ready)(s264e_ctx *, int *err);
    void (*flush)(s264e_ctx *);
    int (*enc)(s264e_ctx *, s264e_mb *, const simgp_img *, const int32_t *options, vcodec_bs *, s264e_stat *);
    int (*enc_sps)(s264e_ctx *, vcodec_bs *, s264e_stat *);
    int (*enc_pps)(s264e_ctx *, vcodec_bs *, s264e_stat *);
    int (*enc_pic)(s264e_ctx *, s264e_mb *);
    void (*deblock)(s264e_ctx *);
    int (*picbuf_alloc)(s264e_ctx *, s264_picbuf *, int width, int height);
    int (*picbuf_alloc_org)(s264e_ctx *, s264_picbuf *, int width, int height);
    void (*picbuf_free)(s264e_ctx *, s264_picbuf *);
    void (*picbuf_expand)(s264e_ctx *, s264_picbuf *);
    int (*vlc_mb_coef)(s264e_ctx *, s264e_mb *);
    int (*picbuf_get_input)(s264e_ctx *, int index, simgp_img *);
    int32_t end;  // 0
};

struct s264e_ctx {
    uint32_t tag;
    s264e_ctx *self;
    int32_t qp;
    int32_t mb_w, mb_h, mb_count;
    s264e_mb *mb;
    s264e_me *me;
    void *ipred_scratch;  // 4 bytes held with the intra analysis; nothing reads them
    s264e_bs bs;
    s264e_sps sps;
    s264e_pps pps;
    s264e_nal nal;
    int32_t cfg[16];
    s264e_rc *rc;
    int32_t frame_num;
    int32_t pic_count;
    int32_t mbs_left;
    int32_t slice_type;  // 2 I, 0 P
    int32_t slice_num;
    int32_t first_mb;
    s264_picbuf picbuf[8];  // 0, 1 reconstructions; 4..7 encoder-owned inputs
    s264_picbuf *recon, *ref, *input;
    int32_t *mb_info;
    int8_t *mb_ref;    // 32 per macroblock
    int16_t *mb_mv;    // 64 per macroblock
    uint8_t *mb_ipred; // 16 per macroblock
    int16_t *mb_nzmask;
    int32_t *mb_cost;
    uint8_t *nz_row_y; // 24 total_coeff counts per macroblock
    uint8_t *mb_t8x8;
    int32_t *mb_refid;
    int32_t *mb_dbk;
    uint16_t *mb_slice;
    uint8_t crop;
    int32_t hdr_bits;
    int32_t skip_run;
    int32_t slice_mbs;
    int32_t slice_start; // stream bytes before the current slice (slice mode 2)
    int32_t force_idr;
    int32_t sps_done, pps_done;
    s264d_ctx *dview;  // decoder view of the arrays above
    s264e_routines rt;
};

// Stages.
int s264e_vlc_nh(s264e_bs *bs, const s264e_nal *nal);
int s264e_vlc_sps(s264e_bs *bs, const s264e_sps *s);
int s264e_vlc_pps(s264e_bs *bs, const s264e_pps *p);
int s264e_vlc_sh(s264e_ctx *c, s264e_bs *bs);
int s264e_vlc_mb(s264e_ctx *c, s264e_mb *mb);
int s264e_vlc_mb_end(s264e_ctx *c);
int s264e_vlc_mb_coef(s264e_ctx *c, s264e_mb *mb);
void s264e_vlc_residual_block(s264e_bs *bs, int max_coeff, int table, const int16_t *scan, int total_coeff);

void s264e_mb_tqitdq(s264e_ctx *c, s264e_mb *mb);
// Whether res_cb / res_cr code to nothing in a P slice (the chroma test of P_Skip).
bool s264e_chroma_codes_empty(s264e_mb *mb);
void s264e_tqdqit_i4(s264e_ctx *c, s264e_mb *mb, int blk);
void s264e_mb_recon(s264e_ctx *c, s264e_mb *mb);
int s264e_mb_analyze(s264e_ctx *c, s264e_mb *mb);
void s264e_mb_get_avail(s264e_ctx *c, s264e_mb *mb);
void s264e_mb_texture_test(const s264e_ctx *c, s264e_mb *mb);
int s264e_pred_i4_mode(const s264e_ctx *c, const s264e_mb *mb, int z);

int s264e_pintra_create(s264e_ctx *c);
void s264e_pintra_delete(s264e_ctx *c);
int s264e_pinter_create(s264e_ctx *c);
void s264e_pinter_delete(s264e_ctx *c);
int s264e_pinter_analyze_pre(s264e_ctx *c, s264e_mb *mb);
void s264e_pinter_analyze(s264e_ctx *c, s264e_mb *mb);
void s264e_pinter_pred(s264e_ctx *c, s264e_mb *mb);
void s264e_inter_pred(s264e_ctx *c, const s264e_mb *mb, int type, uint8_t *py, uint8_t *pcb, uint8_t *pcr);

int s264e_enc_sps(s264e_ctx *c, vcodec_bs *out, s264e_stat *st);
int s264e_enc_pps(s264e_ctx *c, vcodec_bs *out, s264e_stat *st);
int s264e_enc(s264e_ctx *c, s264e_mb *mb, const simgp_img *pic, const int32_t *options, vcodec_bs *out,
              s264e_stat *st);
int s264e_enc_pic(s264e_ctx *c, s264e_mb *mb);
void s264e_deblock(s264e_ctx *c);
int s264e_platform_init(s264e_ctx *c, int *err);
void s264e_platform_deinit(s264e_ctx *c);

// Tables.
extern const int32_t s264e_lambda[52];
extern const uint8_t s264e_zigzag[16];  // scan position -> raster position
// z-order index of the 4x4 block at column x, row y, and back.
inline int s264e_zidx(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }
inline int s264e_blk_x(int z) { return ((z >> 2) & 1) * 2 + (z & 1); }
inline int s264e_blk_y(int z) { return ((z >> 3) & 1) * 2 + ((z >> 1) & 1); }

#endif
