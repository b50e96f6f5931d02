// RealVideo 3.0/4.0 reconstruction: dequantisation, the DC and 4x4
// inverse transforms, intra prediction and residual addition.
#ifndef MEDIATHUMB_SRVXXT_RECON_H
#define MEDIATHUMB_SRVXXT_RECON_H

#include <cstdint>

extern "C" {

extern const uint16_t srvxxt_tbl_bquant_tbl[32];
extern const uint8_t srvxxt_tbl_chroma_quant[32];
extern const uint8_t srvxxt_tbl_chroma_quant_dc[32];
extern const uint8_t srvxxt_tbl_luma_quant_dc_rv8[32];
extern const uint8_t srvxxt_tbl_luma_intra_quant_dc[32];
extern const uint8_t srvxxt_tbl_luma_inter_quant_dc[32];
extern const uint8_t srvxxt_tbl_scan_pos[16];

// Levels of one macroblock: 16 luma blocks (raster over the 4x4 grid),
// 8 chroma blocks (Cb 0-3, Cr 0-3), each 16 values in raster order.
// Steps are srvxxt_tbl_bquant_tbl entries.
void srvxxt_dq_l_mb(int16_t (*blk)[16], uint32_t cbp, int32_t step);
// Intra 16x16: every luma block takes its DC from dc[i]; uncoded blocks
// with a non-zero DC get their bit in *dc_mask.
void srvxxt_dq_l_16x16_mb(int16_t (*blk)[16], const int16_t *dc, uint32_t *dc_mask, uint32_t cbp, int32_t step);
// cbp_c: pattern >> 16 (bits 0-3 Cb, 4-7 Cr).
void srvxxt_dq_c_mb(int16_t (*cblk)[16], uint32_t cbp_c, int32_t ac_step, int32_t dc_step);
// Dequantises the DC block (quantiser indices) and transforms it when any
// value is non-zero; returns 1 then, else 0.
int32_t srvxxt_dq_i16_dc(int16_t *dc, int32_t dc_idx, int32_t ac_idx);
void srvxxt_it_dc_block(int16_t *dc);
void srvxxt_it_4x4(int16_t *blk);
void srvxxt_it_dc_only(int16_t *blk);
// Luma and chroma transforms of one macroblock (blk: 24 blocks); the DC
// mask joins the pattern.
void srvxxt_it(int16_t (*blk)[16], int32_t i16, uint32_t *cbp, uint32_t dc_mask);

// Neighbours of a 4x4 block: t[0..7] above and above-right, l[0..7] left
// and below-left, k the corner.
struct srvxxt_nbr {
    uint8_t t[8];
    uint8_t l[8];
    uint8_t k;
};

// The neighbours of 4x4 block blk (raster in an n x n area of blocks, n 4
// for luma, 2 for chroma) of the area at pos; edge: bit 0 left, bit 1
// right, bit 2 above unavailable. A sample the rules leave unset is 128.
void srvxxt_nbr_4x4(srvxxt_nbr *nb, const uint8_t *pos, int32_t stride, int32_t blk, int32_t n, uint32_t edge);
// Intra 4x4 predictor `mode` (0..8) into dst; -1 for another mode.
int32_t srvxxtd_pred_intra4x4(uint8_t *dst, int32_t stride, int32_t mode, const srvxxt_nbr *nb);
// Intra 16x16 luma prediction into pred (stride 16) from the picture at
// pos; -1 for a mode above 3. Without the samples a mode needs, 128.
int32_t pred_l_intra16x16(int32_t mode, uint8_t *pred, const uint8_t *pos, int32_t stride, uint32_t edge);
// Chroma 8x8 of an intra 16x16 macroblock into pred (stride 8).
int32_t srvxxtd_pred_chroma8x8(int32_t mode, uint8_t *pred, const uint8_t *pos, int32_t stride, uint32_t edge);

// One 4x4 block: residual added when coded, else the prediction copied.
void srvxxt_blk_recon(const int16_t *res, const uint8_t *pred, int32_t coded, int32_t pred_stride,
                      int32_t stride, uint8_t *pos);
// 16x16 luma from a stride-16 prediction, block i coded when bit i is set.
void srvxxt_mb_recon_16x16(int16_t (*res)[16], const uint8_t *pred, uint32_t cbp, int32_t stride, uint8_t *pos);

// Prediction and reconstruction of one intra macroblock at y, u, v:
// intra 16x16 with i16_mode, else the 16 intra 4x4 modes (chroma blocks
// with the modes of luma blocks 0, 2, 8, 10); blk the 24 residual blocks,
// cbp which are coded. -1 for a mode out of range.
int32_t srvxxtd_pred_intra(uint8_t *y, uint8_t *u, uint8_t *v, int32_t ystride, int32_t cstride, uint32_t edge,
                           int32_t i16, int32_t i16_mode, const int8_t *modes, uint32_t cbp, int16_t (*blk)[16]);

} // extern "C"

#endif
