// Internal records of the H.264 thumbnail decoder: the bit reader over
// one NAL unit, parameter sets, the slice header, the macroblock work
// record and the handle with its per-picture arrays. The stage functions
// are declared in <mediathumb/s264td.h>.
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
    int32_t trailing;   // trailing zero bytes removed from the unit
    uint32_t loaded;    // RBSP bits loaded so far
    int64_t stop;       // RBSP bit index of the stop bit, -1 until known
    uint32_t real_end;  // RBSP bits of the unit (valid once stop >= 0)
    uint8_t over;       // a read went past the end
};

// Over the raw bytes [p, end) of a unit (or of where one is looked for).
void s264td_bs_init(s264td_bs *b, const uint8_t *p, const uint8_t *end);

inline uint32_t s264td_bs_pos(const s264td_bs *b) { return b->loaded - uint32_t(b->bits); }

inline uint32_t s264td_bs_peek(s264td_bs *b, int n) // n 1..32
{
    if (b->bits < n) s264td_bs_flush(b, 4);
    return uint32_t(b->cache >> (64 - n));
}

inline void s264td_bs_skip(s264td_bs *b, int n) // n 0..32
{
    if (b->bits < n) s264td_bs_flush(b, 4);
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
inline void s264td_bs_align(s264td_bs *b) { s264td_bs_skip(b, b->bits & 7); }

// ---- NAL header and parameter sets ----------------------------------------

struct s264td_nal_hdr {
    uint8_t nal_unit_type, nal_ref_idc, forbidden_zero_bit;
};

struct s264td_sps {
    s264td_sps *prev, *next; // list links, newest first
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
    s264td_pps *prev, *next; // list links, newest first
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

struct s264td_cabac;

// ---- macroblock work record ---------------------------------------------

enum { S264_MB_I4x4 = 0, S264_MB_I8x8 = 1, S264_MB_I16x16 = 2, S264_MB_PCM = 3 };

// Neighbour availability: same slice and inside the picture.
enum { S264_AV_B = 0x01, S264_AV_A = 0x02, S264_AV_D = 0x20, S264_AV_C = 0x40 };

struct alignas(32) s264td_mbrec {
    // Levels as parsed, dequantised and inverse-transformed in place into
    // the residual: luma raster 16x16, 4x4 block r at (r/4)*64 + (r%4)*4
    // (Intra 16x16 and chroma DC levels at their blocks' first positions).
    int16_t coef_l[256];
    int16_t coef_c[2][64]; // raster 8x8 per component
    uint8_t pred_l[256];   // prediction scratch, pitch 16
    uint8_t pred_c[2][64]; // pitch 8
    uint8_t pcm[384];      // I_PCM samples: luma, Cb, Cr
    uint8_t blk_avail[16]; // 4x4 luma blocks, luma4x4BlkIdx order (S264_AV_*)
    uint8_t blk8_avail[4]; // 8x8 luma blocks
    uint32_t addr, x, y;
    uint16_t slice;        // slice number of the macroblock's slice
    uint8_t avail;         // neighbour macroblocks (S264_AV_*)
    uint8_t avail_intra;   // those usable for intra prediction
    uint8_t kind, t8, cbp_l, cbp_c, chroma_mode, i16_mode;
    uint8_t qp, qpc[2];
    uint8_t modes[16];     // 4x4 prediction modes, raster order over the 4x4 blocks
    uint16_t luma_mask;    // 4x4 blocks (raster) with coefficients
    uint8_t dc_l;          // the Intra 16x16 DC block has coefficients
    uint8_t chroma_mask[2]; // chroma AC blocks with coefficients
};

// ---- the handle ------------------------------------------------------------

struct s264td_ctx {
    uint32_t tag;
    s264td_ctx *self;
    s264td_mbrec *mb;
    s264td_bs bs;
    s264td_slice_hdr sh;
    s264td_nal_hdr nal;
    // SPS and PPS of the last slice (the current one while a slice is
    // decoded); the dequantisation set-up belongs to this pair.
    const s264td_sps *prev_sps;
    const s264td_pps *prev_pps;
    sthmbc_frmbuf *fb;
    s264td_sps *sps_list;
    s264td_pps *pps_list;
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
    uint16_t *ls;         // LevelScale of the scaling matrices, from the first slice that has them
    uint16_t *sg_map;     // slice group of each macroblock
    int32_t mbw, mbh, mbn;

    int32_t qp;
    uint16_t slice_num;
    int32_t missing;      // macroblocks still missing, 0 when no picture is in progress
    uint32_t pictures;
    int32_t unit_used;    // bytes of the input the last unit took
    int32_t crop_flag, crop_left, crop_right, crop_top, crop_bottom;
    uint8_t fpa_mode;
    int32_t option;

    // macroblock layer and dequantisation of the current slice
    int32_t (*mb_layer)(s264td_ctx *h, s264td_mbrec *mb, int32_t *skip_run);
    void (*dqit)(s264td_ctx *h, s264td_mbrec *mb, int32_t addr2);
    const s264t_dsp *dsp;
};

// LevelScale table: intra Y, Cb, Cr 4x4 (6 x 16 each), then intra Y 8x8 (6 x 64).
#define S264TD_LS_VALUES (3 * 6 * 16 + 6 * 64)
inline const uint16_t *s264td_ls4(const s264td_ctx *h, int comp, int m) { return h->ls + (comp * 6 + m) * 16; }
inline const uint16_t *s264td_ls8(const s264td_ctx *h, int m) { return h->ls + 3 * 6 * 16 + m * 64; }

// The dequantisation set-up of an SPS/PPS pair: 0, or -1 when the
// level-scale table cannot be allocated.
int s264td_dq_setup(s264td_ctx *h, const s264td_sps *s, const s264td_pps *p);
// Deblocking of the finished picture.
void s264td_deblock(s264td_ctx *h, const s264td_pps *p);

// Tables shared by the stages.
extern const uint8_t s264t_tbl_zigzag4[16];   // scan index -> raster 4x4 index
extern const uint8_t s264t_tbl_zigzag8[64];   // scan index -> raster 8x8 index
extern const uint8_t s264t_tbl_cbp_intra[48]; // codeNum -> coded_block_pattern

#endif
