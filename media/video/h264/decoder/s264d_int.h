// Internal records of the H.264 decoder: the bit reader, the parameter
// sets, the slice header, the decoded picture buffer, the macroblock work
// record and the decoder context, with the functions the stages call in
// each other. Library-internal; the public interface is <vidcodec/s264d.h>.
#ifndef VIDCODEC_H264_S264D_INT_H
#define VIDCODEC_H264_S264D_INT_H

#include <stdint.h>
#include <string.h>

#include <vidcodec/s264_kernels.h>
#include <vidcodec/s264d.h>
#include <vornscmn/scmn.h>

#define S264D_MAX_SPS 32
#define S264D_MAX_PPS 256
#define S264D_MAX_REFS 16        // entries of each reference list
#define S264D_MAX_SLOTS 21       // DPB frames + 2, plus room for pictures awaiting output at an IDR
#define S264D_MAX_MB_SIDE 255    // 4080 samples (VCODEC_MAX_SIDE)
#define S264D_MAX_SLICE_GROUPS 8

// ---- bit reader ----

struct s264d_bs {
    scmn_bsr r;              // refill: s264d_bs_flush
    int32_t zero_run;        // 0x00 bytes just passed by the refill
    int32_t trailing_zeros;  // zero bytes dropped from the end of the input
};

struct s264d_nal {
    uint8_t nal_unit_type;
    uint8_t nal_ref_idc;
    uint8_t forbidden_zero_bit;
};

// ue(v) result when the code word is longer than 32 bits or runs past the
// data: larger than any value a parser accepts.
#define S264D_UE_BAD 0xffffffffu

void s264d_bs_init(s264d_bs *bs, const uint8_t *buf, int size);
int s264d_bs_remove_trailing_zero_byte(s264d_bs *bs);
int s264d_bs_annexb_to_ebsp(s264d_bs *bs);
int s264d_bs_flush(scmn_bsr *r, int n);
uint32_t s264d_bs_read_ue(s264d_bs *bs);
int32_t s264d_bs_read_se(s264d_bs *bs);
int s264d_bs_read_te(s264d_bs *bs, int range);
int s264d_bs_is_more_rbsp_data(s264d_bs *bs);
int s264d_bs_read_rbsp_trailing_bits(s264d_bs *bs);
int s264d_bs_exhausted(const s264d_bs *bs);  // nothing left, overrun included
int s264d_bs_bytepos(const s264d_bs *bs);     // whole bytes read from the start
int s264d_vld_head_nal(s264d_bs *bs, s264d_nal *nal);
int s264d_vld_aud_data(s264d_bs *bs);
int s264d_vld_filler_data(s264d_bs *bs);
struct s264d_ctx;
struct s264d_cabac;
int s264d_vld_sei_data(s264d_bs *bs, s264d_ctx *c);

// ---- parameter sets ----

// Why a parameter set or slice was refused with VCODEC_ERR_UNSUPPORTED:
// s264d_sps_dec returns one of these (above 0) for a valid header of a
// stream this decoder does not take.
enum s264d_refusal {
    S264D_REFUSED_NONE = 0,
    S264D_REFUSED_PROFILE,
    S264D_REFUSED_MONOCHROME,
    S264D_REFUSED_CHROMA_422,
    S264D_REFUSED_CHROMA_444,
    S264D_REFUSED_BIT_DEPTH,
    S264D_REFUSED_LOSSLESS,
    S264D_REFUSED_FIELDS,
    S264D_REFUSED_MBAFF,
    S264D_REFUSED_SIZE,
    S264D_REFUSED_COUNT
};

