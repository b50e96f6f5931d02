// Inside the VC-1 thumbnail decoder: its coefficient tables, the block
// steps the test writer shares (DC prediction, coded-block prediction,
// scans) and the handle.
#ifndef MEDIATHUMB_SVC1TD_INT_H
#define MEDIATHUMB_SVC1TD_INT_H

#include <cstdint>

#include <mediathumb/svc1td.h>

#include "../msmpeg4/msm4_int.h"

#define SVC1_API STHMBC_API

extern "C" {
SVC1_API extern const uint16_t svc1t_ac_size[8];    // codes with the escape (the last)
SVC1_API extern const uint8_t svc1t_ac_last_from[8]; // first index of the last-coefficient codes
SVC1_API extern const msm4_code svc1t_ac_codes[8][186];
SVC1_API extern const uint8_t svc1t_ac_run_level[8][185][2];
SVC1_API extern const uint8_t svc1t_delta_level[8][31];
SVC1_API extern const uint8_t svc1t_last_delta_level[8][44];
SVC1_API extern const uint8_t svc1t_delta_run[8][57];
SVC1_API extern const uint8_t svc1t_last_delta_run[8][10];
SVC1_API extern const uint8_t svc1t_pquant_implicit[32];
SVC1_API extern const uint8_t svc1t_dc_step[32];
SVC1_API extern const uint16_t svc1t_dc_default[32]; // by DC step
SVC1_API extern const uint8_t svc1t_scan[3][64];     // no AC prediction, from the top, from the left
SVC1_API extern const uint16_t svc1t_norm6_codes[64];
SVC1_API extern const uint8_t svc1t_norm6_bits[64];
SVC1_API extern const int32_t svc1t_dqscale[63];

// Coding sets: luma by TRANSACFRM2 and chroma by TRANSACFRM.
SVC1_API int32_t svc1t_luma_set(int32_t transac, int32_t pqindex);
SVC1_API int32_t svc1t_chroma_set(int32_t transac, int32_t pqindex);
// The frame buffer of the last decoded picture: 0, or -1 before one.
SVC1_API int32_t svc1td_frame(void *handle, const uint8_t **planes, int32_t *strides);
}

// Quantised DC and AC predictors of the blocks of a picture: luma on a
// (2 columns + 1) grid, chroma on (columns + 1), with a border of zeros.
struct svc1t_pred_blk {
    int16_t dc;
    int16_t ac[16]; // 1..7 first column, 9..15 first row
    uint8_t coded;
};

struct svc1t_pred {
    svc1t_pred_blk *y = nullptr, *c[2] = {nullptr, nullptr};
    int32_t yw = 0, cw = 0, cols = 0, rows = 0;
};

int32_t svc1t_pred_alloc(svc1t_pred *p, int32_t cols, int32_t rows);
void svc1t_pred_free(svc1t_pred *p);
void svc1t_pred_reset(svc1t_pred *p);
// Block n (0-3 luma, 4-5 chroma) of macroblock (x, y).
svc1t_pred_blk *svc1t_pred_at(svc1t_pred *p, int32_t x, int32_t y, int32_t n);
// DC predictor and direction (1 left, 0 top) of a block.
int32_t svc1t_pred_dc(svc1t_pred *p, int32_t x, int32_t y, int32_t n, int32_t step, bool zero_default,
                      int32_t *left);
// Advanced profile: DC predictor of block n of macroblock (x, y) with
// the neighbours' levels rescaled to this macroblock's quantiser (mq: the
// signed MQUANT of every macroblock, negative when not PQUANT); top: the
// row above belongs to another slice or is outside the picture.
int32_t svc1t_pred_dc_adv(svc1t_pred *p, const int8_t *mq, int32_t x, int32_t y, int32_t n, bool top,
                          int32_t *left);
// Advanced profile: the AC prediction line (7 values) of block n from its
// neighbour in direction left, rescaled as the standard does; 0 when there
// is no neighbour to predict from.
int32_t svc1t_pred_ac_adv(svc1t_pred *p, const int8_t *mq, int32_t x, int32_t y, int32_t n, bool top, int32_t left,
                          int32_t halfqp, int16_t *line);
// Coded-block predictor of luma block n.
int32_t svc1t_pred_coded(svc1t_pred *p, int32_t x, int32_t y, int32_t n);

// The VC-1 8x8 inverse transform in place (rows, then columns).
void svc1t_itrans8(int16_t *blk);
// Overlap smoothing of 8 lines across a vertical edge (p right of it) or
// a horizontal edge (p below it), signed samples.
void svc1t_overlap_ver(int16_t *p, int32_t stride);
void svc1t_overlap_hor(int16_t *p, int32_t stride);
// Loop filter of len samples along an edge (p on the far side of it).
void svc1t_lf_edge(uint8_t *p, int32_t along, int32_t across, int32_t len, int32_t pq);

#endif
