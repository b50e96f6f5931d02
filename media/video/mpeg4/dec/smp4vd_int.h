// Library-internal state of the MPEG-4 Visual decoder: the handle, the
// VOL and VOP records, the macroblock work record and the stage
// functions (headers, macroblocks).
#ifndef VIDCODEC_MPEG4_DEC_SMP4VD_INT_H
#define VIDCODEC_MPEG4_DEC_SMP4VD_INT_H

#include <stdint.h>
#include <string.h>

#include <vidcodec/smp4v.h>
#include <vidcodec/smp4vd.h>

#include "common/vcodec_frame.h"
#include "h263/dec/s263d_int.h"

using smp4vd_bits = s263d_bits;

struct smp4vd_vol {
    uint8_t verid;
    uint8_t low_delay;
    uint16_t tir;  // vop_time_increment_resolution
    uint16_t width, height;
    uint8_t quant_type;
    uint8_t quarter_sample;
    uint8_t resync_disable;
    uint8_t data_partitioned;
    uint8_t rvlc;
    uint8_t tinc_bits;
    uint8_t cplx_bits[3];  // complexity estimates in I-, P-, B-VOP headers
};

struct smp4vd_vop {
    uint8_t type;  // 0 I, 1 P, 2 B
    uint8_t coded;
    uint8_t rounding;
    uint8_t dc_thr;
    uint8_t quant;
    uint8_t fcode_f, fcode_b;
    int64_t time;
    int64_t ref_time;     // time of the last I- or P-VOP
    int64_t secs;         // whole seconds of the last I- or P-VOP
    int64_t secs_prev;    // the base before it advanced
    int32_t trd, trb;
};

// Macroblock information word.
enum : uint32_t {
    M4I_PKT_MASK = 0x3ff,
    M4I_NOT_CODED = 1u << 14,
    M4I_INTRA = 1u << 15,
    M4I_RECON = 1u << 16,
    M4I_DECODED = 1u << 30,
    M4I_CONCEALED = 1u << 31,
};

// Macroblock types of I-/P-VOPs (MCBPC order), then the B-VOP modes.
enum { M4_INTER = 0, M4_INTER_Q = 1, M4_INTER4V = 2, M4_INTRA = 3, M4_INTRA_Q = 4,
       M4_B_DIRECT = 8, M4_B_INTERP = 9, M4_B_BACK = 10, M4_B_FWD = 11, M4_SKIP = 255 };

struct smp4vd_work {
    alignas(16) int16_t coef[384];
    alignas(16) uint8_t pred[384];
    alignas(16) uint8_t pred2[384];
    int16_t mv[6][2];   // Y0..Y3, Cb, Cr; luma in VOL units, chroma in half samples
    int16_t mvb[6][2];  // B-VOP backward vectors
    uint8_t dc_only[6];
    uint16_t mb_idx;
    uint8_t col, row;
    uint8_t cbp, quant, type;
    uint8_t ac_pred;
};

// One macroblock of a data-partitioned packet, read ahead from its first
// two partitions.
struct smp4vd_dp_entry {
    uint8_t not_coded;
    uint8_t type;
    uint8_t cbp;
    uint8_t ac_pred;
    uint8_t quant;
    uint8_t dc_vlc;
    int16_t mvd[4][2];  // raw vector differences
    int16_t dc[6];      // intra DC differentials
};

struct smp4vd_ctx {
    uint16_t w_intra[64], w_inter[64];  // raster order
    uint32_t tag;
    smp4vd_ctx *self;
    smp4vd_work *work;
    int16_t *acdc;        // per macroblock: 6 blocks x (row 8 + column 8)
    uint8_t *acdc_q;      // per macroblock quantiser
    uint8_t start_code;
    uint8_t vop_type;
    uint8_t mb_cols, mb_rows;
    uint16_t mb_count;
    uint16_t mbs_left;
    uint16_t packet;
    smp4vd_bits bits;
    uint8_t fcode_f, fcode_b, qpel;
    uint8_t divx_packed;
    uint32_t pic_count;
    uint8_t short_header_cfg;
    uint8_t have_vol;
    smp4vd_vol vol;
    smp4vd_vop vop;
    frmbuf slot[3];
    frmbuf *cur, *newest, *older;
    const uint8_t *plane[2][3];
    int32_t stride_y, stride_c;
    uint32_t *mb_info;
    int16_t (*mv)[4][2];
    int32_t conceal, platform;
    uint8_t low_delay;
    uint8_t alloc_low_delay;
    uint8_t quant;
    uint8_t newest_type;  // coding type of the newest reference
    uint8_t vops_done;    // at least one reference VOP finished
    int16_t bpred[2][2];  // B-VOP predictors: forward, backward
    uint8_t seen_start_code;
    uint8_t svh;          // the current VOP has a short video header
    uint8_t svh_gob_mbs;  // macroblocks per GOB
    uint8_t svh_mem;      // frame memory sized by a short header
    uint16_t mb_pos;
    uint8_t mb_col, mb_row;
    smp4vd_dp_entry *dp;  // data-partitioning record, by macroblock
    uint16_t dp_left;     // entries of the current packet still to decode
    uint8_t dp_broken;    // the packet's texture partition failed
    smp4vd_ops ops;
};

// Headers: 0, -1 syntax error, 1 refused feature.
int smp4vd_vld_head_vso(smp4vd_ctx *h);
int smp4vd_vld_head_vol(smp4vd_ctx *h);
int smp4vd_vld_head_ud(smp4vd_ctx *h);
int smp4vd_vld_head_vop(smp4vd_ctx *h);
int smp4vd_vld_head_vp(smp4vd_ctx *h, int marker_bits, int first);
int smp4vd_vld_check_stuffing(const smp4vd_bits *b, int flag);
// Length of the resync marker in the current VOP.
int smp4vd_resync_len(const smp4vd_ctx *h);

// Macroblocks: 0, 1 data ended with stuffing, 2 packet header read
// (read the macroblock again), -1 error.
int smp4vd_vld_mb_ip_vop(smp4vd_ctx *h, smp4vd_work *w);
int smp4vd_vld_mb_b_vop(smp4vd_ctx *h, smp4vd_work *w);
int smp4vd_vld_mb_dp(smp4vd_ctx *h, smp4vd_work *w);
int smp4vd_vld_mb_svh(smp4vd_ctx *h, smp4vd_work *w);
int smp4vd_vld_head_svh(smp4vd_ctx *h, int *cols, int *rows);
void smp4vd_recon_mb(smp4vd_ctx *h, smp4vd_work *w);
void smp4vd_ec_frm(smp4vd_ctx *h);

#endif