struct s264d_sps {
    s264d_sps *prev, *next;
    uint8_t profile_idc;
    uint8_t constraint_set_flag[4];
    uint8_t level_idc;
    uint8_t seq_parameter_set_id;
    uint8_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t seq_scaling_matrix_present_flag;
    uint8_t seq_scaling_list_present_flag[8];
    uint8_t scaling_list_4x4[6][16];  // raster order
    uint8_t scaling_list_8x8[2][64];
    uint8_t use_default_scaling_matrix_flag[8];
    uint8_t log2_max_frame_num_minus4;
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    uint8_t num_ref_frames_in_pic_order_cnt_cycle;
    uint8_t max_num_ref_frames;
    uint8_t gaps_in_frame_num_value_allowed_flag;
    uint8_t frame_mbs_only_flag;
    uint8_t direct_8x8_inference_flag;
    uint8_t frame_cropping_flag;
    uint16_t pic_width_in_mbs_minus1;
    uint16_t pic_height_in_map_units_minus1;
    uint16_t frame_crop_left_offset, frame_crop_right_offset;
    uint16_t frame_crop_top_offset, frame_crop_bottom_offset;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    int32_t offset_for_ref_frame[16];
    // VUI
    uint8_t vui_parameters_present_flag;
    uint8_t aspect_ratio_info_present_flag;
    uint8_t aspect_ratio_idc;
    uint16_t sar_width, sar_height;  // aspect_ratio_idc 255
    uint8_t overscan_info_present_flag;
    uint8_t video_signal_type_present_flag;
    uint8_t chroma_loc_info_present_flag;
    uint8_t timing_info_present_flag;
    uint8_t fixed_frame_rate_flag;
    uint8_t nal_hrd_parameters_present_flag;
    uint8_t vcl_hrd_parameters_present_flag;
    uint8_t pic_struct_present_flag;
    uint8_t bitstream_restriction_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint8_t max_bytes_per_pic_denom;
    uint8_t max_bits_per_mb_denom;
    uint8_t log2_max_mv_length_horizontal;
    uint8_t log2_max_mv_length_vertical;
    uint8_t max_num_reorder_frames;
    uint8_t max_dec_frame_buffering;
    uint32_t num_units_in_tick;
    uint32_t time_scale;
};

struct s264d_pps {
    s264d_pps *prev, *next;
    uint8_t pic_parameter_set_id;
    uint8_t seq_parameter_set_id;
    uint8_t entropy_coding_mode_flag;
    uint8_t bottom_field_pic_order_in_frame_present_flag;
    uint8_t slice_group_map_type;
    uint8_t slice_group_change_direction_flag;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_idc;
    int8_t pic_init_qp_minus26;
    int8_t pic_init_qs_minus26;
    int8_t chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t redundant_pic_cnt_present_flag;
    uint8_t num_slice_groups_minus1;
    uint8_t num_ref_idx_l0_default_active_minus1;
    uint8_t num_ref_idx_l1_default_active_minus1;
    uint16_t slice_group_change_rate_minus1;
    uint16_t pic_size_in_map_units_minus1;
    uint16_t run_length_minus1[8];
    uint16_t top_left[7];
    uint16_t bottom_right[7];
    uint16_t *slice_group_id;  // owned, map type 6 only
    uint8_t transform_8x8_mode_flag;
    uint8_t pic_scaling_matrix_present_flag;
    uint8_t pic_scaling_list_present_flag[8];
    uint8_t scaling_list_4x4[6][16];
    uint8_t scaling_list_8x8[2][64];
    uint8_t use_default_scaling_matrix_flag[8];
    int8_t second_chroma_qp_index_offset;
    uint8_t tail_present;  // transform_8x8_mode_flag and what follows were coded
};

int s264d_sps_peek_paramset_id(s264d_bs *bs);
int s264d_pps_peek_paramset_id(s264d_bs *bs);
s264d_sps *s264d_sps_get(s264d_sps *head, int id);
s264d_pps *s264d_pps_get(s264d_pps *head, int id);
s264d_sps *s264d_sps_alloc(s264d_sps **head);
s264d_pps *s264d_pps_alloc(s264d_pps **head);
void s264d_sps_free(s264d_sps **head, s264d_sps *s);
void s264d_pps_free(s264d_pps **head, s264d_pps *p);
void s264d_sps_free_all(s264d_sps **head);
void s264d_pps_free_all(s264d_pps **head);
int s264d_sps_dec(s264d_bs *bs, s264d_sps *s);
int s264d_pps_dec(s264d_bs *bs, s264d_pps *p);
int s264d_hrd_parameters(s264d_bs *bs);
int s264d_scaling_list(s264d_bs *bs, uint8_t *list, int size, uint8_t *use_default);
// Chooses the weight lists and fills dq_scale (or installs the flat form).
int s264d_dq_matrix_setup(s264d_ctx *c, const s264d_sps *s, const s264d_pps *p);

// Zig-zag scans, raster positions (also built into other tables at
// compile time).
inline constexpr uint8_t s264_tbl_zigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
inline constexpr uint8_t s264_tbl_zigzag8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// The scaling tables (default lists, normAdjust): <vidcodec/s264_kernels.h>.
extern const uint8_t s264_tbl_qp_scale_c_w_clip51[80];

