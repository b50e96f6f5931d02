// Inside the MPEG-4 Visual thumbnail decoder: the handle, the macroblock
// work record, the predictor store and the calls between the stages.
// The bit reader and the sample kernels are the H.263 decoder's.
#ifndef MEDIATHUMB_SMP4VTD_INT_H
#define MEDIATHUMB_SMP4VTD_INT_H

#include <cstdint>

#include <mediathumb/smp4vtd.h>

#include "../h263/s263td_int.h"

#define SMP4V_API STHMBC_API

constexpr uint32_t SMP4VTD_TAG = 0x34565444u; // "4VTD"

// Macroblock information word.
enum : uint32_t {
    SMP4V_MBI_PKT = 0x3FFu,
    SMP4V_MBI_INTRA = 1u << 15,
    SMP4V_MBI_DECODED = 1u << 30,
};

constexpr int SMP4V_PITCH = S263_COEF_PITCH;
// Widest layer taken: macroblock counts stay within 8 bits.
constexpr int SMP4V_MAX_MB_DIM = 255;

// Work record of one macroblock.
struct alignas(32) smp4vtd_mb {
    int16_t coef[24 * SMP4V_PITCH];
    int16_t blk[6][64]; // levels in raster order, then predicted
    int16_t level[6][64];
    uint8_t pos[6][64]; // scan index of each level
    int32_t count[6];
    uint8_t dc_only[6];
    int32_t mb_index;
    int32_t mb_col;
    int32_t mb_row;
    uint8_t type; // 3 intra, 4 intra+Q
    uint8_t cbp;  // bit 5 Y0 .. bit 2 Y3, bit 1 Cb, bit 0 Cr
    uint8_t qp;
    uint8_t ac_pred;
    uint8_t dc_vlc;
    uint8_t scaler[2]; // luma, chroma
};

// One predictor entry per 8x8 block of the picture: the reconstructed
// DC, the first row and column of levels, the quantiser and the packet
// (number + 1; 0: never decoded).
struct smp4vtd_pred {
    int16_t dc;
    int16_t row[7];
    int16_t col[7];
    uint8_t qp;
    uint8_t pad;
    uint16_t pkt;
};

// Data-partitioned macroblock waiting for its texture.
struct smp4vtd_dp_entry {
    uint32_t word; // qp << 24 | type << 8 | ac_pred << 7 | cbp << 1
    int16_t dc[6];
};

struct smp4vtd_ctx {
    uint32_t tag;
    smp4vtd_ctx *self;
    int32_t option;
    // Layer.
    int32_t verid;
    int32_t vo_verid;
    int32_t low_delay;
    int32_t low_delay_vop; // of the last decoded VOP
    int32_t shape;
    int32_t time_res;
    int32_t time_bits;
    int32_t width;
    int32_t height;
    int32_t have_size;
    int32_t sprite;
    int32_t quant_type;
    int32_t quarter_sample;
    int32_t est_method; // -1 when complexity estimation is disabled
    uint8_t est_flags[4]; // shape, texture 1, texture 2, mc groups present
    uint8_t est_shape[6];
    uint8_t est_tex1[4];
    uint8_t est_tex2[4];
    uint8_t est_mc[6];
    uint8_t est_v2[2];
    int32_t resync_disable;
    int32_t data_part;
    int32_t rvlc;
    int32_t reduced_res;
    uint16_t intra_matrix[64];
    uint16_t inter_matrix[64];
    // VOP.
    int32_t coding_type;
    int32_t coded;
    int32_t rounding;
    int32_t dc_thr;
    int32_t vop_quant;
    int32_t qp; // running quantiser
    int32_t mb_remaining;
    int32_t pkt; // video packet number
    int32_t mb_index;
    int32_t mb_col;
    int32_t mb_row;
    int32_t vop_first; // the next macroblock is the VOP's first
    // Geometry.
    int32_t mb_cols;
    int32_t mb_rows;
    int32_t mb_count;
    s263t_bits bits;
    smp4vtd_pred *pred; // 4 per macroblock luma (2x2), 1 Cb, 1 Cr
    uint32_t *mb_info;
    smp4vtd_dp_entry *dp;
    int32_t dp_pending;
    int32_t dp_next; // index of the next texture to read
    smp4vtd_mb *mb;
    sthmbc_frmbuf fb;
};

