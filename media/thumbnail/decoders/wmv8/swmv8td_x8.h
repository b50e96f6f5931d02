// Inside the WMV8 thumbnail decoder: the X8 intra mode. The per-block
// steps are split so that a test writer can code pictures with the same
// prediction and reconstruction the decoder uses.
#ifndef MEDIATHUMB_SWMV8TD_X8_H
#define MEDIATHUMB_SWMV8TD_X8_H

#include <cstdint>

#include "../msmpeg4/msm4_int.h"

// ---- Code tables (swmv8td_x8_tbl.cpp) ----

// Orientation: 0..3 quantisers below 13 (2-bit choice), 4..5 the others.
const msm4_code *swmv8td_x8_orient_codes(int32_t table);
// DC: 0..7 quantisers below 13, 8..15 the others (3-bit choice).
const msm4_code *swmv8td_x8_dc_codes(int32_t table);
// AC: (q >= 13) * 16 + (AC mode / 2) * 8 + the 3-bit choice.
const msm4_code *swmv8td_x8_ac_codes(int32_t table);
constexpr int32_t SWMV8_X8_ORIENT_CODES = 12, SWMV8_X8_DC_CODES = 34, SWMV8_X8_AC_CODES = 77;

struct swmv8_x8_tables {
    msm4_vlc orient[6];
    msm4_vlc dc[16];
    msm4_vlc ac[32];
};
// Built once; nullptr if they could not be.
const swmv8_x8_tables *swmv8td_x8_tables(void);

// The orientation table for a quantiser and its choice, and likewise the
// DC and AC tables.
inline int32_t swmv8td_x8_orient_index(int32_t q, int32_t choice) { return q < 13 ? choice & 3 : 4 + (choice & 1); }
inline int32_t swmv8td_x8_dc_index(int32_t q, int32_t choice) { return (q < 13 ? 0 : 8) + (choice & 7); }
inline int32_t swmv8td_x8_ac_index(int32_t q, int32_t mode, int32_t choice)
{
    return (q < 13 ? 0 : 16) + (mode >> 1) * 8 + (choice & 7);
}

// The meaning of AC code indices 46..72: extra bits, run and level bases,
// and whether the extra bits go to the run.
struct swmv8_x8_ac_range {
    uint8_t bits, run, level, to_run;
};
extern const swmv8_x8_ac_range swmv8td_x8_ac_ranges[27];
extern const uint8_t swmv8td_x8_runlevel[32]; // indices 73, 74: run << 4 | level
extern const uint8_t swmv8td_x8_dc_offset[17];
extern const uint8_t swmv8td_x8_dc_extra[17];
extern const uint16_t swmv8td_x8_qmatrix[64]; // by scan position (0 unused)
extern const uint8_t swmv8td_x8_mode_map[3][12];
extern const uint8_t *const swmv8td_x8_scans[3];
extern const uint8_t swmv8td_x8_scan_of_mode[12];

// ---- Picture and block state ----

struct swmv8_x8_blk {
    int32_t x, y;     // luma block position (of the macroblock's bottom-right block for chroma)
    int32_t plane;    // 0 luma, 1 Cb, 2 Cr
    uint8_t edges;    // 1 no left, 2 no upper neighbour, 4 last block column
    int32_t pred;     // predicted mode: 0..2 before the orientation code (luma)
    int32_t est_run;
    int32_t raw;      // orientation code read (0 when none)
    int32_t mode;     // prediction mode 0..11
    int32_t range, sum;
    uint8_t flat;
    int32_t pred_dc;
    uint8_t edge[41];
    uint8_t *dst;     // the block's samples
};

struct swmv8_x8 {
    int32_t q, qc;      // quantiser, chroma DC quantiser
    int32_t rq, rqc;    // their reciprocals, 16-bit fractions
    uint8_t qmatrix;    // quantiser matrix on
    uint8_t loop_filter;
    int8_t orient_tbl;  // chosen tables, -1 until needed
    int8_t dc_tbl[3];
    int8_t ac_tbl[4];
    int32_t mbw, mbh;
    uint8_t *hist; // 2 bytes per luma block column (even, odd rows)
    uint8_t *plane[3];
    int32_t stride[3];
    swmv8_x8_blk blk; // the block being decoded
};

// Resets the picture's table choices and history for quantiser q.
void swmv8td_x8_start(swmv8_x8 *s, int32_t q, int32_t qmatrix);
// Mode prediction and edges of a block (plane 0: luma at (x, y); planes
// 1, 2: chroma of the macroblock whose bottom-right luma block is (x, y)).
void swmv8td_x8_predict(const swmv8_x8 *s, swmv8_x8_blk *b, int32_t x, int32_t y, int32_t plane);
// Edge array, range, sum, flatness and the mode without a code: true when
// an orientation code follows (luma only).
bool swmv8td_x8_setup(const swmv8_x8 *s, swmv8_x8_blk *b);
// The mode for orientation code r.
inline void swmv8td_x8_orient(swmv8_x8_blk *b, int32_t r)
{
    b->raw = r;
    b->mode = swmv8td_x8_mode_map[b->pred][r];
}

// What the codes of a block say: the DC level and whether it was final,
// and the 64 coefficient values (raster order, DC excluded) with the
// number of AC codes read.
struct swmv8_x8_coefs {
    int32_t dc_level;
    uint8_t dc_final;
    int32_t n; // AC codes
    int16_t c[64];
};
// The AC mode, code limit and quantiser-matrix use of a block.
void swmv8td_x8_ac_setup(const swmv8_x8 *s, const swmv8_x8_blk *b, int32_t *mode, int32_t *limit, bool *qmatrix);
// The coefficient value of AC level0 (from 0) at scan position p.
int32_t swmv8td_x8_ac_value(const swmv8_x8 *s, int32_t level0, bool negative, bool qmatrix, int32_t p);
// AC compensation of coefficients c (raster order) by their DC c[0] for
// prediction mode `mode` (nothing for modes 1 and 2).
void swmv8td_x8_ac_compensation(int16_t *c, int32_t mode);
// Steps after the codes: flat fills, AC compensation, prediction,
// residual, history and the block filter.
void swmv8td_x8_place(swmv8_x8 *s, swmv8_x8_blk *b, swmv8_x8_coefs *k);

// Decodes the X8 picture of the WMV8 handle h from its bit reader into
// its frame buffer, block by block (swmv8td_x8_dec_blk): 0 or -1.
int32_t swmv8td_x8_picture(msm4_ctx *h);

extern "C" {
// One block of the X8 picture in progress on the WMV8 handle `decoder`:
// luma block (b->x, b->y) for plane 0, the Cb (1) or Cr (2) block of the
// macroblock whose bottom-right luma block that is; 0, or -1 for a code
// the tables do not hold, a position past the block, or bad arguments.
MSM4_API int32_t swmv8td_x8_dec_blk(void *decoder, swmv8_x8_blk *b, int32_t plane);
}

// The twelve predictors, from the edge array into an 8x8 block.
void swmv8t_x8_sc(int32_t mode, const uint8_t *edge, uint8_t *dst, int32_t stride);
// The block filter across the block's top (hor) or left (ver) edge.
void swmv8t_x8_df(uint8_t *origin, int32_t stride, int32_t q, bool left_edge);

#endif