// ---- slice header ----

struct s264d_slice_hdr {
    uint16_t first_mb_in_slice;
    uint16_t frame_num;
    uint16_t idr_pic_id;
    uint16_t pic_order_cnt_lsb;
    uint8_t slice_type;  // 0 P, 1 B, 2 I
    uint8_t slice_type_raw;
    uint8_t pic_parameter_set_id;
    uint8_t redundant_pic_cnt;
    uint8_t num_ref_idx_active_override_flag;
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    int32_t ref_pic_list_modification_flag[2];
    int32_t modification_count[2];  // operations including the final idc 3
    int32_t modification_of_pic_nums_idc[2][17];
    int32_t abs_diff_pic_num_minus1[2][17];
    int32_t long_term_pic_num[2][17];
    uint8_t no_output_of_prior_pics_flag;
    uint8_t long_term_reference_flag;
    uint8_t adaptive_ref_pic_marking_mode_flag;
    uint8_t mmco_count;
    uint8_t memory_management_control_operation[16];
    uint16_t difference_of_pic_nums_minus1[16];
    uint16_t long_term_pic_num_mmco[16];
    uint16_t long_term_frame_idx[16];
    uint16_t max_long_term_frame_idx_plus1[16];
    int8_t slice_qp_delta;
    uint8_t disable_deblocking_filter_idc;
    int8_t filter_offset_a, filter_offset_b;  // the div2 values doubled
    uint16_t slice_group_change_cycle;
    int32_t delta_pic_order_cnt_bottom;
    int32_t delta_pic_order_cnt[2];
    uint8_t direct_spatial_mv_pred_flag;
    uint8_t cabac_init_idc;
    // Explicit weight flags as coded (the values live in the context).
    uint8_t luma_weight_flag[2][32];
    uint8_t chroma_weight_flag[2][32];
};

int s264d_vld_head_slice_beg(s264d_bs *bs, s264d_ctx *c, s264d_slice_hdr *sh);
int s264d_vld_head_slice_mid(s264d_ctx *c, s264d_bs *bs, const s264d_sps *s, const s264d_pps *p,
                             const s264d_nal *nal, s264d_slice_hdr *sh);
struct s264d_mb;
int s264d_slice_setup(s264d_ctx *c, s264d_mb *mb, s264d_slice_hdr *sh, s264d_sps *s, s264d_pps *p);
int s264d_vld_head_slice_end(s264d_ctx *c, const s264d_sps *s, const s264d_pps *p, s264d_slice_hdr *sh);

// ---- decoded picture buffer ----

// A picture buffer: a bordered frame plus what the DPB reports at output.
struct s264_picbuf {
    frmbuf fb;
    int32_t slice_type;
    int32_t poc;
    int32_t pic_id;  // identity of the decoded picture, unique per handle
};

struct s264d_dpb_pic {
    s264_picbuf *pic;
    int32_t frame_num;
    int32_t poc;
    int32_t frame_num_wrap;
    int32_t long_term_pic_num;
    int32_t long_term_frame_idx;
    int32_t is_long_term;
    uint8_t in_use;
    uint8_t marking;  // 0 unused, 3 short-term, 7 long-term
    uint8_t output_done;
    int32_t slice_type;
    uint8_t flush_pending;
    uint8_t held;  // given out for display one picture late: not reused before
    int32_t ref_poc[16];
    int8_t *mb_ref;
    int16_t *mb_mv;
    int32_t *mb_refid;
};

struct s264d_dpb {
    s264d_dpb_pic *slots[S264D_MAX_SLOTS];
    s264d_dpb_pic *short_refs[S264D_MAX_SLOTS];
    s264d_dpb_pic *long_refs[S264D_MAX_SLOTS];
    uint8_t count;
    uint8_t max_num_ref_frames;
    uint8_t num_short, num_long;
    int32_t last_out_poc;
    int32_t last_poc;
    int32_t out_delay;
    uint8_t spare;
    uint8_t slots_total;
    uint8_t reorder;  // 1 reordering kind, 0 immediate kind
    int32_t max_long_term_frame_idx;  // "no long-term frame indices": -1
};