extern "C" {

// Tables (ISO/IEC 14496-2).
SMP4V_API extern const uint16_t smp4vt_tbl_blk_off_pel[6];
SMP4V_API extern const uint8_t smp4vt_tbl_dc_scaler[32][2];
SMP4V_API extern const uint8_t smp4vt_tbl_dc_thr[8];
SMP4V_API extern const int8_t smp4vt_tbl_dquant[4];
SMP4V_API extern const uint8_t smp4vt_tbl_iscan_zig[64]; // raster positions
SMP4V_API extern const uint8_t smp4vt_tbl_iscan_ver[64];
SMP4V_API extern const uint8_t smp4vt_tbl_iscan_hor[64];
SMP4V_API extern const uint8_t *const smp4vt_tbl_iscan[3];
SMP4V_API extern const uint16_t smp4vt_tbl_default_w_matrix_for_intra[64];    // raster
SMP4V_API extern const uint16_t smp4vt_tbl_default_w_matrix_for_nonintra[64]; // raster
SMP4V_API extern const int16_t smp4vt_tbl_acdc_default[15];

// Headers: 0 accepted, 1 unsupported, -1 malformed.
SMP4V_API int32_t smp4vtd_vld_head_vso(smp4vtd_ctx *h);
SMP4V_API int32_t smp4vtd_vld_head_vol(smp4vtd_ctx *h);
SMP4V_API int32_t smp4vtd_vld_head_gvop(smp4vtd_ctx *h);
SMP4V_API int32_t smp4vtd_vld_head_ud(smp4vtd_ctx *h);
SMP4V_API int32_t smp4vtd_vld_head_vop(smp4vtd_ctx *h);
SMP4V_API int32_t smp4vtd_vld_head_vp(smp4vtd_ctx *h, int32_t marker_len, int32_t at_unit_start);

// Macroblock layer.
SMP4V_API int32_t smp4vtd_vld_mb_ip_vop(smp4vtd_ctx *h, smp4vtd_mb *mb);
SMP4V_API int32_t smp4vtd_vld_mb_dp(smp4vtd_ctx *h, smp4vtd_mb *mb);
SMP4V_API void smp4vtd_acdc_mb_zz_intra(smp4vtd_ctx *h, smp4vtd_mb *mb);
SMP4V_API void smp4vt_dq_mb_h263(smp4vtd_mb *mb, int32_t qp, int32_t intra);
SMP4V_API void smp4vt_dq_mb_mpeg(smp4vtd_mb *mb, int32_t qp, int32_t intra, const uint8_t *dc_only,
                                 const uint16_t *w_intra, const uint16_t *w_inter);
// One block's levels (raster order, DC already reconstructed): MPEG
// dequantisation with mismatch control; the result in out (raster).
SMP4V_API void smp4vt_dq_blk_mpeg(const int16_t *in, int16_t *out, int32_t qp, const uint16_t *w);
SMP4V_API void smp4vt_idct_mb(int16_t *coef, const uint8_t *dc_only);
SMP4V_API void smp4vt_idct_blk_in_mb(int16_t *blk);
SMP4V_API void smp4vt_idct_blk_in_mb_dc_only(int16_t *blk);
SMP4V_API void smp4vt_recon_mb_cpy16x16_coef(uint8_t *dst, int32_t stride, const int16_t *coef);
SMP4V_API void smp4vt_recon_mb_cpy8x8_coef(uint8_t *dst, int32_t stride, const int16_t *coef);
SMP4V_API void smp4vtd_recon(smp4vtd_ctx *h, smp4vtd_mb *mb);

} // extern "C"

// Stuffing to the byte boundary (a 0 bit, then 1 bits; a whole byte
// when aligned): its length, or 0 when the bits do not match.
int32_t smp4vtd_stuffing_len(const s263t_bits *b);

#endif
