// Internal records of the H.264 thumbnail decoder: the bit reader over
// one NAL unit, parameter sets, the slice header, the macroblock work
// record and the handle with its per-picture arrays.
#ifndef MEDIATHUMB_S264TD_INT_H
#define MEDIATHUMB_S264TD_INT_H

#include <stdint.h>

#include <mediathumb/s264td.h>

#include "s264t_dsp.h"

#define S264TD_TAG 0x36345444u /* "64TD" */

// Pictures have fewer macroblocks than this (16-bit addresses).
#define S264TD_MAX_MBS 65536

// ---- bit reader over one unit's RBSP --------------------------------------
// Emulation-prevention bytes are dropped as bytes enter the cache, so the
// unit is read in place. Reads past the unit's end give zero bits and set
// `over`; the stop bit's position is known once the last byte is loaded.
struct s264td_bs {
    const uint8_t *p;   // next raw byte
    const uint8_t *end; // one past the unit's last non-zero byte
    uint64_t cache;     // valid bits at the top
    int32_t bits;       // valid bits in cache
    int32_t zeros;      // consecutive zero bytes taken
    uint32_t loaded;    // RBSP bits loaded so far
    int64_t stop;       // RBSP bit index of the stop bit, -1 until known
    uint32_t real_end;  // RBSP bits of the unit (valid once stop >= 0)
    uint8_t over;       // a read went past the end
};

void s264td_bs_init(s264td_bs *b, const uint8_t *p, const uint8_t *end);
void s264td_bs_refill(s264td_bs *b);

inline uint32_t s264td_bs_pos(const s264td_bs *b) { return b->loaded - uint32_t(b->bits); }

inline uint32_t s264td_bs_peek(s264td_bs *b, int n) // n 1..32
{
    if (b->bits < n) s264td_bs_refill(b);
    return uint32_t(b->cache >> (64 - n));
}

inline void s264td_bs_skip(s264td_bs *b, int n) // n 0..32
{
    if (b->bits < n) s264td_bs_refill(b);
    b->cache <<= n;
    b->bits -= n;
    if (b->stop >= 0 && s264td_bs_pos(b) > b->real_end) b->over = 1;
}

inline uint32_t s264td_bs_u(s264td_bs *b, int n) // n 0..32
{
    if (n == 0) return 0;
    const uint32_t v = s264td_bs_peek(b, n);
    s264td_bs_skip(b, n);
    return v;
}

inline uint32_t s264td_bs_u1(s264td_bs *b) { return s264td_bs_u(b, 1); }

// Exp-Golomb; 0xFFFFFFFF for a code longer than 32 bits or past the end.
uint32_t s264td_bs_read_ue(s264td_bs *b);
int32_t s264td_bs_read_se(s264td_bs *b); // INT32_MIN on failure
int s264td_bs_is_more_rbsp_data(const s264td_bs *b);
int s264td_bs_read_rbsp_trailing_bits(s264td_bs *b);
inline void s264td_bs_align(s264td_bs *b) { s264td_bs_skip(b, b->bits & 7); }

// ---- parameter sets --------------------------------------------------------

struct s264td_sps {
    uint8_t profile_idc, level_idc, id, chroma_format_idc;
    uint8_t bit_depth_luma_minus8, bit_depth_chroma_minus8, transform_bypass;
    uint8_t scaling_present;
    uint8_t list_present[8], use_default[8];
    uint8_t list4[6][16]; // raster order
    uint8_t list8[2][64];
    uint8_t log2_max_frame_num, poc_type, log2_max_poc_lsb, delta_pic_order_always_zero;
    uint8_t max_num_ref_frames, frame_mbs_only, mb_aff, direct_8x8_inference;
    uint8_t frame_cropping;
    uint16_t width_mbs, height_mbs;
    uint16_t crop_left, crop_right, crop_top, crop_bottom; // in crop units
};

struct s264td_pps {
    uint8_t id, sps_id, entropy_coding_mode, bottom_field_pic_order_present;
    uint8_t num_slice_groups, slice_group_map_type, slice_group_change_dir;
    uint16_t slice_group_change_rate;
    uint16_t run_length[8], top_left[8], bottom_right[8];
    uint16_t *slice_group_id; // map type 6, pic_size entries (plain heap)
    uint32_t pic_size;
    uint8_t num_ref_idx_l0_default, num_ref_idx_l1_default, weighted_pred, weighted_bipred_idc;
    int8_t pic_init_qp, pic_init_qs, chroma_qp_index_offset, second_chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present, constrained_intra_pred, redundant_pic_cnt_present;
    uint8_t transform_8x8_mode, scaling_present;
    uint8_t list_present[8], use_default[8];
    uint8_t list4[6][16];
    uint8_t list8[2][64];
};

int s264td_sps_dec(s264td_bs *b, s264td_sps *s);
int s264td_pps_dec(s264td_bs *b, s264td_pps *p);
void s264td_pps_clear(s264td_pps *p);
// SEI: updates *fpa_mode from frame-packing arrangement messages.
int s264td_vld_sei_data(s264td_bs *b, uint8_t *fpa_mode);

// ---- slice header ----------------------------------------------------------