int s264d_dpb_frames(const s264d_sps *s, int *reorder, int *out_delay);
void s264d_ref_pic_list_init(s264d_ctx *c, int slice_type);
int s264d_ref_pic_list_reorder(s264d_ctx *c, int slice_type, int list);
s264_picbuf *s264d_put_pic_in_dpb(s264d_ctx *c, s264_picbuf *cur);
s264_picbuf *s264d_get_pic_out_from_dpb(s264d_ctx *c);
s264_picbuf *s264d_get_oldest_pic_out_from_dpb(s264d_ctx *c);
// Keeps (on 1) or frees (0) the slot of picture p from reuse.
void s264d_dpb_hold(s264d_ctx *c, const s264_picbuf *p, int on);
void s264d_dpb_drop_all(s264d_ctx *c);
int s264d_bslice_colocated(s264d_ctx *c);

// ---- macroblock work record ----

struct s264d_mb {
    int16_t coef_y[256];
    int16_t coef_cb[64];
    int16_t coef_cr[64];
    uint8_t sub_type[4];
    uint32_t nz_mask;
    uint16_t avail;        // bit 0 above, 1 left, 5 above-left, 6 above-right
    uint16_t avail_intra;
    uint16_t mb_addr, mb_x, mb_y;
    int8_t mb_type;
    uint8_t t8x8;
    uint8_t cbp_luma;
    uint8_t cbp_chroma;
    int8_t qp, qpc_cb, qpc_cr;
    uint8_t ipred_c;
    uint8_t ipred_16;
    uint8_t sub8x8;
    uint8_t part_dir[4];
    uint8_t part_count;
};

// Macroblock type codes.
enum {
    MBT_I4x4 = 0, MBT_I8x8 = 1, MBT_I16x16 = 2, MBT_IPCM = 3,
    MBT_PSKIP = 4, MBT_P16x16 = 5, MBT_P16x8 = 6, MBT_P8x16 = 7, MBT_P8x8 = 8, MBT_P8x8REF0 = 9,
    MBT_BSKIP = 10, MBT_BDIRECT = 11, MBT_B8x8 = 33,
};

int s264d_vld_mb(s264d_ctx *c, s264d_mb *mb, int *skip_run);
int s264d_vld_residual_block(s264d_bs *bs, int max_coeff, int vlc, int16_t *levels, uint8_t *runs);
// The same block decoder placing coefficient k (from the block's first
// scan position) at dst[scan[k]]; on an error the block's places are zero.
int s264d_vld_residual_block_place(s264d_bs *bs, int max_coeff, int vlc, int16_t *dst, const uint8_t *scan);
int s264d_vld_residual(s264d_ctx *c, s264d_mb *mb);
// nC of luma block (x, y) (plane 0) or chroma block (x, y) of plane 1 / 2;
// total_coeff counts in nz_row_y, 24 per macroblock.
int s264_pred_nc(s264d_ctx *c, const s264d_mb *mb, int plane, int x, int y);
// CABAC macroblock layer, its prediction syntax and its residual.
int s264d_cabac_mb(s264d_ctx *c, s264d_mb *mb, int *skip);
int s264d_cabac_inter(s264d_ctx *c, s264d_mb *mb, int code, int mbt);
int s264d_cabac_residual(s264d_ctx *c, s264d_mb *mb);
// Allocates the CABAC record and its arrays once per sequence; -101 when memory is short.
int s264d_cabac_setup(s264d_ctx *c);

// ---- slice groups, concealment ----

int s264d_fmo_init(s264d_ctx *c, const s264d_pps *p);
void s264d_fmo_next_mb(s264d_ctx *c, s264d_mb *mb);
void s264d_ec_pic(s264d_ctx *c);

// ---- the decoder context ----

using s264d_decode_fn = int (*)(s264d_ctx *, const vcodec_bs *, simgp_img *, vcodec_stat *);
using s264d_slice_fn = int (*)(s264d_ctx *, s264d_mb *);
using s264d_mb_fn = int (*)(s264d_ctx *, s264d_mb *, int *);

struct s264d_ctx {
    uint32_t tag;
    s264d_ctx *self;
    s264d_mb *mb;
    s264d_bs bs;
    s264d_slice_hdr sh;
    s264d_nal nal;
    s264d_dpb dpb;
    int32_t cdsc[5];

