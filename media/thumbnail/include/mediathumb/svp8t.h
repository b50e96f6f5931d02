/* Sample kernels of the VP8 thumbnail decoder, exported over the
 * decoder's kernel table (NEON on ARM, the portable forms elsewhere).
 * Loop-filter kernels take the position of the edge (its first sample
 * after the edge), the stride and the 16-byte rows of the level:
 * interior limit, edge limit (2 x base + interior) and high-edge-variance
 * threshold; the chroma forms filter the Cb and Cr edges together. */
#ifndef MEDIATHUMB_SVP8T_H
#define MEDIATHUMB_SVP8T_H

#include <stdint.h>

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void svp8t_mbloop_filt_ver_edge_luma(uint8_t *p, int32_t stride, const uint8_t *interior,
                                                const uint8_t *edge, const uint8_t *hev);
STHMBC_API void svp8t_mbloop_filt_hor_edge_luma(uint8_t *p, int32_t stride, const uint8_t *interior,
                                                const uint8_t *edge, const uint8_t *hev);
STHMBC_API void svp8t_loop_filt_ver_edge_luma(uint8_t *p, int32_t stride, const uint8_t *interior,
                                              const uint8_t *edge, const uint8_t *hev);
STHMBC_API void svp8t_loop_filt_hor_edge_luma(uint8_t *p, int32_t stride, const uint8_t *interior,
                                              const uint8_t *edge, const uint8_t *hev);
STHMBC_API void svp8t_mbloop_filt_ver_edge_chroma(uint8_t *u, uint8_t *v, int32_t stride, const uint8_t *interior,
                                                  const uint8_t *edge, const uint8_t *hev);
STHMBC_API void svp8t_mbloop_filt_hor_edge_chroma(uint8_t *u, uint8_t *v, int32_t stride, const uint8_t *interior,
                                                  const uint8_t *edge, const uint8_t *hev);
STHMBC_API void svp8t_loop_filt_ver_edge_chroma(uint8_t *u, uint8_t *v, int32_t stride, const uint8_t *interior,
                                                const uint8_t *edge, const uint8_t *hev);
STHMBC_API void svp8t_loop_filt_hor_edge_chroma(uint8_t *u, uint8_t *v, int32_t stride, const uint8_t *interior,
                                                const uint8_t *edge, const uint8_t *hev);
STHMBC_API void svp8t_loop_filt_simple_ver_edge(uint8_t *p, int32_t stride, const uint8_t *edge);
STHMBC_API void svp8t_loop_filt_simple_hor_edge(uint8_t *p, int32_t stride, const uint8_t *edge);

/* 16x16 luma / 8x8 chroma prediction in place (mode 0 DC, 1 V, 2 H,
 * 3 TM) from the row above and the column to the left. */
STHMBC_API void svp8t_ipred_16x16_l(int32_t mode, uint8_t *dst, int32_t stride, int32_t have_above,
                                    int32_t have_left);
STHMBC_API void svp8t_ipred_8x8_c(int32_t mode, uint8_t *dst, int32_t stride, int32_t have_above,
                                  int32_t have_left);
/* 4x4 sub-block prediction in place, modes 0-9 in RFC 6386 order. */
STHMBC_API void svp8t_ipred_4x4_l(int32_t mode, uint8_t *dst, int32_t stride);

/* coef times dq, in 16 bits. */
STHMBC_API void svp8t_itdq_mul16_block(int16_t *coef, const int16_t *dq);
/* Dequantise, inverse DCT, add to the prediction at dst, clear coef. */
STHMBC_API void svp8t_itdq_4x4(int16_t *coef, const int16_t *dq, uint8_t *dst, int32_t stride);
/* Inverse WHT of 16 values; output i to out[16 * i]. The short form
 * takes the DC alone: every output is (dc + 3) >> 3. */
STHMBC_API void svp8t_itdq_inv_walsh4x4(const int16_t *in, int16_t *out);
STHMBC_API void svp8t_itdq_inv_walsh4x4_short(int16_t dc, int16_t *out);
/* Adds a 4x4 residual to the prediction at dst, limited to 0..255. */
STHMBC_API void svp8t_recon(const int16_t *residual, uint8_t *dst, int32_t stride);

/* RFC 6386 data: the quantiser lookups by index 0-127 (section 14.1),
 * the default coefficient probabilities and their update probabilities
 * [block type][band][context][node] (13.5, 13.4), the key-frame
 * sub-block mode probabilities [above][left][node] (11.5), and the left
 * shifts that bring a boolean-decoder range of 1-255 back to 128 or
 * more (0 for 0). */
STHMBC_API extern const int16_t svp8t_dc_qlookup[128];
STHMBC_API extern const int16_t svp8t_ac_qlookup[128];
STHMBC_API extern const uint8_t svp8t_tbl_default_coef_probs[4][8][3][11];
STHMBC_API extern const uint8_t svp8t_tbl_coef_update_probs[4][8][3][11];
STHMBC_API extern const uint8_t svp8t_tbl_kf_bmode_probs[10][10][9];
STHMBC_API extern const uint8_t svp8t_bitreader_norm[256];

#ifdef __cplusplus
}
#endif

#endif
