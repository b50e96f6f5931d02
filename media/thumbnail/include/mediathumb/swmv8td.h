/* WMV8 thumbnail decoder (WMV2): the first intra picture of a frame block
 * in input framing 4 (width and height as 16-bit big-endian values, the
 * stream's 4 configuration bytes, then units of a 32-bit big-endian
 * length and one compressed picture). Create takes option 4 only. */
#ifndef MEDIATHUMB_SWMV8TD_H
#define MEDIATHUMB_SWMV8TD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *swmv8td_create(int32_t option, int32_t *err);
STHMBC_API int32_t swmv8td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info);
STHMBC_API void swmv8td_delete(void *handle);

/* A variable-length code: its bits, right-aligned, and its length. */
typedef struct swmv8td_code {
    uint32_t code;
    uint8_t len;
} swmv8td_code;

/* One coefficient code set: `count` codes by value, the last of them the
 * escape, and the (last, run, level) of every value below the escape. */
typedef struct swmv8td_coef_tbl {
    const swmv8td_code *codes;
    int32_t count;
    const uint8_t *last;
    const uint8_t *run;
    const uint8_t *level;
} swmv8td_coef_tbl;

/* The intra macroblock layer's codes (shared with the MS-MPEG4 version 3
 * and WMV7 decoders): the intra pattern codes by coded pattern (block 0
 * in bit 5); the DC size codes by magnitude 0-118 with the escape at 119,
 * entry [DC table bit + 2 for chroma]; the six coefficient sets in the
 * order luma 0, chroma 0, luma 1, chroma 1, luma 2, chroma 2 (a picture's
 * table-set number k takes luma 2k and chroma 2k + 1). */
STHMBC_API extern const swmv8td_code swmv8td_tbl_i_cbpcy[64];
STHMBC_API extern const swmv8td_code *const swmv8td_tbl_dc_diff[4];
STHMBC_API extern const swmv8td_coef_tbl swmv8td_tbl_ac_coef[6];

/* X8 intra mode: the orientation codes (tables 0-3 for quantisers below
 * 13, chosen by 2 bits; 4-5 for the others, by 1 bit), the DC codes (0-7
 * below 13, 8-15 from 13, by 3 bits) and the AC codes ((q >= 13) * 16 +
 * (AC mode / 2) * 8 + the 3-bit choice), each by code index; and the zero
 * predictor's (top, left) weights by block row * 8 + column. */
STHMBC_API extern const swmv8td_code swmv8td_x8_orient_tbl[6][12];
STHMBC_API extern const swmv8td_code swmv8td_x8_dc_tbl[16][34];
STHMBC_API extern const swmv8td_code swmv8td_x8_ac_tbl[32][77];
STHMBC_API extern const uint16_t swmv8td_zero_pred_weights[64][2];

#ifdef __cplusplus
}
#endif

#endif