    s264d_sps *sps;  // active pair
    s264d_pps *pps;
    s264_picbuf *cur_pic;
    s264_picbuf *ref_list[2][S264D_MAX_REFS];
    int32_t ref_pic_id[2][S264D_MAX_REFS];
    int32_t ref_poc[2][S264D_MAX_REFS];
    int32_t ref_lt_num[2][S264D_MAX_REFS];
    uint8_t ref_is_long[2][S264D_MAX_REFS];
    s264d_dpb_pic *ref_slot[2][S264D_MAX_REFS];
    uint8_t num_ref_active[2];
    s264d_sps *sps_list;
    s264d_pps *pps_list;
    s264d_sps *last_sps;
    // The feature of the last SPS refused per id, of the PPS that refer to
    // one, and behind the last VCODEC_ERR_UNSUPPORTED.
    uint8_t sps_refused[32];
    uint8_t pps_refused[256];
    uint8_t refused;
    s264d_pps *last_pps;

    // Per-picture macroblock arrays.
    int32_t *mb_info;
    int8_t *mb_ref;    // 32 bytes per macroblock
    int16_t *mb_mv;    // 64 values per macroblock
    uint8_t *mb_ipred; // 16 per macroblock
    uint8_t *mb_t8x8;
    int16_t *mb_nzmask;
    uint8_t *nz_row_y;  // total_coeff counts, 24 per macroblock (16 luma, 4 Cb, 4 Cr)
    int8_t *col_ref;
    int16_t *col_mv;
    int32_t *mb_refid;   // 8 per macroblock: picture identity per list and 8x8 block
    const int32_t *col_refid;
    int32_t *mb_dbk;     // the macroblock's slice deblocking idc and offsets
    // Per 4x4 block and list (as mb_ref): the picture's own number of the
    // reference picture (dref_of), 255 for an unused list; what deblocking
    // compares across slices. Null in the encoder's view (it compares its
    // list-0 indices).
    int8_t *mb_dref;
    uint16_t *mb_slice;  // slice number within the picture

    uint16_t mb_w, mb_h, mb_count;

    uint8_t slice_qp, slice_qpc_cb, slice_qpc_cr;
    uint8_t idr;
    int32_t prev_frame_num, max_frame_num, prev_ref_frame_num, frame_num_offset;
    int32_t prev_poc_msb, prev_poc_lsb, cur_poc;
    int16_t slices_in_pic;
    uint16_t mbs_left[2];
    int32_t pic_count;
    uint8_t mmco5_seen;
    uint8_t cur_is_long;        // MMCO 6 or IDR long_term_reference_flag
    int32_t cur_long_idx;

    uint16_t *slice_map;

    // Per slice, for prediction and deblocking.
    int32_t ref_id[2][S264D_MAX_REFS];
    uint8_t dref_of[2][S264D_MAX_REFS];  // per list entry: its number in dref_ids
    int32_t dref_ids[16];                // identities numbered so far in the picture
    int32_t dref_count;
    int32_t dist_scale[S264D_MAX_REFS];
    int16_t wp_implicit[S264D_MAX_REFS][S264D_MAX_REFS];  // w0; w1 = 64 - w0
    int32_t pic_serial;
    int32_t ref_logged;  // picture whose missing reference was logged
    int8_t dbk_qpc_off[2];  // chroma QP offsets (Cb, Cr) of the picture's PPS

    // Explicit weighted prediction of the slot.
    uint8_t wp_mode;
    uint8_t wp_log2_denom_y, wp_log2_denom_c, wp_round_y, wp_round_c;
    int8_t wp_offset[32][6];
    int16_t wp_weight[32][6];
    int16_t *dq_scale;  // 1344 values

    uint8_t crop;
    int32_t crop_left, crop_right, crop_top, crop_bottom;
    int32_t deblock_on;
    int32_t frame_packing;
    int32_t threads;
    int32_t threads_req;  // count set mid-picture, taken at the next picture
    int32_t slot;
    int32_t ref_missing;
    uint8_t seq_ok;  // sequence memory matches mb_w x mb_h
    uint8_t recon_matrix;
    uint8_t slice_hdr_ok;  // the last slice's header parsed whole
    uint8_t slice_rbsp_end; // the last CAVLC slice ended exactly at its trailing bits

    // The previous slice, for new-picture detection and for storing a
    // picture whose last slices never came.
    uint8_t have_prev;
    s264d_slice_hdr prev_sh;
    s264d_nal prev_nal;
    int32_t prev_slice_poc;

    s264d_dpb_pic slot_rec[S264D_MAX_SLOTS];