struct s264td_slice_hdr {
    uint16_t first_mb_in_slice, frame_num, idr_pic_id, pic_order_cnt_lsb;
    uint8_t slice_type; // 0 P, 1 B, 2 I
    uint8_t pic_parameter_set_id, redundant_pic_cnt;
    int8_t slice_qp_delta;
    uint8_t disable_deblocking_filter_idc;
    int8_t filter_offset_a, filter_offset_b; // doubled offsets
    uint16_t slice_group_change_cycle;
};

struct s264td_ctx;
struct s264td_cabac;

int s264td_vld_head_slice_beg(s264td_bs *b, s264td_slice_hdr *sh);
int s264td_vld_head_slice_mid(s264td_ctx *h, s264td_bs *b, const s264td_sps *s, const s264td_pps *p,
                              s264td_slice_hdr *sh);
int s264td_vld_head_slice_end(s264td_ctx *h, s264td_bs *b, const s264td_pps *p, s264td_slice_hdr *sh);
int s264td_fmo_init(s264td_ctx *h, const s264td_pps *p);

// ---- macroblock work record ---------------------------------------------

enum { S264_MB_I4x4 = 0, S264_MB_I8x8 = 1, S264_MB_I16x16 = 2, S264_MB_PCM = 3 };

// Neighbour availability: same slice and inside the picture.
enum { S264_AV_B = 0x01, S264_AV_A = 0x02, S264_AV_D = 0x20, S264_AV_C = 0x40 };

struct alignas(32) s264td_mbrec {
    int16_t coef_l[256];   // raster 16x16, 4x4 block r at (r/4)*64 + (r%4)*4
    int16_t coef_c[2][64]; // raster 8x8 per component
    uint8_t pcm[384];      // I_PCM samples: luma, Cb, Cr
    uint32_t addr, x, y;
    uint8_t avail;
    uint8_t kind, t8, cbp_l, cbp_c, chroma_mode, i16_mode;
    uint8_t qp, qpc[2];
    uint8_t modes[16];     // 4x4 prediction modes, raster order over the 4x4 blocks
    uint16_t luma_mask;    // 4x4 blocks (raster) with a residual
    uint8_t chroma_mask[2]; // chroma 4x4 blocks with a residual
};

// ---- the handle ------------------------------------------------------------

struct s264td_ctx {
    uint32_t tag;
    s264td_ctx *self;
    s264td_mbrec *mb;
    s264td_bs bs;
    s264td_slice_hdr sh;
    uint8_t nal_unit_type, nal_ref_idc;
    const s264td_sps *prev_sps;
    const s264td_pps *prev_pps;
    sthmbc_frmbuf *fb;
    s264td_sps *sps[32];
    s264td_pps *pps[256];
    s264td_sps *last_sps;

    // per picture, N = mbw * mbh
    uint16_t *mb_slice;   // slice number (1...) of each decoded macroblock, 0 not yet
    uint8_t *mb_qp;       // QP for deblocking (0 for I_PCM)
    uint8_t *mb_qpc;      // chroma QPs for deblocking, two per macroblock
    uint8_t *mb_t8;       // transform_size_8x8_flag
    uint8_t *mb_kind;
    uint8_t *ipred;       // 16 modes per macroblock (raster over its 4x4 blocks)
    uint8_t *nnz;         // 16 luma + 4 Cb + 4 Cr total coefficients per macroblock
    int8_t *mb_df;        // per macroblock: idc, FilterOffsetA, FilterOffsetB
    s264td_cabac *cabac;  // CABAC record, from the first CABAC slice
    uint16_t *sg_map;     // slice group of each macroblock
    int32_t mbw, mbh, mbn;

    int32_t qp;
    uint16_t slice_num;
    int32_t missing;      // macroblocks still missing, 0 when no picture is in progress
    uint32_t pictures;
    int32_t crop_flag, crop_left, crop_right, crop_top, crop_bottom;
    uint8_t fpa_mode;
    int32_t option;

    // dequantisation of the current SPS/PPS pair: LevelScale for intra Y,
    // Cb, Cr (4x4) and intra Y (8x8), raster order
    int32_t ls4[3][6][16];
    int32_t ls8[6][64];
    const s264t_dsp *dsp;
};

// Macroblock layer (CAVLC): 1 more data follows, 0 end of slice, -1 error.
int s264td_vld_mb(s264td_ctx *h, s264td_mbrec *mb, const s264td_pps *p);
// Prediction, residual and reconstruction of one macroblock into the frame.
int s264td_pred_intra(s264td_ctx *h, s264td_mbrec *mb);
void s264td_dq_setup(s264td_ctx *h, const s264td_sps *s, const s264td_pps *p);
// Deblocking of the finished picture.
void s264td_deblock(s264td_ctx *h, const s264td_pps *p);

// Tables shared by the stages.
extern const uint8_t s264t_tbl_zigzag4[16];   // scan index -> raster 4x4 index
extern const uint8_t s264t_tbl_zigzag8[64];   // scan index -> raster 8x8 index
extern const uint8_t s264t_tbl_cbp_intra[48]; // codeNum -> coded_block_pattern

#endif