    s264d_decode_fn decode_fn;
    s264d_slice_fn slice_fn;
    s264d_mb_fn mb_fn;
    s264d_cabac *cabac;  // at the first CABAC slice of a sequence
    struct s264d_wave *wave;  // wavefront workers, thread counts above 2
    // The other picture of the pipeline: reconstructed by its own workers
    // while the parse fills `wave` (null: one picture at a time).
    struct s264d_wave *wave_alt;
    s264_picbuf *pending_out;  // chosen for output, reported at the next picture
    // With the pipeline: a buffer that takes the place of the held
    // pending_out when its slot is reused before it is given out, and the
    // held buffer while it is out of its slot.
    s264_picbuf *spare_pic, *moved_pic;
    // The late picture of a sequence that a new picture size ended: kept
    // out of the old sequence's memory and given out at the next call that
    // gives out nothing else (one thread gave it out before the change),
    // with the cropping it was chosen under; freed at the call after.
    s264_picbuf *late_pic;
    uint8_t late_out;
    int32_t pending_crop[5], late_crop[5];
    // Set for the length of a s264d_dec_2dwave_without_db call: the
    // workers finish each picture before the call returns, `wave_alt` idle.
    uint8_t one_pic;
    // The sequence's first fills (pictures, slot motion arrays), left to
    // threads of their own during the first parse; joined by
    // s264d_fill_join before anything reads that memory.
    struct s264d_fill_job *fill_job;
    // Slot motion arrays those fills left as a new picture starts them
    // (references -1, vectors 0) and no picture used since: the first
    // picture in each skips its clear.
    int16_t *fresh_mv[S264D_MAX_SLOTS];
};

void s264d_fill_join(s264d_ctx *c);
// True when the fills of the pictures are done (the slot motion arrays
// and record pages may still be going on); never waits.
bool s264d_fill_pics_ready(const s264d_ctx *c);

// The pipeline's second record set, null while one picture at a time is
// decoded.
inline struct s264d_wave *s264d_pipe_alt(const s264d_ctx *c) { return c->one_pic ? nullptr : c->wave_alt; }

// One bit, straight from the reader's cache when it holds one.
inline int s264d_read_bit(scmn_bsr *r)
{
    if (r->bits_left > 0) {
        const int v = static_cast<int>(r->cache >> 31);
        r->cache <<= 1;
        r->bits_left -= 1;
        return v;
    }
    return scmn_bsr_read1(r);
}

// Clears the luma coefficients the residual may write: all of them for
// Intra 16x16, else the coded 8x8 quadrants (nothing reads the others).
inline void s264d_clear_luma_coefs(s264d_mb *mb)
{
    if (mb->mb_type == MBT_I16x16) {
        memset(mb->coef_y, 0, sizeof mb->coef_y);
        return;
    }
    for (int k = 0; k < 4; k++)
        if (mb->cbp_luma & (1 << k)) {
            int16_t *q = mb->coef_y + (k >> 1) * 128 + (k & 1) * 8;
            for (int r = 0; r < 8; r++)
                memset(q + 16 * r, 0, 16);
        }
}

// ---- reconstruction ----

#define S264D_DSF_NONE 0x7fffffff  // temporal direct copies the vector

void s264_recon(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size);
void s264d_residual(s264d_ctx *c, s264d_mb *mb);
void s264d_add_luma_residual(const s264d_mb *mb, uint8_t *dst, int stride);
int s264_ipred_4x4_l(uint8_t *dst, int stride, int mode, int avail);
int s264_ipred_8x8_l(uint8_t *dst, int stride, int mode, int avail);
int s264_ipred_16x16_l(uint8_t *dst, int stride, int mode, int avail);
int s264_ipred_8x8_c(uint8_t *dst, int stride, int mode, int avail);
int s264d_intra_avail(const s264d_ctx *c, const s264d_mb *mb);
int s264_blk4_avail(int x, int y, int mb_avail);
int s264d_pred_intra(s264d_ctx *c, s264d_mb *mb);
// False when an intra macroblock's modes need neighbours it does not have
// (s264d_pred_intra would refuse it).
bool s264d_intra_modes_ok(const s264d_ctx *c, const s264d_mb *mb);
void s264d_mv_complete(s264d_ctx *c, s264d_mb *mb);
void s264d_pmv_part(s264d_ctx *c, s264d_mb *mb, int x, int y, int w, int shape, int out[2]);
void s264_get_skip_mv(s264d_ctx *c, s264d_mb *mb, int out[2]);
void s264d_inter_slice_init(s264d_ctx *c);
// One list's w x h luma prediction at picture position (bx, by) with
// vector mv into py (stride 16) and the chroma ones into pcb, pcr (stride 8).
void s264d_mc_pred(const s264_picbuf *ref, int bx, int by, int w, int h, const int16_t *mv, uint8_t *py,
                   uint8_t *pcb, uint8_t *pcr);
int s264d_pred_inter(s264d_ctx *c, s264d_mb *mb);
void s264_mc_luma_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy);
void s264_mc_chroma_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy);
void s264_df_luma_line(uint8_t *p, int step, int bs, int alpha, int beta, int tc0);
void s264_df_chroma_line(uint8_t *p, int step, int bs, int alpha, int beta, int tc0);
void s264d_deblock(s264d_ctx *c);
// Deblocks (when enabled) and extends the finished picture into its border.
void s264d_finish_samples(s264d_ctx *c);

void s264d_crop_update(s264d_ctx *c, const s264d_sps *s);
// Frees the old sequence memory and builds it for c->mb_w x c->mb_h.
int s264d_seq_alloc(s264d_ctx *c, const s264d_sps *s);
// The pipeline's spare picture buffer (see spare_pic), when memory allows.
void s264d_spare_alloc(s264d_ctx *c);
// Stores the open picture, as its last slice described it, without output.
void s264d_store_unfinished(s264d_ctx *c);
int s264d_dec(s264d_ctx *c, const vcodec_bs *bs, simgp_img *img, vcodec_stat *st);
int s264d_dec_slice(s264d_ctx *c, s264d_mb *mb);
// The macroblock loop of s264d_dec_slice from mb on (the entropy decoder
// set up, skip_run its CAVLC skip count).
int s264d_dec_slice_mbs(s264d_ctx *c, s264d_mb *mb, int *skip_run);
// Prediction and residual of one parsed macroblock (the worker step).
int s264d_recon_mb(s264d_ctx *c, s264d_mb *mb);
// Deblocks one decoded macroblock of the current picture.
void s264d_deblock_mb(s264d_ctx *c, int mx, int my);

// ---- wavefront decoding (thread counts 3 and 4) ----

// Starts the workers for c->mb_w x c->mb_h; -101 when memory or a thread
// is short (nothing left running).
int s264d_init_2dwave(s264d_ctx *c);
// Finishes the work in flight and joins every worker. Safe without workers.
void s264d_deinit_2dwave(s264d_ctx *c);
// The second record set's memory (null without one), for the sequence's
// fills to write its pages first.
uint8_t *s264d_wave_spare_records(const s264d_ctx *c, size_t *bytes);
// The entropy pass of one slice: parses its macroblocks and hands each to
// the workers as soon as it is parsed.
int s264d_dec_slice_2dwave(s264d_ctx *c, s264d_mb *mb);
// Waits until every parsed macroblock of the picture is reconstructed and
// deblocked; the macroblocks never parsed count as done (left to
// concealment).
void s264d_wave_drain(s264d_ctx *c);
// The same up to the deblocking that concealment must come before: the
// parsed macroblocks are reconstructed, the picture not yet finished.
void s264d_wave_settle(s264d_ctx *c);
void s264d_wave_finish(s264d_ctx *c);
// Waits for the picture handed to the workers, if any, and extends it.
void s264d_wave_finish_prev(s264d_ctx *c);
// Before the next picture is stored: waits for the one on the workers only
// when that store or the output reads its samples (it is the picture to
// give out, or held for output); otherwise it goes on finishing until the
// next picture starts (s264d_wave_new_pic).
void s264d_wave_before_store(s264d_ctx *c);
// The parsed picture is complete and stored: its workers start (or, when
// the next picture would reuse memory it reads, it is finished at once).
void s264d_wave_hand_off(s264d_ctx *c, s264_picbuf *pic);
// A new picture starts: it goes into the other record set when the last
// one is still on the workers.
void s264d_wave_new_pic(s264d_ctx *c);
// Macroblocks whose reconstruction failed on a worker since the last call.
int s264d_wave_take_errors(s264d_ctx *c);
void s264d_pic_to_img(const s264d_ctx *c, const s264_picbuf *p, simgp_img *img, int *w, int *h);

#endif
